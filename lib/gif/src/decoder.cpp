// The GIF decoder: blocks, extensions, image descriptors and colour tables
// (GIF89a sections 17 to 26).
#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "gif/gif.h"
#include "internal.h"
#include "platform/text.h"

namespace gif {

// Loops because a buffered read may return fewer bytes than asked for; a read of zero bytes before
// buf is full means the input ended and becomes unexpectedEof, so that isEof can recognise it
// later. An empty buf returns success without reading.
platform::status reader::readFull(std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    auto n = buffered_.Read(buf.subspan(got));
    if (!n.ok()) return n.error();
    if (n.value() == 0) return unexpectedEof();
    got += n.value();
  }
  return std::nullopt;
}

platform::result<uint8_t> reader::readByte() {
  uint8_t b;
  if (auto e = readFull({&b, 1})) return *std::move(e);
  return b;
}

namespace {

constexpr uint8_t extensionIntroducer = 0x21;
constexpr uint8_t imageSeparator = 0x2C;
constexpr uint8_t trailer = 0x3B;

constexpr uint8_t plainTextLabel = 0x01;
constexpr uint8_t graphicControlLabel = 0xF9;
constexpr uint8_t commentLabel = 0xFE;
constexpr uint8_t applicationLabel = 0xFF;

constexpr uint8_t colorTableFlag = 0x80;
constexpr uint8_t interlaceFlag = 0x40;

// Two lowercase hex digits, high nibble first: 0x2C gives "2c".
std::string hex2(uint8_t b) {
  const char digits[] = "0123456789abcdef";
  return {digits[b >> 4], digits[b & 0xF]};
}

// Little-endian 16-bit value: bytes 0x34, 0x12 give 0x1234, that is 4,660.
unsigned le16(const uint8_t* p) { return p[0] | (unsigned{p[1]} << 8); }

class decoder {
 public:
  explicit decoder(platform::byteSource& source) : r_(source) {}

  // Reads the header, then dispatches on each introducer byte until the trailer. A graphic control
  // extension only sets decoder state, which the next image descriptor consumes. Input that ends
  // before the trailer fails with the wrapped read error, and a trailer with no frame before it is
  // an error.
  platform::result<gifImage> run() {
    if (auto e = readHeader()) return *std::move(e);
    for (;;) {
      auto introducer = r_.readByte();
      if (!introducer.ok()) return introducer.error().wrap("gif: reading frames");
      switch (introducer.value()) {
        case extensionIntroducer:
          if (auto e = readExtension()) return *std::move(e);
          break;
        case imageSeparator:
          if (auto e = readImage()) return *std::move(e);
          break;
        case trailer:
          if (image_.frames.empty()) return platform::error("gif: missing image data");
          return std::move(image_);
        default:
          return platform::error("gif: unknown block type: 0x" + hex2(introducer.value()));
      }
    }
  }

 private:
  // The 13 header bytes are the 6-byte signature, the screen width and height, the packed flags,
  // the background index and one more byte that is not used; the background index is kept only
  // when a global table follows.
  platform::status readHeader() {
    uint8_t h[13];
    if (auto e = r_.readFull(h)) return std::move(*e).wrap("gif: reading header");
    std::string_view signature(reinterpret_cast<const char*>(h), 6);
    if (signature != "GIF87a" && signature != "GIF89a") {
      return platform::error("gif: can't recognize format " + platform::quote({h, 6}));
    }
    image_.width = static_cast<int>(le16(h + 6));
    image_.height = static_cast<int>(le16(h + 8));
    if (h[10] & colorTableFlag) {
      image_.backgroundIndex = h[11];
      if (auto e = readColorTable(h[10], image_.globalPalette)) return e;
    }
    return std::nullopt;
  }

  platform::status readColorTable(uint8_t packed, std::vector<rgba>& table) {
    // The low three bits give 2 << size entries: 3 gives 16 entries (48 bytes), 7 gives 256, which
    // is what raw is sized for.
    size_t n = size_t{2} << (packed & 7);
    uint8_t raw[256 * 3];
    if (auto e = r_.readFull({raw, n * 3})) return std::move(*e).wrap("gif: reading color table");
    table.resize(n);
    for (size_t i = 0; i < n; ++i) table[i] = rgba{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2], 255};
    return std::nullopt;
  }

  platform::status extensionError(platform::error cause) { return std::move(cause).wrap("gif: reading extension"); }

  platform::status readExtension() {
    auto label = r_.readByte();
    if (!label.ok()) return extensionError(label.error());
    // Plain text reads a fixed 13 bytes, a comment none, and an application extension as many as
    // its own size byte says (at most 255, which fixed holds); after that every sub-block is
    // skipped up to the zero-length terminator.
    uint8_t fixed[255];
    size_t size = 0;
    switch (label.value()) {
      case plainTextLabel:
        size = 13;
        break;
      case graphicControlLabel:
        return readGraphicControl();
      case commentLabel:
        break;
      case applicationLabel: {
        auto n = r_.readByte();
        if (!n.ok()) return extensionError(n.error());
        size = n.value();
        break;
      }
      default:
        return platform::error("gif: unknown extension 0x" + hex2(label.value()));
    }
    if (auto e = r_.readFull({fixed, size})) return extensionError(*std::move(e));
    bool loopExtension = label.value() == applicationLabel &&
                         std::string_view(reinterpret_cast<const char*>(fixed), size) == "NETSCAPE2.0";
    for (bool first = true;; first = false) {
      auto n = r_.readByte();
      if (!n.ok()) return extensionError(n.error());
      if (n.value() == 0) return std::nullopt;
      uint8_t data[255];
      if (auto e = r_.readFull({data, n.value()})) return extensionError(*std::move(e));
      // Only the first sub-block of NETSCAPE2.0 counts, and only when it is 3 bytes starting with
      // 1: 01 05 00 sets loopCount to 5.
      if (loopExtension && first && n.value() == 3 && data[0] == 1) image_.loopCount = static_cast<int>(le16(data + 1));
    }
  }

