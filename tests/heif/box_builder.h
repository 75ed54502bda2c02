// Small HEIF byte sequences built in code, for the reader's failure cases.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace heiftest {

using bytes = std::vector<uint8_t>;

bytes cat(std::initializer_list<bytes> parts);
bytes u8(unsigned v);
bytes u16(unsigned v);
bytes u32(uint32_t v);
bytes u64(uint64_t v);
bytes text(const std::string& s);
bytes box(const char* type, const bytes& payload);
bytes fullBox(const char* type, unsigned version, uint32_t flags, const bytes& payload);

bytes ftyp();
bytes meta(std::initializer_list<bytes> children);
bytes pitm(unsigned id);
bytes infe(unsigned id, const char* type, unsigned version = 2);
bytes iinf(std::initializer_list<bytes> entries);

struct location {
  unsigned id;
  unsigned method;  // 0 file, 1 item-data box
  uint32_t offset;
  uint32_t length;
  unsigned extents = 1;
};
bytes iloc(std::initializer_list<location> items);
bytes iref(const char* type, unsigned from, std::initializer_list<unsigned> to);
bytes ispe(uint32_t w, uint32_t h);
// Properties (1-based) associated to one item each.
struct association {
  unsigned id;
  std::vector<unsigned> properties;
};
bytes iprp(std::initializer_list<bytes> properties, std::initializer_list<association> associations);

}  // namespace heiftest
