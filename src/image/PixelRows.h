// Shared SSSE3 steps of the row loops that widen 3-byte pixels to 4 bytes and
// narrow 4-byte pixels to 3.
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

// Four registers of four 4-byte pixels (blue, green, red, any) as sixteen
// 3-byte pixels in exactly 48 bytes at d.
__attribute__((target("ssse3"))) inline void StoreSixteenBgr(const __m128i px[4], uint8_t* d) {
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a = _mm_shuffle_epi8(px[0], drop), b = _mm_shuffle_epi8(px[1], drop);
    const __m128i c = _mm_shuffle_epi8(px[2], drop), e = _mm_shuffle_epi8(px[3], drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
}
#endif
