// The library's one door to the file system, so that tests can make any file
// operation fail or wait.

#ifndef VELA_PLATFORM_ENV_H_
#define VELA_PLATFORM_ENV_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <vector>

namespace Vela {

/// The system calls through which the library saves and reads files.
///
/// Each member makes the POSIX call of the same name and answers as it does
/// (-1 and errno on failure); none retries after EINTR, the callers do. The
/// library asks Env::Current() once per operation, so one save or read meets
/// one Env throughout.
///
/// A test derives from Env, overrides the calls it wants to fail or hold and
/// installs an instance with ScopedEnv; calls it does not override reach the
/// system through the base class. To fail the flush of a save with EIO:
///
///     struct FailingFsync : Vela::Env {
///         int Fsync(int) override { errno = EIO; return -1; }
///     };
///     FailingFsync env;
///     Vela::ScopedEnv installed(&env);
///     // ... a save here reports step kFlush, error EIO.
///
/// To hold a save inside its write while another thread goes on:
///
///     class HeldWrite : public Vela::Env {
///       public:
///         ssize_t Write(int fd, const void* data, size_t size) override {
///             std::unique_lock<std::mutex> lock(mutex_);
///             entered_ = true;
///             changed_.notify_all();
///             changed_.wait(lock, [this] { return released_; });
///             lock.unlock();
///             return Env::Write(fd, data, size);
///         }
///         void AwaitEntered() {
///             std::unique_lock<std::mutex> lock(mutex_);
///             changed_.wait(lock, [this] { return entered_; });
///         }
///         void Release() {
///             std::lock_guard<std::mutex> lock(mutex_);
///             released_ = true;
///             changed_.notify_all();
///         }
///       private:
///         std::mutex mutex_;
///         std::condition_variable changed_;
///         bool entered_ = false, released_ = false;
///     };
///
/// Start the save on one thread, AwaitEntered() on the test's thread, do
/// what must complete while the save is held, then Release() and join. Only
/// the save path writes through Env, so Write sees nothing else.
///
/// Overrides must be safe to call from every thread that uses the library
/// while they are installed.
class Env {
  public:
    Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    virtual ~Env();

    /// The Env in use: the last one installed by a ScopedEnv still alive, or
    /// the system's.
    static Env* Current();

    virtual int Open(const char* path, int flags, mode_t mode);
    virtual int Close(int fd);
    virtual int Dup(int fd);
    virtual ssize_t Read(int fd, void* data, size_t size);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Fsync(int fd);
    virtual int Fstat(int fd, struct stat* st);
    virtual int Fchown(int fd, uid_t owner, gid_t group);
    virtual int Fchmod(int fd, mode_t mode);
    virtual int Flock(int fd, int operation);
    virtual int Lstat(const char* path, struct stat* st);
    virtual int Stat(const char* path, struct stat* st);
    virtual ssize_t Readlink(const char* path, char* buffer, size_t size);
    virtual int Link(const char* from, const char* to);
    virtual int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Mkdir(const char* path, mode_t mode);
    /// The names in directory `dir` ("." and ".." left out) into `names`.
    /// 0, or -1 and errno.
    virtual int ListDirectory(const char* dir, std::vector<std::string>& names);
};

/// Installs `env` process-wide for its own lifetime and then puts back the
/// Env it replaced. `env` must outlive every operation that may still be
/// using it. Scopes nest, innermost first out.
class ScopedEnv {
  public:
    explicit ScopedEnv(Env* env);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    Env* replaced_;
};

/// Calls `call` again while it fails with EINTR; gives its last answer.
template <typename Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace Vela

#endif  // VELA_PLATFORM_ENV_H_
