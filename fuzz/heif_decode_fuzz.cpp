// Decodes the primary image of the input as a HEIF file; when that succeeds,
// checks that the planes cover the bounds and encodes the image as JPEG into
// a sink that drops the bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "heif/heif.h"
#include "jpeg/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  heif::memorySource src(std::span<const uint8_t>(data, size));
  auto decoded = heif::decodeImage(src);
  if (!decoded.ok()) {
    fuzz::check(!decoded.error().text().empty(), "error has a message");
    return 0;
  }
  const heif::decodedImage& img = decoded.value();
  const int w = img.bounds.width();
  const int h = img.bounds.height();
  fuzz::check(img.bounds.min.x == 0 && img.bounds.min.y == 0, "bounds start at the origin");
  fuzz::check(w >= 0 && h >= 0, "bounds are not inverted");
  fuzz::check(img.yStride >= w, "luma stride covers the width");
  fuzz::check(img.y.size() >= static_cast<size_t>(img.yStride) * static_cast<size_t>(h), "luma covers the bounds");
  int cw = w, ch = h;
  if (img.ratio != jpeg::subsampling::ratio444) cw = (w + 1) / 2;
  if (img.ratio == jpeg::subsampling::ratio420) ch = (h + 1) / 2;
  fuzz::check(img.cStride >= cw, "chroma stride covers the width");
  const size_t cNeed = static_cast<size_t>(img.cStride) * static_cast<size_t>(ch);
  fuzz::check(img.cb.size() >= cNeed && img.cr.size() >= cNeed, "chroma covers the bounds");

  fuzz::nullSink sink;
  const jpeg::options opts{95};
  platform::status err = jpeg::encode(sink, img.view(), &opts);
  fuzz::check(!err || err->text() == "jpeg: image is too large to encode", "a decoded image encodes");
  return 0;
}
