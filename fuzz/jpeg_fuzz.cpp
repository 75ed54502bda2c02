// Encodes a small image built from the input. The first bytes choose the kind
// (4:2:0, 4:2:2, 4:4:4, paletted, grey), the bounds, the strides, the quality
// and whether a plane is one byte short; the rest fills the palette and the
// planes. Each plane is an allocation of its own, exactly as long as the
// samples it must hold, so that a read past it is caught. A short plane must
// be refused. Any other image is encoded with every transform form the
// processor runs (portable, SSE2, AVX2), which must give the same bytes;
// widths up to 47 give 1 to 6 blocks across, so the pairs the AVX2 form
// transforms together come in odd and even counts. libjpeg must then decode
// the stream to the image's size without a warning, and each decoded block
// must lie as close to the source as its quantisation allows (and, for grey
// at quality 100, every sample nearly the same).
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "fuzz_common.h"
#include "jpeg/jpeg.h"
#include "quantise.h"

namespace {

class vectorSink : public platform::byteSink {
 public:
  platform::writeResult Write(std::span<const uint8_t> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }
  std::vector<uint8_t> bytes;
};

// The input after the header, read in a cycle (zeros when there is none).
class filler {
 public:
  filler(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() {
    if (size_ == 0) return 0;
    uint8_t b = data_[pos_];
    pos_ = (pos_ + 1) % size_;
    return b;
  }
  std::vector<uint8_t> plane(size_t n, bool shortByOne) {
    if (shortByOne && n > 0) n--;
    std::vector<uint8_t> p(n);
    for (uint8_t& b : p) b = next();
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One past the largest index that a plane with these divisors is read at,
// from the addressing rule of the image types: (y/v - minY/v) * stride +
// (x/h - minX/h).
size_t needed(const jpeg::rectangle& r, int stride, int hDiv, int vDiv) {
  if (r.width() <= 0 || r.height() <= 0) return 0;
  int64_t rows = (r.max.y - 1) / vDiv - r.min.y / vDiv;
  int64_t cols = (r.max.x - 1) / hDiv - r.min.x / hDiv;
  return static_cast<size_t>(rows * stride + cols + 1);
}

struct errorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
};

std::string messageOf(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  return text;
}

void onError(j_common_ptr cinfo) {
  std::fprintf(stderr, "libjpeg: %s\n", messageOf(cinfo).c_str());
  std::longjmp(reinterpret_cast<errorManager*>(cinfo->err)->escape, 1);
}

// libjpeg reads past some damage (a block without its end code, bytes left
// before a marker) with only a warning; a sound stream gives none.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  std::string what = "libjpeg decodes the stream without a warning (" + messageOf(cinfo) + ")";
  fuzz::check(false, what.c_str());
}

// One component as the decoder rebuilt it: every block the frame holds,
// padding included, and the quantisation table it was coded with.
struct plane {
  int blocksWide = 0, blocksHigh = 0;
  size_t stride = 0;
  std::vector<uint8_t> samples;
  std::array<uint16_t, 64> quant{};

  uint8_t at(int x, int y) const { return samples[static_cast<size_t>(y) * stride + x]; }
};

// Decodes the stream with libjpeg as raw component planes (no colour
// conversion, no upsampling); aborts when libjpeg refuses or warns, or the
// size or components differ.
std::vector<plane> decodeChecked(const std::vector<uint8_t>& stream, int width, int height, int components) {
  jpeg_decompress_struct cinfo;
  errorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.emit_message = onMessage;
  std::vector<plane> planes;
  if (setjmp(err.escape)) {
    jpeg_destroy_decompress(&cinfo);
    fuzz::check(false, "libjpeg decodes the stream");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&cinfo, TRUE);
  fuzz::check(static_cast<int>(cinfo.image_width) == width && static_cast<int>(cinfo.image_height) == height,
              "the stream has the image's size");
  fuzz::check(cinfo.num_components == components, "the stream has the image's components");
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  // Rows for whole MCUs: the last row of MCUs is written in part only.
  const int rowsPerCall = cinfo.max_v_samp_factor * DCTSIZE;
  std::vector<std::vector<JSAMPROW>> rows(components);
  for (int c = 0; c < components; c++) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    plane& p = planes.emplace_back();
    p.blocksWide = static_cast<int>(comp.width_in_blocks);
    p.blocksHigh = static_cast<int>(comp.height_in_blocks);
    p.stride = static_cast<size_t>(cinfo.MCUs_per_row) * comp.MCU_width * DCTSIZE;
    p.samples.resize(p.stride * cinfo.total_iMCU_rows * comp.v_samp_factor * DCTSIZE);
    const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[comp.quant_tbl_no];
    std::copy(table->quantval, table->quantval + 64, p.quant.begin());
  }
  for (JDIMENSION mcuRow = 0; cinfo.output_scanline < cinfo.output_height; mcuRow++) {
    JSAMPARRAY perComponent[MAX_COMPONENTS];
    for (int c = 0; c < components; c++) {
      const int n = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
      rows[c].resize(n);
      for (int r = 0; r < n; r++) rows[c][r] = planes[c].samples.data() + (mcuRow * n + r) * planes[c].stride;
      perComponent[c] = rows[c].data();
    }
    jpeg_read_raw_data(&cinfo, perComponent, static_cast<JDIMENSION>(rowsPerCall));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return planes;
}

// The Y, Cb and Cr of each pixel of the frame as the encoder should see
// them, the last column and row repeating past the edge; taken straight
// from the image types' addressing rule, and for a palette in floating
// point from the JFIF equations, so that nothing here is the encoder's.
class pixelSource {
 public:
  pixelSource(const jpeg::image& img, int width, int height) : img_(img), width_(width), height_(height) {}

