// Streams decoded with libjpeg-turbo, the host's library (native only).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <numbers>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "test_support.h"

namespace {

// When ok is false, message holds libjpeg's text and the other fields are unset. planes and
// planeWidths are filled only when decode is asked for raw output. Each plane is padded to whole
// blocks, so its width is planeWidths, not the image width.
struct decoded {
  bool ok = false;
  std::string message;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;               // interleaved, full resolution
  std::vector<std::vector<uint8_t>> planes;  // raw component planes, when asked
  std::vector<int> planeWidths;
};

// onError casts cinfo->err, which points at mgr, back to errorTrap. That cast only works while mgr
// stays the first member.
struct errorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which ends the process. It formats the message into the
// trap and jumps back into decode.
void onError(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<errorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->text);
  std::longjmp(trap->jump, 1);
}

// Decodes to `space` with box upsampling; with raw set, also returns the
// component planes at their own resolution.
decoded decode(const std::vector<uint8_t>& stream, J_COLOR_SPACE space, bool raw = false) {
  // setjmp returns 0 on the way in. It returns 1 again only after onError's longjmp, and then the
  // decompressor is destroyed and the message returned.
  decoded out;
  jpeg_decompress_struct cinfo;
  errorTrap trap;
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = onError;
  if (setjmp(trap.jump)) {
    out.message = trap.text;
    jpeg_destroy_decompress(&cinfo);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream.data(), stream.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = space;
  // Box upsampling repeats each chroma sample, which matches the expectations built by
  // ycbcrPixels. The slow integer IDCT keeps the results the same whichever faster IDCT the
  // library would otherwise pick.
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.raw_data_out = raw ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.components = cinfo.num_components;
  if (raw) {
    // A raw pass delivers max_v_samp_factor × 8 luma rows and the matching chroma rows. Each plane
    // is sized to whole blocks, with its height rounded up to whole passes and one pass more. For
    // a 16 × 16 4:2:0 image, rowsPerPass is 16: luma gets 16 × 32 samples and each chroma plane 8
    // × 32.
    int maxV = cinfo.max_v_samp_factor;
    int rowsPerPass = maxV * DCTSIZE;
    for (int c = 0; c < cinfo.num_components; ++c) {
      int w = static_cast<int>(cinfo.comp_info[c].width_in_blocks) * DCTSIZE;
      int h = static_cast<int>(cinfo.comp_info[c].height_in_blocks) * DCTSIZE;
      h = (h + rowsPerPass - 1) / rowsPerPass * rowsPerPass;
      out.planes.emplace_back(static_cast<size_t>(w) * (h + rowsPerPass));
      out.planeWidths.push_back(w);
    }
    std::vector<JSAMPROW> rows[3];
    JSAMPARRAY arrays[3];
    while (cinfo.output_scanline < cinfo.output_height) {
      for (int c = 0; c < cinfo.num_components; ++c) {
        int v = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
        // The component's first row for this pass follows from the luma scanline. At
        // output_scanline 16 in 4:2:0, luma starts at row 16 and chroma at row 8.
        int first = static_cast<int>(cinfo.output_scanline) / maxV * cinfo.comp_info[c].v_samp_factor;
        rows[c].resize(v);
        for (int r = 0; r < v; ++r) rows[c][r] = out.planes[c].data() + static_cast<size_t>(first + r) * out.planeWidths[c];
        arrays[c] = rows[c].data();
      }
      jpeg_read_raw_data(&cinfo, arrays, rowsPerPass);
    }
  } else {
    // Output is interleaved, with output_components bytes per pixel, and one scanline is read per
    // call straight into its row.
    int stride = out.width * cinfo.output_components;
    out.pixels.resize(static_cast<size_t>(stride) * out.height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * stride;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.ok = true;
  return out;
}

// Mismatched or empty inputs give 0, so a floor test fails. Identical inputs give 99 instead of
// infinity. A mean squared error of 6.5 gives 10 · log10(65025 / 6.5) ≈ 40 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// A smooth scene with an object edge and, in luminance, fine texture;
// colour varies slowly, as in most photographs.
uint8_t photo(int x, int y, int channel) {
  // Two slow sine products make the smooth scene. Inside a circle of radius 40 around (90, 60) the
  // value is damped and shifted, which makes the object edge. Only channel 0 gets a fast sine
  // ripple and +20 bands wherever (x / 50 + y / 37) % 5 is 0.
  double v = 128 + 70 * std::sin(x * 0.021 + channel) * std::cos(y * 0.017 - channel * 0.5) +
             25 * std::sin((x + y) * 0.05 + channel * 2);
  double dx = x - 90, dy = y - 60;
  if (dx * dx + dy * dy < 40 * 40) v = 0.6 * v + 60 + channel * 15;
  if (channel == 0) v += 4 * std::sin(x * 1.3 + y * 2.1) + ((x / 50 + y / 37) % 5 == 0 ? 20 : 0);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// The expected full-resolution YCbCr of a planar source, pixel by pixel.
std::vector<uint8_t> ycbcrPixels(const jpeg::ycbcrImage& m) {
  // hDiv is 2 for 4:2:0 and 4:2:2, and vDiv is 2 only for 4:2:0. Chroma positions are taken
  // relative to the halved bounds origin. With bounds at (0, 0) in 4:2:0, pixel (5, 3) takes
  // chroma (2, 1).
  std::vector<uint8_t> out;
  int hDiv = m.ratio == jpeg::subsampling::ratio444 ? 1 : 2;
  int vDiv = m.ratio == jpeg::subsampling::ratio420 ? 2 : 1;
  for (int y = m.bounds.min.y; y < m.bounds.max.y; ++y) {
    for (int x = m.bounds.min.x; x < m.bounds.max.x; ++x) {
      size_t c = static_cast<size_t>(y / vDiv - m.bounds.min.y / vDiv) * m.cStride + (x / hDiv - m.bounds.min.x / hDiv);
      out.push_back(m.y[static_cast<size_t>(y - m.bounds.min.y) * m.yStride + (x - m.bounds.min.x)]);
      out.push_back(m.cb[c]);
      out.push_back(m.cr[c]);
    }
  }
  return out;
}

// Alpha is dropped, because the expected output is RGB.
std::vector<uint8_t> palettedPixels(const jpeg::palettedImage& m) {
  std::vector<uint8_t> out;
  for (int y = 0; y < m.bounds.height(); ++y) {
    for (int x = 0; x < m.bounds.width(); ++x) {
      const jpeg::rgba& c = m.palette[m.pix[static_cast<size_t>(y) * m.stride + x]];
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  }
  return out;
}

// A photo-like paletted image: the scene without its fine texture indexes
// a 256-entry ramp from dark blue to light orange.
jpegtest::ownedPaletted photoPaletted(int w, int h) {
  // Entry i is (i, 20 + 3i/4, 200 − 2i/3), so entry 255 is (255, 211, 30). The indices are channel
  // 1 of photo, which has no fine texture.
  jpegtest::ownedPaletted o;
  for (int i = 0; i < 256; ++i) {
    o.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(20 + i * 3 / 4), static_cast<uint8_t>(200 - i * 2 / 3), 255});
  }
  o.pix.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) o.pix[static_cast<size_t>(y) * w + x] = photo(x, y, 1);
  o.view = {o.pix, w, o.palette, {{0, 0}, {w, h}}};
  return o;
}

// 203 × 141 leaves partial blocks on both axes and an odd chroma size. Each kind must reach 40 dB
// at quality 95 and 38 dB at 90. The printf output only reports the values.
TEST(jpegDecode, qualityHoldsForEveryImageKind) {
  using jpeg::subsampling;
  const int w = 203, h = 141;
  auto y420 = jpegtest::makeYcbcr(w, h, subsampling::ratio420, {0, 0}, photo);
  auto y422 = jpegtest::makeYcbcr(w, h, subsampling::ratio422, {0, 0}, photo);
  auto y444 = jpegtest::makeYcbcr(w, h, subsampling::ratio444, {0, 0}, photo);
  auto pal = photoPaletted(w, h);
  auto gray = jpegtest::makeGray(w, h, {0, 0}, photo);
  struct kindCase {
    const char* name;
    jpeg::image m;
    J_COLOR_SPACE space;
    std::vector<uint8_t> want;
  } cases[] = {
      {"4:2:0", y420.view, JCS_YCbCr, ycbcrPixels(y420.view)},
      {"4:2:2", y422.view, JCS_YCbCr, ycbcrPixels(y422.view)},
      {"4:4:4", y444.view, JCS_YCbCr, ycbcrPixels(y444.view)},
      {"paletted", pal.view, JCS_RGB, palettedPixels(pal.view)},
      {"grey", gray.view, JCS_GRAYSCALE, gray.pix},
  };
  for (const auto& c : cases) {
    for (auto [q, floor] : {std::pair{95, 40.0}, std::pair{90, 38.0}}) {
      SCOPED_TRACE(std::string(c.name) + " q" + std::to_string(q));
      decoded d = decode(jpegtest::encodeBytes(c.m, q), c.space);
      ASSERT_TRUE(d.ok) << d.message;
      ASSERT_EQ(d.width, w);
      ASSERT_EQ(d.height, h);
      double p = psnr(d.pixels, c.want);
      EXPECT_GE(p, floor);
      std::printf("%s q%d: %.2f dB\n", c.name, q, p);
    }
  }
}

// The expected values are full-range JFIF YCbCr rounded half up. Red gives Y = 0.299 × 255 ≈ 76
// and Cr = 128 + 127.5, capped at 255. Green gives Cb = 128 − 0.3313 × 255 ≈ 43.5, which rounds to
// 44. Alpha plays no part: {0, 0, 0, 0} converts like black.
TEST(jpegDecode, paletteColoursConvertAsJfif) {
  struct colourCase {
    jpeg::rgba in;
    uint8_t y, cb, cr;
  } cases[] = {
      {{0, 0, 0, 255}, 0, 128, 128},     {{255, 255, 255, 255}, 255, 128, 128}, {{255, 0, 0, 255}, 76, 85, 255},
      {{0, 0, 255, 255}, 29, 255, 107},  {{0, 0, 0, 0}, 0, 128, 128},           {{0, 255, 0, 255}, 150, 44, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.r) + "," + std::to_string(c.in.g) + "," + std::to_string(c.in.b) + "," +
                 std::to_string(c.in.a));
    // Every index is 0, so every pixel is the one palette colour.
    std::vector<uint8_t> pix(16 * 16, 0);
    std::vector<jpeg::rgba> palette{c.in};
    jpeg::palettedImage m{pix, 16, palette, {{0, 0}, {16, 16}}};
    // At quality 100 a flat block comes back exactly.
    decoded d = decode(jpegtest::encodeBytes(m, 100), JCS_YCbCr);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.pixels[0], c.y);
    EXPECT_EQ(d.pixels[1], c.cb);
    EXPECT_EQ(d.pixels[2], c.cr);
  }
}

