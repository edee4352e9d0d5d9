// A whole configuration load, CfgMgr::Load, against the XML engine alone
// (pugixml's load_file and a walk converting every attribute to a wide
// string, kept like the host keeps it) and against a general-purpose tree
// (boost::property_tree read into a wptree). The library runs with both kinds
// of host: one whose LoadXml copies each value out of its scratch string,
// one that moves it out; each is judged against the pugixml walk that keeps
// values the same way, and the copying one against the moving walk too.
// Beside them, the platform's reader alone (the file read, XmlReader::Load
// and the walk of the moving host, without the manager) shows which part of
// the difference is the reader's. All sides read the same files in
// alternating rounds of one run; the timed part is the load only, and the
// memory the run before left behind is freed and given back first.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <codecvt>
#include <locale>
#include <memory>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <vela/platform/VelaXmlReader.h>

#include "support/BenchConfig.h"
#include "support/PugiBaseline.h"
#include "support/Rounds.h"

namespace {

using bench::u64;

void Sizes(benchmark::internal::Benchmark* b) {
    bench::ApplySizes(b, {100, 1000, 10000});
}

// Rounds enough for a steady median, fewer where each takes long.
int Rounds(u64 n) {
    return bench::RoundCount(n <= 100 ? 41 : n <= 1000 ? 21 : 15);
}

// CfgMgr::Load of categories 1..n by a fresh manager.
bench::Rounds::Side LibrarySide(const char* name, bench::LoadSetup& setup) {
    auto mgr = std::make_shared<std::unique_ptr<Vela::CfgMgr>>();
    return {name,
            [mgr, &setup] {
                *mgr = setup.NewMgr();
                bench::ResetAllocator();
            },
            [mgr] {
                Vela::CategorySet failed;
                (*mgr)->Load(&failed);
                return failed.empty();
            },
            [mgr] { mgr->reset(); }};
}

using Objects = std::vector<std::unique_ptr<bench::ChannelCfg>>;

// The whole file at `path` into `bytes`.
bool ReadFile(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        ok = read(fd, &bytes[0], bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

// What the pugixml baseline does, through the platform's reader: the same
// frame checks and the walk of the host that moves values out.
bool ReaderLoadOne(const std::string& path, bench::ChannelCfg& cfg) {
    std::string bytes;
    Vela::VelaXmlReader reader;
    if (!ReadFile(path, bytes) ||
        !reader.Load(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        return false;
    Vela::XmlReader::Element* root = reader.GetRootElement();
    std::wstring name, value;
    Vela::XmlReader::Attribute* version = reader.GetFirstAttribute(root);
    if (!reader.GetElement(root, name) || name != L"Configuration" ||
        !reader.GetAttribute(version, name, value) || name != L"Version" || value != L"1")
        return false;
    Vela::XmlReader::Element* content = reader.ChildElement(root, nullptr);
    if (content == nullptr)
        return false;
    for (auto* e = reader.ChildElement(content, nullptr); e; e = reader.NextElement(e, nullptr)) {
        bench::Channel ch;
        for (auto* a = reader.GetFirstAttribute(e); a; a = reader.NextAttribute(a)) {
            if (!reader.GetAttribute(a, name, value))
                return false;
            if (name == L"Id")
                ch.id = std::move(value);
            else if (name == L"Name")
                ch.name = std::move(value);
            else if (name == L"Url")
                ch.url = std::move(value);
        }
        cfg.channels.push_back(std::move(ch));
    }
    return true;
}

// Loads categories 1..n into objects of their own with `loadOne`.
template <class LoadOne>
bench::Rounds::Side ObjectsSide(const char* name, u64 n, LoadOne loadOne) {
    auto objects = std::make_shared<Objects>();
    return {name, [objects] { bench::ResetAllocator(); },
            [objects, n, loadOne] {
                for (u64 c = 1; c <= n; ++c) {
                    auto cfg = std::make_unique<bench::ChannelCfg>(c);
                    if (!loadOne(bench::LoadPath(c), *cfg))
                        return false;
                    objects->push_back(std::move(cfg));
                }
                return true;
            },
            [objects] { Objects().swap(*objects); }};
}

using Trees = std::vector<boost::property_tree::wptree>;

bench::Rounds::Side PtreeSide(u64 n) {
    auto trees = std::make_shared<Trees>();
    // The files are UTF-8; a wide tree reads them through this conversion.
    static const std::locale utf8(std::locale::classic(), new std::codecvt_utf8<wchar_t>);
    return {"ptree", [trees] { bench::ResetAllocator(); },
            [trees, n] {
                for (u64 c = 1; c <= n; ++c) {
                    trees->emplace_back();
                    try {
                        boost::property_tree::read_xml(bench::LoadPath(c), trees->back(), 0, utf8);
                    } catch (const boost::property_tree::xml_parser_error&) {
                        return false;
                    }
                    if (trees->back().empty())
                        return false;
                }
                return true;
            },
            [trees] { Trees().swap(*trees); }};
}

void BM_Load(benchmark::State& state) {
    const u64 n = state.range(0);
    bench::LoadDir();
    bench::LoadSetup moves(n, bench::Host::kMoves), copies(n, bench::Host::kCopies);
    bench::Rounds rounds;
    rounds.Add(LibrarySide("library_moves", moves));
    rounds.Add(LibrarySide("library_copies", copies));
    rounds.Add(ObjectsSide("pugixml", n, [](const std::string& path, bench::ChannelCfg& cfg) {
        return bench::PugiLoadOne(path, cfg, bench::Host::kMoves);
    }));
    rounds.Add(
        ObjectsSide("pugixml_copies", n, [](const std::string& path, bench::ChannelCfg& cfg) {
            return bench::PugiLoadOne(path, cfg, bench::Host::kCopies);
        }));
    rounds.Add(PtreeSide(n));
    rounds.Add(ObjectsSide("reader", n, ReaderLoadOne));
    bench::RunRounds(state, rounds, Rounds(n),
                     {{"library_moves", "pugixml"},
                      {"library_copies", "pugixml_copies"},
                      {"library_copies", "pugixml"},
                      {"library_moves", "ptree"},
                      {"library_copies", "ptree"},
                      {"reader", "pugixml"}});
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_Load)->Apply(Sizes)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
