// Baseline sequential JPEG: SOI, one DQT with both tables, SOF0, one DHT
// with the four Annex K tables, one interleaved scan, EOI.
#include <algorithm>
#include <cstring>
#include <vector>

#include "block_coder.h"
#include "jpeg/jpeg.h"

namespace jpeg {

quantTable newQuantTable(const std::array<uint8_t, 64>& base, int scaleFactor) {
  quantTable q{};
  for (int k = 0; k < 64; ++k) {
    int v = (base[k] * scaleFactor + 50) / 100;
    v = std::clamp(v, 1, 255);
    q.entries[k] = static_cast<uint8_t>(v);
    uint32_t d = 8 * static_cast<uint32_t>(v);
    int i = zigzagToNatural[k];
    q.half[i] = d / 2;
    q.reciprocal[i] = static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d);
    // The largest s that keeps the reciprocal below 2^16 leaves 2^s at
    // least 4 x entry, which makes the product exact for n / 8 < 2^13.
    int s = 1;
    while (((uint32_t{1} << (14 + s)) + v - 1) / v <= 0xFFFF) ++s;
    q.lanesHalf[i] = static_cast<uint16_t>(d / 2);
    q.lanesReciprocal[i] = static_cast<uint16_t>(((uint32_t{1} << (13 + s)) + v - 1) / v);
    q.lanesScale[i] = static_cast<uint16_t>(1u << (16 - s));
  }
  return q;
}