// The chroma of each 2 x 2 group is the average of its four colours' own
// rounded values, rounded half up in turn. In the blue ramp each colour's Cb
// is an exact half (128 + B / 2), so both roundings go up: 129 + 130 + 131 +
// 132 = 522 gives 131 where the exact mean is 130; its Cr values, 128, 128,
// 128 and 127, sum to 511 and round up to 128. The red ramp has Cr at the
// halves and Cb 128, 127, 127, 127, a sum of 509 that rounds down to 127.
TEST(jpegDecode, paletteChromaOfAGroupRoundsEachStageHalfUp) {
  struct groupCase {
    const char* name;
    std::vector<jpeg::rgba> palette;  // top left, top right, bottom left, bottom right
    uint8_t cb, cr;
  } cases[] = {
      {"blue ramp", {{0, 0, 1, 255}, {0, 0, 3, 255}, {0, 0, 5, 255}, {0, 0, 7, 255}}, 131, 128},
      {"red ramp", {{1, 0, 0, 255}, {3, 0, 0, 255}, {5, 0, 0, 255}, {7, 0, 0, 255}}, 127, 131},
  };
  // Every group of the 16 x 16 image is the same, so each chroma block is
  // flat and comes back exactly at quality 100.
  std::vector<uint8_t> pix(16 * 16);
  // Each 2 × 2 group holds indices 0, 1 above 2, 3, in the order the palette comment gives.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pix[y * 16 + x] = static_cast<uint8_t>(x % 2 + 2 * (y % 2));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jpeg::palettedImage m{pix, 16, c.palette, {{0, 0}, {16, 16}}};
    decoded d = decode(jpegtest::encodeBytes(m, 100), JCS_YCbCr, true);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.planes.size(), 3u);
    int badCb = 0, badCr = 0;
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        // At 4:2:0 the 16 × 16 image has an 8 × 8 chroma plane, so these 64 samples are the whole
        // plane.
        badCb += d.planes[1][j * d.planeWidths[1] + i] != c.cb;
        badCr += d.planes[2][j * d.planeWidths[2] + i] != c.cr;
      }
    EXPECT_EQ(badCb, 0) << "Cb " << int(d.planes[1][0]);
    EXPECT_EQ(badCr, 0) << "Cr " << int(d.planes[2][0]);
  }
}

