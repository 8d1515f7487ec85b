// Shared SSSE3 step of the row loops that widen 3-byte pixels to 4 bytes.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

// Sixteen 3-byte pixels from exactly 48 source bytes, as four registers of
// four pixels each in blue, green, red, 0 order.
__attribute__((target("ssse3"))) inline void LoadSixteenBgr0(const uint8_t* s, __m128i out[4]) {
    const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    out[0] = _mm_shuffle_epi8(a, expand);
    out[1] = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), expand);
    out[2] = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), expand);
    out[3] = _mm_shuffle_epi8(_mm_srli_si128(c, 4), expand);
}
#endif
