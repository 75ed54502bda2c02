// Encoder timings: ours and libjpeg-turbo's on the same images (run.sh).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "jpeg/jpeg.h"

namespace {

// Collects everything written into one growing vector; each Write reports the whole span as
// written with no error, so the encoder never has to retry a short write.
class memorySink : public platform::byteSink {
 public:
  std::vector<uint8_t> bytes;
  platform::writeResult Write(std::span<const uint8_t> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }
};

// Smooth shading, object edges and fine noise, like a photograph.
uint8_t scene(int x, int y, int channel) {
  // Starts at 128, adds slow shading of amplitude 80 and a diagonal ripple of amplitude 30; the
  // channel shifts the phases, so the three planes differ.
  double v = 128 + 80 * std::sin(x * 0.0031 + channel) * std::cos(y * 0.0023 - channel) +
             30 * std::sin((x - y) * 0.011 + channel * 2);
  double dx = x - 1800, dy = y - 1400;
  // Inside the disc of radius 700 around (1800, 1400) the value is pulled toward a flat level,
  // which gives a hard edge; at channel 0, v = 200 becomes 0.5 * 200 + 70 = 170.
  if (dx * dx + dy * dy < 700.0 * 700.0) v = 0.5 * v + 70 + 20 * channel;
  // Hashes position and channel in wrapping unsigned arithmetic; each product binds tighter than
  // the exclusive-or.
  uint32_t n = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ channel * 83492791u;
  // Bits 11 and up of the hash give noise in -6..6 for luma and -2..2 for chroma.
  v += channel == 0 ? static_cast<int>((n >> 11) % 13) - 6 : static_cast<int>((n >> 11) % 5) - 2;
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Keeps the fastest of the runs; bytes ends up holding the size from the last run, and with runs
// below 1 the result stays 1e9.
double bestSeconds(int runs, const std::function<size_t()>& encodeOnce, size_t& bytes) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    bytes = encodeOnce();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// With raw set, planes are Y at full size and Cb and Cr halved both ways; otherwise rgb holds
// packed rows of w * 3 bytes. Returns the compressed size and frees the stream.
size_t libjpegEncode(int w, int h, int quality, bool raw, const std::vector<uint8_t>& rgb, const uint8_t* planes[3],
                     const int strides[3]) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  // Set before jpeg_set_defaults, which chooses the JPEG colour space and default 2 x 2 luma
  // sampling from in_color_space, so raw input matches the 4:2:0 planes.
  cinfo.in_color_space = raw ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Set after jpeg_set_defaults, because that call resets raw_data_in.
  cinfo.raw_data_in = raw ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (raw) {
    JSAMPROW rows[3][16];
    JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
    // Each jpeg_write_raw_data call takes one MCU row: 16 luma rows and 8 rows of each chroma
    // plane.
    for (int y = 0; y < h; y += 16) {
      for (int r = 0; r < 16; ++r) {
        // Rows past the bottom repeat the last row; at h = 3024, a multiple of 16, none are
        // clamped.
        rows[0][r] = const_cast<JSAMPROW>(planes[0] + static_cast<size_t>(std::min(y + r, h - 1)) * strides[0]);
      }
      for (int c = 1; c < 3; ++c) {
        for (int r = 0; r < 8; ++r) {
          // Clamped to the last chroma row, (h + 1) / 2 - 1, which is 1511 for h = 3024.
          int cy = std::min(y / 2 + r, (h + 1) / 2 - 1);
          rows[c][r] = const_cast<JSAMPROW>(planes[c] + static_cast<size_t>(cy) * strides[c]);
        }
      }
      jpeg_write_raw_data(&cinfo, arrays, 16);
    }
  } else {
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(cinfo.next_scanline) * w * 3);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return outSize;
}

// The last stream we encoded, kept for its hash.
std::vector<uint8_t> lastStream;

// Our encoder into memory; the stream's length.
size_t encodeToMemory(const jpeg::image& m, int quality) {
  memorySink s;
  // Reserving 8 MiB up front keeps vector growth out of most of the timed encode.
  s.bytes.reserve(8 << 20);
  const jpeg::options o{quality};
  // Any encode error aborts, so a failed encode is never timed as a fast one.
  if (jpeg::encode(s, m, &o)) std::abort();
  // Swapping hands the buffer to lastStream without a copy, so it can be hashed after timing.
  lastStream.swap(s.bytes);
  return lastStream.size();
}

// FNV-1a of the last stream: a change that should keep the bytes shows
// the same value before and after.
unsigned long long lastHash() {
  // The 64-bit FNV offset basis; each byte is folded in with the 64-bit FNV prime.
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : lastStream) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

void report(const char* name, double megapixels, double ours, size_t oursBytes, double theirs, size_t theirBytes) {
  // The hash is of our stream, since libjpegEncode never touches lastStream; a ratio above 1 means
  // ours is slower.
  std::printf("%-24s ours %7.1f ms %6.1f MP/s (%8zu bytes, fnv %016llx)  libjpeg-turbo %7.1f ms %6.1f MP/s (%8zu bytes)  ratio %.2f\n",
              name, ours * 1e3, megapixels / ours, oursBytes, lastHash(), theirs * 1e3,
              megapixels / theirs, theirBytes, ours / theirs);
}

int reportOurs(const std::string& name, double ours, size_t oursBytes) {
  std::printf("%s ours %.1f ms (%zu bytes, fnv %016llx)\n", name.c_str(), ours * 1e3, oursBytes,
              lastHash());
  return 0;
}

}  // namespace