// A size mismatch returns 999, so any tolerance check fails.
int maxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 999;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

TEST(jpegDecode, edgesRepeatTheLastColumnAndRow) {
  // A 17 x 17 image whose last column and row differ sharply from the rest.
  auto edge = [](int x, int y, int) -> uint8_t { return x == 16 || y == 16 ? 240 : static_cast<uint8_t>(40 + x * 3 + y); };
  auto gray17 = jpegtest::makeGray(17, 17, {0, 0}, edge);
  auto planar17 = jpegtest::makeYcbcr(17, 17, jpeg::subsampling::ratio444, {0, 0}, edge);
  // A 1 × 1 image is one partial block. Its one value must come back exactly at quality 100.
  auto one = jpegtest::makeGray(1, 1, {0, 0}, [](int, int, int) -> uint8_t { return 201; });
  struct edgeCase {
    const char* name;
    jpeg::image m;
    int size;
    std::vector<uint8_t> want;
    J_COLOR_SPACE space;
    int tolerance;
  } cases[] = {
      {"grey 17x17", gray17.view, 17, gray17.pix, JCS_GRAYSCALE, 2},
      {"1x1", one.view, 1, {201}, JCS_GRAYSCALE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoded d = decode(jpegtest::encodeBytes(c.m, 100), c.space);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.width, c.size);
    EXPECT_EQ(d.height, c.size);
    EXPECT_LE(maxDiff(d.pixels, c.want), c.tolerance);
  }
  // In colour the luminance edge survives the same way.
  decoded d = decode(jpegtest::encodeBytes(planar17.view, 100), JCS_YCbCr);
  ASSERT_TRUE(d.ok) << d.message;
  std::vector<uint8_t> luma;
  // Output is interleaved YCbCr, so every third sample is luma.
  for (size_t i = 0; i < d.pixels.size(); i += 3) luma.push_back(d.pixels[i]);
  EXPECT_LE(maxDiff(luma, planar17.y), 2);
}

