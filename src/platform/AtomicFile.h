// Durable, atomic replacement of a file's whole content, and durable
// creation of directories.

#ifndef VELA_PLATFORM_ATOMICFILE_H_
#define VELA_PLATFORM_ATOMICFILE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileStamp.h"

namespace Vela {

/// A copy that a save makes of the file it is about to replace, beside it,
/// and the file it is made of: so that a file the caller could not read, or
/// one changed since the caller read it, is not lost with the save.
struct KeepRule {
    enum Condition {
        kAnyFile,   ///< whatever regular file is at the name
        kSameFile,  ///< only while the file at the name is the one `stamp` names, its bytes
                    ///< unchanged (SameContent)
        kOtherFile  ///< only while it is not
    };
    /// The copy is named `<file><suffix>`: ".bad".
    std::string suffix;
    Condition condition = kAnyFile;
    /// The file the condition names, for kSameFile and kOtherFile.
    FileStamp stamp;
    /// Whether a file that has the copy's name already is replaced by the
    /// copy; if not, it stays and nothing is kept.
    bool replace = true;
};

/// A document to save, and what to keep of the file it replaces.
struct SaveRequest {
    const char* data = nullptr;
    std::size_t size = 0;
    /// Tried in order on the file at the name, links followed: the first whose
    /// condition holds is the one copy made. None holding keeps nothing.
    std::vector<KeepRule> keep;
    /// False leaves the directory's flush after the rename to the caller,
    /// which flushes `SaveFailure::directory` (FlushDirectory) once for all
    /// the files it saves there: until then the new document is at the name
    /// but may not survive a power cut, where the old one would. A copy kept
    /// is flushed into the directory before the file is replaced either way.
    bool flushDirectory = true;
};

/// A file's owner, group and permission bits.
struct Ownership {
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0;
};

/// How a save went; filled by WriteFileAtomically.
struct SaveFailure {
    // kCreate: reading the target's status (or refusing one that is not a
    // regular file), creating the directory or the new file, or keeping the
    // old bytes; kWrite: writing the new file (a full
    // disk, a size limit, even if seen only at close); kFlush: flushing it;
    // kRename: putting it at the name; kFlushDirectory: flushing the
    // directory after that rename.
    enum Step { kNoStep, kCreate, kWrite, kFlush, kRename, kFlushDirectory };
    Step step = kNoStep;     // the step that failed; kNoStep on success
    int error = 0;           // its errno
    bool replaced = false;   // the new document is at the name (even if the dir flush failed)
    std::string keptAs;      // native path of the copy made, or empty
    int keptRule = -1;       // the request's rule that made it, or -1
    std::string keptSuffix;  // that rule's suffix
    FileStamp written;       // the file the save put at the name, once renamed there
    std::string target;      // the file replaced, or to be: the path with its links followed
    std::string directory;   // the directory that holds it, as flushed
    // The S_IFMT bits of what was at the name when it was refused for not
    // being a regular file (kCreate, EISDIR or EINVAL); 0 otherwise.
    unsigned refusedType = 0;
    // The document was refused as larger than the reader takes (kWrite,
    // EFBIG), before anything was written.
    bool tooLarge = false;
    // This process could not give the new file the old file's owner or
    // group, as a saver that is not root cannot: what the old file had and
    // the new one has. A group not kept lost its bits, an owner
    // not kept the set-user-ID bit.
    bool ownershipLost = false;
    Ownership before;
    Ownership after;
    bool copyOwnershipLost = false;  // so did the copy kept, made by reading the old file
};

/// Replaces the file at `path` (native UTF-8) with the request's document.
/// True when the document is at the name and flushed durably; `outcome` says
/// how it went either way.
///
/// The bytes go into a file the save has just created beside the target,
/// locked while the save is alive, flushed, and renamed over the target;
/// then the directory is flushed. Where the file system has unnamed files,
/// the new file gets a name only between its flush and its rename:
/// `.<name>.vela-tmp`, or `.<name>.<random>.vela-tmp` (12 letters and
/// digits) while another save holds that one; elsewhere it is created as
/// `.<name>.<random>.vela-tmp`. `<name>` is a hash of the name when the whole
/// would be too long. No existing file is ever opened for writing and no lock
/// is waited for, so concurrent saves of one file all succeed and the last
/// rename wins. A killed save leaves at most one of these temporaries, and
/// only if it dies between naming its file and the rename; a save removes
/// what no live save holds locked: at `.<name>.vela-tmp` every time, and under
/// the other names whenever it lists the directory, which it does on the
/// first save of the file in a process, on every save that took a random
/// name or keeps `.bad` bytes or has no unnamed files, and on every 64th save
/// besides, since a listing costs with every file in the directory. A target that is a symbolic
/// link is followed: the file it names is replaced in its own directory. An existing file's
/// permission bits are kept, and its owner and group where this process may set them; where the
/// group cannot be kept the group bits are cleared. A target whose status cannot be read fails the
/// save, and so does one that is not a regular file (a directory, a FIFO, a socket, a device,
/// whether at the name or at the end of a link): refused at kCreate with EISDIR or EINVAL and
/// `refusedType`, before anything is read, kept or changed.
///
/// A file at the (resolved) target first has its bytes kept beside it as the
/// first of the request's rules asks, durably: killed at any point, the name
/// holds the old bytes or the new document and the copy is complete or
/// absent. The rules are judged on the file the copy is made of, not on a
/// name that another file may take meanwhile: it is opened and its stamp
/// read from the descriptor, and the copy is a second name for that inode
/// (checked after the link) or its bytes read from that descriptor, no more
/// than kMaxDocumentBytes of them. Where the bytes cannot be kept (no link
/// and no read possible, or the file changed while it was being kept), the
/// save fails at kCreate and the file stays.
///
/// A document larger than kMaxDocumentBytes, which no load would read back,
/// is refused at kWrite with EFBIG (`tooLarge`) before anything is touched.
///
/// Before the rename a failure leaves the old file as it was and no
/// temporary behind; when only the final directory flush fails the new
/// document is at the name (`replaced`), and the answer is still false.
/// Without the request's `flushDirectory`, true once the document is at the
/// name: the caller's flush of `directory` makes it durable.
bool WriteFileAtomically(const std::string& path, const SaveRequest& request, SaveFailure& outcome);

/// The same for `size` bytes at `data`; with `keepExisting`, whatever file
/// is at the name is kept as `<name>.bad`, replacing an earlier one.
bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size,
                         bool keepExisting, SaveFailure& outcome);

/// Flushes the directory `dir` (native UTF-8) to disk, so that the names
/// made and renamed in it survive a power cut. 0 or the errno.
int FlushDirectory(const std::string& dir);

/// Makes `native` and, with `parents`, every missing parent; each directory
/// made is flushed into its parent. 0 when it exists afterwards, else the
/// errno.
int MakeDirectories(const std::string& native, bool parents);

}  // namespace Vela

#endif  // VELA_PLATFORM_ATOMICFILE_H_
