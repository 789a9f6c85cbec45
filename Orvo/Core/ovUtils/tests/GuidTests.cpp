/*
 * Converts one sample Guid to text and back, feeds the parser near misses, and checks equality and
 * newly made values. Sample is the shared reference: what is parsed is compared with it, and it
 * also fills the output before a parse that must fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ovUtils/Guid.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

using test::Str;

Guid Sample() {
  Guid g;
  g.Data1 = 0x0123ABCD;
  g.Data2 = 0x4567;
  g.Data3 = 0x89EF;
  // The first two bytes print as the fourth group, FEDC, and the other six as the last group, in
  // memory order.
  const octet d4[8] = {0xFE, 0xDC, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x0B};
  std::memcpy(g.Data4, d4, 8);
  return g;
}

TEST(Guid, BracedUpperCaseText) {
  EXPECT_EQ(Str(GuidToString(Sample())), "{0123ABCD-4567-89EF-FEDC-01020304A00B}");
  EXPECT_EQ(Str(GuidToString(Guid{})), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParseRoundTripsAndAcceptsLowerCaseDigits) {
  Guid g;
  ASSERT_TRUE(StringToGuid("{0123ABCD-4567-89EF-FEDC-01020304A00B}", g));
  EXPECT_EQ(g, Sample());
  Guid h;
  ASSERT_TRUE(StringToGuid("{0123abcd-4567-89ef-fedc-01020304a00b}", h));
  EXPECT_EQ(h, Sample());
}

TEST(Guid, ParseRejectsAnythingButTheExactForm) {
  const char* bad[] = {
      "",
      "0123ABCD-4567-89EF-FEDC-01020304A00B",     // no braces
      "{0123ABCD-4567-89EF-FEDC-01020304A00B",    // no closing brace
      "{0123ABCD-4567-89EF-FEDC-01020304A00B}x",  // trailing text
      "{0123ABCD-4567-89EF-FEDC-01020304A00G}",   // not a hex digit
      "{0123ABCD-4567-89EFFFEDC-01020304A00B}",   // hyphen missing
      "{0123ABCD-4567-89EF-FEDC-01020304A0-B}",   // hyphen misplaced
      "{0123ABCD-4567-89EF-FEDC-01020304A00}",    // too short
      "{ 123ABCD-4567-89EF-FEDC-01020304A00B}",   // space for a digit
  };
  for (const char* text : bad) {
    Guid g = Sample();
    EXPECT_FALSE(StringToGuid(text, g)) << text;
    EXPECT_EQ(g, Sample()) << text;  // untouched on failure
  }
  Guid g;
  EXPECT_FALSE(StringToGuid(nullptr, g));
}

TEST(Guid, ParseOfARangeInsideLongerText) {
  const char* address = "room/{0123ABCD-4567-89EF-FEDC-01020304A00B}/rest";
  Guid g;
  // The end pointer stops the parser after the closing brace; otherwise "/rest" would count as
  // trailing text, which is rejected.
  ASSERT_TRUE(StringToGuid(address + 5, address + 5 + kGuidTextLength, g));
  EXPECT_EQ(g, Sample());
}

TEST(Guid, EqualityComparesAllSixteenBytes) {
  for (int byte = 0; byte < 16; ++byte) {
    Guid a = Sample(), b = Sample();
    // Flips one bit in one byte at a time, so a comparison that skips any field or byte of Data4
    // fails for that index.
    reinterpret_cast<octet*>(&b)[byte] ^= 0x10;
    EXPECT_FALSE(a == b) << byte;
  }
  EXPECT_TRUE(Sample() == Sample());
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const Guid g = NewGuid();
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The top two bits must be 10, so the fourth group starts with 8, 9, A or B.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    const std::string text = Str(GuidToString(g));
    // Index 15 is the first digit of the third group: a brace, 8 digits, a hyphen, 4 digits and a
    // hyphen come before it.
    EXPECT_EQ(text[15], '4');
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace orvo