  platform::status readGraphicControl() {
    uint8_t b[6];
    // The six bytes are the size (must be 4), packed flags, delay, transparent index and the
    // terminator (must be 0).
    if (auto e = r_.readFull(b)) return std::move(*e).wrap("gif: can't read graphic control");
    if (b[0] != 4) {
      return platform::error("gif: invalid graphic control extension block size: " + std::to_string(b[0]));
    }
    if (b[5] != 0) {
      return platform::error("gif: invalid graphic control extension block terminator: " + std::to_string(b[5]));
    }
    // Disposal is bits 2..4 of the packed byte, transparency bit 0. readImage resets delay_ and
    // hasTransparent_ after each frame but not disposal_, so disposal carries over to later
    // frames.
    disposal_ = (b[1] >> 2) & 7;
    delay_ = static_cast<int>(le16(b + 2));
    if (b[1] & 1) {
      hasTransparent_ = true;
      transparentIndex_ = b[4];
    }
    return std::nullopt;
  }

  platform::status readImage() {
    uint8_t d[9];
    if (auto e = r_.readFull(d)) return std::move(*e).wrap("gif: can't read image descriptor");
    frame f;
    f.left = static_cast<int>(le16(d));
    f.top = static_cast<int>(le16(d + 2));
    f.width = static_cast<int>(le16(d + 4));
    f.height = static_cast<int>(le16(d + 6));
    uint8_t packed = d[8];
    // The sums stay in int range (at most 131,070), so they cannot overflow.
    if (f.left + f.width > image_.width || f.top + f.height > image_.height) {
      return platform::error("gif: frame bounds larger than image bounds");
    }
    if (packed & colorTableFlag) {
      if (auto e = readColorTable(packed, f.palette)) return e;
    } else if (!image_.globalPalette.empty()) {
      f.palette = image_.globalPalette;
    } else {
      return platform::error("gif: no color table");
    }
    if (hasTransparent_) {
      // A transparent index beyond the table lengthens it with zeroed entries: a 4-entry table and
      // index 9 give 10 entries, 4..9 transparent.
      if (transparentIndex_ >= f.palette.size()) f.palette.resize(size_t{transparentIndex_} + 1, rgba{});
      f.palette[transparentIndex_] = rgba{};
    }

    auto minCodeSize = r_.readByte();
    if (!minCodeSize.ok()) return minCodeSize.error().wrap("gif: reading image data");
    if (minCodeSize.value() < 2 || minCodeSize.value() > 8) {
      return platform::error("gif: pixel size in decode out of range: " + std::to_string(minCodeSize.value()));
    }
    // Computed in size_t: 65,535 × 65,535 would overflow int.
    size_t total = size_t(f.width) * size_t(f.height);
    if (auto e = readImageData(r_, minCodeSize.value(), total, f.palette.size(), f.pix)) return e;
    // readImageData writes rows in stream order, so interlaced rows are put into display order
    // only afterwards.
    if (packed & interlaceFlag) deinterlace(f);

    f.delay = delay_;
    f.disposal = disposal_;
    image_.frames.push_back(std::move(f));
    delay_ = 0;
    hasTransparent_ = false;
    return std::nullopt;
  }

  // Rows arrive in four passes (GIF89a appendix E); moves each to its display
  // row in place, following the cycles of the permutation.
  static void deinterlace(frame& f) {
    const size_t h = static_cast<size_t>(f.height);
    const size_t w = static_cast<size_t>(f.width);
    if (h < 2 || w == 0) return;
    // source[k] is the display row of the k-th row in the stream.
    std::vector<uint32_t> displayRow;
    displayRow.reserve(h);
    // For h = 5 the passes give displayRow 0, 4, 2, 1, 3: rows 0 and 2 stay put, and 1, 4, 3 form
    // one cycle.
    const size_t starts[4] = {0, 4, 2, 1};
    const size_t steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (size_t y = starts[pass]; y < h; y += steps[pass]) displayRow.push_back(static_cast<uint32_t>(y));
    }
    std::vector<bool> done(h);
    std::vector<uint8_t> carried(w), spare(w);
    uint8_t* pix = f.pix.data();
    for (size_t k = 0; k < h; ++k) {
      // done keeps each cycle from being moved twice; two row-sized buffers are enough, whatever
      // the height.
      if (done[k] || displayRow[k] == k) continue;
      // Row k of the stream goes to displayRow[k], whose own stream row goes
      // on in turn, until the cycle comes back to k.
      std::copy_n(pix + k * w, w, carried.begin());
      size_t at = k;
      do {
        size_t to = displayRow[at];
        std::copy_n(pix + to * w, w, spare.begin());
        std::copy_n(carried.begin(), w, pix + to * w);
        carried.swap(spare);
        done[at] = true;
        at = to;
      } while (at != k);
    }
  }

  reader r_;
  gifImage image_;
  // Set by the last graphic control extension and used by the next image descriptor.
  bool hasTransparent_ = false;
  uint8_t transparentIndex_ = 0;
  int delay_ = 0;
  int disposal_ = 0;
};

}  // namespace

// A bad_alloc from anywhere in decoding, such as a palette or frame vector growing, becomes "gif:
// out of memory" rather than escaping.
platform::result<gifImage> decodeAll(platform::byteSource& source) {
  try {
    decoder d(source);
    return d.run();
  } catch (const std::bad_alloc&) {
    return platform::error("gif: out of memory");
  }
}

}  // namespace gif
