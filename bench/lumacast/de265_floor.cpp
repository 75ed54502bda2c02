// The floor for lumacast's decode: libde265 alone on the same tiles, one
// decoder, no worker threads (see floor_decode.h).
//
//   de265_floor tiles.bin
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "floor_decode.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: de265_floor tiles.bin\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int tiles = bareDecode::decodeTiles(bytes);
  if (tiles <= 0) {
    std::fprintf(stderr, "de265_floor: tile %d failed\n", -1 - tiles);
    return 1;
  }
  std::printf("%d tiles\n", tiles);
  return 0;
}
