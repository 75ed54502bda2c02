// Decodes the input as a GIF file; when that succeeds, checks the frames'
// invariants and encodes frame 0 as JPEG into a sink that drops the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "gif/gif.h"
#include "jpeg/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::bytesSource src(data, size);
  auto decoded = gif::decodeAll(src);
  if (!decoded.ok()) {
    fuzz::check(decoded.error().text().rfind("gif: ", 0) == 0 || !decoded.error().text().empty(),
                "error has a message");
    return 0;
  }
  const gif::gifImage& img = decoded.value();
  fuzz::check(!img.frames.empty(), "a decoded file has a frame");
  fuzz::check(img.width >= 0 && img.width <= 65535 && img.height >= 0 && img.height <= 65535,
              "screen size within 16 bits");
  for (const gif::frame& f : img.frames) {
    fuzz::check(f.left >= 0 && f.left <= 65535 && f.top >= 0 && f.top <= 65535, "frame position within 16 bits");
    fuzz::check(f.width >= 0 && f.width <= 65535 && f.height >= 0 && f.height <= 65535, "frame size within 16 bits");
    fuzz::check(f.pix.size() == static_cast<size_t>(f.width) * static_cast<size_t>(f.height),
                "pixels cover the frame");
    for (uint8_t index : f.pix) fuzz::check(index < f.palette.size(), "index addresses the palette");
    fuzz::check(f.disposal >= 0 && f.disposal <= 7, "disposal within 0..7");
  }

  const gif::frame& f = img.frames.front();
  std::vector<jpeg::rgba> palette;
  for (const gif::rgba& c : f.palette) palette.push_back(jpeg::rgba{c.r, c.g, c.b, c.a});
  jpeg::palettedImage view;
  view.pix = f.pix;
  view.stride = f.width;
  view.palette = palette;
  view.bounds = {{f.left, f.top}, {f.left + f.width, f.top + f.height}};
  fuzz::nullSink sink;
  const jpeg::options opts{90};
  platform::status err = jpeg::encode(sink, view, &opts);
  fuzz::check(!err || err->text() == "jpeg: image is too large to encode", "a decoded frame encodes");
  if (!err) fuzz::check(sink.total >= 4, "a stream was written");
  return 0;
}
