#ifndef VELA_PLATFORM_CS_H_
#define VELA_PLATFORM_CS_H_

#include <mutex>

#include <vela/platform/Types.h>

namespace Vela {

/// A re-entrant lock, embedded in the record it guards and shared by every
/// thread that calls into that record. Taken only through a CsLocker. The
/// thread that holds it may take it again; it is free once the last of that
/// thread's lockers has ended. Not copyable.
class VELA_EXPORT Cs {
  public:
    /// A free lock.
    Cs();
    /// The lock must be free.
    ~Cs();
    Cs(const Cs&) = delete;
    Cs& operator=(const Cs&) = delete;

  private:
    friend class CsLocker;
    mutable std::recursive_mutex mutex_;
};

/// Holds a Cs for the length of a scope, so the lock is released on every
/// way out, exceptions included. Not copyable.
class VELA_EXPORT CsLocker {
  public:
    /// Takes `cs`, waiting while another thread holds it.
    explicit CsLocker(const Cs& cs);
    /// Releases the lock taken by the constructor.
    ~CsLocker();
    CsLocker(const CsLocker&) = delete;
    CsLocker& operator=(const CsLocker&) = delete;

  private:
    const Cs& cs_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_CS_H_
