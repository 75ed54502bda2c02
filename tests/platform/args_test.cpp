/*
 * Checks platform::splitWindowsCommandLine against a table of command lines, each with the exact
 * argument vector it must yield under Windows quoting rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

TEST(windowsCommandLine, splitsUnderWindowsRules) {
  struct splitCase {
    const char* name;
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes stay literal unless a quote follows them: an even run halves and the quote toggles
  // quoting, an odd run halves and leaves a literal quote. A line of blanks yields no arguments,
  // not one empty one.
  const splitCase cases[] = {
      {"blanks only", "  \t ", {}},
      {"plain", "prog a  b\tc", {"prog", "a", "b", "c"}},
      {"quoted blank", R"(prog "a b" c)", {"prog", "a b", "c"}},
      {"empty argument", R"(prog "" x)", {"prog", "", "x"}},
      {"backslashes literal", R"(prog C:\dir\ a\\b)", {"prog", R"(C:\dir\)", R"(a\\b)"}},
      {"escaped quote", R"(prog a\"b)", {"prog", R"(a"b)"}},
      {"even backslashes before quote", R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
      {"odd backslashes before quote", R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      {"doubled quote inside quotes ends them", R"(prog "a""b c)", {"prog", R"(a"b)", "c"}},
      {"quote joins pieces", R"(prog a"b c"d)", {"prog", "ab cd"}},
      {"utf-8 kept", "prog \xc3\xa9t\xc3\xa9", {"prog", "\xc3\xa9t\xc3\xa9"}},
      {"percent kept", "prog 100%", {"prog", "100%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::splitWindowsCommandLine(c.line), c.args);
  }
}

}  // namespace
