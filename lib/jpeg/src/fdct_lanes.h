// The forward DCT of fdct.cpp in 16-bit vector lanes, for the vector
// forms of the transform. Each lane is its own row or column; a vector of
// more than eight lanes holds several blocks side by side, one per group
// of eight lanes, since every step works within such a group.
//
// This is included, inside namespace jpeg's unnamed namespace, by a
// source that first defines `vec` and these operations on it (the names
// of the SSE2 intrinsics they stand for in brackets):
//   add16, sub16 (paddw, psubw), times4 (psllw by 2), set16, set32
//   (broadcasts), lo16, hi16, lo32, hi32, lo64, hi64 (punpckl*, punpckh*),
//   madd (pmaddwd), add32 (paddd), srai32<n> (psrad), packs32 (packssdw).
//
// Every product goes through pmaddwd, which forms a*p + b*q in 32 bits
// exactly, so each output is the portable transform's integer expression
// regrouped: the odd outputs as one linear form in tmp4..tmp7 (the
// butterfly's z1..z5 multiplied out), the even ones as forms in
// (tmp12, tmp13) and, in the second pass, (tmp10, tmp11). The portable
// bounds keep every 16-bit value in range: samples are 0..255, the first
// pass's outputs lie within +-4096 and their sums of four within +-2^14.

// (p, q) in every 32-bit lane, for pmaddwd over interleaved (a, b).
inline vec pair(int16_t p, int16_t q) {
  return set32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q)) << 16) |
                                             static_cast<uint16_t>(p)));
}

struct interleaved {
  vec lo, hi;
};

inline interleaved interleave(vec a, vec b) {
  return {lo16(a, b), hi16(a, b)};
}

// Rounds the 32-bit lanes right by `shift` and packs them to 16 bits.
template <int shift>
inline vec descalePack(vec lo, vec hi) {
  const vec round = set32(1 << (shift - 1));
  lo = srai32<shift>(add32(lo, round));
  hi = srai32<shift>(add32(hi, round));
  return packs32(lo, hi);
}

template <int shift>
inline vec form(const interleaved& x, vec k) {
  return descalePack<shift>(madd(x.lo, k), madd(x.hi, k));
}

template <int shift>
inline vec form(const interleaved& x, vec k, const interleaved& y, vec l) {
  return descalePack<shift>(add32(madd(x.lo, k), madd(y.lo, l)),
                            add32(madd(x.hi, k), madd(y.hi, l)));
}

inline void transpose(vec* r) {
  vec a0 = lo16(r[0], r[1]), a1 = hi16(r[0], r[1]);
  vec a2 = lo16(r[2], r[3]), a3 = hi16(r[2], r[3]);
  vec a4 = lo16(r[4], r[5]), a5 = hi16(r[4], r[5]);
  vec a6 = lo16(r[6], r[7]), a7 = hi16(r[6], r[7]);
  vec b0 = lo32(a0, a2), b1 = hi32(a0, a2);
  vec b2 = lo32(a1, a3), b3 = hi32(a1, a3);
  vec b4 = lo32(a4, a6), b5 = hi32(a4, a6);
  vec b6 = lo32(a5, a7), b7 = hi32(a5, a7);
  r[0] = lo64(b0, b4);
  r[1] = hi64(b0, b4);
  r[2] = lo64(b1, b5);
  r[3] = hi64(b1, b5);
  r[4] = lo64(b2, b6);
  r[5] = hi64(b2, b6);
  r[6] = lo64(b3, b7);
  r[7] = hi64(b3, b7);
}

// One 1-D pass over x[0..7], each lane its own row or column.
template <bool firstPass>
inline void transform(vec* x) {
  constexpr int shift = firstPass ? 11 : 15;
  vec tmp0 = add16(x[0], x[7]), tmp7 = sub16(x[0], x[7]);
  vec tmp1 = add16(x[1], x[6]), tmp6 = sub16(x[1], x[6]);
  vec tmp2 = add16(x[2], x[5]), tmp5 = sub16(x[2], x[5]);
  vec tmp3 = add16(x[3], x[4]), tmp4 = sub16(x[3], x[4]);

  vec tmp10 = add16(tmp0, tmp3), tmp13 = sub16(tmp0, tmp3);
  vec tmp11 = add16(tmp1, tmp2), tmp12 = sub16(tmp1, tmp2);

  if constexpr (firstPass) {
    x[0] = times4(sub16(add16(tmp10, tmp11), set16(8 * 128)));
    x[4] = times4(sub16(tmp10, tmp11));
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
[[gnu::always_inline]] inline void transformRows(vec* x) {
  transpose(x);  // x[k]: column k, one row per lane
  transform<true>(x);
  transpose(x);  // x[r]: row r of the row transforms
  transform<false>(x);
}

