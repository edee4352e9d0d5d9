// Durable, atomic replacement of a file's whole content.

#ifndef VELA_PLATFORM_ATOMICFILE_H_
#define VELA_PLATFORM_ATOMICFILE_H_

#include <cstddef>
#include <string>

namespace Vela {

/// Replaces the file at `path` (a native path) with `size` bytes at `data`.
/// The bytes go to a temporary beside the target whose name is fixed by the
/// target's, are flushed to disk and renamed over the target, and then the
/// directory is flushed. On failure the old file is untouched and the
/// temporary is gone, except that a failure to flush the directory comes after
/// the rename. A save killed midway leaves the temporary behind; the next save
/// of the same file reuses it. Concurrent saves of one file, in this process
/// or others, are serialised on a lock taken on the temporary.
bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size);

}  // namespace Vela

#endif  // VELA_PLATFORM_ATOMICFILE_H_
