/*
 * Reads a HEIF file's metadata and decodes its primary item, either a single "hvc1" item or a
 * "grid" of hvc1 tiles assembled into one planar YCbCr image, and separately pulls out the bytes
 * of the EXIF item. decodeImage accepts any byte source, using a random-access one directly and
 * otherwise reading everything into a memorySource. decodePrimary reads the meta box, creates one
 * hevcDecoder and hands it to decodeSingle or decodeGrid. Because each decoded picture belongs to
 * the decoder only until its next decode, it is written into an image from newImage before another
 * decode starts. itemData is the one path for item bytes, whether they come from the item-data box
 * or from a file extent.
 */
#include "heif/heif.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "boxes.h"
#include "byte_reader.h"
#include "hevc.h"
#include "platform/console.h"

namespace heif {

using platform::error;
using platform::result;

namespace {

// Item data read from the file is refused above this many bytes.
constexpr uint64_t maxItemBytes = 209715200;
// A grid whose assembled planes (luma and both chroma planes) would take this
// many bytes or more is refused: 1.5 GiB, a 32768 x 32768 mosaic at 4:2:0.
constexpr int64_t maxGridBytes = int64_t{3} << 29;

// Pads a one-digit value with a leading zero, e.g. 7 becomes "07", for the date and time fields.
std::string two(int v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(s.begin(), '0');
  return s;
}

// "YYYY/MM/DD hh:mm:ss <message>" on standard error, in local time.
void logLine(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // If localtime fails, local stays zeroed and the line starts "1900/01/00 00:00:00".
  if (const std::tm* t = std::localtime(&now)) local = *t;
  std::string line = std::to_string(local.tm_year + 1900) + "/" + two(local.tm_mon + 1) + "/" + two(local.tm_mday) +
                     " " + two(local.tm_hour) + ":" + two(local.tm_min) + ":" + two(local.tm_sec) + " " + message +
                     "\n";
  platform::writeText(platform::standardError(), line);
}

// The bytes of an item: from the item-data box for construction method 1,
// otherwise one read of the extent from the file.
result<std::vector<uint8_t>> itemData(platform::randomAccessSource& src, const metaBox& meta, uint32_t id) {
  const itemLocation* loc = meta.location(id);
  if (loc == nullptr) return error("heif: item has no location");
  // Only items stored in exactly one extent are read; zero or several extents are refused.
  if (loc->extentCount != 1) return error("heif: expected 1 section, saw " + std::to_string(loc->extentCount));
  const extent& e = loc->first;
  if (loc->constructionMethod == 1) {
    if (!meta.idat) return error("heif: no idat for item");
    const auto& idat = *meta.idat;
    // The extent's offset counts from the start of the item-data box's bytes.
    const uint64_t start = e.offset;
    // Compared so that nothing is added: with an idat of 100 bytes, offset 90 and length 20, 20 >
    // 100 - 90 is refused.
    if (start > idat.size() || e.length > idat.size() - start) {
      return error("heif: idat out of bound");
    }
    return std::vector<uint8_t>(idat.begin() + static_cast<ptrdiff_t>(start),
                                idat.begin() + static_cast<ptrdiff_t>(start + e.length));
  }
  // Checked before the buffer is allocated, so a huge declared length never reaches the
  // allocation.
  if (e.length > maxItemBytes) {
    return error("heif: declared size " + std::to_string(e.length) + " exceeds threshold of " +
                 std::to_string(maxItemBytes) + " bytes");
  }
  uint64_t offset = loc->baseOffset + e.offset;
  std::vector<uint8_t> data(static_cast<size_t>(e.length));
  size_t got = 0;
  std::optional<error> failure;
  // An unsigned sum that wrapped past 2^64 comes out below baseOffset; it is reported as EOF
  // without reading.
  if (offset < loc->baseOffset) {
    failure = error("EOF");
  } else {
    auto r = src.ReadAt(data, offset);
    if (!r.ok()) {
      failure = r.error();
    } else if ((got = r.value()) < data.size()) {
      failure = eofError(got);
    }
  }
  if (failure) {
    logLine("Read " + std::to_string(got) + " bytes (expected: " + std::to_string(e.length) + " from " +
            std::to_string(offset) + ") + " + failure->text());
    return *failure;
  }
  return data;
}

// Decodes an "hvc1" item; the picture stays the decoder's until its next
// decode.
result<picture> decodeItem(platform::randomAccessSource& src, const metaBox& meta, uint32_t id,
                           hevcDecoder& decoder) {
  // Only the first hvcC property is used, and one that fails to parse reports the same "no hvcC".
  auto configs = meta.propertiesOf(id, "hvcC");
  if (configs.empty()) return error("no hvcC");
  auto config = parseHevcConfig(configs[0]->payload);
  if (!config.ok()) return error("no hvcC");
  auto data = itemData(src, meta, id);
  if (!data.ok()) return data.error();
  return decoder.decode(config.value(), data.value());
}

// The one error value shared by every allocation failure in this file.
const platform::error outOfMemory("out of memory");

// An image of width x height samples whose planes are set aside but not
// written; stride and rows are whole chroma samples.
result<decodedImage> newImage(jpeg::subsampling ratio, int width, int height) {
  decodedImage out;
  out.ratio = ratio;
  out.yStride = width;
  // Chroma sizes round up, e.g. width 5 at 4:2:0 gives (5 + 1) >> 1 = 3 chroma columns.
  out.cStride = (width + chromaShiftX(ratio)) >> chromaShiftX(ratio);
  const int cHeight = (height + chromaShiftY(ratio)) >> chromaShiftY(ratio);
  const size_t ySize = static_cast<size_t>(width) * height;
  const size_t cSize = static_cast<size_t>(out.cStride) * cHeight;
  // The planes are sized but left unwritten; the caller fills them, for example through
  // placePicture.
  if (!out.y.allocate(ySize) || !out.cb.allocate(cSize) || !out.cr.allocate(cSize)) return outOfMemory;
  out.y.setSize(ySize);
  out.cb.setSize(cSize);
  out.cr.setSize(cSize);
  out.bounds = jpeg::rectangle{{0, 0}, {width, height}};
  return out;
}

result<decodedImage> decodeSingle(platform::randomAccessSource& src, const metaBox& meta, uint32_t id,
                                  hevcDecoder& decoder) {
  auto pic = decodeItem(src, meta, id, decoder);
  if (!pic.ok()) return pic.error();
  const picture& p = pic.value();
  auto out = newImage(p.ratio, p.width, p.height);
  if (out.ok()) placePicture(p, out.value(), 0, 0);
  return out;
}

// Copies a w x h block of src (stride srcStride) to (x, y) of dst, cut at
// dst's own width and height.
void blit(const platform::rawBuffer& src, int srcStride, int w, int h, platform::rawBuffer& dst, int dstStride, int x,
          int y) {
  // The destination's rows come from its buffer size divided by its stride; cw and chh clip the
  // copy at its right and bottom edges.
  const int dstHeight = static_cast<int>(dst.size() / static_cast<size_t>(dstStride));
  int cw = std::min(w, dstStride - x);
  int chh = std::min(h, dstHeight - y);
  for (int row = 0; row < chh; row++) {
    const uint8_t* s = src.data() + static_cast<size_t>(row) * srcStride;
    std::copy(s, s + cw, dst.data() + static_cast<size_t>(y + row) * dstStride + x);
  }
}

// Copies a whole image to (x, y) of a larger one of the same subsampling.
void blitImage(const decodedImage& tile, decodedImage& out, int x, int y) {
  const int sx = chromaShiftX(out.ratio), sy = chromaShiftY(out.ratio);
  const int w = tile.bounds.width(), h = tile.bounds.height();
  blit(tile.y, tile.yStride, w, h, out.y, out.yStride, x, y);
  // The tile's chroma block rounds up the same way newImage does, and its position is the luma
  // position shifted by the subsampling.
  const int tcw = (w + sx) >> sx, tch = (h + sy) >> sy;
  blit(tile.cb, tile.cStride, tcw, tch, out.cb, out.cStride, x >> sx, y >> sy);
  blit(tile.cr, tile.cStride, tcw, tch, out.cr, out.cStride, x >> sx, y >> sy);
}

result<decodedImage> decodeGrid(platform::randomAccessSource& src, const metaBox& meta, uint32_t id,
                                const itemProperty& ispe, hevcDecoder& decoder) {
  auto descriptor = itemData(src, meta, id);
  if (!descriptor.ok()) return descriptor.error();
  const auto& d = descriptor.value();
  // Bytes 2 and 3 hold rows and columns minus one, so each lies in 1..256 and their product cannot
  // overflow an int. Bit 0 of byte 1 selects the longer 12-byte layout.
  if (d.size() < 8 || ((d[1] & 1) && d.size() < 12)) return error("invalid data");
  int rows = d[2] + 1;
  int columns = d[3] + 1;

  const itemReference* dimg = nullptr;
  for (const auto& ref : meta.references) {
    if (ref.fromItem == id && isType(ref.type, "dimg")) {
      dimg = &ref;
      break;
    }
  }
  if (dimg == nullptr) return error("no dimg");
  // The dimg reference must name exactly rows x columns tiles, in row-major order.
  if (dimg->toItems.size() != static_cast<size_t>(rows * columns)) {
    return error("tiles number not matched: " + std::to_string(dimg->toItems.size()) +
                 " != " + std::to_string(rows * columns));
  }

  // Each tile goes straight from the decoder into its place; the places
  // together cover the assembled planes, so nothing is filled first. A tile
  // item placed more than once is decoded at its first place and kept, as
  // an image of its own, until its last.
  std::unordered_map<uint32_t, size_t> placesLeft;
  // Counts how often each tile id is placed, so the last placement knows it may drop its kept
  // copy.
  for (uint32_t tileId : dimg->toItems) placesLeft[tileId]++;
  std::unordered_map<uint32_t, decodedImage> kept;

  decodedImage out;
  int tileWidth = 0, tileHeight = 0;
  for (size_t i = 0; i < dimg->toItems.size(); i++) {
    uint32_t tileId = dimg->toItems[i];
    const itemInfo* info = meta.info(tileId);
    if (info == nullptr) return error("heif: unknown item");
    if (!isType(info->itemType, "hvc1")) return error("unsupported item type: " + typeText(info->itemType));
    // Row-major placement: with 3 columns, i = 4 lands at (1 * tileWidth, 1 * tileHeight). For i =
    // 0 the tile size is still 0, which gives (0, 0).
    const int x = static_cast<int>(i % columns) * tileWidth;
    const int y = static_cast<int>(i / columns) * tileHeight;
    // A tile decoded at an earlier place is copied from its kept image without decoding it again.
    auto found = kept.find(tileId);
    if (found != kept.end()) {
      blitImage(found->second, out, x, y);
      if (--placesLeft[tileId] == 0) kept.erase(found);
      continue;
    }
    auto tile = decodeItem(src, meta, tileId, decoder);
    if (!tile.ok()) return tile.error();
    const picture& t = tile.value();
    // The first tile fixes the tile size, the subsampling and the mosaic's size. The limit is
    // checked in 64 bits before narrowing to int: a 2 x 2 grid of 512 x 512 tiles at 4:2:0 needs
    // 1048576 + 2 x 262144 bytes.
    if (i == 0) {
      tileWidth = t.width;
      tileHeight = t.height;
      int64_t width = int64_t{columns} * tileWidth;
      int64_t fullHeight = int64_t{rows} * tileHeight;
      const int sx = chromaShiftX(t.ratio), sy = chromaShiftY(t.ratio);
      const int64_t chromaBytes = ((width + sx) >> sx) * ((fullHeight + sy) >> sy);
      if (width * fullHeight + 2 * chromaBytes >= maxGridBytes) {
        return error("grid of " + std::to_string(width) + " x " + std::to_string(fullHeight) + " samples is too big");
      }
      auto mosaic = newImage(t.ratio, static_cast<int>(width), static_cast<int>(fullHeight));
      if (!mosaic.ok()) return mosaic.error();
      out = std::move(mosaic.value());
    } else if (t.width != tileWidth || t.height != tileHeight) {
      return error("inconsistent tile dimensions");
    } else if (t.ratio != out.ratio) {
      return error("inconsistent tile chroma format");
    }
    // If the tile appears again later, it gets an image of its own before the next decode replaces
    // the decoder's picture; otherwise it goes straight into the mosaic.
    if (--placesLeft[tileId] > 0) {
      auto copy = newImage(t.ratio, t.width, t.height);
      if (!copy.ok()) return copy.error();
      placePicture(t, copy.value(), 0, 0);
      blitImage(copy.value(), out, x, y);
      kept.emplace(tileId, std::move(copy.value()));
    } else {
      placePicture(t, out, x, y);
    }
  }
  // The image's extent, never beyond the assembled tiles.
  int w = static_cast<int>(std::min<int64_t>(ispe.width, out.yStride));
  int h = static_cast<int>(std::min<int64_t>(ispe.height, out.y.size() / out.yStride));
  out.bounds = jpeg::rectangle{{0, 0}, {w, h}};
  return out;
}

result<decodedImage> decodePrimary(platform::randomAccessSource& src) {
  auto meta = readMeta(src);
  if (!meta.ok()) return meta.error();
  const metaBox& m = meta.value();
  // A primary item is required; without it nothing is decoded.
  if (!m.primaryItem) return error("heif: HEIF file lacks primary item box");
  uint32_t id = *m.primaryItem;
  const itemInfo* info = m.info(id);
  if (info == nullptr) return error("heif: unknown item");
  auto ispe = m.propertiesOf(id, "ispe");
  // An ispe property is required even for a single item, although only the grid path uses it.
  if (ispe.empty()) return error("no dimension");
  // One decoder serves every tile of the item.
  auto decoder = hevcDecoder::create();
  if (!decoder.ok()) return decoder.error();
  if (isType(info->itemType, "hvc1")) return decodeSingle(src, m, id, *decoder.value());
  if (isType(info->itemType, "grid")) return decodeGrid(src, m, id, *ispe[0], *decoder.value());
  // Primary items that are neither "hvc1" nor "grid" are refused.
  return error("no grid");
}

}  // namespace

// Fills a ycbcrImage with the image's planes, strides, subsampling and bounds.
jpeg::ycbcrImage decodedImage::view() const {
  jpeg::ycbcrImage v;
  v.y = y;
  v.cb = cb;
  v.cr = cr;
  v.yStride = yStride;
  v.cStride = cStride;
  v.ratio = ratio;
  v.bounds = bounds;
  return v;
}

result<std::vector<uint8_t>> readExif(platform::randomAccessSource& src) {
  try {
    auto meta = readMeta(src);
    if (!meta.ok()) return meta.error();
    const itemInfo* exif = nullptr;
    // The first "Exif" item in info order is taken; an item id of 0 counts as none.
    for (const auto& info : meta.value().infos) {
      if (isType(info.itemType, "Exif")) {
        exif = &info;
        break;
      }
    }
    if (exif == nullptr || exif->itemId == 0) return error("heif: no EXIF found");
    auto data = itemData(src, meta.value(), exif->itemId);
    if (!data.ok()) return data.error();
    auto& bytes = data.value();
    if (bytes.size() < 4) {
      return error("heif: EXIF item of " + std::to_string(bytes.size()) + " bytes lacks its 4-byte header offset");
    }
    // Strips the 4-byte header offset and returns the remaining bytes.
    bytes.erase(bytes.begin(), bytes.begin() + 4);
    return std::move(bytes);
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

result<decodedImage> decodeImage(platform::byteSource& src) {
  try {
    // Random-access sources are read in place; any other source is drained in 64 KiB reads until
    // one returns 0.
    if (auto* random = dynamic_cast<platform::randomAccessSource*>(&src)) return decodePrimary(*random);
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    for (;;) {
      auto n = src.Read(buf);
      if (!n.ok()) return n.error();
      if (n.value() == 0) break;
      all.insert(all.end(), buf, buf + n.value());
    }
    // decodePrimary then reads the buffered copy through memorySource::ReadAt.
    memorySource memory(all);
    return decodePrimary(memory);
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

result<size_t> memorySource::Read(std::span<uint8_t> buf) {
  // Advances pos_ and returns 0 once the bytes are used up, which ends the loop in decodeImage.
  size_t n = std::min(buf.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

result<size_t> memorySource::ReadAt(std::span<uint8_t> buf, uint64_t offset) {
  // Leaves pos_ untouched. An offset at or past the end gives 0 bytes and a read running over the
  // end gives a short count, which itemData turns into an EOF error.
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = std::min<uint64_t>(buf.size(), bytes_.size() - offset);
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + offset, n);
  return n;
}

}  // namespace heif
