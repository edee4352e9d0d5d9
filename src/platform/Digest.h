// A digest of a document's bytes: the manager keeps one per file instead of
// the bytes, to tell whether a file holds what it last read or wrote.

#ifndef VELA_PLATFORM_DIGEST_H_
#define VELA_PLATFORM_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace Vela {

/// 64 bits of xxHash (XXH3) of the `size` bytes at `data`: fast enough to
/// take on every load and save, and two different documents agree by chance
/// only once in 2^64.
std::uint64_t DigestOf(const void* data, std::size_t size);

}  // namespace Vela

#endif  // VELA_PLATFORM_DIGEST_H_
