/*
 * Exercises platform file handles on scratch files in the test temporary directory. It covers
 * creating and writing, positional and sequential reads, rewind, and emptying by a second create.
 * It also checks the error text and not-exist classification for failed opens and stats, and a
 * bufferedSource read in uneven sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/syserror.h"

namespace {

// The name is appended straight onto TempDir, so this relies on that directory string ending in a
// separator.
std::string scratch(const char* name) { return ::testing::TempDir() + name; }

TEST(files, createWriteReadAtAndRewind) {
  const std::string path = scratch("casts_files_test.bin");
  {
    // This handle goes out of scope at the end of the block, before the file is opened again for
    // reading.
    auto f = platform::file::create(path, 0666);
    ASSERT_TRUE(f.ok()) << f.error().text();
    const uint8_t data[] = {1, 2, 3, 4, 5};
    auto w = f.value().Write(data);
    EXPECT_FALSE(w.err.has_value());
    EXPECT_EQ(w.count, 5);
  }
  auto f = platform::file::openRead(path);
  ASSERT_TRUE(f.ok()) << f.error().text();
  uint8_t buf[8] = {};
  // Reading 3 bytes at offset 2 of {1,2,3,4,5} gives 3,4,5, so buf[0] is 3.
  auto r = f.value().ReadAt({buf, 3}, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 3u);
  EXPECT_EQ(buf[0], 3);
  // Only 2 bytes remain after offset 3, and the short count still comes back as success.
  auto tail = f.value().ReadAt({buf, 8}, 3);
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(tail.value(), 2u);
  // Getting all 5 bytes here shows the positional reads left the sequential position at the start.
  auto seq = f.value().Read({buf, 8});
  ASSERT_TRUE(seq.ok());
  EXPECT_EQ(seq.value(), 5u);
  f.value().rewind();
  auto again = f.value().Read({buf, 1});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(buf[0], 1);

  // A second create empties the file while the first handle is open.
  auto g = platform::file::create(path, 0666);
  ASSERT_TRUE(g.ok()) << g.error().text();
  // The old handle now finds zero bytes at offset 0, and a zero-length read counts as success, not
  // failure.
  auto none = f.value().ReadAt({buf, 8}, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), 0u);
}

TEST(files, failuresArePathErrors) {
  const std::string missing = scratch("casts-no-such-dir/x.gif");
  auto f = platform::file::openRead(missing);
  ASSERT_FALSE(f.ok());
  // rfind with position 0 tests for a prefix: the text must begin with "open <path>: ".
  EXPECT_EQ(f.error().text().rfind("open " + missing + ": ", 0), 0u) << f.error().text();
  EXPECT_TRUE(platform::isNotExist(f.error()));

  auto empty = platform::file::openRead("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text().rfind("open : ", 0), 0u) << empty.error().text();

  // statPath returns an error only on failure, and none for an existing path, as the TempDir case
  // shows.
  auto st = platform::statPath("");
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(platform::isNotExist(*st));
  EXPECT_TRUE(platform::isNotExist(platform::statPath(missing).value()));
  EXPECT_FALSE(platform::statPath(::testing::TempDir()).has_value());
  // Wrapping the error with outer context keeps its not-exist classification.
  EXPECT_TRUE(platform::isNotExist(std::move(*st).wrap("outer")));
}

TEST(files, bufferedSourceReadsInOrder) {
  const std::string path = scratch("casts_buffered_test.bin");
  std::vector<uint8_t> data(10000);
  // i * 7 wraps modulo 256. For example, i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  {
    auto f = platform::file::create(path, 0666);
    ASSERT_TRUE(f.ok());
    ASSERT_FALSE(f.value().Write(data).err.has_value());
  }
  auto f = platform::file::openRead(path);
  ASSERT_TRUE(f.ok());
  platform::bufferedSource src(f.value());
  std::vector<uint8_t> got;
  uint8_t buf[5000];
  // The sizes sum to 15099, past the 10000 bytes, so the 999-byte read crosses the end and the
  // last read starts there. Only r.value() bytes are appended each time.
  for (size_t want : {1u, 3u, 4096u, 5000u, 999u, 5000u}) {
    auto r = src.Read({buf, want});
    ASSERT_TRUE(r.ok());
    got.insert(got.end(), buf, buf + r.value());
  }
  EXPECT_EQ(got, data);
}

}  // namespace