TEST(jpegDecode, chromaBlocksHoldTheSourceSamples) {
  using jpeg::subsampling;
  // Scaling the coordinates makes neighbouring samples differ strongly, so wrong averaging or
  // misplaced chroma would show.
  auto noise = [](int x, int y, int ch) -> uint8_t { return jpegtest::textured(x * 5, y * 3, ch); };
  auto y420 = jpegtest::makeYcbcr(48, 32, subsampling::ratio420, {0, 0}, noise);
  auto y444 = jpegtest::makeYcbcr(48, 32, subsampling::ratio444, {0, 0}, noise);
  // 4:4:4 chroma is averaged over each 2 x 2 group, rounding half up.
  std::vector<uint8_t> avgCb, avgCr;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 24; ++i) {
      auto at = [&](const std::vector<uint8_t>& p, int dx, int dy) { return p[(2 * j + dy) * 48 + 2 * i + dx]; };
      // Adding 2 before the shift rounds halves up. A sum of 6 gives 2, and a sum of 5 gives 1.
      avgCb.push_back((at(y444.cb, 0, 0) + at(y444.cb, 1, 0) + at(y444.cb, 0, 1) + at(y444.cb, 1, 1) + 2) >> 2);
      avgCr.push_back((at(y444.cr, 0, 0) + at(y444.cr, 1, 0) + at(y444.cr, 0, 1) + at(y444.cr, 1, 1) + 2) >> 2);
    }
  struct chromaCase {
    const char* name;
    jpeg::image m;
    const std::vector<uint8_t>& cb;
    const std::vector<uint8_t>& cr;
  } cases[] = {
      {"4:2:0 passes through", y420.view, y420.cb, y420.cr},
      {"4:4:4 is averaged", y444.view, avgCb, avgCr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoded d = decode(jpegtest::encodeBytes(c.m, 100), JCS_YCbCr, true);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.planes.size(), 3u);
    std::vector<uint8_t> cb, cr;
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 24; ++i) {
        // Only the 24 × 16 samples that the 48 × 32 image covers are compared, because planeWidths
        // can be wider than that.
        cb.push_back(d.planes[1][j * d.planeWidths[1] + i]);
        cr.push_back(d.planes[2][j * d.planeWidths[2] + i]);
      }
    // Quality 100 leaves only the DCT's rounding.
    EXPECT_LE(maxDiff(cb, c.cb), 1);
    EXPECT_LE(maxDiff(cr, c.cr), 1);
  }
}

