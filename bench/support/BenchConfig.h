// What the configuration benchmarks share: a concrete configuration class of
// the size a real host keeps per category (one element with 40 children of 3
// attributes, about 4 KB on disk), its creator and factory, the directory of
// generated files, and the allocator reset done between timed runs.

#ifndef VELA_BENCH_SUPPORT_BENCHCONFIG_H_
#define VELA_BENCH_SUPPORT_BENCHCONFIG_H_

#include <malloc.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "BenchSizes.h"

namespace bench {

using Vela::u64;

constexpr int kChannels = 40;

// The number of generated documents, enough for the largest size run.
inline u64 MaxCategories() {
    return Smoke() ? 100 : 10000;
}

// Gives the freed memory back so that one timed run does not pay for the
// frees of the one before.
inline void ResetAllocator() {
    malloc_trim(0);
}

inline std::string FileName(u64 category) {
    return "cat" + std::to_string(category) + ".xml";
}

// One channel line as the library's writer lays it out. The values vary by
// category and index so that no two files are alike, and every value holds a
// letter beyond ASCII or an entity, so that every reader decodes each one.
inline std::string ChannelLine(u64 category, int index) {
    const std::string id = std::to_string(index);
    return "        <Channel Id=\"" + id + "-S\xC3\xBC\" Name=\"Cam\xC3\xA9ra " + id + ", site " +
           std::to_string(category) + "\" Url=\"rtsp://10.0." + std::to_string(category % 250) +
           "." + id + ":554/main?ch=" + id + "&amp;q=hi\"/>\n";
}

inline std::string Document(u64 category) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configuration Version=\"1\">\n"
        "    <Channels>\n";
    for (int i = 0; i < kChannels; ++i)
        doc += ChannelLine(category, i);
    doc += "    </Channels>\n</Configuration>\n";
    return doc;
}

// The benchmarks' working directory: VELA_BENCH_DIR, or vela-bench-data under
// the current directory. It must be on a disk, not in memory, for the save
// benchmarks to mean anything.
inline const std::string& DataRoot() {
    static const std::string root = [] {
        const char* env = std::getenv("VELA_BENCH_DIR");
        std::string dir = env && *env ? env : "vela-bench-data";
        mkdir(dir.c_str(), 0777);
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) == 0 && fs.f_type == 0x01021994 /* TMPFS_MAGIC */)
            std::fprintf(stderr, "warning: %s is on tmpfs; saves will not reach a disk\n",
                         dir.c_str());
        return dir;
    }();
    return root;
}

// The documents cat1.xml, cat2.xml, ..., written once and kept for later
// runs; a benchmark of N categories uses the first N.
inline const std::string& LoadDir() {
    static const std::string dir = [] {
        const std::string path = DataRoot() + "/load";
        const std::string stamp = path + "/.complete-v2-" + std::to_string(MaxCategories());
        struct stat st;
        if (stat(stamp.c_str(), &st) != 0) {
            mkdir(path.c_str(), 0777);
            for (u64 c = 1; c <= MaxCategories(); ++c)
                std::ofstream(path + "/" + FileName(c), std::ios::binary) << Document(c);
            std::ofstream(stamp.c_str()) << "ok\n";
        }
        return path;
    }();
    return dir;
}

inline std::string LoadPath(u64 category) {
    return LoadDir() + "/" + FileName(category);
}

inline std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

struct Channel {
    std::wstring id;
    std::wstring name;
    std::wstring url;
    bool operator==(const Channel& o) const { return id == o.id && name == o.name && url == o.url; }
};

// How a host's LoadXml keeps what it reads: by copying each value out of its
// scratch string (which then keeps its capacity for the next value), or by
// moving it out (so that every value read needs a string of its own).
enum class Host { kCopies, kMoves };

// A concrete configuration class written the way a host writes one: every
// attribute read into a wide string and kept.
class ChannelCfg : public Vela::CfgData {
  public:
    explicit ChannelCfg(u64 category, Host host = Host::kCopies) : CfgData(category), host_(host) {}

    void GetFileName(std::wstring& name) override { name = Wide(FileName(GetCategory())); }
    int IsEqual(const CfgData* other) override {
        auto* o = dynamic_cast<const ChannelCfg*>(other);
        return o && o->channels == channels;
    }
    int CopyFrom(const CfgData* other) override {
        auto* o = dynamic_cast<const ChannelCfg*>(other);
        if (!o || o->GetCategory() != GetCategory())
            return 104;
        channels = o->channels;
        return 0;
    }
    CfgData* Clone() override { return new ChannelCfg(*this); }
    void InitDefault() override {
        channels.assign(kChannels, Channel{L"0", L"Camera", L"rtsp://0.0.0.0:554/main"});
    }
    void Reset() override { channels.clear(); }

    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        std::wstring name, value;
        for (auto* e = reader->ChildElement(element, nullptr); e;
             e = reader->NextElement(e, nullptr)) {
            Channel ch;
            for (auto* a = reader->GetFirstAttribute(e); a; a = reader->NextAttribute(a)) {
                if (!reader->GetAttribute(a, name, value))
                    return 1;
                std::wstring* field = name == L"Id"     ? &ch.id
                                      : name == L"Name" ? &ch.name
                                      : name == L"Url"  ? &ch.url
                                                        : nullptr;
                if (field && host_ == Host::kMoves)
                    *field = std::move(value);
                else if (field)
                    *field = value;
            }
            channels.push_back(std::move(ch));
        }
        return 0;
    }

    void SaveXml(Vela::CfgXmlWriter* writer) override {
        writer->BeginElement(L"Channels");
        for (const Channel& ch : channels) {
            writer->BeginElement(L"Channel");
            writer->WriteAttribute(L"Id", ch.id);
            writer->WriteAttribute(L"Name", ch.name);
            writer->WriteAttribute(L"Url", ch.url);
            writer->EndElement();
        }
        writer->EndElement();
    }

    std::vector<Channel> channels;

  private:
    Host host_;
};

class ChannelCreator : public Vela::CfgDataCreator {
  public:
    ChannelCreator(u64 category, Host host) : category_(category), host_(host) {}
    u64 GetCategory() override { return category_; }
    Vela::CfgData* NewCfgData() override { return new ChannelCfg(category_, host_); }

  private:
    u64 category_;
    Host host_;
};

// A factory that knows categories 1..n.
class ChannelFactory : public Vela::CfgDataFactory {
  public:
    explicit ChannelFactory(u64 n, Host host) {
        for (u64 c = 1; c <= n; ++c) {
            auto creator = std::make_unique<ChannelCreator>(c, host);
            if (AddCreator(creator.get()))
                creator.release();
        }
    }
};

// A manager over the first n generated files, not yet loaded.
struct LoadSetup {
    explicit LoadSetup(u64 n, Host host = Host::kCopies) : factory(n, host) {}
    std::unique_ptr<Vela::CfgMgr> NewMgr() {
        auto mgr = std::make_unique<Vela::CfgMgr>();
        mgr->SetDataFactory(&factory);
        mgr->SetDir(Wide(LoadDir()));
        return mgr;
    }
    ChannelFactory factory;
};

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_BENCHCONFIG_H_
