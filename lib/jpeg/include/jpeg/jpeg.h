// The baseline JPEG encoder (T.81 sequential Huffman, 8-bit, one scan).
// It reads the image in place, from the minimum point of its bounds, and
// writes through the sink in chunks of 4,096 bytes (the last one shorter).
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "platform/error.h"
#include "platform/sink.h"

namespace jpeg {

struct point {
  int x = 0;
  int y = 0;
};

// min inclusive, max exclusive.
struct rectangle {
  point min;
  point max;
  int width() const { return max.x - min.x; }
  int height() const { return max.y - min.y; }
};

enum class subsampling { ratio420, ratio422, ratio444 };

// Planar YCbCr. The Y sample of (x, y) is at (y - min.y) * yStride + (x - min.x);
// the chroma samples that cover it share one index into cb and cr, e.g. for
// 4:2:0 (y/2 - min.y/2) * cStride + (x/2 - min.x/2).
struct ycbcrImage {
  std::span<const uint8_t> y, cb, cr;
  int yStride = 0;
  int cStride = 0;
  subsampling ratio = subsampling::ratio420;
  rectangle bounds;
};

// Premultiplied colour.
struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// One palette index per pixel at (y - min.y) * stride + (x - min.x); every
// index addresses an entry of the palette.
struct palettedImage {
  std::span<const uint8_t> pix;
  int stride = 0;
  std::span<const rgba> palette;
  rectangle bounds;
};

// One grey sample per pixel, addressed like palettedImage.
struct grayImage {
  std::span<const uint8_t> pix;
  int stride = 0;
  rectangle bounds;
};

using image = std::variant<ycbcrImage, palettedImage, grayImage>;

struct options {
  int quality = 75;  // clamped to 1..100
};

// Writes the whole stream into w; the error value is the refusal
// "jpeg: image is too large to encode" (before any write), the sink's first
// failure unchanged, or "short write". opts may be null (quality 75).
// Bounds whose maximum lies below the minimum hold no pixels. A plane too
// short for its bounds and strides (or a negative stride over several rows)
// is refused with "jpeg: image data does not cover its bounds", before any
// write; palette indices past the palette's end encode as black.
platform::status encode(platform::byteSink& w, const image& m, const options* opts);

}  // namespace jpeg
