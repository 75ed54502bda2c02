// Sinks, hashes and owned test images for the encoder tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"

namespace jpegtest {

// Keeps every byte and the size of every write; can fail or take short.
class recordingSink : public platform::byteSink {
 public:
  std::vector<uint8_t> bytes;
  std::vector<size_t> writes;
  int failAt = -1;   // index of the write that returns `failure`
  int shortAt = -1;  // index of the write that takes one byte less
  platform::error failure = platform::error("write out.jpg: no space left on device").withSystemCode(28);

  platform::writeResult Write(std::span<const uint8_t> data) override {
    int index = static_cast<int>(writes.size());
    writes.push_back(data.size());
    if (index == failAt) return {0, failure};
    size_t take = index == shortAt ? data.size() - 1 : data.size();
    bytes.insert(bytes.end(), data.begin(), data.begin() + take);
    return {static_cast<int64_t>(take), std::nullopt};
  }
};

inline uint64_t fnv1a64(const std::vector<uint8_t>& data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : data) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The whole stream for quality q, or with null options when q is empty.
inline std::vector<uint8_t> encodeBytes(const jpeg::image& m, std::optional<int> q) {
  recordingSink sink;
  jpeg::options o{q.value_or(0)};
  platform::status st = jpeg::encode(sink, m, q ? &o : nullptr);
  if (st) return {};
  return sink.bytes;
}

// Integer pattern generator: the same bytes on every target.
using sampleFn = uint8_t (*)(int x, int y, int channel);

inline uint8_t textured(int x, int y, int channel) {
  uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + channel * 50 + (x * y) % 29);
  uint32_t n = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(channel) * 83492791u;
  return static_cast<uint8_t>(v + (n >> 13) % 23);
}

struct ownedYcbcr {
  std::vector<uint8_t> y, cb, cr;
  jpeg::ycbcrImage view;
};

// A planar image over the bounds (min, min + size); samples come from f at
// the absolute pixel coordinates of the first pixel each one covers.
inline ownedYcbcr makeYcbcr(int w, int h, jpeg::subsampling ratio, jpeg::point min, sampleFn f) {
  ownedYcbcr o;
  int hDiv = ratio == jpeg::subsampling::ratio444 ? 1 : 2;
  int vDiv = ratio == jpeg::subsampling::ratio420 ? 2 : 1;
  jpeg::rectangle r{min, {min.x + w, min.y + h}};
  int cw = w > 0 ? (r.max.x - 1) / hDiv - r.min.x / hDiv + 1 : 0;
  int ch = h > 0 ? (r.max.y - 1) / vDiv - r.min.y / vDiv + 1 : 0;
  o.y.resize(static_cast<size_t>(w) * h);
  o.cb.resize(static_cast<size_t>(cw) * ch);
  o.cr.resize(o.cb.size());
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) o.y[j * w + i] = f(min.x + i, min.y + j, 0);
  for (int j = 0; j < ch; ++j)
    for (int i = 0; i < cw; ++i) {
      o.cb[j * cw + i] = f(min.x + i * hDiv, min.y + j * vDiv, 1);
      o.cr[j * cw + i] = f(min.x + i * hDiv, min.y + j * vDiv, 2);
    }
  o.view = {o.y, o.cb, o.cr, w, cw, ratio, r};
  return o;
}

struct ownedPaletted {
  std::vector<uint8_t> pix;
  std::vector<jpeg::rgba> palette;
  jpeg::palettedImage view;
};

// Indices from f's channel 0 over a 256-entry palette of distinct colours.
inline ownedPaletted makePaletted(int w, int h, jpeg::point min, sampleFn f) {
  ownedPaletted o;
  for (int i = 0; i < 256; ++i) {
    o.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 37) & 255), 255});
  }
  o.pix.resize(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) o.pix[j * w + i] = f(min.x + i, min.y + j, 0);
  o.view = {o.pix, w, o.palette, {min, {min.x + w, min.y + h}}};
  return o;
}

struct ownedGray {
  std::vector<uint8_t> pix;
  jpeg::grayImage view;
};

inline ownedGray makeGray(int w, int h, jpeg::point min, sampleFn f) {
  ownedGray o;
  o.pix.resize(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) o.pix[j * w + i] = f(min.x + i, min.y + j, 0);
  o.view = {o.pix, w, {min, {min.x + w, min.y + h}}};
  return o;
}

}  // namespace jpegtest
