// The box structure of a HEIF file as far as the reader uses it: "ftyp",
// any "mdat" boxes, then "meta" with its item boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/source.h"

namespace heif {

using fourCc = std::array<char, 4>;

// A box type in double quotes, "abcd", with '"' and '\\' behind a
// backslash and unprintable bytes written as \x.. or \u00.. escapes.
std::string quoteType(const fourCc& type);
std::string typeText(const fourCc& type);
bool isType(const fourCc& type, const char* name);

struct extent {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct itemLocation {
  uint32_t itemId = 0;
  unsigned constructionMethod = 0;
  uint64_t baseOffset = 0;
  uint32_t extentCount = 0;
  extent first;  // the first extent, when extentCount > 0
};

struct itemInfo {
  uint32_t itemId = 0;
  fourCc itemType{};
};

struct itemReference {
  fourCc type{};
  uint32_t fromItem = 0;
  std::vector<uint32_t> toItems;
};

struct itemProperty {
  fourCc type{};
  std::vector<uint8_t> payload;  // kept for "hvcC"
  uint32_t width = 0;            // "ispe"
  uint32_t height = 0;
};

struct propertyAssociation {
  uint32_t itemId = 0;
  std::vector<uint32_t> indices;  // 1-based into the property container
};

struct metaBox {
  std::optional<uint32_t> primaryItem;
  std::vector<itemLocation> locations;
  std::vector<itemInfo> infos;  // in the order of the item-information box
  std::vector<itemReference> references;
  std::vector<itemProperty> properties;
  std::vector<propertyAssociation> associations;
  std::optional<std::vector<uint8_t>> idat;

  const itemInfo* info(uint32_t id) const;
  const itemLocation* location(uint32_t id) const;
  // The item's properties of the type, in association order.
  std::vector<const itemProperty*> propertiesOf(uint32_t id, const char* type) const;
};

// Reads "ftyp", skips "mdat" boxes and parses the "meta" box behind them.
platform::result<metaBox> readMeta(platform::randomAccessSource& src);

// Up to length bytes at offset, gathered in bounded steps so that a length
// the file does not hold never sets aside memory for it.
platform::result<std::vector<uint8_t>> readUpTo(platform::randomAccessSource& src, uint64_t offset,
                                                uint64_t length);

}  // namespace heif
