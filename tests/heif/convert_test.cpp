/*
 * Runs lumacast::convertHeicToJpg on fixture files and work files, then checks the output file's
 * bytes, what was printed to stdout, and the error text. convert captures stdout around each call,
 * so warnings are compared as whole lines. The byte checks use segments and frameOf to find the
 * APP1 segment and the frame size. When libjpeg is available, a further test decodes the output
 * and compares its pixels to a known pattern by PSNR.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert.h"
#include "jpeg_markers.h"

#ifdef HAVE_LIBJPEG
#include <cstdio>
#include <jpeglib.h>
#endif

namespace {

using bytes = std::vector<uint8_t>;
using heiftest::frameOf;
using heiftest::segments;

std::string fixture(const std::string& name) { return std::string(HEIF_FIXTURES) + "/" + name; }

// Only TEST_WORKDIR itself is created, so a name with a subdirectory, such as
// "no-such-dir/out.jpg", still points into a directory that does not exist.
std::string work(const std::string& name) {
  std::filesystem::create_directories(TEST_WORKDIR);
  return std::string(TEST_WORKDIR) + "/" + name;
}

// If the file cannot be opened, the stream reads nothing and an empty vector comes back, so a
// missing file and an empty file look the same here.
bytes readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const bytes& b) {
  // trunc discards earlier contents, so the file holds exactly b afterwards.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

const bytes exifBlock = [] {
  // The length 10 keeps the embedded zero bytes. With the 22-byte tail the whole block is 32
  // bytes.
  bytes b = text(std::string("Exif\0\0II*\0", 10));
  bytes tail = {8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}();

bytes padded(bytes b, size_t size) {
  // Pads with zeros. The largest block case uses 65533, the biggest size the APP1 limit in the
  // error text allows; its length field is 65533 + 2 = 0xFFFF.
  b.resize(size, 0);
  return b;
}

struct run {
  platform::status err;
  std::string out;
};

run convert(const std::string& in, const std::string& out) {
  // Capture has to start before the call and stop after it, so out holds exactly what this
  // conversion printed.
  testing::internal::CaptureStdout();
  run r{lumacast::convertHeicToJpg(in, out), ""};
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(convertHeicToJpg, keepsTheExifBlockRightAfterSoi) {
  struct exifCase {
    const char* name;
    const char* file;
    bytes block;
    int width, height;
  };
  const exifCase cases[] = {
      {"single item", "single.heic", exifBlock, 100, 60},
      {"empty block", "exif-empty.heic", {}, 100, 60},
      {"largest block", "exif-largest.heic", padded(exifBlock, 65533), 100, 60},
      {"grid", "grid.heic", exifBlock, 700, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = work(std::string(c.file) + ".jpg");
    auto r = convert(fixture(c.file), out);
    ASSERT_FALSE(r.err) << r.err->text();
    EXPECT_EQ(r.out, "");
    bytes jpg = readAll(out);
    size_t l = c.block.size();
    // Requiring more than 8 + l bytes makes sure the reads at offsets 6 + l and 7 + l below stay
    // in range.
    ASSERT_GT(jpg.size(), 8 + l);
    // SOI, the APP1 marker, then a big-endian length that counts its own two bytes: l = 32 gives
    // 0x00, 0x22.
    const bytes head = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>((l + 2) >> 8), static_cast<uint8_t>(l + 2)};
    EXPECT_EQ(bytes(jpg.begin(), jpg.begin() + 6), head);
    EXPECT_EQ(bytes(jpg.begin() + 6, jpg.begin() + 6 + static_cast<ptrdiff_t>(l)), c.block);
    // The encoder's own SOI is gone: its next segment follows at once.
    EXPECT_EQ(jpg[6 + l], 0xFF);
    EXPECT_EQ(jpg[7 + l], 0xDB);
    // The file must end with the EOI marker, so nothing was cut off.
    EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
    EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
    // frameOf reads the size from the SOF0 segment. The grid fixture must come out as 700 x 500.
    auto size = frameOf(jpg);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(convertHeicToJpg, warnsAndGoesOnWithoutExif) {
  struct warnCase {
    const char* name;
    const char* file;
    const char* cause;
  };
  const warnCase cases[] = {
      {"no Exif item", "no-exif.heic", "heif: no EXIF found"},
      {"two extents", "exif-two-extents.heic", "heif: expected 1 section, saw 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = fixture(c.file);
    std::string out = work(std::string(c.file) + ".jpg");
    auto r = convert(in, out);
    ASSERT_FALSE(r.err) << r.err->text();
    // The warning gives the input path and then the cause, on one line.
    EXPECT_EQ(r.out, "Warning: no EXIF from " + in + ": " + c.cause + "\n");
    bytes jpg = readAll(out);
    auto segs = segments(jpg);
    ASSERT_FALSE(segs.empty());
    // segments stops at the scan header, so this looks for an APP1 segment among the header
    // segments.
    for (const auto& s : segs) EXPECT_NE(s.marker, 0xE1);
    EXPECT_EQ(frameOf(jpg).width, 100);
  }
}

TEST(convertHeicToJpg, failuresNameTheirStep) {
  std::string notHeic = work("not-heic.heic");
  writeAll(notHeic, text("not a heic file"));
  std::string missing = work("missing.heic");
  // Removing the file first makes sure the missing-input case really has no file.
  std::filesystem::remove(missing);
  std::string noDir = work("no-such-dir/out.jpg");
  struct failCase {
    const char* name;
    std::string in, out;
    // When prefix is set the rest of the message varies, so only the start is checked, along with
    // the fact that something follows it.
    std::string message;  // whole message, or its start when prefix is set
    bool prefix;
  };
  const failCase cases[] = {
      {"missing input", missing, work("missing.jpg"), "failed to open input file: open " + missing + ": ", true},
      {"not HEIC", notHeic, work("not-heic.jpg"),
       "failed to decode HEIC image: error reading \"ftyp\" box: got box type \"a he\" instead", false},
      {"output directory missing", fixture("single.heic"), noDir, "failed to create output file: open " + noDir + ": ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the output first means the exists check below only sees files written by this run.
    std::filesystem::remove(c.out);
    auto r = convert(c.in, c.out);
    ASSERT_TRUE(r.err);
    std::string got = r.err->text();
    if (c.prefix) {
      EXPECT_EQ(got.substr(0, c.message.size()), c.message);
      EXPECT_GT(got.size(), c.message.size());
    } else {
      EXPECT_EQ(got, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(c.out));
  }
}

// One byte more than an APP1 segment holds: refused before anything is
// written, so the output stays empty.
TEST(convertHeicToJpg, exifBlockPastTheSegmentLimit) {
  std::string out = work("exif-too-large.jpg");
  auto r = convert(fixture("exif-too-large.heic"), out);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(),
            "failed to create EXIF writer: exif block of 65534 bytes exceeds the APP1 limit of 65533 bytes");
  // Size 0 accepts either an empty file or no file at all.
  EXPECT_EQ(readAll(out).size(), 0u);
}

TEST(convertHeicToJpg, decodeFailureLeavesTheOutputAlone) {
  std::string in = work("garbage.heic");
  // An empty input makes both the Exif read and the decode fail at the same "ftyp" box.
  writeAll(in, {});
  std::string out = work("keep.jpg");
  writeAll(out, text("keep me"));
  auto r = convert(in, out);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), "failed to decode HEIC image: error reading \"ftyp\" box: EOF");
  EXPECT_EQ(r.out, "Warning: no EXIF from " + in + ": error reading \"ftyp\" box: EOF\n");
  // The earlier contents survive, so a failed decode must not open the output for writing.
  EXPECT_EQ(readAll(out), text("keep me"));
}

TEST(convertHeicToJpg, tooWideForTheEncoder) {
  struct wideCase {
    const char* name;
    const char* file;
    size_t outputSize;  // SOI and APP1 only, or nothing
  };
  const wideCase cases[] = {
      {"with Exif", "wide-exif.heic", 6 + exifBlock.size()},
      {"without Exif", "wide.heic", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = work(std::string(c.file) + ".jpg");
    auto r = convert(fixture(c.file), out);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->text(), "failed to encode JPEG: jpeg: image is too large to encode");
    EXPECT_EQ(readAll(out).size(), c.outputSize);
  }
}

TEST(convertHeicToJpg, replacesALongerOutputWhole) {
  std::string fresh = work("fresh.jpg");
  std::filesystem::remove(fresh);
  ASSERT_FALSE(convert(fixture("single.heic"), fresh).err);
  std::string old = work("old.jpg");
  // A 200000-byte old file must be cut down to the new output's length, with no old bytes left
  // after it.
  writeAll(old, bytes(200000, 0xAA));
  ASSERT_FALSE(convert(fixture("single.heic"), old).err);
  EXPECT_EQ(readAll(old), readAll(fresh));
}

TEST(convertHeicToJpg, outputMayBeTheInputItself) {
  std::string self = work("self.jpg");
  writeAll(self, readAll(fixture("single.heic")));
  // The same path is both input and output, and the result must still decode as the 100-pixel-wide
  // image.
  auto r = convert(self, self);
  ASSERT_FALSE(r.err) << r.err->text();
  EXPECT_EQ(frameOf(readAll(self)).width, 100);
}

#ifdef HAVE_LIBJPEG
// Decodes to YCbCr at full resolution with libjpeg.
struct decoded {
  int width = 0, height = 0;
  bytes ycc;  // 3 samples per pixel
};

// Sets out_color_space after the header is read and before decompression starts, so rows come back
// as YCbCr. No error handling is installed, so the standard error manager's default applies on a
// fatal error.
decoded decodeJpeg(const bytes& jpg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpg.data(), static_cast<unsigned long>(jpg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&d);
  decoded out{static_cast<int>(d.output_width), static_cast<int>(d.output_height), {}};
  out.ycc.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (d.output_scanline < d.output_height) {
    // Each row pointer is placed at the current scanline in the buffer, so rows land in order
    // whatever count each read returns.
    JSAMPROW row = out.ycc.data() + static_cast<size_t>(d.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Mean squared difference turned into decibels against 255. Identical inputs give 99, and an MSE
// of 1 gives 10 * log10(65025), about 48.1.
double psnr(const std::vector<int>& diffs) {
  double se = 0;
  for (int d : diffs) se += double(d) * d;
  double mse = se / diffs.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(convertHeicToJpg, pixelsMatchTheSource) {
  std::string out = work("pixels.jpg");
  ASSERT_FALSE(convert(fixture("grid.heic"), out).err);
  decoded img = decodeJpeg(readAll(out));
  ASSERT_EQ(img.width, 700);
  ASSERT_EQ(img.height, 500);
  std::vector<int> dy, dc;
  for (int y = 0; y < img.height; y++) {
    for (int x = 0; x < img.width; x++) {
      // 256-pixel tiles, three per row of tiles. For example, x = 600 and y = 300 give t = 5, tx =
      // 88, ty = 44, so the expected Y is 182, Cb is 117 and Cr is 106.
      int t = (y / 256) * 3 + x / 256, tx = x % 256, ty = y % 256;
      const uint8_t* p = &img.ycc[(static_cast<size_t>(y) * img.width + x) * 3];
      dy.push_back(p[0] - ((16 + 30 * t + (tx + ty) / 8) & 255));
      dc.push_back(p[1] - (64 + 24 * (t % 3) + tx / 16));
      dc.push_back(p[2] - (64 + 40 * (t / 3) + ty / 16));
    }
  }
  // Luma must come within 38 dB of the pattern and chroma within 30 dB.
  EXPECT_GT(psnr(dy), 38.0);
  EXPECT_GT(psnr(dc), 30.0);
}
#endif

}  // namespace
