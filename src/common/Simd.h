// Hot row loops are compiled for the x86-64 baseline and again for AVX2; the
// loader picks the variant the processor supports. Both are integer code and
// give identical pixels.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MIRASOKU_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIRASOKU_TARGET_CLONES
#endif

// Row loops written with SSSE3 intrinsics run only where the processor has
// them. Tests switch them off to check that the plain loops give the same.
bool HasSsse3();
void SetSimdPathsEnabled(bool enabled);
// Row loops written with AVX2 intrinsics: only where the processor has them
// and the SSSE3 ones are on. Tests switch them off alone to check that the
// SSSE3 loops give the same.
bool HasAvx2();
void SetAvx2PathsEnabled(bool enabled);
