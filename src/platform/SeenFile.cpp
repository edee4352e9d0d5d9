#include "platform/SeenFile.h"

#include "platform/Digest.h"

namespace Vela {

void ReadStamped(const std::string& native, StampedRead& read) {
    // Taken first: an edit made after this moment either changes the stamp
    // or falls within the racy window the stamp is judged with.
    read.takenAt = StampClockNow();
    read.status = ReadDocumentFile(native, read.bytes, read.error, &read.stamp);
}

bool SeenFile::Holds(const char* data, std::size_t size) const {
    return hasBytes_ && DigestOf(data, size) == digest_;
}

void SeenFile::Saw(const std::string& native, const StampedRead& read) {
    path_ = native;
    known_ = true;
    stamp_ = read.stamp;
    takenAt_ = read.takenAt;
    hasBytes_ = read.status == FileReadStatus::kRead;
    digest_ = hasBytes_ ? DigestOf(read.bytes.data(), read.bytes.size()) : 0;
}

void SeenFile::Wrote(const std::string& native, const char* data, std::size_t size,
                     const FileStamp& stamp, std::int64_t takenAt) {
    path_ = native;
    known_ = true;
    stamp_ = stamp;
    takenAt_ = takenAt;
    hasBytes_ = true;
    digest_ = DigestOf(data, size);
}

SeenFile::Change SeenFile::Look(const std::string& native, StampedRead& read, bool* readDone) {
    if (readDone != nullptr) {
        *readDone = false;
    }
    FileStamp now;
    if (ReadFileStamp(native, now) != 0) {
        // Nothing there that can be looked at is no file, whatever the errno:
        // a load would fail the same way each time.
        read = StampedRead();
        return HadFile() ? kGone : kSame;
    }
    if (HadFile() && now == stamp_ && !stamp_.IsRacy(takenAt_)) {
        return kSame;
    }
    ReadStamped(native, read);
    if (readDone != nullptr) {
        *readDone = true;
    }
    if (read.status == FileReadStatus::kMissing) {
        return HadFile() ? kGone : kSame;
    }
    const bool sameBytes = read.status == FileReadStatus::kRead
                               ? Holds(read.bytes.data(), read.bytes.size())
                               : HadFile() && !hasBytes_ && read.stamp == stamp_;
    if (!sameBytes) {
        return kChanged;
    }
    stamp_ = read.stamp;
    takenAt_ = read.takenAt;
    return kSame;
}

}  // namespace Vela
