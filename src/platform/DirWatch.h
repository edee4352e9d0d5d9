// A watch on one directory for a host's poll loop: a descriptor that becomes
// readable when an entry of the directory may have changed.

#ifndef VELA_PLATFORM_DIRWATCH_H_
#define VELA_PLATFORM_DIRWATCH_H_

#include <string>

namespace Vela {

/// One inotify instance watching one directory, its descriptor kept for the
/// whole life of the watch (the directory watched may change). It is a hint
/// only: events may be missed, merged or doubled, so whoever reads it must
/// look at the files themselves. It starts no thread and takes no lock; its
/// owner serialises its calls.
class DirWatch {
  public:
    DirWatch() = default;
    /// Closes the descriptor.
    ~DirWatch();
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    /// The descriptor (non-blocking, close-on-exec), made on the first call;
    /// -1 when no instance can be made, when no directory is followed, or
    /// when the directory exists but cannot be watched.
    int Fd();
    /// Watches the directory at `native` (UTF-8) from now on, instead of the
    /// one before; an empty path watches nothing.
    void Follow(const std::string& native);
    /// Watches the followed directory if it is not watched yet, as when it
    /// did not exist before. Cheap when it is watched already.
    void Arm();
    /// Reads every event queued, so that the descriptor is no longer
    /// readable; watches the directory anew after a queue overflow or when
    /// the watch was lost (the directory removed, moved or unmounted).
    void Drain();

  private:
    bool Watched() const { return wd_ >= 0; }
    void Unwatch();

    int fd_ = -1;
    bool failed_ = false;  // no instance could be made
    int wd_ = -1;
    int error_ = 0;  // why the directory could not be watched, when it could not
    std::string dir_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_DIRWATCH_H_
