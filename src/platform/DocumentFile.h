// Reads a whole document file into memory, for the reader and for the
// configuration manager, which reads its files before it takes its lock.

#ifndef VELA_PLATFORM_DOCUMENTFILE_H_
#define VELA_PLATFORM_DOCUMENTFILE_H_

#include <string>

#include <vela/platform/Types.h>

#include "platform/FileStamp.h"

namespace Vela {

/// The largest document the reader takes; a larger file is never read.
constexpr u64 kMaxDocumentBytes = u64{256} << 20;

enum class FileReadStatus { kRead, kMissing, kUnreadable, kTooLarge };

/// What kind of file the S_IFMT bits of `mode` name, for a message: "a
/// directory", "a FIFO", "a character device", ...
const char* FileTypeName(unsigned mode);

/// Reads the whole regular file at `native` (a UTF-8 path) into `bytes`,
/// replacing them. ENOENT or ENOTDIR gives kMissing; any other failure gives
/// kUnreadable: something that is not a regular file (EISDIR for a directory,
/// EINVAL for anything else; a FIFO is opened without blocking), an open or
/// read error, or no memory for the bytes (ENOMEM). A file larger than
/// kMaxDocumentBytes gives kTooLarge (EFBIG) without being read. `error` is
/// the errno of the failure, 0 after kRead; `bytes` is empty after a failure.
/// With `stamp`, it is set to the stamp of the file read (of the file found
/// whatever the status, even one that could not be opened; the default stamp
/// when nothing was found).
FileReadStatus ReadDocumentFile(const std::string& native, std::string& bytes, int& error,
                                FileStamp* stamp = nullptr);

}  // namespace Vela

#endif  // VELA_PLATFORM_DOCUMENTFILE_H_