  std::array<double, 3> at(int col, int row) const {
    col = std::min(col, width_ - 1);
    row = std::min(row, height_ - 1);
    if (const auto* g = std::get_if<jpeg::grayImage>(&img_)) return {static_cast<double>(g->pix[index(g->stride, row, col)]), 0, 0};
    if (const auto* p = std::get_if<jpeg::palettedImage>(&img_)) {
      const jpeg::rgba& e = p->palette[p->pix[index(p->stride, row, col)]];
      const double r = e.r, g = e.g, b = e.b;
      return {0.299 * r + 0.587 * g + 0.114 * b, chroma(-0.168736 * r - 0.331264 * g + 0.5 * b),
              chroma(0.5 * r - 0.418688 * g - 0.081312 * b)};
    }
    const auto& m = std::get<jpeg::ycbcrImage>(img_);
    const int hDiv = m.ratio == jpeg::subsampling::ratio444 ? 1 : 2;
    const int vDiv = m.ratio == jpeg::subsampling::ratio420 ? 2 : 1;
    const int x = m.bounds.min.x + col, y = m.bounds.min.y + row;
    const size_t c = static_cast<size_t>(y / vDiv - m.bounds.min.y / vDiv) * m.cStride +
                     static_cast<size_t>(x / hDiv - m.bounds.min.x / hDiv);
    return {static_cast<double>(m.y[index(m.yStride, row, col)]), static_cast<double>(m.cb[c]),
            static_cast<double>(m.cr[c])};
  }

  // Component c at (x, y) of its plane: chroma is the mean of a 2 x 2 group.
  double reference(int c, int x, int y, bool colour) const {
    if (c == 0 || !colour) return at(x, y)[0];
    return (at(2 * x, 2 * y)[c] + at(2 * x + 1, 2 * y)[c] + at(2 * x, 2 * y + 1)[c] + at(2 * x + 1, 2 * y + 1)[c]) /
           4;
  }

 private:
  static size_t index(int stride, int row, int col) { return static_cast<size_t>(row) * stride + col; }
  static double chroma(double v) { return std::clamp(v + 128, 0.0, 255.0); }

