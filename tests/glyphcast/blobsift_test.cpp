/*
 * Table tests for blobsift::Parse: each case feeds one byte vector and checks either the returned
 * text or the exact error text. Success cases, as their names say, pin down which start and end
 * markers bound the span and which bytes of it come back as text. The returned text can hold stray
 * or invalid bytes. Failure cases cover the three error texts: no start marker, no end marker
 * after it, and a span shorter than its prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blobsift/blobsift.h"

namespace {

// One row of either table: the success table leaves message null, and the failure table leaves
// text empty and never reads it.
struct parseCase {
  const char* name;
  std::vector<uint8_t> input;
  std::string text;     // expected text when message is null
  const char* message;  // expected error, or null
};

TEST(blobsift, findsTextBetweenMarkers) {
  const parseCase cases[] = {
      {"ascii span", {0x01, 0x2B, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x86, 0x84}, "Hello", nullptr},
      {"first pair of markers counts",
       {0x01, 0x2B, 0x02, 0x41, 0x42, 0x86, 0x84, 0x01, 0x2B, 0x02, 0x43, 0x44, 0x86, 0x84}, "AB", nullptr},
      {"second start marker inside the span", {0x01, 0x2B, 0x01, 0x2B, 0x41, 0x86, 0x84}, "\x2B\x41", nullptr},
      {"partial match looked at again", {0x01, 0x01, 0x2B, 0x02, 0x41, 0x42, 0x86, 0x84}, "AB", nullptr},
      {"invalid span loses three", {0x01, 0x2B, 0x81, 0x00, 0x00, 0x41, 0x42, 0x86, 0x84}, "AB", nullptr},
      {"valid span may leave a continuation byte", {0x01, 0x2B, 0xC3, 0xA9, 0x41, 0x86, 0x84}, "\xA9\x41", nullptr},
      {"invalid byte inside the text", {0x01, 0x2B, 0x05, 0x41, 0x42, 0x43, 0xFF, 0x86, 0x84}, "\x43\xFF", nullptr},
      {"sequence cut by the span's end", {0x01, 0x2B, 0x05, 0x41, 0xE2, 0x82, 0x86, 0x84}, "\x82", nullptr},
      {"valid span of one byte", {0x01, 0x2B, 0x05, 0x86, 0x84}, "", nullptr},
      {"invalid span of three bytes", {0x01, 0x2B, 0x81, 0x00, 0x00, 0x86, 0x84}, "", nullptr},
      {"multi-byte text", {0x01, 0x2B, 0x04, 0xC3, 0xA9, 0x74, 0x86, 0x84, 0x00}, "\xC3\xA9t", nullptr},
  };
  // Every case runs in the same loop, so SCOPED_TRACE is what tags a failure with its case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = blobsift::Parse(c.input);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value(), c.text);
  }
}

TEST(blobsift, reportsMissingMarkersAndShortSpans) {
  // The end-before-start case reports a missing end marker, so an end marker only counts when it
  // comes after the start marker.
  const parseCase cases[] = {
      {"empty input", {}, "", "start pattern not found"},
      {"single byte", {0x01}, "", "start pattern not found"},
      {"only an end marker", {0x86, 0x84}, "", "start pattern not found"},
      {"only a start marker", {0x01, 0x2B}, "", "end pattern not found"},
      {"end marker before start", {0x86, 0x84, 0x01, 0x2B, 0x41}, "", "end pattern not found"},
      {"input ends inside end marker", {0x01, 0x2B, 0x05, 0x41, 0x42, 0x86}, "", "end pattern not found"},
      {"empty span", {0x01, 0x2B, 0x86, 0x84}, "", "text shorter than its prefix"},
      {"invalid span of one byte", {0x01, 0x2B, 0x81, 0x86, 0x84}, "", "text shorter than its prefix"},
      {"invalid span of two bytes", {0x01, 0x2B, 0x81, 0x41, 0x86, 0x84}, "", "text shorter than its prefix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = blobsift::Parse(c.input);
    // Only the error text is compared, so each message must match character for character.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.message);
  }
}

}  // namespace