// jpeg_bench [runs] [photo|paletted]: with an image named, only our
// encoder runs, on that image alone (for a profiler).
int main(int argc, char** argv) {
  // A non-numeric count parses as 0 and is raised to 1.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string only = argc > 2 ? argv[2] : "";

  if (only.empty() || only == "photo") {
    const int w = 4032, h = 3024, cw = w / 2, ch = h / 2;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), cb(static_cast<size_t>(cw) * ch), cr(cb.size());
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) y[static_cast<size_t>(j) * w + i] = scene(i, j, 0);
    for (int j = 0; j < ch; ++j)
      for (int i = 0; i < cw; ++i) {
        // Chroma takes the scene at the top-left pixel of each 2 x 2 group rather than a mean.
        cb[static_cast<size_t>(j) * cw + i] = scene(2 * i, 2 * j, 1);
        cr[static_cast<size_t>(j) * cw + i] = scene(2 * i, 2 * j, 2);
      }
    jpeg::ycbcrImage m{y, cb, cr, w, cw, jpeg::subsampling::ratio420, {{0, 0}, {w, h}}};
    size_t oursBytes = 0, theirBytes = 0;
    double ours = bestSeconds(runs, [&] { return encodeToMemory(m, 95); }, oursBytes);
    // With an image named, the libjpeg-turbo run is skipped.
    if (!only.empty()) return reportOurs(only, ours, oursBytes);
    const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
    const int strides[3] = {w, cw, cw};
    // The raw path never reads rgb, so an empty vector is passed.
    double theirs = bestSeconds(runs, [&] { return libjpegEncode(w, h, 95, true, {}, planes, strides); }, theirBytes);
    report("4032x3024 4:2:0 q95", 4032.0 * 3024 / 1e6, ours, oursBytes, theirs, theirBytes);
  }

  if (only.empty() || only == "paletted") {
    const int w = 1920, h = 1080;
    std::vector<jpeg::rgba> palette;
    for (int i = 0; i < 256; ++i) {
      palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>((i * 3) & 255), static_cast<uint8_t>(255 - i), 255});
    }
    std::vector<uint8_t> pix(static_cast<size_t>(w) * h), rgb(pix.size() * 3);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        // The same index sets both pix and rgb, so both encoders see identical colours.
        uint8_t p = scene(i * 2, j * 2, 0);
        pix[static_cast<size_t>(j) * w + i] = p;
        rgb[(static_cast<size_t>(j) * w + i) * 3] = palette[p].r;
        rgb[(static_cast<size_t>(j) * w + i) * 3 + 1] = palette[p].g;
        rgb[(static_cast<size_t>(j) * w + i) * 3 + 2] = palette[p].b;
      }
    jpeg::palettedImage m{pix, w, palette, {{0, 0}, {w, h}}};
    size_t oursBytes = 0, theirBytes = 0;
    double ours = bestSeconds(runs, [&] { return encodeToMemory(m, 90); }, oursBytes);
    if (!only.empty()) return reportOurs(only, ours, oursBytes);
    // libjpeg-turbo is given the palette expanded to packed RGB, since it takes no paletted input.
    double theirs = bestSeconds(runs, [&] { return libjpegEncode(w, h, 90, false, rgb, nullptr, nullptr); }, theirBytes);
    report("1920x1080 paletted q90", 1920.0 * 1080 / 1e6, ours, oursBytes, theirs, theirBytes);
  }
  return 0;
}
