// Quantisation of DCT outputs (T.81 A.3.4), on its own and fused with the
// transform and the zig-zag reordering of a block.
#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// One quantisation table: its entries in zig-zag order as DQT carries
// them, and, in row-major order, what dividing a DCT output (8 times the
// coefficient) by d = 8 x entry needs.
struct quantTable {
  std::array<uint8_t, 64> entries;
  std::array<uint32_t, 64> half;        // d / 2
  std::array<uint32_t, 64> reciprocal;  // ceil(2^32 / d)
  // The same division in 16-bit lanes. For n = |c| + d/2 below 2^16,
  // n / d = (n / 8) / entry, and with n & ~7 = 8 * (n / 8):
  //   ((n & ~7) * lanesReciprocal >> 16) * lanesScale >> 16
  // where lanesReciprocal = ceil(2^(13+s) / entry) below 2^16 and
  // lanesScale = 2^(16-s), s at least 1, chosen so that the product is
  // exact for every n / 8 below 2^13.
  alignas(16) std::array<uint16_t, 64> lanesHalf;
  alignas(16) std::array<uint16_t, 64> lanesReciprocal;
  alignas(16) std::array<uint16_t, 64> lanesScale;
};

quantTable newQuantTable(const std::array<uint8_t, 64>& base, int scaleFactor);

// n / d with integer division, for n < 2^21 and d = 8 x entry: with
// d < 2^11, ceil(2^32 / d) carries enough bits to be exact there.
inline uint32_t divideByEntry(uint32_t n, uint32_t reciprocal) {
  return static_cast<uint32_t>((static_cast<uint64_t>(n) * reciprocal) >> 32);
}

// Rounds |c| / d to the nearest integer, halves up, for the row-major
// position i: (|c| + d/2) / d.
inline uint32_t quantiseMagnitude(int32_t c, const quantTable& q, int i) {
  int32_t sign = c >> 31;  // 0 or -1, so that the rounding needs no branch
  uint32_t magnitude = static_cast<uint32_t>((c ^ sign) - sign);
  return divideByEntry(magnitude + q.half[i], q.reciprocal[i]);
}

// Rounds c / d to the nearest integer, halves away from zero:
// (c + d/2) / d, or -((d/2 - c) / d) below zero.
inline int32_t quantise(int32_t c, const quantTable& q, int i) {
  int32_t sign = c >> 31;
  int32_t quotient = static_cast<int32_t>(quantiseMagnitude(c, q, i));
  return (quotient ^ sign) - sign;
}

// One block's quantised coefficients v, row-major, in the form the
// entropy coder reads (T.81 F.1.2.1): size[i] is the size category of v,
// the bit length of |v|, and extra[i] holds in its low bits what follows
// the code: v, or v - 1 (~|v|) when the DCT output was negative (0xFFFF
// where it rounded from below zero to 0).
struct quantisedBlock {
  alignas(16) uint16_t size[64];
  alignas(16) uint16_t extra[64];

  int32_t value(int i) const {
    int32_t e = static_cast<int16_t>(extra[i]);
    return e - (e >> 31);
  }
};

// Transforms the 8 x 8 samples whose rows start at rows[0..7] (eight
// bytes each) as forwardDct does, and quantises every coefficient as
// quantise does. Returns the zig-zag positions that hold a nonzero value,
// bit k for position k.
uint64_t transformAndQuantise(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out);

// The same in plain C++, and with SSE2 (only where __SSE2__ is defined).
uint64_t transformAndQuantisePortable(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out);
uint64_t transformAndQuantiseSse2(const uint8_t* const* rows, const quantTable& q, quantisedBlock& out);

// Two blocks with the same table, as two calls of transformAndQuantise
// would do them: nonzero[0] is the mask of a, nonzero[1] that of b. On
// x86-64 a processor with AVX2 does both at once.
void transformAndQuantisePair(const uint8_t* const* rowsA, const uint8_t* const* rowsB, const quantTable& q,
                              quantisedBlock& a, quantisedBlock& b, uint64_t* nonzero);

// Where the AVX2 form is built (x86-64, GCC or Clang).
#if defined(__x86_64__) && defined(__GNUC__)
#define JPEG_AVX2_FORM 1
void transformAndQuantisePairAvx2(const uint8_t* const* rowsA, const uint8_t* const* rowsB, const quantTable& q,
                                  quantisedBlock& a, quantisedBlock& b, uint64_t* nonzero);
#endif

// The forms of transformAndQuantise and transformAndQuantisePair, each
// running wherever a later one does: plain C++, SSE2 for both (the pair one
// block after the other), AVX2 for the pair. All give the same blocks.
enum class transformForm { portable, sse2, avx2 };

// The last form that this build holds and the processor runs (AVX2 also
// needs the system to keep the 256-bit registers). It is the one in use
// until useTransformForm chooses another.
transformForm fastestForm();

// Makes every later transform use f, which the fuzz harness and the tests
// do to compare the forms; false, with nothing changed, where f comes after
// fastestForm(). The choice is read once for each block or pair, so it must
// not change while an encode runs on another thread.
bool useTransformForm(transformForm f);

}  // namespace jpeg
