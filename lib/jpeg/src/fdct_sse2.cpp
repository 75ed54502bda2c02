// forwardDct and transformAndQuantise with SSE2: eight rows (or columns)
// at once in 16-bit lanes.
// Every product goes through pmaddwd, which forms a*p + b*q in 32 bits
// exactly, so each output is the portable transform's integer expression
// regrouped: the odd outputs as one linear form in tmp4..tmp7 (the
// butterfly's z1..z5 multiplied out), the even ones as forms in
// (tmp12, tmp13) and, in the second pass, (tmp10, tmp11). The portable
// bounds keep every 16-bit value in range: samples are 0..255, the first
// pass's outputs lie within +-4096 and their sums of four within +-2^14.
#if defined(__SSE2__)

#include <emmintrin.h>

#include "fdct.h"
#include "quantise.h"
#include "tables.h"

namespace jpeg {
namespace {

// (p, q) in every 32-bit lane, for pmaddwd over interleaved (a, b).
inline __m128i pair(int16_t p, int16_t q) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q)) << 16) |
                                             static_cast<uint16_t>(p)));
}

struct interleaved {
  __m128i lo, hi;
};

inline interleaved interleave(__m128i a, __m128i b) {
  return {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
}

// Rounds the 32-bit lanes right by `shift` and packs them to 16 bits.
template <int shift>
inline __m128i descalePack(__m128i lo, __m128i hi) {
  const __m128i round = _mm_set1_epi32(1 << (shift - 1));
  lo = _mm_srai_epi32(_mm_add_epi32(lo, round), shift);
  hi = _mm_srai_epi32(_mm_add_epi32(hi, round), shift);
  return _mm_packs_epi32(lo, hi);
}

template <int shift>
inline __m128i form(const interleaved& x, __m128i k) {
  return descalePack<shift>(_mm_madd_epi16(x.lo, k), _mm_madd_epi16(x.hi, k));
}

template <int shift>
inline __m128i form(const interleaved& x, __m128i k, const interleaved& y, __m128i l) {
  return descalePack<shift>(_mm_add_epi32(_mm_madd_epi16(x.lo, k), _mm_madd_epi16(y.lo, l)),
                            _mm_add_epi32(_mm_madd_epi16(x.hi, k), _mm_madd_epi16(y.hi, l)));
}

inline void transpose(__m128i* r) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One 1-D pass over x[0..7], each lane its own row or column.
template <bool firstPass>
inline void transform(__m128i* x) {
  constexpr int shift = firstPass ? 11 : 15;
  __m128i tmp0 = _mm_add_epi16(x[0], x[7]), tmp7 = _mm_sub_epi16(x[0], x[7]);
  __m128i tmp1 = _mm_add_epi16(x[1], x[6]), tmp6 = _mm_sub_epi16(x[1], x[6]);
  __m128i tmp2 = _mm_add_epi16(x[2], x[5]), tmp5 = _mm_sub_epi16(x[2], x[5]);
  __m128i tmp3 = _mm_add_epi16(x[3], x[4]), tmp4 = _mm_sub_epi16(x[3], x[4]);

  __m128i tmp10 = _mm_add_epi16(tmp0, tmp3), tmp13 = _mm_sub_epi16(tmp0, tmp3);
  __m128i tmp11 = _mm_add_epi16(tmp1, tmp2), tmp12 = _mm_sub_epi16(tmp1, tmp2);

  if constexpr (firstPass) {
    x[0] = _mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(tmp10, tmp11), _mm_set1_epi16(8 * 128)), 2);
    x[4] = _mm_slli_epi16(_mm_sub_epi16(tmp10, tmp11), 2);
  } else {
    interleaved t = interleave(tmp10, tmp11);
    x[0] = form<2>(t, pair(1, 1));
    x[4] = form<2>(t, pair(1, -1));
  }

  // (tmp12 + tmp13) * c6' + tmp13 * (c2' - c6'), and
  // (tmp12 + tmp13) * c6' - tmp12 * (c2' + c6').
  interleaved even = interleave(tmp12, tmp13);
  x[2] = form<shift>(even, pair(4433, 4433 + 6270));
  x[6] = form<shift>(even, pair(4433 - 15137, 4433));

  interleaved a = interleave(tmp4, tmp5), b = interleave(tmp6, tmp7);
  x[7] = form<shift>(a, pair(2446 - 7373 - 16069 + 9633, 9633), b, pair(-16069 + 9633, -7373 + 9633));
  x[5] = form<shift>(a, pair(9633, 16819 - 20995 - 3196 + 9633), b, pair(-20995 + 9633, -3196 + 9633));
  x[3] = form<shift>(a, pair(-16069 + 9633, -20995 + 9633), b, pair(25172 - 20995 - 16069 + 9633, 9633));
  x[1] = form<shift>(a, pair(-7373 + 9633, -3196 + 9633), b, pair(9633, 12299 - 7373 - 3196 + 9633));
}

// Transforms the block held as 16-bit rows in x: x[u] becomes row u of
// the coefficients.
[[gnu::always_inline]] inline void transformRows(__m128i* x) {
  transpose(x);  // x[k]: column k, one row per lane
  transform<true>(x);
  transpose(x);  // x[r]: row r of the row transforms
  transform<false>(x);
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
    _mm_store_si128(reinterpret_cast<__m128i*>(out.magnitude + u * 8), quotient);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.extra + u * 8), _mm_xor_si128(quotient, sign));
    __m128i isZero = _mm_cmpeq_epi16(quotient, zero);
    if (u & 1) {
      uint32_t pairBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(previous, isZero)));
      zeros |= static_cast<uint64_t>(pairBits) << (8 * (u - 1));
    }
    previous = isZero;
  }
  uint64_t natural = ~zeros;
  uint64_t nonzero = 0;
  for (int b = 0; b < 8; ++b) nonzero |= zigzagBits[b][(natural >> (8 * b)) & 0xFF];
  return nonzero;
}

}  // namespace jpeg

#endif
