// The least a durable save of a document can do, the baseline of the save
// benchmarks: the bytes written to a temporary in the file's directory,
// flushed, renamed over the file, and the directory flushed so that the
// rename survives a power cut. A save of several files in one directory
// needs that last flush only once, after its last rename.

#ifndef VELA_BENCH_SUPPORT_DURABLEWRITE_H_
#define VELA_BENCH_SUPPORT_DURABLEWRITE_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <vela/cfg/CfgMgr.h>

#include "BenchConfig.h"

namespace bench {

inline bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// `bytes` as the file `name` in `dir`: written to a temporary, flushed and
// renamed over the file.
inline bool WriteFlushRename(const std::string& dir, const std::string& name,
                             const std::string& bytes) {
    const std::string target = dir + "/" + name;
    const std::string temp = dir + "/." + name + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && rename(temp.c_str(), target.c_str()) == 0;
}

inline bool FlushDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// One file saved durably on its own.
inline bool DurableWrite(const std::string& dir, const std::string& name,
                         const std::string& bytes) {
    return WriteFlushRename(dir, name, bytes) && FlushDirectory(dir);
}

// File names and their documents.
using Documents = std::vector<std::pair<std::string, std::string>>;

// Every document saved durably into `dir`: each flushed before its rename,
// the directory once after the last.
inline bool DurableWriteAll(const std::string& dir, const Documents& documents) {
    for (const auto& [name, bytes] : documents) {
        if (!WriteFlushRename(dir, name, bytes))
            return false;
    }
    return FlushDirectory(dir);
}

// The document CfgData::Save builds of the object `mgr` holds for
// `category`, the very bytes a save of it writes; empty when there is none.
inline std::string DocumentOf(Vela::CfgMgr& mgr, u64 category) {
    boost::shared_ptr<Vela::CfgData> object;
    unsigned char* buffer = nullptr;
    u64 size = 0;
    if (mgr.GetCfgData(category, object) != 0 || object->Save(buffer, size) != 0)
        return std::string();
    std::string bytes(buffer, buffer + size);
    delete[] buffer;
    return bytes;
}

// The documents of categories 1..n, by file name; empty when one is missing.
inline Documents DocumentsOf(Vela::CfgMgr& mgr, u64 n) {
    Documents documents;
    for (u64 c = 1; c <= n; ++c) {
        documents.emplace_back(FileName(c), DocumentOf(mgr, c));
        if (documents.back().second.empty())
            return Documents();
    }
    return documents;
}

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_DURABLEWRITE_H_
