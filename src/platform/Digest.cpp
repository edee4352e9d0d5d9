#include "platform/Digest.h"

#if VELA_XXHASH_DISPATCH
// Maps XXH3_64bits to the variant that uses the widest vector unit the
// processor has.
#include <xxh_x86dispatch.h>
#else
#include <xxhash.h>
#endif

namespace Vela {

std::uint64_t DigestOf(const void* data, std::size_t size) {
    return XXH3_64bits(data, size);
}

}  // namespace Vela
