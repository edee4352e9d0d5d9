/*
 * A CsLocker holds the mutex of its Cs from construction until destruction.
 */
#include <vela/platform/Cs.h>

namespace Vela {

Cs::Cs() = default;

Cs::~Cs() = default;

CsLocker::CsLocker(const Cs& cs) : cs_(cs) {
    cs_.mutex_.lock();
}

CsLocker::~CsLocker() {
    cs_.mutex_.unlock();
}

}  // namespace Vela
