// Basic types and the export macro shared by every public header.

#ifndef VELA_PLATFORM_TYPES_H_
#define VELA_PLATFORM_TYPES_H_

#include <cstdint>

#if defined(_WIN32)
#if defined(VELA_BUILDING_LIBRARY)
#define VELA_EXPORT __declspec(dllexport)
#else
#define VELA_EXPORT __declspec(dllimport)
#endif
#else
#define VELA_EXPORT __attribute__((visibility("default")))
#endif

/// Everything the library offers.
namespace Vela {

/// Unsigned 64-bit integer used for categories, counts, positions and sizes.
typedef std::uint64_t u64;

}  // namespace Vela

#endif  // VELA_PLATFORM_TYPES_H_
