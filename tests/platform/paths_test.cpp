#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

namespace {

using platform::pathFlavour;
constexpr pathFlavour windows = pathFlavour::windows;
constexpr pathFlavour posix = pathFlavour::posix;

struct pathCase {
  const char* path;
  const char* want;
};

TEST(windowsPaths, volumeName) {
  const pathCase cases[] = {
      {"C:\\x", "C:"},
      {"1:x", "1:"},  // any byte before the ':' makes a drive
      {"x", ""},
      {"\\x", ""},
      {"", ""},
      {"\\\\server\\share\\x", "\\\\server\\share"},
      {"//server/share", "//server/share"},
      {"\\\\server", "\\\\server"},
      {"\\\\\\a\\b", "\\\\\\a"},  // the third byte is the first separator found
      {"\\\\.\\UNC\\host\\share\\x", "\\\\.\\UNC\\host\\share"},
      {"//./unc/host/share/x", "//./unc/host/share"},
      {"\\\\.\\UNC\\host", "\\\\.\\UNC\\host"},
      {"\\\\.\\UNC", "\\\\.\\UNC"},
      {"\\\\.\\UNCx\\y", "\\\\.\\UNCx"},  // no separator behind UNC: a plain device
      {"\\\\?\\C:\\pics\\a.heic", "\\\\?\\C:"},
      {"\\??\\C:\\a", "\\??\\C:"},
      {"/?" "?/C:/a", "/?" "?/C:"},  // split: "??/" would read as a trigraph
      {"\\\\.\\COM1", "\\\\.\\COM1"},
      {"\\\\?", "\\\\?"},
      {"\\\\.x\\y", "\\\\.x\\y"},  // not a device: a share named by two separators
      {"\\?x\\y", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::volumeName(c.path, windows), c.want);
  }
}

// Directory parts as the output-directory check sees them.
TEST(windowsPaths, directoryPart) {
  const pathCase cases[] = {
      {"out.jpg", "."},
      {".\\out.jpg", "."},
      {"./out.jpg", "."},
      {"sub\\..\\out.jpg", "."},
      {"", "."},
      {"C:out.jpg", "C:."},
      {"C:\\out.jpg", "C:\\"},
      {"c:/photos/out.jpg", "c:\\photos"},
      {"dir\\out.jpg", "dir"},
      {"dir/sub//out.jpg", "dir\\sub"},
      {"dir\\", "dir"},
      {"..\\out.jpg", ".."},
      {"\\out.jpg", "\\"},
      {"\\\\server\\share\\x.jpg", "\\\\server\\share\\"},
      {"//server/share/x.jpg", "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\x.jpg", "\\\\server\\share\\dir"},
      {"missing/sub/out.jpg", "missing\\sub"},
      {"\\\\server\\sh.are", "\\\\server\\sh.are"},
      {"\\\\.\\UNC\\host\\share\\a", "\\\\.\\UNC\\host\\share\\"},
      {"C:..\\a", "C:.."},
      {"ab:c/d", "ab:c"},  // only the trailing separator went: not rewritten
      {"x/../ab:c/d", ".\\ab:c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::directoryPart(c.path, windows), c.want);
  }
}

TEST(windowsPaths, lastElement) {
  const pathCase cases[] = {
      {"a\\b", "b"},           {"a/b//", "b"},
      {"C:a", "a"},            {"C:\\", "\\"},
      {"C:", "\\"},            {"\\", "\\"},
      {"/", "\\"},             {"", "\\"},
      {"\\\\server\\share", "\\"},
      {"\\\\server\\share\\", "\\"},
      {"\\\\server\\sh.are", "\\"},
      {"\\\\?\\C:\\pics\\a.heic", "a.heic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::lastElement(c.path, windows), c.want);
  }
}

TEST(windowsPaths, cleanPath) {
  const pathCase cases[] = {
      // Already clean, or only a trailing separator or "." lost.
      {"a\\b", "a\\b"},
      {"a\\b\\", "a\\b"},
      {"a\\b\\.", "a\\b"},
      {"ab:c", "ab:c"},
      {"ab:c\\", "ab:c"},
      {"\\??x", "\\??x"},
      // Separators: runs count as one, '/' is written '\'.
      {"a//b\\\\\\c", "a\\b\\c"},
      {"a/b", "a\\b"},
      {"C:\\\\x\\y", "C:\\x\\y"},
      {"\\\\server\\share\\\\bb\\\\..\\\\a", "\\\\server\\share\\a"},
      // "." and "..".
      {"a\\..\\..\\b", "..\\b"},
      {"..\\..\\a", "..\\..\\a"},
      {"a\\..", "."},
      {"a/b/../../..", ".."},
      {"\\..\\a", "\\a"},
      {"C:..\\a", "C:..\\a"},
      {"C:\\..\\a", "C:\\a"},
      {".\\.\\", "."},
      // A volume name alone.
      {"", "."},
      {"C:", "C:."},
      {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share", "\\\\server\\share"},
      {"\\\\?", "\\\\?"},
      {"\\??", "\\??."},
      // Device paths keep their prefix and element.
      {"\\\\.\\UNC\\host\\share\\a\\..\\b", "\\\\.\\UNC\\host\\share\\b"},
      {"//?/C:/pics/../a", "\\\\?\\C:\\a"},
      {"\\??\\C:\\a", "\\??\\C:\\a"},
      // A rewritten path must not become a drive or a device.
      {"a\\..\\c:x", ".\\c:x"},
      {"./ab:c", ".\\ab:c"},
      {"ab:c/d", ".\\ab:c\\d"},
      {"\\a\\..\\??\\c:\\x", "\\.\\??\\c:\\x"},
      {"/??x", "\\.\\??x"},
      {"C:\\a\\..\\??\\x", "C:\\??\\x"},
      {"C:a\\..\\b:c", "C:b:c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::cleanPath(c.path, windows), c.want);
  }
}

struct joinCase {
  const char* dir;
  const char* name;
  const char* want;
};

TEST(windowsPaths, joinPath) {
  const joinCase cases[] = {
      {"dir", "a", "dir\\a"},
      {".", "a.jpg", "a.jpg"},
      {"C:", "a", "C:a"},
      {"C:", "\\a", "C:\\a"},
      {"C:.", "\\.jpg", "C:.jpg"},
      {"dir\\", "\\\\a", "dir\\a"},  // no share made out of two elements
      {"\\", "\\\\host\\share", "\\host\\share"},
      {"\\\\server\\share\\", "a", "\\\\server\\share\\a"},
      {"\\\\server\\sh.are", "\\.jpg", "\\\\server\\sh.are\\.jpg"},
      {".", "ab:c.jpg", ".\\ab:c.jpg"},
      {"", "a/b", "a\\b"},
      {"a/b", "", "a\\b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    EXPECT_EQ(platform::joinPath(c.dir, c.name, windows), c.want);
  }
}

// '/' alone separates, there are no volume names and no guards.
TEST(posixPaths, rules) {
  const pathCase clean[] = {
      {"", "."},          {"a//b/./c/..", "a/b"}, {"/../a", "/a"},   {"../../a", "../../a"},
      {"a/..", "."},      {"a\\b", "a\\b"},       {"x/../c:y", "c:y"}, {"//server/share/", "/server/share"},
  };
  for (const auto& c : clean) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::cleanPath(c.path, posix), c.want);
  }
  const pathCase dir[] = {
      {"a", "."},   {"", "."},       {"/a", "/"},     {"a/b/", "a/b"},
      {"C:a", "."}, {"C:\\x", "."}, {"missing/sub/out.jpg", "missing/sub"},
  };
  for (const auto& c : dir) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::directoryPart(c.path, posix), c.want);
  }
  const pathCase last[] = {{"a/b/", "b"}, {"/", "/"}, {"a\\b", "a\\b"}, {"C:", "C:"}};
  for (const auto& c : last) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::lastElement(c.path, posix), c.want);
  }
  EXPECT_EQ(platform::volumeName("C:/x", posix), "");
  EXPECT_EQ(platform::volumeName("//server/share", posix), "");
  EXPECT_EQ(platform::joinPath("C:", "a", posix), "C:/a");
  EXPECT_EQ(platform::joinPath("a/", "/b", posix), "a/b");
}

}  // namespace
