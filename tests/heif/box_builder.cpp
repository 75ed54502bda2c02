/*
 * Builds HEIF byte sequences from big-endian integers and nested boxes. box puts the 32-bit total
 * size and a four-character type in front of a payload, fullBox adds a version and flags word, and
 * the item helpers are built from those two. Each helper returns a finished box, so calls nest, as
 * in meta({pitm(1), iinf({...})}). Every size is computed from the payload, so nothing has to be
 * patched by hand.
 */
#include "box_builder.h"

namespace heiftest {

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes u8(unsigned v) { return {static_cast<uint8_t>(v)}; }
// Keeps only the low 16 bits, high byte first: u16(0x12345) gives 0x23, 0x45.
bytes u16(unsigned v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// Splits into two big-endian halves: u32(0x01020304) gives 01 02 03 04.
bytes u32(uint32_t v) { return cat({u16(v >> 16), u16(v & 0xFFFF)}); }
bytes u64(uint64_t v) { return cat({u32(static_cast<uint32_t>(v >> 32)), u32(static_cast<uint32_t>(v))}); }
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes box(const char* type, const bytes& payload) {
  // The size counts the 8 header bytes, so an empty payload gives a size of 8. std::string(type,
  // 4) takes exactly four characters, so type must have at least four.
  return cat({u32(static_cast<uint32_t>(8 + payload.size())), text(std::string(type, 4)), payload});
}

bytes fullBox(const char* type, unsigned version, uint32_t flags, const bytes& payload) {
  // The version goes in the top byte and flags in the low 24 bits. Flags wider than 24 bits would
  // overlap the version.
  return box(type, cat({u32((version << 24) | flags), payload}));
}

// Giving the length 16 keeps the embedded zero bytes, which a plain C string would stop at.
bytes ftyp() { return box("ftyp", text(std::string("heic\0\0\0\0mif1heic", 16))); }

bytes meta(std::initializer_list<bytes> children) { return fullBox("meta", 0, 0, cat(children)); }

bytes pitm(unsigned id) { return fullBox("pitm", 0, 0, u16(id)); }

bytes infe(unsigned id, const char* type, unsigned version) {
  return fullBox("infe", version, 0, cat({u16(id), u16(0), text(std::string(type, 4)), u8(0)}));
}

bytes iinf(std::initializer_list<bytes> entries) {
  return fullBox("iinf", 0, 0, cat({u16(static_cast<unsigned>(entries.size())), cat(entries)}));
}

bytes iloc(std::initializer_list<location> items) {
  bytes body = cat({u8(0x44), u8(0x00), u16(static_cast<unsigned>(items.size()))});
  for (const auto& it : items) {
    body = cat({body, u16(it.id), u16(it.method), u16(0), u16(it.extents)});
    // Every extent repeats the same offset and length, so an extent count above 1 produces
    // identical extents.
    for (unsigned e = 0; e < it.extents; e++) body = cat({body, u32(it.offset), u32(it.length)});
  }
  return fullBox("iloc", 1, 0, body);
}

bytes iref(const char* type, unsigned from, std::initializer_list<unsigned> to) {
  bytes ref = cat({u16(from), u16(static_cast<unsigned>(to.size()))});
  for (unsigned t : to) ref = cat({ref, u16(t)});
  // Builds one reference box of the given type from item from to every id in to, with a 16-bit
  // count.
  return fullBox("iref", 0, 0, box(type, ref));
}

bytes ispe(uint32_t w, uint32_t h) { return fullBox("ispe", 0, 0, cat({u32(w), u32(h)})); }

bytes iprp(std::initializer_list<bytes> properties, std::initializer_list<association> associations) {
  bytes entries = u32(static_cast<uint32_t>(associations.size()));
  for (const auto& a : associations) {
    entries = cat({entries, u16(a.id), u8(static_cast<unsigned>(a.properties.size()))});
    // The top bit is set on each 1-based index, so an index must stay below 128 to keep its own
    // bits intact.
    for (unsigned p : a.properties) entries = cat({entries, u8(0x80 | p)});
  }
  return box("iprp", cat({box("ipco", cat(properties)), fullBox("ipma", 0, 0, entries)}));
}

}  // namespace heiftest
