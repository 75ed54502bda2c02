// Where lumacast's time goes, in one process: libde265 alone on the tiles
// (as de265_floor), the HEIF reader's whole decode (the same decoding, plus
// reading the boxes and placing each tile in the assembled image), and the
// JPEG encoder at quality 95 into memory. Each is the best of [runs].
//
//   lumacast_stages in.heic tiles.bin [runs]
//
// Prints one line: "decode <s> read+place <s> encode <s>", in seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "floor_decode.h"
#include "heif/heif.h"
#include "jpeg/jpeg.h"
#include "platform/files.h"

namespace {

class memorySink : public platform::byteSink {
 public:
  platform::writeResult Write(std::span<const uint8_t> data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }
  std::vector<uint8_t> bytes;
};

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "lumacast_stages: %s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: lumacast_stages in.heic tiles.bin [runs]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : 5;
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<uint8_t> tiles((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // In turn, so that a slow spell of the machine hits all three alike.
  double bare = 1e9, whole = 1e9, encode = 1e9;
  const jpeg::options opts{95};
  for (int i = 0; i < runs; i++) {
    bare = std::min(bare, seconds([&] {
      if (bareDecode::decodeTiles(tiles) <= 0) die("a tile failed");
    }));
    heif::decodedImage image;
    whole = std::min(whole, seconds([&] {
      auto input = platform::file::openRead(argv[1]);
      if (!input.ok()) die("cannot open the HEIC file");
      auto decoded = heif::decodeImage(input.value());
      if (!decoded.ok()) die("the HEIC file does not decode");
      image = std::move(decoded.value());
    }));
    encode = std::min(encode, seconds([&] {
      memorySink sink;
      if (jpeg::encode(sink, image.view(), &opts)) die("the encoder failed");
    }));
  }
  std::printf("decode %.4f read+place %.4f encode %.4f\n", bare, whole - bare, encode);
  return 0;
}
