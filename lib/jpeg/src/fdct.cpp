// Separable 8-point DCT after Loeffler, Ligtenberg and Moschytz, "Practical
// fast 1-D DCT algorithms with 11 multiplications" (ICASSP 1989), with its
// rotations in 13-bit fixed point. The even part needs one rotation by
// sqrt(2)*cos(6*pi/16); the odd part is the four-input butterfly network
// with rotations by 3*pi/16 and pi/16 and the final sqrt(2) scaling folded
// into the constants. The row pass keeps two extra fraction bits that the
// column pass removes, and the 1-D transforms are left unnormalised so the
// result is 8 times the true 2-D DCT.
#include "fdct.h"

#include <bit>

#include "quantise.h"
#include "tables.h"

namespace jpeg {
namespace {

constexpr int constBits = 13;
constexpr int pass1Bits = 2;

// round(x * 2^13)
constexpr int32_t fix0298631336 = 2446;   // sqrt(2) * (-c1 + c3 + c5 - c7)
constexpr int32_t fix0390180644 = 3196;   // sqrt(2) * (c5 - c3)
constexpr int32_t fix0541196100 = 4433;   // sqrt(2) * c6
constexpr int32_t fix0765366865 = 6270;   // sqrt(2) * (c2 - c6)
constexpr int32_t fix0899976223 = 7373;   // sqrt(2) * (c7 - c3)
constexpr int32_t fix1175875602 = 9633;   // sqrt(2) * c3
constexpr int32_t fix1501321110 = 12299;  // sqrt(2) * (c1 + c3 - c5 - c7)
constexpr int32_t fix1847759065 = 15137;  // sqrt(2) * (-c2 - c6)
constexpr int32_t fix1961570560 = 16069;  // sqrt(2) * (-c3 - c5)
constexpr int32_t fix2053119869 = 16819;  // sqrt(2) * (c1 + c3 - c5 + c7)
constexpr int32_t fix2562915447 = 20995;  // sqrt(2) * (-c1 - c3)
constexpr int32_t fix3072711026 = 25172;  // sqrt(2) * (c1 + c3 + c5 - c7)

constexpr int32_t descale(int32_t x, int n) { return (x + (int32_t{1} << (n - 1))) >> n; }

// One 1-D pass over eight values spaced `step` apart. In the first pass
// (rows) the even outputs carry pass1Bits of fraction and the level shift
// is taken off the DC sum; in the second (columns) those bits are removed.
template <bool firstPass>
inline void transform(int32_t* d, int step) {
  int32_t tmp0 = d[0 * step] + d[7 * step];
  int32_t tmp7 = d[0 * step] - d[7 * step];
  int32_t tmp1 = d[1 * step] + d[6 * step];
  int32_t tmp6 = d[1 * step] - d[6 * step];
  int32_t tmp2 = d[2 * step] + d[5 * step];
  int32_t tmp5 = d[2 * step] - d[5 * step];
  int32_t tmp3 = d[3 * step] + d[4 * step];
  int32_t tmp4 = d[3 * step] - d[4 * step];

  int32_t tmp10 = tmp0 + tmp3;
  int32_t tmp13 = tmp0 - tmp3;
  int32_t tmp11 = tmp1 + tmp2;
  int32_t tmp12 = tmp1 - tmp2;

  constexpr int oddShift = firstPass ? constBits - pass1Bits : constBits + pass1Bits;
  if constexpr (firstPass) {
    d[0 * step] = (tmp10 + tmp11 - 8 * 128) * (1 << pass1Bits);
    d[4 * step] = (tmp10 - tmp11) * (1 << pass1Bits);
  } else {
    d[0 * step] = descale(tmp10 + tmp11, pass1Bits);
    d[4 * step] = descale(tmp10 - tmp11, pass1Bits);
  }

  int32_t z1 = (tmp12 + tmp13) * fix0541196100;
  d[2 * step] = descale(z1 + tmp13 * fix0765366865, oddShift);
  d[6 * step] = descale(z1 - tmp12 * fix1847759065, oddShift);

  z1 = tmp4 + tmp7;
  int32_t z2 = tmp5 + tmp6;
  int32_t z3 = tmp4 + tmp6;
  int32_t z4 = tmp5 + tmp7;
  int32_t z5 = (z3 + z4) * fix1175875602;

  tmp4 *= fix0298631336;
  tmp5 *= fix2053119869;
  tmp6 *= fix3072711026;
  tmp7 *= fix1501321110;
  z1 *= -fix0899976223;
  z2 *= -fix2562915447;
  z3 = z3 * -fix1961570560 + z5;
  z4 = z4 * -fix0390180644 + z5;

  d[7 * step] = descale(tmp4 + z1 + z3, oddShift);
  d[5 * step] = descale(tmp5 + z2 + z4, oddShift);
  d[3 * step] = descale(tmp6 + z2 + z3, oddShift);
  d[1 * step] = descale(tmp7 + z1 + z4, oddShift);
}

}  // namespace

void forwardDctPortable(int32_t* block) {
  for (int row = 0; row < 8; ++row) transform<true>(block + row * 8, 1);
  for (int col = 0; col < 8; ++col) transform<false>(block + col, 8);
}

void forwardDct(int32_t* block) {
#if defined(__SSE2__)
  forwardDctSse2(block);
#else
  forwardDctPortable(block);
#endif
}

uint64_t transformAndQuantisePortable(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out) {
  int32_t block[64];
  for (int r = 0; r < 8; ++r) {
    for (int i = 0; i < 8; ++i) block[r * 8 + i] = rows[r][i];
  }
  forwardDctPortable(block);
  uint64_t nonzero = 0;
  for (int k = 0; k < 64; ++k) {
    int i = zigzagToNatural[k];
    uint32_t magnitude = quantiseMagnitude(block[i], q, i);
    out.size[i] = static_cast<uint16_t>(std::bit_width(magnitude));
    out.extra[i] = static_cast<uint16_t>(magnitude ^ static_cast<uint32_t>(block[i] >> 31));
    nonzero |= static_cast<uint64_t>(magnitude != 0) << k;
  }
  return nonzero;
}

transformForm fastestForm() {
#if defined(JPEG_AVX2_FORM)
  // formInUse is set by a static initialiser, which may run before the
  // runtime's own has read the processor's features: read them first.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return transformForm::avx2;
#endif
#if defined(__SSE2__)
  return transformForm::sse2;
#else
  return transformForm::portable;
#endif
}

namespace {
transformForm formInUse = fastestForm();
}  // namespace

bool useTransformForm(transformForm f) {
  if (f > fastestForm()) return false;
  formInUse = f;
  return true;
}

uint64_t transformAndQuantise(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out) {
#if defined(__SSE2__)
  if (formInUse != transformForm::portable) return transformAndQuantiseSse2(rows, q, out);
#endif
  return transformAndQuantisePortable(rows, q, out);
}

void transformAndQuantisePair(const uint8_t* const* rowsA, const uint8_t* const* rowsB, const quantTable& q,
                              quantisedBlock& a, quantisedBlock& b, uint64_t* nonzero) {
#if defined(JPEG_AVX2_FORM)
  if (formInUse == transformForm::avx2) {
    transformAndQuantisePairAvx2(rowsA, rowsB, q, a, b, nonzero);
    return;
  }
#endif
  nonzero[0] = transformAndQuantise(rowsA, q, a);
  nonzero[1] = transformAndQuantise(rowsB, q, b);
}

}  // namespace jpeg
