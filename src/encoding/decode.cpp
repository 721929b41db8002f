// The built-in decoders to UTF-8: UTF-16, UTF-32, ISO-8859-1, US-ASCII and windows-1252.
//
// Markup is ASCII, so most of a document is ASCII whatever its encoding: each decoder takes 16
// input bytes at a time while they hold only ASCII characters, and one character at a time
// otherwise.
#include <cstdio>
#include <cstring>

#include "core/simd.h"

#if QUILLON_SSE2
#include <emmintrin.h>
#endif

#include "encoding/encoding.h"

namespace quillon {
namespace detail {

const uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

namespace {

inline int LowestBit(unsigned x) {
    return __builtin_ctz(x);
}

bool Fail(EncodingFault* fault, const char* decodedBegin, const char* decodedEnd,
          const char* format, unsigned value, const char* encoding) {
    int line = 1;
    for (const char* p = decodedBegin; p < decodedEnd; ++p)
        line += *p == '\n';
    fault->line = line;
    std::snprintf(fault->detail, sizeof fault->detail, format, value, encoding);
    return false;
}

template <bool kBigEndian>
inline unsigned ReadUnit16(const unsigned char* p) {
    return kBigEndian ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
}

template <bool kBigEndian>
inline uint32_t ReadUnit32(const unsigned char* p) {
    return kBigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// UTF-16: one unit below 0xD800 or above 0xDFFF is a character; a high surrogate (D800-DBFF)
// followed by a low one (DC00-DFFF) is one past 0xFFFF; a surrogate alone is an error.
template <bool kBigEndian>
bool DecodeUtf16(const unsigned char* in, size_t length, char* out, size_t* produced,
                 EncodingFault* fault) {
    const char* name = kBigEndian ? "UTF-16BE" : "UTF-16LE";
    const unsigned char* p = in;
    const unsigned char* end = in + (length & ~size_t{1});
    char* o = out;
    while (p < end) {
#if QUILLON_SSE2
        const __m128i zero = _mm_setzero_si128();
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (kBigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            const unsigned ascii = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero)));
            // The packed bytes are stored whole (the output has room for more than eight),
            // and as many are kept as there are ASCII units before the first other one.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            if (ascii != 0xFFFF) {
                const int units = LowestBit(~ascii & 0xFFFF) / 2;
                o += units;
                p += 2 * units;
                break;
            }
            o += 8;
            p += 16;
        }
#elif QUILLON_NEON
        const uint16x8_t nonAscii = vdupq_n_u16(0xFF80);
        while (end - p >= 16) {
            uint8x16_t bytes = vld1q_u8(p);
            if (kBigEndian) bytes = vrev16q_u8(bytes);
            const uint16x8_t v = vreinterpretq_u16_u8(bytes);
            // Eight mask bits per unit (see LaneMask); all set while every unit is ASCII.
            const uint64_t ascii =
                LaneMask(vreinterpretq_u8_u16(vceqzq_u16(vandq_u16(v, nonAscii))));
            // As above: the narrowed bytes are stored whole, kept up to the first other unit.
            vst1_u8(reinterpret_cast<uint8_t*>(o), vmovn_u16(v));
            if (ascii != ~uint64_t{0}) {
                const int units = __builtin_ctzll(~ascii) / 8;
                o += units;
                p += 2 * units;
                break;
            }
            o += 8;
            p += 16;
        }
#endif
        if (p >= end) break;
        // One character at a time while they are not ASCII.
        do {
            const unsigned unit = ReadUnit16<kBigEndian>(p);
            p += 2;
            if (unit < 0x80) {
                *o++ = static_cast<char>(unit);
            } else if (unit < 0xD800 || unit > 0xDFFF) {
                o = PutUtf8(unit, o);
            } else if (unit > 0xDBFF) {
                return Fail(fault, out, o, "unpaired surrogate U+%04X in %s", unit, name);
            } else if (end - p < 2) {
                return Fail(fault, out, o, "truncated sequence: U+%04X at the end of the %s text",
                            unit, name);
            } else {
                const unsigned low = ReadUnit16<kBigEndian>(p);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return Fail(fault, out, o, "unpaired surrogate U+%04X in %s", unit, name);
                }
                p += 2;
                o = PutUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), o);
            }
        } while (p < end && ReadUnit16<kBigEndian>(p) >= 0x80);
    }
    if (length & 1) {
        return Fail(fault, out, o,
                    "truncated sequence: %u byte left over at the end of the %s text", 1, name);
    }
    *produced = static_cast<size_t>(o - out);
    return true;
}

