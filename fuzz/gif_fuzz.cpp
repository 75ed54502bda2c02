// Every input is decoded as a GIF file; when that succeeds, the frames'
// invariants are checked and frame 0 is encoded as JPEG into a sink that
// drops the bytes.
//
// An input that does not start with 'G' (so never a file the decoder takes)
// is also a recipe: one or two frames of up to 65,536 pixels, their tables,
// interlacing, minimum code size, sub-block sizes and clear codes. The
// harness writes them with the LZW encoder of the unit tests and requires the
// decode to give back exactly the screen, positions, sizes, palettes and
// indices (in display order) that it wrote.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_common.h"
// The branches of the writer (and of the pixel maker below) say nothing of
// the decoder: left out of the coverage that steers the fuzzer, which also
// makes them cheaper to run.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "../tests/gif/gif_builder.h"
#pragma clang attribute pop
#include "gif/gif.h"
#include "jpeg/jpeg.h"

namespace {

using giftest::bytes;

void checkDecoded(const uint8_t* data, size_t size) {
  fuzz::bytesSource src(data, size);
  auto decoded = gif::decodeAll(src);
  if (!decoded.ok()) {
    fuzz::check(decoded.error().text().rfind("gif: ", 0) == 0 || !decoded.error().text().empty(),
                "error has a message");
    return;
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
}

constexpr int maxPixels = 1 << 16;

// One frame of a recipe, and what its decode must give.
struct framePlan {
  int left = 0, top = 0, width = 0, height = 0;
  int localBits = -1;  // -1: the global table
  bool interlace = false;
  int minCodeSize = 2;
  bool control = false;  // a graphic control extension first
  int transparent = -1, delay = 0, disposal = 0;
  bytes pix;  // display order
  giftest::lzwPlan lzw;
  bool endCode = true;
  std::vector<size_t> blockSizes;
  std::vector<gif::rgba> palette;
};

std::vector<gif::rgba> paletteOf(int bits, int seed) {
  std::vector<gif::rgba> p;
  if (bits < 0) return p;
  bytes t = giftest::colorTable(bits, seed);
  for (size_t i = 0; i + 2 < t.size(); i += 3) p.push_back(gif::rgba{t[i], t[i + 1], t[i + 2], 255});
  return p;
}

#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)

// splitmix64: pixels for large frames from a few input bytes.
struct noise {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
  }
};

// Indices below colours: the input's own bytes, noise (which fills the table
// within a few thousand pixels when colours are many), runs, or noise with
// copies of earlier stretches (long strings).
bytes makePixels(FuzzedDataProvider& in, size_t total, unsigned colours) {
  bytes pix(total);
  const int kind = in.ConsumeIntegralInRange(0, 3);
  noise rng{in.ConsumeIntegral<uint32_t>()};
  if (kind == 0) {
    bytes src = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 1024));
    for (size_t i = 0; i < total; ++i) pix[i] = src.empty() ? 0 : static_cast<uint8_t>(src[i % src.size()] % colours);
  } else if (kind == 1) {
    for (auto& v : pix) v = static_cast<uint8_t>(rng.next() % colours);
  } else if (kind == 2) {
    const unsigned longest = in.ConsumeIntegralInRange(1u, 300u);
    for (size_t i = 0; i < total;) {
      size_t n = std::min<size_t>(total - i, 1 + rng.next() % longest);
      std::fill_n(pix.begin() + i, n, static_cast<uint8_t>(rng.next() % colours));
      i += n;
    }
  } else {
    const unsigned copyOdds = in.ConsumeIntegralInRange(1u, 64u);
    for (size_t i = 0; i < total;) {
      if (i > 0 && rng.next() % copyOdds == 0) {
        size_t from = rng.next() % i;
        size_t n = std::min<size_t>({total - i, i - from, 1 + rng.next() % 400});
        std::copy_n(pix.begin() + from, n, pix.begin() + i);
        i += n;
      } else {
        pix[i++] = static_cast<uint8_t>(rng.next() % colours);
      }
    }
  }
  return pix;
}

#pragma clang attribute pop

