// Finding, in a run of text, the next byte that needs a closer look: sixteen
// bytes at a time where the processor has vector instructions (SSE2 on
// x86-64, NEON on ARM64), one at a time elsewhere. Both paths give the same
// answers; tests switch the vector path off to run the same checks on the
// other.

#ifndef VELA_PLATFORM_XMLSCAN_H_
#define VELA_PLATFORM_XMLSCAN_H_

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VELA_XMLSCAN_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define VELA_XMLSCAN_NEON 1
#endif

namespace Vela::xmlscan {

typedef const unsigned char* Ptr;

/// True when this build has a vector path.
#if defined(VELA_XMLSCAN_SSE2) || defined(VELA_XMLSCAN_NEON)
constexpr bool kHasVectorPath = true;
#else
constexpr bool kHasVectorPath = false;
#endif

namespace detail {
extern std::atomic<bool> vectorPath;
}  // namespace detail

/// Whether scans take the vector path: on wherever the build has one.
inline bool VectorPath() {
    return kHasVectorPath && detail::vectorPath.load(std::memory_order_relaxed);
}

/// Switches the vector path off (or back on), so that tests can run the
/// scalar one; set before any thread reads a document.
void SetVectorPath(bool on);

/// The bytes a scan stops at: every byte of 0x80 and above (the start of a
/// character beyond ASCII, or a byte that is not UTF-8), every control byte
/// below 0x20 (the NUL that ends the text among them) except tab, LF and CR
/// when `kSpacePlain`, and the ASCII bytes `kStops`.
template <bool kSpacePlain, unsigned char... kStops>
struct Stops {
    static constexpr bool StopsAt(unsigned c) {
        if (c >= 0x80)
            return true;
        if (c < 0x20)
            return !(kSpacePlain && (c == '\t' || c == '\n' || c == '\r'));
        return ((c == kStops) || ...);
    }
    struct Table {
        bool stop[256];
        constexpr Table() : stop() {
            for (unsigned c = 0; c < 256; ++c)
                stop[c] = StopsAt(c);
        }
    };
    static constexpr Table kTable{};

#if defined(VELA_XMLSCAN_SSE2)
    // One bit per byte of the sixteen at `p`, set where the scan stops.
    static unsigned Mask(Ptr p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Taken as signed, the bytes of 0x80 and above are negative, so one
        // comparison finds them and the control bytes.
        __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        if (kSpacePlain) {
            const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            m = _mm_andnot_si128(space, m);
        }
        ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kStops))))), ...);
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
    static Ptr First(Ptr p, unsigned mask) {
        return p + __builtin_ctz(mask);
    }
#elif defined(VELA_XMLSCAN_NEON)
    // Four bits per byte of the sixteen at `p`, set where the scan stops.
    static unsigned long long Mask(Ptr p) {
        const uint8x16_t v = vld1q_u8(p);
        uint8x16_t m = vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(0x20));
        if (kSpacePlain) {
            const uint8x16_t space =
                vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('\t')), vceqq_u8(v, vdupq_n_u8('\n'))),
                         vceqq_u8(v, vdupq_n_u8('\r')));
            m = vbicq_u8(m, space);
        }
        ((m = vorrq_u8(m, vceqq_u8(v, vdupq_n_u8(kStops)))), ...);
        const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(m), 4);
        return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0);
    }
    static Ptr First(Ptr p, unsigned long long mask) {
        return p + (__builtin_ctzll(mask) >> 2);
    }
#endif
};

namespace detail {

// The first byte among the four at `p` that `S` stops at, or null.
template <class S>
inline Ptr StopAmongFour(Ptr p) {
    if (S::kTable.stop[p[0]])
        return p;
    if (S::kTable.stop[p[1]])
        return p + 1;
    if (S::kTable.stop[p[2]])
        return p + 2;
    if (S::kTable.stop[p[3]])
        return p + 3;
    return nullptr;
}

}  // namespace detail

/// The first byte at or after `p` that `S` stops at. The text must end in a
/// NUL, which every scan stops at. Most runs in a document are short, so the
/// first sixteen bytes are looked at one by one; after them, bytes are read
/// sixteen at a time while at least sixteen remain before `limit` (give `p`
/// itself when the readable end is not known).
template <class S>
inline Ptr Skip(Ptr p, Ptr limit) {
    for (int i = 0; i < 4; ++i, p += 4) {
        if (const Ptr stop = detail::StopAmongFour<S>(p))
            return stop;
    }
#if defined(VELA_XMLSCAN_SSE2) || defined(VELA_XMLSCAN_NEON)
    if (VectorPath()) {
        for (; limit - p >= 16; p += 16) {
            if (const auto mask = S::Mask(p))
                return S::First(p, mask);
        }
    }
#else
    (void)limit;
#endif
    for (;; p += 4) {
        if (const Ptr stop = detail::StopAmongFour<S>(p))
            return stop;
    }
}

/// The runs of an XML document that scans pass over. A plain byte is one
/// the check passes over without a second look where it stands: ASCII that
/// XML can carry and that ends or starts nothing there.
typedef Stops<true, '<', '&', ']'> TextRun;
typedef Stops<true, '<', '&', '"', '\''> ValueRun;
typedef Stops<true, '-'> CommentRun;
typedef Stops<true, '?'> PiRun;
typedef Stops<true, ']'> CdataRun;
/// Printable ASCII other than '&', which a decoded value takes as it stands.
typedef Stops<false, '&'> DecodedRun;

}  // namespace Vela::xmlscan

#endif  // VELA_PLATFORM_XMLSCAN_H_