namespace {

constexpr int maxDimension = 65535;

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putMarker(std::vector<uint8_t>& out, uint8_t marker) {
  out.push_back(0xFF);
  out.push_back(marker);
}

void putHuffmanTable(std::vector<uint8_t>& out, uint8_t classAndId, const huffmanTable& table) {
  out.push_back(classAndId);
  out.insert(out.end(), table.counts.begin(), table.counts.end());
  out.insert(out.end(), table.values, table.values + table.valueCount);
}

// Everything from SOI to the end of the SOS header.
std::vector<uint8_t> headers(const quantTable& luma, const quantTable& chroma, int width, int height, bool gray) {
  std::vector<uint8_t> out;
  out.reserve(600);
  putMarker(out, 0xD8);

  putMarker(out, 0xDB);
  put16(out, 2 + 2 * 65);
  out.push_back(0x00);
  out.insert(out.end(), luma.entries.begin(), luma.entries.end());
  out.push_back(0x01);
  out.insert(out.end(), chroma.entries.begin(), chroma.entries.end());

  putMarker(out, 0xC0);
  put16(out, gray ? 11 : 17);
  out.push_back(8);
  put16(out, height);
  put16(out, width);
  if (gray) {
    out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
  } else {
    out.insert(out.end(), {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  }

  putMarker(out, 0xC4);
  put16(out, gray ? 210 : 418);
  putHuffmanTable(out, 0x00, huffmanTables[dcLuminance]);
  putHuffmanTable(out, 0x10, huffmanTables[acLuminance]);
  if (!gray) {
    putHuffmanTable(out, 0x01, huffmanTables[dcChrominance]);
    putHuffmanTable(out, 0x11, huffmanTables[acChrominance]);
  }

  putMarker(out, 0xDA);
  if (gray) {
    out.insert(out.end(), {0x00, 0x08, 0x01, 0x01, 0x00});
  } else {
    out.insert(out.end(), {0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11});
  }
  out.insert(out.end(), {0x00, 0x3F, 0x00});
  return out;
}

// Whether a plane of `size` bytes holds `rows` rows of `cols` samples that
// start `stride` bytes apart.
bool covers(size_t size, int64_t stride, int64_t rows, int64_t cols) {
  if (rows > 1 && stride < 0) return false;
  int64_t last = (rows - 1) * stride + cols;
  return last >= 0 && static_cast<uint64_t>(last) <= size;
}

// The working state of one interleaved scan: where the rows of the MCU's
// four luminance blocks and its two chroma blocks start, in the image
// itself or in samples the loader made (edges, averages, palette colours).
struct mcuBlocks {
  enum { cbBlock = 4, crBlock = 5 };
  const uint8_t* rows[6][8];
  alignas(16) uint8_t made[6][64];

  // Block n's rows are those of its made samples.
  uint8_t* useMade(int n) {
    for (int r = 0; r < 8; ++r) rows[n][r] = made[n] + r * 8;
    return made[n];
  }
};

// x offsets of the columns of the padded MCU grid, the last image column
// repeating to its right.
std::vector<int32_t> paddedColumns(int width, int paddedWidth) {
  std::vector<int32_t> cols(paddedWidth);
  for (int i = 0; i < paddedWidth; ++i) cols[i] = std::min(i, width - 1);
  return cols;
}

// Paletted source: each palette entry is converted once (JFIF full range,
// 16-bit fixed point) and every pixel is one table lookup.
class palettedLoader {
 public:
  palettedLoader(const palettedImage& m, int width, int height) : m_(m), width_(width), height_(height) {
    int mcuCols = (width + 15) / 16;
    cols_ = paddedColumns(width, mcuCols * 16);
    // Indices past the palette's end (which a sound decoder never yields)
    // read as the transparent entry, black.
    size_t n = std::min<size_t>(m.palette.size(), 256);
    for (size_t i = 0; i < 256; ++i) {
      int32_t r = 0, g = 0, b = 0;
      if (i < n) r = m.palette[i].r, g = m.palette[i].g, b = m.palette[i].b;
      uint64_t y = static_cast<uint32_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
      uint64_t cb = clampChroma(-11056 * r - 21712 * g + 32768 * b + 257 * 32768);
      uint64_t cr = clampChroma(32768 * r - 27440 * g - 5328 * b + 257 * 32768);
      lut_[i] = y | cb << cbShift | cr << crShift;
    }
  }

  void startRow(int mcuRow) {
    for (int r = 0; r < 16; ++r) {
      int y = std::min(mcuRow * 16 + r, height_ - 1);
      rows_[r] = m_.pix.data() + static_cast<ptrdiff_t>(y) * m_.stride;
    }
  }

  void load(int mcuCol, mcuBlocks& b) const {
    int x0 = mcuCol * 16;
    const int32_t* c = cols_.data() + x0;
    for (int n = 0; n < 6; ++n) b.useMade(n);
    uint8_t edge[2][16];  // the pixels of two rows with the last column repeated
    for (int j = 0; j < 8; ++j) {
      const uint8_t* r0 = edge[0];
      const uint8_t* r1 = edge[1];
      if (x0 + 16 <= width_) {
        r0 = rows_[2 * j] + x0;
        r1 = rows_[2 * j + 1] + x0;
      } else {
        for (int i = 0; i < 16; ++i) {
          edge[0][i] = rows_[2 * j][c[i]];
          edge[1][i] = rows_[2 * j + 1][c[i]];
        }
      }
      uint8_t* left = b.made[(j >> 2) * 2] + ((2 * j) & 7) * 8;
      uint8_t* right = left + 64;
      uint8_t* cb = b.made[mcuBlocks::cbBlock] + j * 8;
      uint8_t* cr = b.made[mcuBlocks::crBlock] + j * 8;
      loadHalf(r0, r1, left, cb, cr);
      loadHalf(r0 + 8, r1 + 8, right, cb + 4, cr + 4);
    }
  }

 private:
  // A table entry holds Y, Cb and Cr in fields of 16 bits: the sum of four
  // entries holds the sums of their values, one add for all three.
  static constexpr int cbShift = 16, crShift = 32;
  // + 2 in each chroma field, which then holds at most 4 x 255 + 2, and
  // the field's bits from 2 up are the rounded average.
  static constexpr uint64_t roundChroma = uint64_t{2} << cbShift | uint64_t{2} << crShift;

  static uint8_t clampChroma(int32_t sum) {
    if (sum < 0) return 0;
    if (sum >= (1 << 24)) return 255;
    return static_cast<uint8_t>(sum >> 16);
  }

  // Eight pixels of two rows: 2 x 8 luminance values, 4 chroma averages.
  void loadHalf(const uint8_t* r0, const uint8_t* r1, uint8_t* y, uint8_t* cb, uint8_t* cr) const {
    for (int i = 0; i < 4; ++i) {
      uint64_t e00 = lut_[r0[2 * i]], e01 = lut_[r0[2 * i + 1]];
      uint64_t e10 = lut_[r1[2 * i]], e11 = lut_[r1[2 * i + 1]];
      y[2 * i] = static_cast<uint8_t>(e00);
      y[2 * i + 1] = static_cast<uint8_t>(e01);
      y[8 + 2 * i] = static_cast<uint8_t>(e10);
      y[8 + 2 * i + 1] = static_cast<uint8_t>(e11);
      uint64_t sum = e00 + e01 + e10 + e11 + roundChroma;
      cb[i] = static_cast<uint8_t>(sum >> (cbShift + 2));
      cr[i] = static_cast<uint8_t>(sum >> (crShift + 2));
    }
  }

  const palettedImage& m_;
  int width_, height_;
  std::vector<int32_t> cols_;
  const uint8_t* rows_[16] = {};
  uint64_t lut_[256];
};

// Planar YCbCr source, read in place: the Y sample of each pixel and the
// chroma samples that cover it, averaged over each 2 x 2 group.
class ycbcrLoader {
 public:
  ycbcrLoader(const ycbcrImage& m, int width, int height) : m_(m), width_(width), height_(height) {
    hDiv_ = m.ratio == subsampling::ratio444 ? 1 : 2;
    vDiv_ = m.ratio == subsampling::ratio420 ? 2 : 1;
    int mcuCols = (width + 15) / 16;
    yCols_ = paddedColumns(width, mcuCols * 16);
    cCols_.resize(yCols_.size());
    for (size_t i = 0; i < yCols_.size(); ++i) {
      cCols_[i] = (m.bounds.min.x + yCols_[i]) / hDiv_ - m.bounds.min.x / hDiv_;
    }
    // Where each 2 x 2 group's pixels share one chroma sample, the average
    // is that sample, read once.
    // Where, besides, the eight samples are adjacent, they are copied.
    colsShared_.resize(mcuCols);
    colsAdjacent_.resize(mcuCols);
    for (int mx = 0; mx < mcuCols; ++mx) {
      bool shared = true, adjacent = true;
      for (int i = 0; i < 16; i += 2) {
        shared = shared && cCols_[mx * 16 + i] == cCols_[mx * 16 + i + 1];
        adjacent = adjacent && cCols_[mx * 16 + i] == cCols_[mx * 16] + i / 2;
      }
      colsShared_[mx] = shared;
      colsAdjacent_[mx] = shared && adjacent;
    }
  }

  void startRow(int mcuRow) {
    for (int r = 0; r < 16; ++r) {
      int y = std::min(mcuRow * 16 + r, height_ - 1);
      int cy = (m_.bounds.min.y + y) / vDiv_ - m_.bounds.min.y / vDiv_;
      yRows_[r] = m_.y.data() + static_cast<ptrdiff_t>(y) * m_.yStride;
      cbRows_[r] = m_.cb.data() + static_cast<ptrdiff_t>(cy) * m_.cStride;
      crRows_[r] = m_.cr.data() + static_cast<ptrdiff_t>(cy) * m_.cStride;
    }
    rowsShared_ = true;
    for (int r = 0; r < 16; r += 2) rowsShared_ = rowsShared_ && cbRows_[r] == cbRows_[r + 1];
  }

  void load(int mcuCol, mcuBlocks& b) const {
    int x0 = mcuCol * 16;
    if (x0 + 16 <= width_) {
      for (int r = 0; r < 8; ++r) {
        b.rows[0][r] = yRows_[r] + x0;
        b.rows[1][r] = yRows_[r] + x0 + 8;
        b.rows[2][r] = yRows_[8 + r] + x0;
        b.rows[3][r] = yRows_[8 + r] + x0 + 8;
      }
    } else {
      const int32_t* c = yCols_.data() + x0;
      for (int n = 0; n < 4; ++n) b.useMade(n);
      for (int r = 0; r < 16; ++r) {
        const uint8_t* src = yRows_[r];
        uint8_t* left = b.made[(r >> 3) * 2] + (r & 7) * 8;
        uint8_t* right = left + 64;
        for (int i = 0; i < 8; ++i) left[i] = src[c[i]];
        for (int i = 0; i < 8; ++i) right[i] = src[c[8 + i]];
      }
    }

    const int32_t* c = cCols_.data() + x0;
    if (rowsShared_ && colsAdjacent_[mcuCol]) {
      for (int j = 0; j < 8; ++j) {
        b.rows[mcuBlocks::cbBlock][j] = cbRows_[2 * j] + c[0];
        b.rows[mcuBlocks::crBlock][j] = crRows_[2 * j] + c[0];
      }
      return;
    }
    uint8_t* cbOut = b.useMade(mcuBlocks::cbBlock);
    uint8_t* crOut = b.useMade(mcuBlocks::crBlock);
    if (rowsShared_ && colsShared_[mcuCol]) {
      for (int j = 0; j < 8; ++j) {
        const uint8_t* cb = cbRows_[2 * j];
        const uint8_t* cr = crRows_[2 * j];
        for (int i = 0; i < 8; ++i) {
          cbOut[j * 8 + i] = cb[c[2 * i]];
          crOut[j * 8 + i] = cr[c[2 * i]];
        }
      }
      return;
    }
    for (int j = 0; j < 8; ++j) {
      const uint8_t* cb0 = cbRows_[2 * j];
      const uint8_t* cb1 = cbRows_[2 * j + 1];
      const uint8_t* cr0 = crRows_[2 * j];
      const uint8_t* cr1 = crRows_[2 * j + 1];
      for (int i = 0; i < 8; ++i) {
        int32_t a = c[2 * i], e = c[2 * i + 1];
        cbOut[j * 8 + i] = static_cast<uint8_t>((cb0[a] + cb0[e] + cb1[a] + cb1[e] + 2) >> 2);
        crOut[j * 8 + i] = static_cast<uint8_t>((cr0[a] + cr0[e] + cr1[a] + cr1[e] + 2) >> 2);
      }
    }
  }

 private:
  const ycbcrImage& m_;
  int width_, height_;
  int hDiv_ = 2, vDiv_ = 2;
  std::vector<int32_t> yCols_, cCols_;
  std::vector<uint8_t> colsShared_, colsAdjacent_;
  const uint8_t* yRows_[16] = {};
  const uint8_t* cbRows_[16] = {};
  const uint8_t* crRows_[16] = {};
  bool rowsShared_ = false;
};

template <typename loader>
void interleavedScan(loader& source, int width, int height, const quantTable& luma, const quantTable& chroma,
                     bitWriter& bits) {
  const auto& codes = huffmanCodes();
  componentCoder y{&luma, &codes[dcLuminance], &codes[acLuminance]};
  componentCoder cb{&chroma, &codes[dcChrominance], &codes[acChrominance]};
  componentCoder cr = cb;
  mcuBlocks b;
  int mcuCols = (width + 15) / 16, mcuRows = (height + 15) / 16;
  for (int my = 0; my < mcuRows; ++my) {
    source.startRow(my);
    for (int mx = 0; mx < mcuCols; ++mx) {
      source.load(mx, b);
      codeBlocks(b.rows[0], y, b.rows[1], y, bits);
      codeBlocks(b.rows[2], y, b.rows[3], y, bits);
      codeBlocks(b.rows[mcuBlocks::cbBlock], cb, b.rows[mcuBlocks::crBlock], cr, bits);
    }
  }
}

void grayScan(const grayImage& m, int width, int height, const quantTable& luma, bitWriter& bits) {
  const auto& codes = huffmanCodes();
  componentCoder y{&luma, &codes[dcLuminance], &codes[acLuminance]};
  int blockCols = (width + 7) / 8, blockRows = (height + 7) / 8;
  std::vector<int32_t> cols = paddedColumns(width, blockCols * 8);
  alignas(16) uint8_t made[64];
  const uint8_t* lines[8];  // the image rows of this row of blocks
  const uint8_t* rows[8];   // the rows of one block
  for (int by = 0; by < blockRows; ++by) {
    for (int r = 0; r < 8; ++r) {
      lines[r] = m.pix.data() + static_cast<ptrdiff_t>(std::min(by * 8 + r, height - 1)) * m.stride;
    }
    for (int bx = 0; bx < blockCols; ++bx) {
      int x0 = bx * 8;
      if (x0 + 8 <= width) {
        for (int r = 0; r < 8; ++r) rows[r] = lines[r] + x0;
      } else {
        const int32_t* c = cols.data() + x0;
        for (int r = 0; r < 8; ++r) {
          for (int i = 0; i < 8; ++i) made[r * 8 + i] = lines[r][c[i]];
          rows[r] = made + r * 8;
        }
      }
      codeBlock(rows, y, bits);
    }
  }
}

const rectangle& boundsOf(const image& m) {
  return std::visit([](const auto& v) -> const rectangle& { return v.bounds; }, m);
}

int64_t extent(int lo, int hi) { return std::max<int64_t>(0, int64_t{hi} - lo); }

bool dataCovers(const image& m, int width, int height) {
  if (width == 0 || height == 0) return true;
  if (const auto* p = std::get_if<palettedImage>(&m)) return covers(p->pix.size(), p->stride, height, width);
  if (const auto* g = std::get_if<grayImage>(&m)) return covers(g->pix.size(), g->stride, height, width);
  const auto& c = std::get<ycbcrImage>(m);
  int hDiv = c.ratio == subsampling::ratio444 ? 1 : 2;
  int vDiv = c.ratio == subsampling::ratio420 ? 2 : 1;
  const rectangle& r = c.bounds;
  int64_t cRows = (r.max.y - 1) / vDiv - r.min.y / vDiv + 1;
  int64_t cCols = (r.max.x - 1) / hDiv - r.min.x / hDiv + 1;
  return covers(c.y.size(), c.yStride, height, width) && covers(c.cb.size(), c.cStride, cRows, cCols) &&
         covers(c.cr.size(), c.cStride, cRows, cCols);
}

}  // namespace

platform::status encode(platform::byteSink& w, const image& m, const options* opts) {
  const rectangle& r = boundsOf(m);
  int64_t width64 = extent(r.min.x, r.max.x), height64 = extent(r.min.y, r.max.y);
  if (width64 > maxDimension || height64 > maxDimension) return platform::error("jpeg: image is too large to encode");
  int width = static_cast<int>(width64), height = static_cast<int>(height64);
  if (!dataCovers(m, width, height)) return platform::error("jpeg: image data does not cover its bounds");

  int quality = std::clamp(opts ? opts->quality : 75, 1, 100);
  int scaleFactor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  quantTable luma = newQuantTable(baseLuminanceQuant, scaleFactor);
  quantTable chroma = newQuantTable(baseChrominanceQuant, scaleFactor);
  bool gray = std::holds_alternative<grayImage>(m);

  outputBuffer out(w);
  out.put(headers(luma, chroma, width, height, gray));
  if (width > 0 && height > 0) {
    bitWriter bits(out);
    if (const auto* p = std::get_if<palettedImage>(&m)) {
      palettedLoader source(*p, width, height);
      interleavedScan(source, width, height, luma, chroma, bits);
    } else if (const auto* c = std::get_if<ycbcrImage>(&m)) {
      ycbcrLoader source(*c, width, height);
      interleavedScan(source, width, height, luma, chroma, bits);
    } else {
      grayScan(std::get<grayImage>(m), width, height, luma, bits);
    }
    bits.finish();
  }
  const uint8_t eoi[] = {0xFF, 0xD9};
  out.put(eoi);
  out.finish();
  return out.error();
}

}  // namespace jpeg
