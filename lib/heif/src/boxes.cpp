/*
 * Finds the metadata box of a HEIF file and turns its item boxes into a metaBox, reading the file
 * at absolute offsets. readMeta reads the "ftyp" box at offset 0, steps over "mdat" boxes until it
 * reaches "meta", then hands that box to parseMeta. parseMeta walks the children of "meta" with
 * readFileBox, reading only the payloads it parses or keeps. Each payload it reads comes into
 * memory whole through readUpTo, and a byteReader parser takes it from there. Those parsers split
 * nested boxes with nextBox and append what they find to one shared metaBox, which the lookup
 * methods then scan.
 */
#include "boxes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "byte_reader.h"
#include "platform/text.h"

namespace heif {

using platform::error;
using platform::result;

namespace {

// Marks a payload that runs to the end of the file, and a parent with no known end.
constexpr uint64_t unbounded = std::numeric_limits<uint64_t>::max();

// How much the box claims and how much of that is header; size counts the header too.
struct boxHeader {
  fourCc type{};
  uint64_t size = 0;
  uint64_t headerSize = 8;
  bool toEnd = false;  // size 0: the box runs to the end of its parent
};

// A 32-bit size and a 4-byte type come first. A size of 1 means a 64-bit size follows, so the
// header is 16 bytes, and a size of 0 means the box runs to the end of its parent. For example, a
// size of 5 with an 8-byte header is refused as "suggesting -3 (negative) bytes remain".
result<boxHeader> parseHeader(byteReader& r) {
  boxHeader h;
  auto size = r.u32be();
  if (!size.ok()) return size.error();
  auto type = r.bytes(4);
  if (!type.ok()) return type.error();
  std::memcpy(h.type.data(), type.value().data(), 4);
  h.size = size.value();
  if (h.size == 1) {
    auto large = r.u64be();
    if (!large.ok()) return large.error();
    // Refusing sizes with the top bit set keeps every size within int64, so the signed difference
    // in the error below cannot wrap.
    if (large.value() >> 63) return error("unexpectedly large box " + quoteType(h.type));
    h.size = large.value();
    h.headerSize = 16;
  } else if (h.size == 0) {
    h.toEnd = true;
  }
  if (!h.toEnd && h.size < h.headerSize) {
    return error("Box header for " + quoteType(h.type) + " has size " + std::to_string(h.size) + ", suggesting " +
                 std::to_string(static_cast<int64_t>(h.size) - static_cast<int64_t>(h.headerSize)) +
                 " (negative) bytes remain");
  }
  return h;
}

// A child box in memory: its header and a view of its payload, cut at the
// parent's end.
struct memoryBox {
  boxHeader header;
  byteReader payload;
};

result<memoryBox> nextBox(byteReader& parent) {
  auto h = parseHeader(parent);
  if (!h.ok()) return h.error();
  memoryBox b{h.value(), {}};
  // A box that runs to the end takes all the bytes its parent has left. parseHeader has already
  // made size at least headerSize, so the subtraction cannot underflow.
  b.payload = h.value().toEnd ? byteReader(parent.rest()) : parent.takeUpTo(h.value().size - h.value().headerSize);
  return b;
}

// A box in the file: its header and where its payload lies.
struct fileBox {
  boxHeader header;
  uint64_t payloadOffset = 0;
  uint64_t payloadLength = 0;  // unbounded when it runs to the end of the file
  uint64_t next() const { return payloadLength == unbounded ? unbounded : payloadOffset + payloadLength; }
};

// Reads the header at offset within a parent ending at end. With endsAtEof,
// a header position with nothing left in the file ends the parent (nullopt).
result<std::optional<fileBox>> readFileBox(platform::randomAccessSource& src, uint64_t offset, uint64_t end,
                                           bool endsAtEof) {
  uint8_t buf[16];
  // Reads up to 16 bytes, the largest header, but never past the parent's end. For example, with
  // only 6 bytes left in the parent, want is 6 and parseHeader fails, because the size and type
  // need 8.
  size_t want = end == unbounded ? sizeof buf : static_cast<size_t>(std::min<uint64_t>(sizeof buf, end - offset));
  auto got = src.ReadAt(std::span<uint8_t>(buf, want), offset);
  if (!got.ok()) return got.error();
  // Reading nothing ends the parent only when endsAtEof is set. readMeta passes false, so running
  // out at top level becomes a header error instead.
  if (got.value() == 0 && endsAtEof) return std::optional<fileBox>();
  byteReader r(std::span<const uint8_t>(buf, got.value()));
  auto h = parseHeader(r);
  if (!h.ok()) return h.error();
  fileBox b;
  b.header = h.value();
  b.payloadOffset = offset + h.value().headerSize;
  // The room the parent leaves after this header; the min makes a header that overhangs the end
  // give 0 rather than wrap.
  uint64_t room = end == unbounded ? unbounded : end - std::min(end, b.payloadOffset);
  if (h.value().toEnd) {
    b.payloadLength = room;
  } else {
    // The declared payload is clipped to the parent's room.
    b.payloadLength = std::min(room, h.value().size - h.value().headerSize);
    // With no end known, a payload that would reach or pass the top of the offset range becomes
    // unbounded, so next() cannot wrap. For example, payloadOffset max-10 with length 20 turns
    // into unbounded.
    if (room == unbounded && b.payloadOffset > unbounded - b.payloadLength - 1) b.payloadLength = unbounded;
  }
  return std::optional<fileBox>(b);
}

// The version is in the top 8 bits and the flags in the low 24; callers shift by 24 to get the
// version.
result<uint32_t> fullBox(byteReader& r) {
  auto v = r.u32be();
  if (!v.ok()) return v.error().wrap("failed to read 4 bytes of FullBox");
  return static_cast<uint32_t>(v.value());
}

platform::status parsePitm(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  // Version 0 stores a 16-bit item id; any other version stores a 32-bit one.
  auto id = (vf.value() >> 24) == 0 ? r.u16be() : r.u32be();
  if (!id.ok()) return id.error();
  meta.primaryItem = static_cast<uint32_t>(id.value());
  return std::nullopt;
}

platform::status parseIloc(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  unsigned version = vf.value() >> 24;
  auto sizes1 = r.u8();
  if (!sizes1.ok()) return sizes1.error();
  auto sizes2 = r.u8();
  if (!sizes2.ok()) return sizes2.error();
  // Field sizes are in bytes, one per nibble: 0x44 means 4-byte offsets and 4-byte lengths.
  size_t offsetSize = sizes1.value() >> 4, lengthSize = sizes1.value() & 15;
  size_t baseOffsetSize = sizes2.value() >> 4;
  // Only versions 1 and up carry an index size; in version 0 the low nibble is not read as one.
  size_t indexSize = version >= 1 ? (sizes2.value() & 15) : 0;
  auto count = version < 2 ? r.u16be() : r.u32be();
  if (!count.ok()) return count.error();
  for (uint64_t i = 0; i < count.value(); i++) {
    itemLocation loc;
    auto id = version < 2 ? r.u16be() : r.u32be();
    if (!id.ok()) return id.error();
    loc.itemId = static_cast<uint32_t>(id.value());
    if (version >= 1) {
      auto method = r.u16be();
      if (!method.ok()) return method.error();
      loc.constructionMethod = static_cast<unsigned>(method.value() & 15);
    }
    // The data-reference index is read to move past it and then dropped.
    auto dataReference = r.u16be();
    if (!dataReference.ok()) return dataReference.error();
    auto base = r.uintN(baseOffsetSize);
    if (!base.ok()) return base.error();
    loc.baseOffset = base.value();
    auto extents = r.u16be();
    if (!extents.ok()) return extents.error();
    loc.extentCount = static_cast<uint32_t>(extents.value());
    // Extents of zero-byte fields take no room: walking 65,535 of them for
    // each item would let a small box cost billions of steps.
    const bool emptyExtents = indexSize == 0 && offsetSize == 0 && lengthSize == 0;
    // The loop still reads every other extent, only to move the reader past it.
    for (uint64_t e = 0; e < (emptyExtents ? 0 : extents.value()); e++) {
      if (indexSize > 0) {
        auto index = r.uintN(indexSize);
        if (!index.ok()) return index.error();
      }
      auto off = r.uintN(offsetSize);
      if (!off.ok()) return off.error();
      auto len = r.uintN(lengthSize);
      if (!len.ok()) return len.error();
      // Only the first extent is kept; extentCount keeps the true count, so a caller can tell when
      // an item has more than one.
      if (e == 0) loc.first = extent{off.value(), len.value()};
    }
    meta.locations.push_back(loc);
  }
  return std::nullopt;
}

platform::status parseInfe(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  unsigned version = vf.value() >> 24;
  // Any other version fails the whole item-information box, since parseIinf wraps this error.
  if (version != 2) {
    return error("TODO: found version " + std::to_string(version) + " infe box. Only 2 is supported now.");
  }
  itemInfo info;
  auto id = r.u16be();
  if (!id.ok()) return id.error();
  info.itemId = static_cast<uint32_t>(id.value());
  // The protection index is read only to reach the type. Bytes after the type are never read,
  // which costs nothing because each entry has its own reader.
  auto protection = r.u16be();
  if (!protection.ok()) return protection.error();
  auto type = r.bytes(4);
  if (!type.ok()) return type.error();
  std::memcpy(info.itemType.data(), type.value().data(), 4);
  meta.infos.push_back(info);
  return std::nullopt;
}

platform::status parseIinf(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  auto count = (vf.value() >> 24) == 0 ? r.u16be() : r.u32be();
  if (!count.ok()) return count.error();
  const char* phrase = "error parsing ItemInfoEntry in ItemInfoBox";
  // Entries are read until the payload runs out, not by the count above.
  while (r.remaining() > 0) {
    auto child = nextBox(r);
    if (!child.ok()) return child.error().wrap(phrase);
    // Any child other than "infe" stops the parse.
    if (!isType(child.value().header.type, "infe")) return error("heif: unknown box").wrap(phrase);
    if (auto err = parseInfe(child.value().payload, meta)) return std::move(*err).wrap(phrase);
  }
  return std::nullopt;
}

platform::status parseIref(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  // A nonzero version makes every item id 32 bits.
  bool wide = (vf.value() >> 24) != 0;
  while (r.remaining() > 0) {
    auto child = nextBox(r);
    if (!child.ok()) return child.error();
    byteReader& p = child.value().payload;
    itemReference ref;
    // The child's own box type names the kind of reference.
    ref.type = child.value().header.type;
    auto from = wide ? p.u32be() : p.u16be();
    if (!from.ok()) return from.error();
    ref.fromItem = static_cast<uint32_t>(from.value());
    auto count = p.u16be();
    if (!count.ok()) return count.error();
    for (uint64_t i = 0; i < count.value(); i++) {
      auto to = wide ? p.u32be() : p.u16be();
      if (!to.ok()) return to.error();
      ref.toItems.push_back(static_cast<uint32_t>(to.value()));
    }
    meta.references.push_back(std::move(ref));
  }
  return std::nullopt;
}

// One child of the property container; ispe and hvcC are kept, other
// properties by type only.
platform::status parseProperty(const memoryBox& box, metaBox& meta) {
  itemProperty prop;
  prop.type = box.header.type;
  // A copy of the reader, so the const box's payload is left as it was.
  byteReader p = box.payload;
  if (isType(prop.type, "ispe")) {
    auto vf = fullBox(p);
    if (!vf.ok()) return vf.error();
    auto w = p.u32be();
    if (!w.ok()) return w.error();
    auto h = p.u32be();
    if (!h.ok()) return h.error();
    prop.width = static_cast<uint32_t>(w.value());
    prop.height = static_cast<uint32_t>(h.value());
  } else if (isType(prop.type, "hvcC")) {
    // The hvcC payload is kept whole and as stored.
    auto body = p.rest();
    prop.payload.assign(body.begin(), body.end());
  }
  // Every property is appended, parsed or not, so the 1-based indices in the association box line
  // up with positions in properties.
  meta.properties.push_back(std::move(prop));
  return std::nullopt;
}

platform::status parseIpco(byteReader r, metaBox& meta) {
  while (r.remaining() > 0) {
    auto child = nextBox(r);
    if (!child.ok()) return child.error();
    if (auto err = parseProperty(child.value(), meta)) return err;
  }
  return std::nullopt;
}

platform::status parseIpma(byteReader r, metaBox& meta) {
  auto vf = fullBox(r);
  if (!vf.ok()) return vf.error();
  unsigned version = vf.value() >> 24;
  // Flag bit 0 makes each property index 16 bits instead of 8.
  bool wideIndex = (vf.value() & 1) != 0;
  auto count = r.u32be();
  if (!count.ok()) return count.error();
  for (uint64_t i = 0; i < count.value(); i++) {
    propertyAssociation a;
    auto id = version < 1 ? r.u16be() : r.u32be();
    if (!id.ok()) return id.error();
    a.itemId = static_cast<uint32_t>(id.value());
    auto n = r.u8();
    if (!n.ok()) return n.error();
    for (uint64_t k = 0; k < n.value(); k++) {
      auto v = wideIndex ? r.u16be() : r.u8();
      if (!v.ok()) return v.error();
      // The top bit of each index is masked off: with 8-bit indices, 0x83 gives index 3.
      a.indices.push_back(static_cast<uint32_t>(v.value() & (wideIndex ? 0x7fff : 0x7f)));
    }
    meta.associations.push_back(std::move(a));
  }
  return std::nullopt;
}

// A box of a type the reader reads where another one belongs: parsed on
// its own, so that a defect of its own is what gets reported; nullopt for a
// type the reader does not read. A nested iprp counts as unread, which
// keeps the nesting depth at one.
std::optional<platform::status> parseMisplaced(const memoryBox& box) {
  // Results go into a throwaway box; only the status matters here.
  metaBox scratch;
  const fourCc& t = box.header.type;
  if (isType(t, "pitm")) return parsePitm(box.payload, scratch);
  if (isType(t, "iloc")) return parseIloc(box.payload, scratch);
  if (isType(t, "iinf")) return parseIinf(box.payload, scratch);
  if (isType(t, "infe")) return parseInfe(box.payload, scratch);
  if (isType(t, "iref")) return parseIref(box.payload, scratch);
  if (isType(t, "ipco")) return parseIpco(box.payload, scratch);
  if (isType(t, "ipma")) return parseIpma(box.payload, scratch);
  if (isType(t, "ispe") || isType(t, "hvcC") || isType(t, "irot") || isType(t, "imir")) {
    return parseProperty(box, scratch);
  }
  // An "idat" always parses without error, so notInPlace reports it as an unexpected box.
  if (isType(t, "idat")) return platform::status{};
  return std::nullopt;
}

// The failure for a child of the properties box that is not the box its
// place wants: its own defect or its type, under the place's phrase.
error notInPlace(const memoryBox& box, const std::string& phrase, const char* wanted) {
  // Three outcomes follow. A type the reader does not read gives "heif: unknown box", a defect of
  // its own is wrapped in the place's phrase, and a box that parses cleanly is named as unexpected
  // without the phrase.
  auto parsed = parseMisplaced(box);
  if (!parsed) return error("heif: unknown box").wrap(phrase);
  if (*parsed) return std::move(**parsed).wrap(phrase);
  return error("unexpected box " + quoteType(box.header.type) + " instead of " + wanted);
}

platform::status parseIprp(byteReader r, metaBox& meta) {
  std::vector<memoryBox> children;
  while (r.remaining() > 0) {
    auto child = nextBox(r);
    if (!child.ok()) return child.error();
    children.push_back(child.value());
  }
  // There must be a container first and at least one association box after it.
  if (children.size() < 2) return error("expect at least 2 boxes in children; got 0");
  const fourCc& firstType = children[0].header.type;
  const std::string firstPhrase = "failed to parse first box, " + quoteType(firstType);
  if (!isType(firstType, "ipco")) return notInPlace(children[0], firstPhrase, "ItemPropertyContainer");
  if (auto err = parseIpco(children[0].payload, meta)) return std::move(*err).wrap(firstPhrase);
  const char* laterPhrase = "failed to parse association box";
  // Every child after the first must be an association box, and each one adds its associations to
  // meta.
  for (size_t i = 1; i < children.size(); i++) {
    if (!isType(children[i].header.type, "ipma")) {
      return notInPlace(children[i], laterPhrase, "ItemPropertyAssociation");
    }
    if (auto err = parseIpma(children[i].payload, meta)) return std::move(*err).wrap(laterPhrase);
  }
  return std::nullopt;
}

platform::status parseMeta(platform::randomAccessSource& src, const fileBox& box, metaBox& meta) {
  uint64_t end = box.next();
  // Only the 4-byte FullBox header of "meta" is read here; its children are then read one at a
  // time.
  auto head = readUpTo(src, box.payloadOffset, std::min<uint64_t>(4, box.payloadLength));
  if (!head.ok()) return head.error();
  byteReader headReader(head.value());
  auto vf = fullBox(headReader);
  if (!vf.ok()) return vf.error();
  uint64_t offset = box.payloadOffset + 4;
  // With no known end, the loop stops when readFileBox finds nothing left or a child runs to the
  // end of the file.
  while (end == unbounded || offset < end) {
    auto child = readFileBox(src, offset, end, end == unbounded);
    if (!child.ok()) return child.error();
    if (!child.value()) break;
    const fileBox& b = *child.value();
    const fourCc& t = b.header.type;
    using parser = platform::status (*)(byteReader, metaBox&);
    parser parse = nullptr;
    if (isType(t, "pitm")) parse = parsePitm;
    if (isType(t, "iloc")) parse = parseIloc;
    if (isType(t, "iinf")) parse = parseIinf;
    if (isType(t, "iref")) parse = parseIref;
    if (isType(t, "iprp")) parse = parseIprp;
    // Child types not listed here are skipped without reading their payloads.
    if (parse || isType(t, "idat")) {
      auto payload = readUpTo(src, b.payloadOffset, b.payloadLength);
      if (!payload.ok()) return payload.error();
      if (parse) {
        if (auto err = parse(byteReader(payload.value()), meta)) return err;
      } else if (!meta.idat) {
        meta.idat = std::move(payload.value());
      }
    }
    // A child that runs to the end of the file is the last one.
    if (b.next() == unbounded) break;
    offset = b.next();
  }
  return std::nullopt;
}

}  // namespace

// Compares exactly 4 bytes, so name must hold at least 4 characters.
bool isType(const fourCc& type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; }

std::string typeText(const fourCc& type) { return std::string(type.data(), 4); }

std::string quoteType(const fourCc& type) {
  return platform::quote({reinterpret_cast<const uint8_t*>(type.data()), type.size()});
}

// "EOF" when nothing was read, "unexpected EOF" after a partial read.
platform::error eofError(size_t have) { return error(have == 0 ? "EOF" : "unexpected EOF"); }

result<std::vector<uint8_t>> readUpTo(platform::randomAccessSource& src, uint64_t offset, uint64_t length) {
  // Memory grows by at most 1 MiB per step. For example, a claimed 3 MiB with 100 bytes left in
  // the file sets aside 1 MiB, reads 100 and shrinks to 100.
  constexpr uint64_t step = 1 << 20;
  std::vector<uint8_t> out;
  while (out.size() < length) {
    size_t have = out.size();
    size_t want = static_cast<size_t>(std::min<uint64_t>(step, length - have));
    // Stops before offset + have could overflow.
    if (offset > unbounded - have) break;
    out.resize(have + want);
    auto got = src.ReadAt(std::span<uint8_t>(out.data() + have, want), offset + have);
    if (!got.ok()) return got.error();
    out.resize(have + got.value());
    // A short read means the data has ended; fewer than length bytes are returned and no error is
    // raised.
    if (got.value() < want) break;
  }
  return out;
}

// A linear scan; with duplicate ids the first entry wins.
const itemInfo* metaBox::info(uint32_t id) const {
  for (const auto& i : infos) {
    if (i.itemId == id) return &i;
  }
  return nullptr;
}

const itemLocation* metaBox::location(uint32_t id) const {
  for (const auto& l : locations) {
    if (l.itemId == id) return &l;
  }
  return nullptr;
}

std::vector<const itemProperty*> metaBox::propertiesOf(uint32_t id, const char* type) const {
  std::vector<const itemProperty*> out;
  for (const auto& a : associations) {
    if (a.itemId != id) continue;
    for (uint32_t index : a.indices) {
      // Index 0 and indices past the container are skipped; index 2 maps to properties[1].
      if (index >= 1 && index <= properties.size() && isType(properties[index - 1].type, type)) {
        out.push_back(&properties[index - 1]);
      }
    }
  }
  return out;
}

result<metaBox> readMeta(platform::randomAccessSource& src) {
  const fourCc ftyp{'f', 't', 'y', 'p'};
  // The file must start with "ftyp". With endsAtEof false, an empty file fails here instead of
  // yielding nullopt.
  auto first = readFileBox(src, 0, unbounded, false);
  if (!first.ok()) return first.error().wrap("error reading " + quoteType(ftyp) + " box");
  // readFileBox gives nullopt only when endsAtEof is set, so this dereference always has a box.
  const fileBox& f = *first.value();
  if (!isType(f.header.type, "ftyp")) {
    return error("error reading " + quoteType(ftyp) + " box: got box type " + quoteType(f.header.type) + " instead");
  }
  // Major brand and minor version; the compatible brands are not needed.
  auto body = readUpTo(src, f.payloadOffset, std::min<uint64_t>(8, f.payloadLength));
  if (!body.ok()) return body.error().wrap("error parsing read " + quoteType(ftyp) + " box");
  // Fewer than 8 bytes fails as "EOF" or "unexpected EOF".
  if (body.value().size() < 8) {
    return eofError(body.value().size()).wrap("error parsing read " + quoteType(ftyp) + " box");
  }
  uint64_t offset = f.next();
  for (;;) {
    // A box that ran to the end of the file leaves no room for "meta".
    if (offset == unbounded) return error("EOF");
    auto box = readFileBox(src, offset, unbounded, false);
    if (!box.ok()) return box.error();
    const fileBox& b = *box.value();
    if (isType(b.header.type, "meta")) {
      metaBox meta;
      if (auto err = parseMeta(src, b, meta)) return *err;
      return meta;
    }
    // Only "mdat" boxes may come between "ftyp" and "meta"; any other type fails.
    if (!isType(b.header.type, "mdat")) {
      const fourCc metaType{'m', 'e', 't', 'a'};
      return error("error reading " + quoteType(metaType) + " box: got box type " + quoteType(b.header.type) +
                   " instead");
    }
    offset = b.next();
  }
}

}  // namespace heif