framePlan readFrame(FuzzedDataProvider& in, int globalBits) {
  framePlan f;
  // Half the frames large enough to fill the table many times over, the
  // others small and quick.
  const int side = in.ConsumeBool() ? 1024 : 64;
  f.width = in.ConsumeIntegralInRange(0, side);
  f.height = in.ConsumeIntegralInRange(0, std::min(side, maxPixels / std::max(f.width, 1)));
  f.left = in.ConsumeIntegralInRange(0, 300);
  f.top = in.ConsumeIntegralInRange(0, 300);
  f.localBits = in.ConsumeIntegralInRange(globalBits < 0 ? 0 : -1, 7);
  f.interlace = in.ConsumeBool();
  f.minCodeSize = in.ConsumeIntegralInRange(2, 8);
  f.control = in.ConsumeBool();
  if (f.control) {
    f.transparent = in.ConsumeIntegralInRange(-1, 255);
    f.delay = in.ConsumeIntegral<uint16_t>();
    f.disposal = in.ConsumeIntegralInRange(0, 7);
  }

  f.palette = f.localBits >= 0 ? paletteOf(f.localBits, giftest::localTableSeed) : paletteOf(globalBits, 0);
  if (f.transparent >= 0) {
    if (static_cast<size_t>(f.transparent) >= f.palette.size()) f.palette.resize(size_t(f.transparent) + 1);
    f.palette[size_t(f.transparent)] = gif::rgba{};
  }
  const size_t total = size_t(f.width) * size_t(f.height);
  const unsigned usable = std::min<unsigned>(static_cast<unsigned>(f.palette.size()), 1u << f.minCodeSize);
  f.pix = makePixels(in, total, in.ConsumeIntegralInRange(1u, usable));

  f.lzw.leadingClear = !in.ConsumeBool();
  // Mostly a clear within a few codes of the full table, where the table's
  // last entry and the width's limit meet; sometimes far later, or never.
  const int whenFull = in.ConsumeIntegralInRange(-1, 5);
  f.lzw.codesWhenFull = whenFull == 5 ? in.ConsumeIntegralInRange(5, 5000) : whenFull;
  for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    f.lzw.clearsBefore.push_back(in.ConsumeIntegralInRange<size_t>(0, total));
  }
  std::sort(f.lzw.clearsBefore.begin(), f.lzw.clearsBefore.end());
  f.endCode = !in.ConsumeBool();
  f.lzw.endCode = false;
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) f.blockSizes.push_back(in.ConsumeIntegralInRange(1, 255));
  if (f.blockSizes.empty()) f.blockSizes.push_back(255);
  return f;
}

bytes writeFrame(const framePlan& f) {
  bytes out;
  if (f.control) out = giftest::graphicControl(f.transparent, f.delay, f.disposal);
  bytes d = giftest::descriptor(f.left, f.top, f.width, f.height, f.localBits, f.interlace);
  out.insert(out.end(), d.begin(), d.end());
  out.push_back(static_cast<uint8_t>(f.minCodeSize));
  const bytes stream = f.interlace ? giftest::interlaced(f.pix, size_t(f.width), size_t(f.height)) : f.pix;
  giftest::codePacker packer(f.minCodeSize);
  for (int code : giftest::lzwCodes(f.minCodeSize, stream, f.lzw)) packer.put(code);
  // Without an end code the zero bits that finish the last byte must not
  // make up a code of their own (it would be a pixel too many).
  if (f.endCode || packer.padding() >= packer.width()) packer.put((1 << f.minCodeSize) + 1);
  bytes blocks = giftest::subBlocks(packer.finish(), f.blockSizes);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

bool samePalette(const std::vector<gif::rgba>& a, const std::vector<gif::rgba>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const gif::rgba& x, const gif::rgba& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  });
}

void checkRoundTrip(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int globalBits = in.ConsumeIntegralInRange(-1, 7);
  std::vector<framePlan> frames;
  frames.push_back(readFrame(in, globalBits));
  if (in.ConsumeBool()) frames.push_back(readFrame(in, globalBits));
  int screenWidth = in.ConsumeIntegralInRange(0, 3), screenHeight = in.ConsumeIntegralInRange(0, 3);
  int right = 0, bottom = 0;
  for (const framePlan& f : frames) {
    right = std::max(right, f.left + f.width);
    bottom = std::max(bottom, f.top + f.height);
  }
  screenWidth += right;
  screenHeight += bottom;

  bytes file = giftest::header(screenWidth, screenHeight, globalBits);
  for (const framePlan& f : frames) {
    bytes b = writeFrame(f);
    file.insert(file.end(), b.begin(), b.end());
  }
  file.push_back(0x3B);

  fuzz::bytesSource src(file.data(), file.size());
  auto decoded = gif::decodeAll(src);
  if (!decoded.ok()) std::fprintf(stderr, "round trip: %s\n", decoded.error().text().c_str());
  fuzz::check(decoded.ok(), "round trip: a written file decodes");
  const gif::gifImage& img = decoded.value();
  fuzz::check(img.width == screenWidth && img.height == screenHeight, "round trip: screen size");
  fuzz::check(samePalette(img.globalPalette, paletteOf(globalBits, 0)), "round trip: global table");
  fuzz::check(img.frames.size() == frames.size(), "round trip: frame count");
  for (size_t i = 0; i < frames.size(); ++i) {
    const framePlan& want = frames[i];
    const gif::frame& got = img.frames[i];
    fuzz::check(got.left == want.left && got.top == want.top && got.width == want.width && got.height == want.height,
                "round trip: frame position and size");
    fuzz::check(samePalette(got.palette, want.palette), "round trip: palette");
    fuzz::check(std::equal(got.pix.begin(), got.pix.end(), want.pix.begin(), want.pix.end()),
                "round trip: indices in display order");
    // Without its own graphic control a frame has no delay; its disposal is
    // not checked then.
    fuzz::check(got.delay == want.delay && (!want.control || got.disposal == want.disposal),
                "round trip: delay and disposal");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkDecoded(data, size);
  if (size > 0 && data[0] != 'G') checkRoundTrip(data + 1, size - 1);
  return 0;
}
