// Basic types and the export macro shared by every public header.

#ifndef VELA_PLATFORM_TYPES_H_
#define VELA_PLATFORM_TYPES_H_

#include <cstdint>

/// Marks a public class: the library is built with hidden visibility and
/// exports only what carries this.
#define VELA_EXPORT __attribute__((visibility("default")))

/// Everything the library offers.
namespace Vela {

/// Unsigned 64-bit integer used for categories, counts, positions and sizes.
typedef std::uint64_t u64;

}  // namespace Vela

#endif  // VELA_PLATFORM_TYPES_H_
