#include "hevc.h"

#include <libde265/de265.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/heap.h"

namespace heif {

using platform::error;
using platform::result;

namespace {

// Pictures whose luma plane reaches this many bytes are refused.
constexpr int64_t maxPlaneBytes = int64_t{1} << 30;

de265_decoder_context* ctx(void* p) { return static_cast<de265_decoder_context*>(p); }

void printWarnings(de265_decoder_context* c) {
  for (;;) {
    de265_error w = de265_get_warning(c);
    if (w == DE265_OK) return;
    platform::writeText(platform::standardOutput(), std::string("warning: ") + de265_get_error_text(w) + "\n");
  }
}

// Whether the plane's rows can hold its samples at its bit depth.
bool holds(const picture::plane& p) {
  int bytesPerSample = p.bitDepth > 8 ? 2 : 1;
  return p.data != nullptr && p.stride >= 0 && int64_t{p.width} * bytesPerSample <= p.stride;
}

// The picture libde265 delivered, checked: its luma plane below the size
// limit, and planes that hold the samples the declared bit depths ask for.
result<picture> describe(const de265_image* img, const hevcConfig& config) {
  picture pic;
  pic.width = de265_get_image_width(img, 0);
  pic.height = de265_get_image_height(img, 0);
  auto& luma = pic.planes[0];
  luma.data = de265_get_image_plane(img, 0, &luma.stride);
  if (int64_t{pic.height} * luma.stride >= maxPlaneBytes) return error("image too big");
  if (pic.width <= 0 || pic.height <= 0) return error("no picture");
  luma.width = pic.width;
  luma.height = pic.height;
  luma.bitDepth = config.lumaBitDepth;
  if (!holds(luma)) return error("inconsistent sample bit depth");

  de265_chroma chroma = de265_get_chroma_format(img);
  pic.ratio = chroma == de265_chroma_420   ? jpeg::subsampling::ratio420
              : chroma == de265_chroma_422 ? jpeg::subsampling::ratio422
                                           : jpeg::subsampling::ratio444;
  if (chroma == de265_chroma_mono) return pic;
  // Only what the subsampling places counts, should a plane be larger.
  const int sx = chromaShiftX(pic.ratio), sy = chromaShiftY(pic.ratio);
  for (int channel = 1; channel <= 2; channel++) {
    auto& p = pic.planes[channel];
    p.data = de265_get_image_plane(img, channel, &p.stride);
    p.width = std::min((pic.width + sx) >> sx, de265_get_image_width(img, channel));
    p.height = std::min((pic.height + sy) >> sy, de265_get_image_height(img, channel));
    p.bitDepth = config.chromaBitDepth;
    if (!holds(p)) return error("inconsistent sample bit depth");
  }
  return pic;
}

// Copies w x h samples of a plane into 8-bit samples, rounding deeper ones.
void copySamples(const picture::plane& p, int w, int h, uint8_t* dst, int dstStride) {
  for (int row = 0; row < h; row++) {
    const uint8_t* s = p.data + int64_t{row} * p.stride;
    uint8_t* d = dst + int64_t{row} * dstStride;
    if (p.bitDepth <= 8) {
      std::memcpy(d, s, static_cast<size_t>(w));
      continue;
    }
    int shift = p.bitDepth - 8;
    unsigned half = 1u << (shift - 1);
    for (int x = 0; x < w; x++) {
      uint16_t v = 0;
      std::memcpy(&v, s + 2 * x, 2);  // libde265 keeps such samples native-endian
      d[x] = static_cast<uint8_t>(std::min(255u, (v + half) >> shift));
    }
  }
}

// Writes a place of w x h samples at (x, y) of a plane with the given stride
// and rows: the source's samples where it has them, neutral chroma beyond.
void fillPlace(const picture::plane& src, int w, int h, platform::rawBuffer& plane, int stride, int x, int y) {
  const int rows = static_cast<int>(plane.size() / static_cast<size_t>(stride));
  w = std::min(w, stride - x);
  h = std::min(h, rows - y);
  if (w <= 0 || h <= 0) return;
  uint8_t* at = plane.data() + int64_t{y} * stride + x;
  const int cw = std::clamp(src.width, 0, w), ch = std::clamp(src.height, 0, h);
  copySamples(src, cw, ch, at, stride);
  for (int row = 0; row < h; row++) {
    const int from = row < ch ? cw : 0;
    std::memset(at + int64_t{row} * stride + from, 128, static_cast<size_t>(w - from));
  }
}

}  // namespace

void placePicture(const picture& pic, decodedImage& img, int x, int y) {
  const int sx = chromaShiftX(img.ratio), sy = chromaShiftY(img.ratio);
  fillPlace(pic.planes[0], pic.width, pic.height, img.y, img.yStride, x, y);
  const int cw = (pic.width + sx) >> sx, ch = (pic.height + sy) >> sy;
  fillPlace(pic.planes[1], cw, ch, img.cb, img.cStride, x >> sx, y >> sy);
  fillPlace(pic.planes[2], cw, ch, img.cr, img.cStride, x >> sx, y >> sy);
}

result<hevcConfig> parseHevcConfig(std::span<const uint8_t> hvcC) {
  // 23 bytes of fixed fields, then the arrays of NAL units.
  if (hvcC.size() < 23) return error("hvcC too short");
  hevcConfig config;
  config.lumaBitDepth = 8 + (hvcC[17] & 7);
  config.chromaBitDepth = 8 + (hvcC[18] & 7);
  size_t pos = 23;
  unsigned arrays = hvcC[22];
  for (unsigned a = 0; a < arrays; a++) {
    if (3 > hvcC.size() - pos) return error("hvcC array truncated");
    unsigned count = (unsigned{hvcC[pos + 1]} << 8) | hvcC[pos + 2];
    pos += 3;
    for (unsigned n = 0; n < count; n++) {
      if (2 > hvcC.size() - pos) return error("hvcC NAL unit truncated");
      size_t len = (size_t{hvcC[pos]} << 8) | hvcC[pos + 1];
      pos += 2;
      if (len > hvcC.size() - pos) return error("hvcC NAL unit truncated");
      config.nalUnits.push_back(hvcC.subspan(pos, len));
      pos += len;
    }
  }
  return config;
}

result<std::unique_ptr<hevcDecoder>> hevcDecoder::create() {
  // libde265 sets aside and frees a picture's buffers (and a second set for
  // the sample-adaptive offset) for every picture; a grid decodes dozens of
  // pictures of one size, which can then reuse the same memory.
  platform::keepFreedHeapMemory();
  de265_init();
  de265_decoder_context* c = de265_new_decoder();
  if (c == nullptr) return error("unable to create decoder");
  return std::unique_ptr<hevcDecoder>(new hevcDecoder(c));
}

hevcDecoder::~hevcDecoder() {
  releasePicture();
  de265_free_decoder(ctx(context_));
}

void hevcDecoder::releasePicture() {
  if (holding_) de265_release_next_picture(ctx(context_));
  holding_ = false;
}

result<picture> hevcDecoder::decode(const hevcConfig& config, std::span<const uint8_t> data) {
  releasePicture();
  de265_decoder_context* c = ctx(context_);
  de265_reset(c);
  // A NAL unit of no bytes carries nothing, not even its header; libde265
  // would copy it from a null buffer.
  for (auto nal : config.nalUnits) {
    if (nal.empty()) continue;
    de265_error err = de265_push_NAL(c, nal.data(), static_cast<int>(nal.size()), 0, nullptr);
    if (err != DE265_OK) return error("decode error: " + std::to_string(static_cast<int>(err)));
  }
  size_t pos = 0;
  while (pos < data.size()) {
    if (4 > data.size() - pos) return error("invalid NAL data");
    uint32_t len = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) | (uint32_t{data[pos + 2]} << 8) |
                   data[pos + 3];
    pos += 4;
    if (len > data.size() - pos) return error("invalid NAL size: " + std::to_string(len));
    if (len == 0) continue;
    de265_error err = de265_push_NAL(c, data.data() + pos, static_cast<int>(len), 0, nullptr);
    if (err != DE265_OK) return error("decode error: " + std::to_string(static_cast<int>(err)));
    pos += len;
  }
  de265_flush_data(c);

  int more = 1;
  while (more) {
    more = 0;
    de265_error err = de265_decode(c, &more);
    printWarnings(c);
    if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
    if (err != DE265_OK) return error("decode error: " + std::to_string(static_cast<int>(err)));
    if (const de265_image* img = de265_get_next_picture(c)) {
      holding_ = true;
      auto pic = describe(img, config);
      if (!pic.ok()) releasePicture();
      return pic;
    }
  }
  return error("no picture");
}

}  // namespace heif
