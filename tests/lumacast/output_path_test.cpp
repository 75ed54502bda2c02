#include <gtest/gtest.h>

#include "output_path.h"
#include "platform/paths.h"

namespace {

using platform::pathFlavour;

struct derivation {
  const char* input;
  const char* dir;
  const char* last;
  const char* output;
};

// Each row gives the directory part and last element the derivation starts
// from, then the path it yields.
TEST(generateOutputPath, windowsDerivations) {
  const derivation cases[] = {
      {"IMG.HEIC", ".", "IMG.HEIC", "IMG.jpg"},
      {"a.heic", ".", "a.heic", "a.jpg"},
      {"a.b.c.heic", ".", "a.b.c.heic", "a.b.c.jpg"},
      {"photo", ".", "photo", "photo.jpg"},
      {"photo.", ".", "photo.", "photo.jpg"},
      {".heic", ".", ".heic", ".jpg"},
      {"x.png", ".", "x.png", "x.jpg"},
      {"x.jpg", ".", "x.jpg", "x.jpg"},
      {"pics/a.heic", "pics", "a.heic", "pics\\a.jpg"},
      {"pics//sub/../a.heic", "pics", "a.heic", "pics\\a.jpg"},
      {"dir.d\\photo", "dir.d", "photo", "dir.d\\photo.jpg"},
      {"photos\\", "photos", "photos", "photos\\photos.jpg"},
      {"photos.d\\", "photos.d", "photos.d", "photos.d\\photos.d.jpg"},
      {"..\\a.heic", "..", "a.heic", "..\\a.jpg"},
      {"./a.heic", ".", "a.heic", "a.jpg"},
      {"/a.heic", "\\", "a.heic", "\\a.jpg"},
      {"C:\\pics\\a.heic", "C:\\pics", "a.heic", "C:\\pics\\a.jpg"},
      {"C:/pics/a.heic", "C:\\pics", "a.heic", "C:\\pics\\a.jpg"},
      {"C:a.heic", "C:.", "a.heic", "C:a.jpg"},
      {"\\\\server\\share\\a.heic", "\\\\server\\share\\", "a.heic", "\\\\server\\share\\a.jpg"},
      {"//server/share/a.heic", "\\\\server\\share\\", "a.heic", "\\\\server\\share\\a.jpg"},
      {"\\\\?\\C:\\pics\\a.heic", "\\\\?\\C:\\pics", "a.heic", "\\\\?\\C:\\pics\\a.jpg"},
      {"ab:c.heic", ".", "ab:c.heic", ".\\ab:c.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(platform::directoryPart(c.input, pathFlavour::windows), c.dir);
    EXPECT_EQ(platform::lastElement(c.input, pathFlavour::windows), c.last);
    EXPECT_EQ(lumacast::generateOutputPath(c.input, pathFlavour::windows), c.output);
  }
}

struct outputCase {
  const char* input;
  const char* output;
};

TEST(generateOutputPath, windowsEdgeCases) {
  const outputCase cases[] = {
      // The extension goes whatever its case; only the last dot counts.
      {"C:\\pics\\x.jpg", "C:\\pics\\x.jpg"},
      {"\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.HEIC", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg"},
      {"a.heic.", "a.heic.jpg"},
      {"..heic", "..jpg"},
      // A ':' does not end the scan; it is guarded only where nothing is in front.
      {"x.heic:meta", "x.jpg"},
      {"pics\\ab:c.heic", "pics\\ab:c.jpg"},
      {"C:ab:c.heic", "C:ab:c.jpg"},
      // An extension outside the last element stays.
      {"\\\\server\\sh.are", "\\\\server\\sh.are\\.jpg"},
      // A volume name or root alone.
      {"C:\\", "C:\\.jpg"},
      {"C:", "C:.jpg"},
      {"\\\\server\\share", "\\\\server\\share\\.jpg"},
      {"\\", "\\.jpg"},
      {"/", "\\.jpg"},
      // Leading ".." stay, inner ones resolve, runs of separators count once.
      {"a\\..\\..\\b.heic", "..\\b.jpg"},
      {"C:..\\a.heic", "C:..\\a.jpg"},
      {"C:\\..\\a.heic", "C:\\a.jpg"},
      {"\\..\\a.heic", "\\a.jpg"},
      {"pics\\\\sub\\a.heic", "pics\\sub\\a.jpg"},
      {"C:\\\\x\\y\\a.heic", "C:\\x\\y\\a.jpg"},
      {"C:\\\\bb\\\\..\\\\a.heic", "C:\\a.jpg"},
      {"\\\\server\\share\\\\bb\\\\..\\\\a.heic", "\\\\server\\share\\a.jpg"},
      // Device paths keep their prefix and element.
      {"\\\\.\\UNC\\host\\share\\a.heic", "\\\\.\\UNC\\host\\share\\a.jpg"},
      {"\\??\\C:\\a.heic", "\\??\\C:\\a.jpg"},
      // A percent sign is a byte like any other.
      {"100%.heic", "100%.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lumacast::generateOutputPath(c.input, pathFlavour::windows), c.output);
  }
}

TEST(generateOutputPath, posixDerivations) {
  const outputCase cases[] = {
      {"IMG.HEIC", "IMG.jpg"},        {"pics//sub/../a.heic", "pics/a.jpg"},
      {"photos/", "photos/photos.jpg"}, {"/a.heic", "/a.jpg"},
      {"a\\b.heic", "a\\b.jpg"},      {"dir.d\\photo", "dir.jpg"},
      {"C:a.heic", "C:a.jpg"},        {"/", "/.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lumacast::generateOutputPath(c.input, pathFlavour::posix), c.output);
  }
}

}  // namespace
