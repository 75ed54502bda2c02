// transformAndQuantisePair with AVX2: the transform of fdct_lanes.h in
// 256-bit vectors, whose low eight 16-bit lanes hold one block and high
// eight the other, and the quantisation of fdct_sse2.cpp on both halves.
// Only this file is compiled for AVX2, and only called where the
// processor has it.
#include "quantise.h"
#include "tables.h"

#if defined(JPEG_AVX2_FORM)

#include <immintrin.h>

// Everything below, and nothing above (the shared headers' inline
// functions must stay plain x86-64), may use AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace jpeg {
namespace {

using vec = __m256i;
inline vec add16(vec a, vec b) { return _mm256_add_epi16(a, b); }
inline vec sub16(vec a, vec b) { return _mm256_sub_epi16(a, b); }
inline vec times4(vec a) { return _mm256_slli_epi16(a, 2); }
inline vec set16(int16_t v) { return _mm256_set1_epi16(v); }
inline vec set32(int32_t v) { return _mm256_set1_epi32(v); }
inline vec lo16(vec a, vec b) { return _mm256_unpacklo_epi16(a, b); }
inline vec hi16(vec a, vec b) { return _mm256_unpackhi_epi16(a, b); }
inline vec lo32(vec a, vec b) { return _mm256_unpacklo_epi32(a, b); }
inline vec hi32(vec a, vec b) { return _mm256_unpackhi_epi32(a, b); }
inline vec lo64(vec a, vec b) { return _mm256_unpacklo_epi64(a, b); }
inline vec hi64(vec a, vec b) { return _mm256_unpackhi_epi64(a, b); }
inline vec madd(vec a, vec b) { return _mm256_madd_epi16(a, b); }
inline vec add32(vec a, vec b) { return _mm256_add_epi32(a, b); }
template <int n>
inline vec srai32(vec a) {
  return _mm256_srai_epi32(a, n);
}
inline vec packs32(vec a, vec b) { return _mm256_packs_epi32(a, b); }

#include "fdct_lanes.h"

// Row u of a table of the quantTable in both halves.
inline vec tableRow(const std::array<uint16_t, 64>& table, int u) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table.data() + u * 8)));
}

inline void storeHalves(vec v, uint16_t* a, uint16_t* b) {
  _mm_store_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(v));
  _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
}

// The bit lengths of magnitudes below 2^15, as in fdct_sse2.cpp.
inline vec sizeCategories(vec magnitude) {
  const vec zero = _mm256_setzero_si256();
  vec lo = _mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(magnitude, zero)));
  vec hi = _mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(magnitude, zero)));
  vec exponents = _mm256_packs_epi32(_mm256_srli_epi32(lo, 23), _mm256_srli_epi32(hi, 23));
  return _mm256_subs_epu16(exponents, _mm256_set1_epi16(126));
}

}  // namespace

void transformAndQuantisePairAvx2(const uint8_t* const* rowsA, const uint8_t* const* rowsB, const quantTable& q,
                                  quantisedBlock& a, quantisedBlock& b, uint64_t* nonzero) {
  vec x[8];
  for (int r = 0; r < 8; ++r) {
    __m128i ra = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowsA[r]));
    __m128i rb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowsB[r]));
    x[r] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(ra, rb));
  }
  transformRows(x);
  const vec keep = _mm256_set1_epi16(static_cast<int16_t>(0xFFF8));
  const vec zero = _mm256_setzero_si256();
  uint64_t zerosA = 0, zerosB = 0;
  vec previous = zero;
  for (int u = 0; u < 8; ++u) {
    vec sign = _mm256_srai_epi16(x[u], 15);
    vec n = _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(x[u], sign), sign), tableRow(q.lanesHalf, u));
    vec quotient = _mm256_mulhi_epu16(_mm256_and_si256(n, keep), tableRow(q.lanesReciprocal, u));
    quotient = _mm256_mulhi_epu16(quotient, tableRow(q.lanesScale, u));
    storeHalves(sizeCategories(quotient), a.size + u * 8, b.size + u * 8);
    storeHalves(_mm256_xor_si256(quotient, sign), a.extra + u * 8, b.extra + u * 8);
    vec isZero = _mm256_cmpeq_epi16(quotient, zero);
    if (u & 1) {
      // Each half packs its block's two rows: 16 bits of a, then 16 of b.
      uint32_t pairBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(previous, isZero)));
      zerosA |= static_cast<uint64_t>(pairBits & 0xFFFF) << (8 * (u - 1));
      zerosB |= static_cast<uint64_t>(pairBits >> 16) << (8 * (u - 1));
    }
    previous = isZero;
  }
  nonzero[0] = toZigzagMask(~zerosA);
  nonzero[1] = toZigzagMask(~zerosB);
}

}  // namespace jpeg

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
