// Cs is a re-entrant lock embedded in the record it guards; CsLocker holds
// it for the length of a scope. The thread that holds a Cs may take it again;
// it is free once the last of that thread's lockers has ended.

#ifndef VELA_PLATFORM_CS_H_
#define VELA_PLATFORM_CS_H_

#include <mutex>

#include <vela/platform/Types.h>

namespace Vela {

/// A re-entrant lock. Not copyable; owned by the record it guards.
class VELA_EXPORT Cs {
public:
    Cs();
    ~Cs();
    Cs(const Cs&) = delete;
    Cs& operator=(const Cs&) = delete;

private:
    friend class CsLocker;
    mutable std::recursive_mutex mutex_;
};

/// Takes a Cs in its constructor and releases it in its destructor, so the
/// lock is released on every way out of the scope, exceptions included.
class VELA_EXPORT CsLocker {
public:
    explicit CsLocker(const Cs& cs);
    ~CsLocker();
    CsLocker(const CsLocker&) = delete;
    CsLocker& operator=(const CsLocker&) = delete;

private:
    const Cs& cs_;
};

}  // namespace Vela

#endif  // VELA_PLATFORM_CS_H_
