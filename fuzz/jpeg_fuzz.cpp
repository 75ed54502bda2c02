// Encodes a small image built from the input. The first bytes choose the kind
// (4:2:0, 4:2:2, 4:4:4, paletted, grey), the bounds, the strides, the quality
// and whether a plane is one byte short; the rest fills the palette and the
// planes. Each plane is an allocation of its own, exactly as long as the
// samples it must hold, so that a read past it is caught. A short plane must
// be refused; any other image must give a stream that libjpeg decodes to the
// image's size (and, for grey at quality 100, to nearly the same samples).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "fuzz_common.h"
#include "jpeg/jpeg.h"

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

void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<errorManager*>(cinfo->err)->escape, 1);
}

// Decodes the stream with libjpeg; aborts when libjpeg refuses it or its
// size or components differ. Returns the samples for a grey image.
std::vector<uint8_t> decodeChecked(const std::vector<uint8_t>& stream, int width, int height, int components) {
  jpeg_decompress_struct cinfo;
  errorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.output_message = [](j_common_ptr) {};
  std::vector<uint8_t> out;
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
  jpeg_start_decompress(&cinfo);
  const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  out.resize(rowBytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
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

  std::vector<uint8_t> decoded = decodeChecked(sink.bytes, width, height, components);
  if (kind == 4 && quality >= 100) {
    const int stride = width + yExtra;
    for (int row = 0; row < height; row++) {
      for (int col = 0; col < width; col++) {
        int diff = int{decoded[static_cast<size_t>(row) * width + col]} - y[static_cast<size_t>(row) * stride + col];
        fuzz::check(diff >= -4 && diff <= 4, "grey at quality 100 keeps its samples");
      }
    }
  }
  return 0;
}
