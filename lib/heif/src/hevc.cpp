#include "hevc.h"

#include <libde265/de265.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console.h"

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

// Copies a plane of width x height samples of bitDepth bits into 8-bit
// samples, rounding. Returns false when the plane cannot hold such rows.
bool copyPlane(const uint8_t* src, int stride, int width, int height, int bitDepth, uint8_t* dst, int dstStride) {
  int bytesPerSample = bitDepth > 8 ? 2 : 1;
  if (src == nullptr || stride < 0 || int64_t{width} * bytesPerSample > stride) return false;
  for (int row = 0; row < height; row++) {
    const uint8_t* s = src + int64_t{row} * stride;
    uint8_t* d = dst + int64_t{row} * dstStride;
    if (bytesPerSample == 1) {
      std::copy(s, s + width, d);
      continue;
    }
    int shift = bitDepth - 8;
    unsigned half = 1u << (shift - 1);
    for (int x = 0; x < width; x++) {
      uint16_t v = 0;
      std::memcpy(&v, s + 2 * x, 2);  // libde265 keeps such samples native-endian
      d[x] = static_cast<uint8_t>(std::min(255u, (v + half) >> shift));
    }
  }
  return true;
}

result<decodedImage> takePicture(const de265_image* img, const hevcConfig& config) {
  int width = de265_get_image_width(img, 0);
  int height = de265_get_image_height(img, 0);
  int yStride = 0;
  const uint8_t* yPlane = de265_get_image_plane(img, 0, &yStride);
  if (int64_t{height} * yStride >= maxPlaneBytes) return error("image too big");
  if (width <= 0 || height <= 0) return error("no picture");

  decodedImage out;
  de265_chroma chroma = de265_get_chroma_format(img);
  int cw = width, ch = height;
  if (chroma == de265_chroma_420) {
    out.ratio = jpeg::subsampling::ratio420;
    cw = (width + 1) / 2;
    ch = (height + 1) / 2;
  } else if (chroma == de265_chroma_422) {
    out.ratio = jpeg::subsampling::ratio422;
    cw = (width + 1) / 2;
  } else {
    out.ratio = jpeg::subsampling::ratio444;
  }
  out.yStride = width;
  out.cStride = cw;
  out.bounds = jpeg::rectangle{{0, 0}, {width, height}};
  out.y.resize(static_cast<size_t>(width) * height);
  if (!copyPlane(yPlane, yStride, width, height, config.lumaBitDepth, out.y.data(), width)) {
    return error("inconsistent sample bit depth");
  }
  out.cb.assign(static_cast<size_t>(cw) * ch, 128);
  out.cr.assign(static_cast<size_t>(cw) * ch, 128);
  if (chroma != de265_chroma_mono) {
    for (int channel = 1; channel <= 2; channel++) {
      int stride = 0;
      const uint8_t* plane = de265_get_image_plane(img, channel, &stride);
      // Copy what both the picture and our plane hold; the rest stays grey.
      int w = std::min(cw, de265_get_image_width(img, channel));
      int h = std::min(ch, de265_get_image_height(img, channel));
      uint8_t* dst = (channel == 1 ? out.cb : out.cr).data();
      if (!copyPlane(plane, stride, w, h, config.chromaBitDepth, dst, cw)) {
        return error("inconsistent sample bit depth");
      }
    }
  }
  return out;
}

}  // namespace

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
  de265_init();
  de265_decoder_context* c = de265_new_decoder();
  if (c == nullptr) return error("unable to create decoder");
  return std::unique_ptr<hevcDecoder>(new hevcDecoder(c));
}

hevcDecoder::~hevcDecoder() { de265_free_decoder(ctx(context_)); }

result<decodedImage> hevcDecoder::decode(const hevcConfig& config, std::span<const uint8_t> data) {
  de265_decoder_context* c = ctx(context_);
  de265_reset(c);
  for (auto nal : config.nalUnits) {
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
      auto picture = takePicture(img, config);
      de265_release_next_picture(c);
      return picture;
    }
  }
  return error("no picture");
}

}  // namespace heif
