// Which vector paths the module compiles. The SSE2 paths run where the compiler targets SSE2;
// a build with VELTOR_NO_SIMD compiles the plain loops beside them instead, which give the same
// bytes, so that both stay built and tested.
#pragma once

#if defined(__SSE2__) && !defined(VELTOR_NO_SIMD)
#define VELTOR_SSE2 1
#include <emmintrin.h>
#else
#define VELTOR_SSE2 0
#endif

#if VELTOR_SSE2
// Sixteen bytes from anywhere (no alignment asked).
inline __m128i simdLoad(const void *at)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(at));
}

inline void simdStore(void *at, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(at), v);
}
#endif