TEST(jpegDecode, framePositionIsTheTopLeftPixel) {
  // A 50 x 70 buffer of which the frame (10,20)-(40,60) is read.
  const int stride = 50;
  // The frame's pixels are written from the buffer's first element, not from (10, 20). The bounds
  // give the frame's position, and the buffer's sample (0, 0) is its top-left pixel. Reading at an
  // offset would pick up the zeros.
  std::vector<uint8_t> pix(stride * 70, 0);
  std::vector<jpeg::rgba> palette(256);
  // A grey ramp palette makes the decoded grey equal to the index.
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255};
  std::vector<uint8_t> want;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 30; ++x) {
      pix[y * stride + x] = static_cast<uint8_t>(60 + x * 2 + y * 3);
      want.push_back(pix[y * stride + x]);
    }
  jpeg::palettedImage frame{pix, stride, palette, {{10, 20}, {40, 60}}};
  decoded d = decode(jpegtest::encodeBytes(frame, 100), JCS_GRAYSCALE);
  ASSERT_TRUE(d.ok) << d.message;
  EXPECT_EQ(d.width, 30);
  EXPECT_EQ(d.height, 40);
  EXPECT_LE(maxDiff(d.pixels, want), 2);
}

TEST(jpegDecode, longZeroRunsAndAFullLastCoefficient) {
  // Only the highest frequency: 62 zeros (three ZRLs) before coefficient 63,
  // and no EOB after it.
  auto checker = [](int x, int y, int) -> uint8_t {
    // Both cosines are at frequency 7, which is the coefficient at (7, 7), the last one in zig-zag
    // order. An amplitude of 100 around 128 stays inside 28 to 228, so nothing is clipped.
    double v = 128 + 100 * std::cos((2 * (x % 8) + 1) * 7 * std::numbers::pi / 16) * std::cos((2 * (y % 8) + 1) * 7 * std::numbers::pi / 16);
    return static_cast<uint8_t>(std::lround(v));
  };
  auto g = jpegtest::makeGray(16, 8, {0, 0}, checker);
  decoded d = decode(jpegtest::encodeBytes(g.view, 100), JCS_GRAYSCALE);
  ASSERT_TRUE(d.ok) << d.message;
  EXPECT_LE(maxDiff(d.pixels, g.pix), 2);
}

