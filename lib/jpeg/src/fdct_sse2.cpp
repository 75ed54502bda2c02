// forwardDct and transformAndQuantise with SSE2: eight rows (or columns)
// at once in 16-bit lanes (fdct_lanes.h).
#if defined(__SSE2__)

#include <emmintrin.h>

#include "fdct.h"
#include "quantise.h"
#include "tables.h"

namespace jpeg {
namespace {

using vec = __m128i;
inline vec add16(vec a, vec b) { return _mm_add_epi16(a, b); }
inline vec sub16(vec a, vec b) { return _mm_sub_epi16(a, b); }
inline vec times4(vec a) { return _mm_slli_epi16(a, 2); }
inline vec set16(int16_t v) { return _mm_set1_epi16(v); }
inline vec set32(int32_t v) { return _mm_set1_epi32(v); }
inline vec lo16(vec a, vec b) { return _mm_unpacklo_epi16(a, b); }
inline vec hi16(vec a, vec b) { return _mm_unpackhi_epi16(a, b); }
inline vec lo32(vec a, vec b) { return _mm_unpacklo_epi32(a, b); }
inline vec hi32(vec a, vec b) { return _mm_unpackhi_epi32(a, b); }
inline vec lo64(vec a, vec b) { return _mm_unpacklo_epi64(a, b); }
inline vec hi64(vec a, vec b) { return _mm_unpackhi_epi64(a, b); }
inline vec madd(vec a, vec b) { return _mm_madd_epi16(a, b); }
inline vec add32(vec a, vec b) { return _mm_add_epi32(a, b); }
template <int n>
inline vec srai32(vec a) {
  return _mm_srai_epi32(a, n);
}
inline vec packs32(vec a, vec b) { return _mm_packs_epi32(a, b); }

#include "fdct_lanes.h"

// The bit lengths of magnitudes below 2^15: the exponent of each as a
// float is 127 plus its bit length less one, and 0 (for 0) stays 0.
inline __m128i sizeCategories(__m128i magnitude) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(magnitude, zero)));
  __m128i hi = _mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(magnitude, zero)));
  __m128i exponents = _mm_packs_epi32(_mm_srli_epi32(lo, 23), _mm_srli_epi32(hi, 23));
  return _mm_subs_epu16(exponents, _mm_set1_epi16(126));
}

}  // namespace

void forwardDctSse2(int32_t* block) {
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8 + 4));
    x[r] = _mm_packs_epi32(lo, hi);
  }
  transformRows(x);
  for (int u = 0; u < 8; ++u) {
    __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x[u], x[u]), 16);
    __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x[u], x[u]), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + u * 8), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + u * 8 + 4), hi);
  }
}

// The quantisation in 16-bit lanes that quantTable describes: the sign is
// taken off, d/2 added, and the magnitude divided by two high multiplies.
// The zero tests of two rows at a time give the row-major mask.
uint64_t transformAndQuantiseSse2(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r])), zero);
  }
  transformRows(x);
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(0xFFF8));
  uint64_t zeros = 0;
  __m128i previous = zero;
  for (int u = 0; u < 8; ++u) {
    __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(q.lanesHalf.data() + u * 8));
    __m128i reciprocal = _mm_load_si128(reinterpret_cast<const __m128i*>(q.lanesReciprocal.data() + u * 8));
    __m128i scale = _mm_load_si128(reinterpret_cast<const __m128i*>(q.lanesScale.data() + u * 8));
    __m128i sign = _mm_srai_epi16(x[u], 15);
    __m128i n = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(x[u], sign), sign), half);
    __m128i quotient = _mm_mulhi_epu16(_mm_mulhi_epu16(_mm_and_si128(n, keep), reciprocal), scale);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.size + u * 8), sizeCategories(quotient));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.extra + u * 8), _mm_xor_si128(quotient, sign));
    __m128i isZero = _mm_cmpeq_epi16(quotient, zero);
    if (u & 1) {
      uint32_t pairBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(previous, isZero)));
      zeros |= static_cast<uint64_t>(pairBits) << (8 * (u - 1));
    }
    previous = isZero;
  }
  return toZigzagMask(~zeros);
}

}  // namespace jpeg

#endif
