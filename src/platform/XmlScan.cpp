/*
 * Holds the process-wide switch between vector and scalar scanning, on at start.
 */
#include "platform/XmlScan.h"

namespace Vela::xmlscan {

namespace detail {
std::atomic<bool> vectorPath{true};
}  // namespace detail

void SetVectorPath(bool on) {
    detail::vectorPath.store(on, std::memory_order_relaxed);
}

}  // namespace Vela::xmlscan
