// The forward DCT of T.81 A.3.3 in integer arithmetic.
#pragma once

#include <cstdint>

namespace jpeg {

// Transforms one 8 x 8 block of samples 0..255, row-major, in place: the
// level shift by 128 is applied here, and each coefficient comes out as
// 8 times the DCT value (magnitude below 2^16).
void forwardDct(int32_t* block);

// The same transform in plain C++, which forwardDct uses where no vector
// form is built (SSE2 on x86-64); both give the same coefficients.
void forwardDctPortable(int32_t* block);
void forwardDctSse2(int32_t* block);  // only where __SSE2__ is defined

}  // namespace jpeg