// UTF-32: every unit is one character, below 0x110000 and not a surrogate.
template <bool kBigEndian>
bool DecodeUtf32(const unsigned char* in, size_t length, char* out, size_t* produced,
                 EncodingFault* fault) {
    const char* name = kBigEndian ? "UTF-32BE" : "UTF-32LE";
    const unsigned char* end = in + (length & ~size_t{3});
    char* o = out;
    for (const unsigned char* p = in; p < end; p += 4) {
        const uint32_t cp = ReadUnit32<kBigEndian>(p);
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
        } else if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return Fail(fault, out, o, "invalid code point 0x%X in %s", static_cast<unsigned>(cp),
                        name);
        } else {
            o = PutUtf8(cp, o);
        }
    }
    if (length & 3) {
        return Fail(fault, out, o,
                    (length & 3) == 1
                        ? "truncated sequence: %u byte left over at the end of the %s text"
                        : "truncated sequence: %u bytes left over at the end of the %s text",
                    static_cast<unsigned>(length & 3), name);
    }
    *produced = static_cast<size_t>(o - out);
    return true;
}

// Copies 16-byte blocks of ASCII from *p to *o while there are any; the single-byte decoders
// then take the block that holds a byte above 0x7F one byte at a time.
inline void CopyAsciiBlocks(const unsigned char** p, const unsigned char* end, char** o) {
#if QUILLON_SSE2
    while (end - *p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(*p));
        // Stored whole (the output has room for more than sixteen), kept up to the first byte
        // above 0x7F.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(*o), v);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) {
            const int ascii = LowestBit(high);
            *p += ascii;
            *o += ascii;
            return;
        }
        *p += 16;
        *o += 16;
    }
#elif QUILLON_NEON
    while (end - *p >= 16) {
        const uint8x16_t v = vld1q_u8(*p);
        // As above: stored whole, kept up to the first byte above 0x7F.
        vst1q_u8(reinterpret_cast<uint8_t*>(*o), v);
        const uint64_t high = LaneMask(vcgeq_u8(v, vdupq_n_u8(0x80)));
        if (high != 0) {
            const int ascii = LowestLane(high);
            *p += ascii;
            *o += ascii;
            return;
        }
        *p += 16;
        *o += 16;
    }
#else
    (void)p;
    (void)end;
    (void)o;
#endif
}

enum class SingleByte { kLatin1, kAscii, kWindows1252 };

template <SingleByte kKind>
bool DecodeSingleByte(const unsigned char* in, size_t length, char* out, size_t* produced,
                      EncodingFault* fault) {
    const unsigned char* p = in;
    const unsigned char* end = in + length;
    char* o = out;
    while (p < end) {
        CopyAsciiBlocks(&p, end, &o);
        // One byte at a time up to the next ASCII byte after the first one.
        for (bool first = true; p < end && (first || *p >= 0x80); first = false, ++p) {
            const unsigned byte = *p;
            if (byte < 0x80) {
                *o++ = static_cast<char>(byte);
            } else if (kKind == SingleByte::kAscii) {
                return Fail(fault, out, o, "unmapped byte 0x%02X in %s", byte, "US-ASCII");
            } else if (kKind == SingleByte::kWindows1252 && byte < 0xA0) {
                const unsigned cp = kWindows1252High[byte - 0x80];
                if (cp == 0) {
                    return Fail(fault, out, o, "unmapped byte 0x%02X in %s", byte, "windows-1252");
                }
                o = PutUtf8(cp, o);
            } else {
                *o++ = static_cast<char>(0xC0 | (byte >> 6));
                *o++ = static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    *produced = static_cast<size_t>(o - out);
    return true;
}

}  // namespace

size_t DecodedBound(Charset charset, size_t length) {
    // A length so large that its bound would not fit is given the largest size, which no
    // allocation can meet.
    if (length > static_cast<size_t>(-1) / 3) return static_cast<size_t>(-1);
    switch (charset) {
        case Charset::kUtf16LE:
        case Charset::kUtf16BE:
            return length / 2 * 3 + 3;
        case Charset::kLatin1:
            return length * 2;
        case Charset::kWindows1252:
            return length * 3;
        default:
            return length;
    }
}

bool DecodeBuiltIn(Charset charset, const char* in, size_t length, char* out, size_t* produced,
                   EncodingFault* fault) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
    switch (charset) {
        case Charset::kUtf16LE:
            return DecodeUtf16<false>(bytes, length, out, produced, fault);
        case Charset::kUtf16BE:
            return DecodeUtf16<true>(bytes, length, out, produced, fault);
        case Charset::kUtf32LE:
            return DecodeUtf32<false>(bytes, length, out, produced, fault);
        case Charset::kUtf32BE:
            return DecodeUtf32<true>(bytes, length, out, produced, fault);
        case Charset::kLatin1:
            return DecodeSingleByte<SingleByte::kLatin1>(bytes, length, out, produced, fault);
        case Charset::kAscii:
            return DecodeSingleByte<SingleByte::kAscii>(bytes, length, out, produced, fault);
        case Charset::kWindows1252:
            return DecodeSingleByte<SingleByte::kWindows1252>(bytes, length, out, produced, fault);
        default:
            std::memcpy(out, in, length);
            *produced = length;
            return true;
    }
}

}  // namespace detail
}  // namespace quillon
