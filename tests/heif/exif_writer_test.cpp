/*
 * Tests newWriterExif and writerSkipper against fakeSink, which records every Write call and the
 * bytes it accepted. newWriterExif writes SOI, then an APP1 marker and length and the block when
 * one is given, each as its own write. It returns a value holding bytesToSkip 2 and a reference to
 * the same sink. writerSkipper drops the given number of leading bytes, counts them as written,
 * and passes the rest to the sink. Failure cases check that no write follows the first failed one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "exif_writer.h"

namespace {

using bytes = std::vector<uint8_t>;

// Records every write; write number failAt (from 1) fails with count
// failCount, or, with shortWrite, takes failCount bytes and reports no error.
class fakeSink : public platform::byteSink {
 public:
  platform::writeResult Write(std::span<const uint8_t> data) override {
    // The call is recorded before the failure check, so calls also counts the failing write, while
    // taken only gets bytes that were accepted.
    calls.emplace_back(data.begin(), data.end());
    // failAt 0 never matches, because calls has at least one entry at this point.
    if (static_cast<int>(calls.size()) == failAt) {
      if (shortWrite) return {failCount, std::nullopt};
      return {failCount, platform::error("write out.jpg: no space left on device")};
    }
    taken.insert(taken.end(), data.begin(), data.end());
    return {static_cast<int64_t>(data.size()), std::nullopt};
  }
  std::vector<bytes> calls;
  bytes taken;
  int failAt = 0;
  int64_t failCount = 0;
  bool shortWrite = false;
};

bytes block(size_t n) {
  bytes b(n);
  // Each byte is i * 7 + 1 mod 256, so neighbouring bytes differ and a shifted or dropped byte
  // shows up.
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(newWriterExif, writesMarkerAndSegment) {
  struct headCase {
    const char* name;
    std::optional<size_t> exifSize;
    bytes head;
  };
  // The length is the block size plus 2, big-endian: 6 gives 0x0008, 1000 gives 0x03EA and 65533
  // gives 0xFFFF.
  const headCase cases[] = {
      {"no block", std::nullopt, {0xFF, 0xD8}},
      {"empty block", 0, {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02}},
      {"6 bytes", 6, {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08}},
      {"1000 bytes", 1000, {0xFF, 0xD8, 0xFF, 0xE1, 0x03, 0xEA}},
      {"largest block", 65533, {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSink sink;
    bytes exif = block(c.exifSize.value_or(0));
    std::optional<std::span<const uint8_t>> arg;
    // Leaving arg as nullopt means no block, giving SOI only. An empty span still produces a
    // segment with length 2.
    if (c.exifSize) arg = std::span<const uint8_t>(exif);
    auto w = lumacast::newWriterExif(sink, arg);
    ASSERT_TRUE(w.ok()) << w.error().text();
    EXPECT_EQ(w.value().bytesToSkip, 2);
    EXPECT_EQ(&w.value().w, &sink);
    bytes expected = c.head;
    if (c.exifSize) expected.insert(expected.end(), exif.begin(), exif.end());
    EXPECT_EQ(sink.taken, expected);
    // SOI, then marker and length, then the block: one write each.
    ASSERT_EQ(sink.calls.size(), c.exifSize ? 3u : 1u);
    if (c.exifSize) {
      EXPECT_EQ(sink.calls[2].size(), *c.exifSize);
    }
  }
}

TEST(newWriterExif, stopsAtTheFirstFailedWrite) {
  struct failCase {
    const char* name;
    int failAt;
    bool shortWrite;
    const char* message;
  };
  const failCase cases[] = {
      {"SOI", 1, false, "write out.jpg: no space left on device"},
      {"segment head", 2, false, "write out.jpg: no space left on device"},
      {"block", 3, false, "write out.jpg: no space left on device"},
      {"short block write", 3, true, "short write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSink sink;
    sink.failAt = c.failAt;
    sink.shortWrite = c.shortWrite;
    bytes exif = block(10);
    auto w = lumacast::newWriterExif(sink, std::span<const uint8_t>(exif));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().text(), c.message);
    // A call count equal to failAt shows that nothing was written after the failing write.
    EXPECT_EQ(static_cast<int>(sink.calls.size()), c.failAt);
  }
}

TEST(newWriterExif, refusesABlockTheSegmentCannotHold) {
  fakeSink sink;
  bytes exif = block(65534);
  auto w = lumacast::newWriterExif(sink, std::span<const uint8_t>(exif));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().text(), "exif block of 65534 bytes exceeds the APP1 limit of 65533 bytes");
  // The size is refused before any write, so the sink gets no calls at all.
  EXPECT_TRUE(sink.calls.empty());
}

TEST(writerSkipper, dropsExactlyTheFirstTwoBytes) {
  struct step {
    size_t length;
    int64_t reported;
    int sinkWrite;  // length handed to the sink, -1 for none
    int64_t skipAfter;
  };
  struct chunkCase {
    const char* name;
    std::vector<step> steps;
  };
  // For example, with single bytes the first byte is swallowed with no sink call (1 left to skip),
  // the second gives an empty sink write (0 left), and the third goes through whole.
  const chunkCase cases[] = {
      {"one full buffer", {{4096, 4096, 4094, 0}, {100, 100, 100, 0}}},
      {"single bytes", {{1, 1, -1, 1}, {1, 1, 0, 0}, {1, 1, 1, 0}}},
      {"exactly two", {{2, 2, 0, 0}, {5, 5, 5, 0}}},
      {"empty while dropping", {{0, 0, -1, 2}, {3, 3, 1, 0}}},
      {"empty after the drop", {{3, 3, 1, 0}, {0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSink sink;
    lumacast::writerSkipper w(sink, 2);
    bytes sent;
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      const step& s = c.steps[i];
      bytes chunk = block(s.length);
      // Adding the running total makes each chunk's bytes differ from earlier ones, so the final
      // check can tell which two bytes were dropped.
      for (auto& b : chunk) b = static_cast<uint8_t>(b + sent.size());
      sent.insert(sent.end(), chunk.begin(), chunk.end());
      size_t callsBefore = sink.calls.size();
      auto r = w.Write(chunk);
      EXPECT_FALSE(r.err);
      EXPECT_EQ(r.count, s.reported);
      EXPECT_EQ(w.bytesToSkip, s.skipAfter);
      if (s.sinkWrite < 0) {
        EXPECT_EQ(sink.calls.size(), callsBefore);
      } else {
        ASSERT_EQ(sink.calls.size(), callsBefore + 1);
        EXPECT_EQ(static_cast<int>(sink.calls.back().size()), s.sinkWrite);
      }
    }
    // Over all steps, the sink must get everything sent except the first two bytes, in order.
    EXPECT_EQ(sink.taken, bytes(sent.begin() + 2, sent.end()));
  }
}

TEST(writerSkipper, failedWritesComeBackAsTheSinkReportedThem) {
  {
    SCOPED_TRACE("while dropping");
    fakeSink sink;
    sink.failAt = 1;
    sink.failCount = 5;
    lumacast::writerSkipper w(sink, 2);
    auto r = w.Write(block(4096));
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->text(), "write out.jpg: no space left on device");
    // The sink's count of 5 comes back unchanged even though the skipper would have dropped two
    // bytes, and bytesToSkip stays at 2.
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(w.bytesToSkip, 2);
  }
  {
    SCOPED_TRACE("after the drop");
    fakeSink sink;
    sink.failAt = 2;
    sink.failCount = 7;
    lumacast::writerSkipper w(sink, 2);
    EXPECT_FALSE(w.Write(block(10)).err);
    auto r = w.Write(block(10));
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.count, 7);
    // The first write used up the skip, so the second failure comes back with the sink's count of
    // 7 and bytesToSkip stays 0.
    EXPECT_EQ(w.bytesToSkip, 0);
  }
}

}  // namespace