// Zig-zag order walked from its definition: anti-diagonals, alternating.
std::vector<int> zigzag() {
  // s numbers the 15 anti-diagonals. Odd diagonals run with the row rising and even ones with it
  // falling. s = 2 yields (2, 0), (1, 1), (0, 2), that is 16, 9, 2, after 0, 1, 8.
  std::vector<int> order;
  for (int s = 0; s < 15; ++s) {
    for (int i = 0; i <= s; ++i) {
      int row = s % 2 ? i : s - i;
      int col = s - row;
      if (row < 8 && col < 8) order.push_back(row * 8 + col);
    }
  }
  return order;
}

TEST(jpegDecode, tablesMatchLibjpegStandardTables) {
  std::vector<int> zz = zigzag();
  auto g = jpegtest::makeGray(3, 3, {0, 0}, jpegtest::textured);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Declaring three YCbCr components makes jpeg_set_defaults set up both the luma and chroma table
  // pairs that are compared below.
  cinfo.in_color_space = JCS_YCbCr;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  for (int q = 1; q <= 100; ++q) {
    SCOPED_TRACE(q);
    jpeg_set_quality(&cinfo, q, TRUE);
    std::vector<uint8_t> s = jpegtest::encodeBytes(g.view, q);
    // The indexes assume one DQT right after SOI holding both tables: each table's identifying
    // byte comes first (offsets 6 and 71), then its 64 values in zig-zag order. The last value
    // read is at 135.
    ASSERT_GT(s.size(), 136u);
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) ASSERT_EQ(s[7 + t * 65 + k], cinfo.quant_tbl_ptrs[t]->quantval[zz[k]]) << t << " " << k;
  }
  auto m = jpegtest::makePaletted(3, 3, {0, 0}, jpegtest::textured);
  std::vector<uint8_t> s = jpegtest::encodeBytes(m.view, 75);
  // 159 is the first body byte of the DHT, after SOI (2), the DQT (134) and a three-component SOF0
  // (19). Each table there is its class and id byte, 16 counts, and as many values.
  size_t at = 159;
  // The stream must hold the tables in this order: luma DC, luma AC, chroma DC, chroma AC.
  JHUFF_TBL* tables[4] = {cinfo.dc_huff_tbl_ptrs[0], cinfo.ac_huff_tbl_ptrs[0], cinfo.dc_huff_tbl_ptrs[1],
                          cinfo.ac_huff_tbl_ptrs[1]};
  for (JHUFF_TBL* t : tables) {
    at += 1;
    int n = 0;
    for (int i = 1; i <= 16; ++i) {
      EXPECT_EQ(s[at++], t->bits[i]);
      n += t->bits[i];
    }
    for (int i = 0; i < n; ++i) EXPECT_EQ(s[at++], t->huffval[i]);
  }
  // The standard tables hold 12 DC and 162 AC values each. 159 + 4 × 17 + 2 × (12 + 162) = 575, so
  // one DHT carries all four tables and nothing else.
  EXPECT_EQ(at, 575u);
  jpeg_destroy_compress(&cinfo);
}

}  // namespace
