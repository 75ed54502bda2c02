// libde265 alone on a grid's tiles, fed the way lib/heif feeds it: the hvcC
// NAL units, then each length-prefixed NAL unit of the item data, flush,
// decode until a picture. Nothing is copied out of the decoded pictures.
//
// tiles.bin holds, for each tile: a big-endian u32 length and the hvcC
// payload, then a big-endian u32 length and the item data.
#pragma once

#include <libde265/de265.h>

#include <cstdint>
#include <span>

namespace bareDecode {

inline uint32_t be32(std::span<const uint8_t> b, size_t pos) {
  return (uint32_t{b[pos]} << 24) | (uint32_t{b[pos + 1]} << 16) | (uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}

// Takes a length-prefixed chunk at pos; empty when it does not fit.
inline std::span<const uint8_t> chunk(std::span<const uint8_t> b, size_t& pos) {
  if (4 > b.size() - pos) return {};
  size_t len = be32(b, pos);
  pos += 4;
  if (len > b.size() - pos) return {};
  auto out = b.subspan(pos, len);
  pos += len;
  return out;
}

inline bool push(de265_decoder_context* c, std::span<const uint8_t> nal) {
  return de265_push_NAL(c, nal.data(), static_cast<int>(nal.size()), 0, nullptr) == DE265_OK;
}

inline bool pushConfig(de265_decoder_context* c, std::span<const uint8_t> hvcC) {
  if (hvcC.size() < 23) return false;
  size_t pos = 23;
  for (unsigned a = 0, arrays = hvcC[22]; a < arrays; a++) {
    if (3 > hvcC.size() - pos) return false;
    unsigned count = (unsigned{hvcC[pos + 1]} << 8) | hvcC[pos + 2];
    pos += 3;
    for (unsigned n = 0; n < count; n++) {
      if (2 > hvcC.size() - pos) return false;
      size_t len = (size_t{hvcC[pos]} << 8) | hvcC[pos + 1];
      pos += 2;
      if (len > hvcC.size() - pos || !push(c, hvcC.subspan(pos, len))) return false;
      pos += len;
    }
  }
  return true;
}

inline bool decodeTile(de265_decoder_context* c, std::span<const uint8_t> hvcC, std::span<const uint8_t> data) {
  de265_reset(c);
  if (!pushConfig(c, hvcC)) return false;
  size_t pos = 0;
  while (pos < data.size()) {
    auto nal = chunk(data, pos);
    if (nal.empty() || !push(c, nal)) return false;
  }
  de265_flush_data(c);
  int more = 1;
  while (more) {
    more = 0;
    de265_error err = de265_decode(c, &more);
    while (de265_get_warning(c) != DE265_OK) {
    }
    if (err != DE265_OK) return false;
    if (de265_get_next_picture(c) != nullptr) {
      de265_release_next_picture(c);
      return true;
    }
  }
  return false;
}

// Decodes every tile of tiles.bin on one decoder with no worker threads;
// the number of tiles, or -1 - the index of the first that fails.
inline int decodeTiles(std::span<const uint8_t> all) {
  de265_init();
  de265_decoder_context* c = de265_new_decoder();
  if (c == nullptr) return -1;
  int tiles = 0;
  size_t pos = 0;
  while (pos < all.size()) {
    auto hvcC = chunk(all, pos);
    auto data = chunk(all, pos);
    if (hvcC.empty() || data.empty() || !decodeTile(c, hvcC, data)) {
      de265_free_decoder(c);
      return -1 - tiles;
    }
    tiles++;
  }
  de265_free_decoder(c);
  return tiles;
}

}  // namespace bareDecode