  const jpeg::image& img_;
  int width_, height_;
};

// How far a decoded block may lie from its source, as the root mean square
// of the 64 sample errors. The transforms are orthonormal, so that error is
// the root mean square of the coefficient errors, each at most half its
// quantisation step when the coefficients are rounded to the nearest step;
// the encoder's fixed-point transform, the rounded sources it is given (a
// palette's colours, chroma means) and libjpeg's integer inverse transform
// and rounding add to it, by a sample's rounding or so. Measured over 72
// million blocks of fuzzed images (6 million inputs grown from the seeds
// and 30,000 of random bytes, at every quality, luminance and chroma of
// every kind), the error never passed sqrt(mean((q/2 + 0.5)^2)) + 1.04,
// its largest share of sqrt(mean((q/2)^2)) was 0.84 below quality 91, and
// the bound below, which takes q/2 + 1 and adds 2, stayed at least 2.46
// above it (quality 100, paletted chroma; 4.39 at quality 90 and below).
// It still bites: a pair transform that gives its first block twice, or
// one pixel of each 2 x 2 group that takes its neighbour's colour, passes
// it on the seeds already (quality 90).
double blockBound(const std::array<uint16_t, 64>& quant) {
  double sum = 0;
  for (uint16_t q : quant) sum += (q / 2.0 + 1) * (q / 2.0 + 1);
  return std::sqrt(sum / 64) + 2;
}

void checkBlocks(const std::vector<plane>& planes, const pixelSource& source, int quality) {
  const bool colour = planes.size() == 3;
  for (size_t c = 0; c < planes.size(); c++) {
    const plane& p = planes[c];
    const double bound = blockBound(p.quant);
    for (int by = 0; by < p.blocksHigh; by++) {
      for (int bx = 0; bx < p.blocksWide; bx++) {
        double sum = 0;
        for (int y = by * 8; y < by * 8 + 8; y++) {
          for (int x = bx * 8; x < bx * 8 + 8; x++) {
            const double e = p.at(x, y) - source.reference(static_cast<int>(c), x, y, colour);
            sum += e * e;
          }
        }
        const double error = std::sqrt(sum / 64);
        if (error <= bound) continue;
        std::string what = std::string(c == 0 ? "a luminance" : "a chroma") +
                           " block lies within its quantisation's bound of the source (component " +
                           std::to_string(c) + ", block " + std::to_string(bx) + "," + std::to_string(by) +
                           ", quality " + std::to_string(quality) + ": error " + std::to_string(error) +
                           ", bound " + std::to_string(bound) + ")";
        fuzz::check(false, what.c_str());
      }
    }
  }
}

// Encodes img with every other transform form the processor runs and
// checks each stream against the one of the fastest form.
void checkForms(const jpeg::image& img, const jpeg::options& opts, const std::vector<uint8_t>& fastest) {
  static const char* const names[] = {"portable", "SSE2", "AVX2"};
  const jpeg::transformForm top = jpeg::fastestForm();
  for (auto f : {jpeg::transformForm::portable, jpeg::transformForm::sse2, jpeg::transformForm::avx2}) {
    if (f >= top) break;
    fuzz::check(jpeg::useTransformForm(f), "every form up to the fastest runs");
    vectorSink sink;
    platform::status err = jpeg::encode(sink, img, &opts);
    jpeg::useTransformForm(top);
    std::string what = std::string("the ") + names[static_cast<int>(f)] + " transform gives the stream of the " +
                       names[static_cast<int>(top)] + " one";
    fuzz::check(!err && sink.bytes == fastest, what.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t header = 9;
  if (size < header) return 0;
  const int kind = data[0] % 5;
  const bool shortPlane = (data[0] >> 3) & 1;
  const int whichShort = (data[0] >> 4) % 3;
  const int width = data[1] % 48, height = data[2] % 48;
  const int far = (data[7] & 1) ? 257 : 1;
  const int minX = static_cast<int8_t>(data[3]) * far, minY = static_cast<int8_t>(data[4]) * far;
  const int yExtra = data[5] % 16, cExtra = data[6] % 16;
  const int quality = static_cast<int>(data[7] >> 1) - 10;  // -10..117: the clamp is exercised
  const int paletteSize = data[8] + 1;
  filler fill(data + header, size - header);

  const jpeg::rectangle bounds{{minX, minY}, {minX + width, minY + height}};
  const bool empty = width == 0 || height == 0;
  std::vector<uint8_t> y, cb, cr;
  std::vector<jpeg::rgba> palette;
  jpeg::image img;
  int components = 3;
  if (kind < 3) {
    const jpeg::subsampling ratios[] = {jpeg::subsampling::ratio420, jpeg::subsampling::ratio422,
                                        jpeg::subsampling::ratio444};
    const int hDiv = kind == 2 ? 1 : 2, vDiv = kind == 0 ? 2 : 1;
    const int yStride = width + yExtra;
    const int cStride = (width + hDiv - 1) / hDiv + 1 + cExtra;
    y = fill.plane(needed(bounds, yStride, 1, 1), shortPlane && whichShort == 0);
    cb = fill.plane(needed(bounds, cStride, hDiv, vDiv), shortPlane && whichShort == 1);
    cr = fill.plane(needed(bounds, cStride, hDiv, vDiv), shortPlane && whichShort == 2);
    img = jpeg::ycbcrImage{y, cb, cr, yStride, cStride, ratios[kind], bounds};
  } else {
    const int stride = width + yExtra;
    if (kind == 3) {
      for (int i = 0; i < paletteSize; i++) palette.push_back({fill.next(), fill.next(), fill.next(), fill.next()});
    }
    y = fill.plane(needed(bounds, stride, 1, 1), shortPlane);
    if (kind == 3) {
      for (uint8_t& index : y) index = static_cast<uint8_t>(index % paletteSize);
      img = jpeg::palettedImage{y, stride, palette, bounds};
    } else {
      img = jpeg::grayImage{y, stride, bounds};
      components = 1;
    }
  }

  vectorSink sink;
  const jpeg::options opts{quality};
  platform::status err = jpeg::encode(sink, img, &opts);
  if (shortPlane && !empty) {
    fuzz::check(err && err->text() == "jpeg: image data does not cover its bounds", "a short plane is refused");
    fuzz::check(sink.bytes.empty(), "a refused image writes nothing");
    return 0;
  }
  fuzz::check(!err, "a covered image encodes");
  fuzz::check(sink.bytes.size() >= 4 && sink.bytes[0] == 0xFF && sink.bytes[1] == 0xD8 &&
                  sink.bytes[sink.bytes.size() - 2] == 0xFF && sink.bytes.back() == 0xD9,
              "the stream runs from SOI to EOI");
  if (empty) return 0;  // libjpeg refuses a frame without lines

  checkForms(img, opts, sink.bytes);
  std::vector<plane> decoded = decodeChecked(sink.bytes, width, height, components);
  checkBlocks(decoded, pixelSource(img, width, height), std::clamp(quality, 1, 100));
  if (kind == 4 && quality >= 100) {
    const int stride = width + yExtra;
    for (int row = 0; row < height; row++) {
      for (int col = 0; col < width; col++) {
        int diff = int{decoded[0].at(col, row)} - y[static_cast<size_t>(row) * stride + col];
        fuzz::check(diff >= -4 && diff <= 4, "grey at quality 100 keeps its samples");
      }
    }
  }
  return 0;
}
