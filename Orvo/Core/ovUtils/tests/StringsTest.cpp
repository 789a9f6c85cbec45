/*
 * Checks the string and vector containers, byte and UTF-16 comparison, substring and path helpers,
 * and the conversions between UTF-8, UTF-16 and ASCII. The container tests fix exact capacities in
 * bytes, because construction, assignment and Resize allocate just what is needed while PushBack
 * and InsertGap leave room to grow. Several cases pass a container part of its own buffer, which
 * must still be read correctly while that buffer changes. The conversion tests separate a strict
 * decoder, which refuses ill-formed input, from a replacing function that repairs it in place.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "ovUtils/SubString.h"
#include "ovUtils/Utf.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo {
namespace {

TEST(XString, ExactGrowthForConstructionAssignmentResizeAndCStr) {
  xstring empty;
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.CapacityBytes(), 0);
  EXPECT_STREQ(empty.CStr(), "");
  // CStr needs room for the terminator even in an empty string, so it allocates one byte; the size
  // does not count it.
  EXPECT_EQ(empty.CapacityBytes(), 1);
  EXPECT_EQ(empty.SizeBytes(), 0);

  xstring s("hello");
  EXPECT_EQ(s.SizeBytes(), 5);
  EXPECT_EQ(s.CapacityBytes(), 5);
  xstring copy(s);
  EXPECT_EQ(copy.CapacityBytes(), 5);
  EXPECT_TRUE(copy == s);

  xstring big(20, 'x');
  // The old 20-byte buffer is not reused, although 5 bytes would fit.
  big = s;  // assignment frees and copies exactly
  EXPECT_EQ(big.CapacityBytes(), 5);
  big = big;
  EXPECT_TRUE(big.Equals("hello"));

  s.Resize(8, '!');
  EXPECT_EQ(s.CapacityBytes(), 8);
  EXPECT_TRUE(s.Equals("hello!!!"));
  s.Resize(2);  // never shrinks the buffer
  EXPECT_EQ(s.CapacityBytes(), 8);
  EXPECT_TRUE(s.Equals("he"));
  EXPECT_STREQ(s.CStr(), "he");  // fits: no growth
  EXPECT_EQ(s.CapacityBytes(), 8);

  xstring t("abc");
  EXPECT_STREQ(t.CStr(), "abc");
  // The exact buffer of 3 had no room for the terminator, so CStr grew it to 4.
  EXPECT_EQ(t.CapacityBytes(), 4);
  EXPECT_EQ(t.SizeBytes(), 3);
}

TEST(XString, AdditiveGrowthForPushBackAndInsertGap) {
  xstring s;
  // When the buffer is full, the new capacity is the old one plus the size now needed: 0 + 1 = 1,
  // 1 + 2 = 3, 3 + 4 = 7, 7 + 8 = 15.
  const ssize32 expected[] = {1, 3, 3, 7, 7, 7, 7, 15};
  for (int i = 0; i < 8; ++i) {
    s.PushBack(static_cast<xchar>('a' + i));
    EXPECT_EQ(s.CapacityBytes(), expected[i]) << "after " << i + 1 << " appends";
  }
  EXPECT_TRUE(s.Equals("abcdefgh"));

  xstring t("xyz");
  ASSERT_EQ(t.CapacityBytes(), 3);
  std::memcpy(t.InsertGap(0, 3), "abc", 3);
  // The same rule for a gap: the old 3 plus the 6 bytes needed.
  EXPECT_EQ(t.CapacityBytes(), 9);
  EXPECT_TRUE(t.Equals("abcxyz"));
  std::memcpy(t.InsertGap(3, 2), "--", 2);  // fits: moved in place
  EXPECT_EQ(t.CapacityBytes(), 9);
  EXPECT_TRUE(t.Equals("abc--xyz"));

  // 16 bytes do not fit in 9, so the buffer is replaced while it is also the source; the old text
  // must outlive the copy.
  t.Append(t);  // appending a string to itself
  EXPECT_TRUE(t.Equals("abc--xyzabc--xyz"));
  // The source "--" lies behind the insertion point in the same buffer, so opening the gap moves
  // it before it can be copied naively.
  t.Insert(0, t.Data() + 3, 2);
  EXPECT_TRUE(t.Equals("--abc--xyzabc--xyz"));
}

TEST(XString, SizesBeyond32BitsAreRefused) {
  EXPECT_THROW(AddSizes(std::numeric_limits<ssize32>::max(), 1), std::length_error);
  xstring16 w;
  // 2^30 units of 2 bytes are 2^31 bytes, one more than the signed 32-bit size can hold.
  EXPECT_THROW(w.Resize(std::numeric_limits<ssize32>::max() / 2 + 1), std::length_error);
  xvector<int64> v;
  // 536870911 elements of 8 bytes need 4294967288 bytes, which would turn into -8 if cut to 32
  // bits.
  EXPECT_THROW(v.Resize(std::numeric_limits<ssize32>::max() / 4), std::length_error);
}

TEST(XString16, SizesCountBytesAndCStrWritesAZeroUnit) {
  xstring16 w(u"abc");
  EXPECT_EQ(w.SizeBytes(), 6);
  EXPECT_EQ(w.Length(), 3);
  const xchar16* z = w.CStr();
  // 6 bytes of text and a two-byte zero unit.
  EXPECT_EQ(w.CapacityBytes(), 8);
  EXPECT_EQ(z[3], 0);
  w.Resize(5, u'z');
  EXPECT_EQ(w.SizeBytes(), 10);
  EXPECT_EQ(w[4], u'z');
  xstring16 r = xstring16::FromRange(w.begin() + 1, w.begin() + 3);
  EXPECT_TRUE(r.Equals(u"bc"));
  xstring16 a;
  a.Assign(r);
  EXPECT_TRUE(a == r);
  // Assign copies the 2 units exactly, with no room for a terminator.
  EXPECT_EQ(a.CapacityBytes(), 4);
}

TEST(Compare, BytesAreUnsignedAndPrefixesOrderFirst) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // 0xE9 orders after 'z' here because bytes compare as 233 against 122; by signed chars, in the
  // second table, it is -23 and orders first.
  const Case cases[] = {
      {"ab", "abc", -1}, {"abc", "abd", -1}, {"abc", "abc", 0}, {"", "", 0},
      {"", "a", -1},     {"\xE9", "z", 1},   {"abd", "ab", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBytes(c.a, c.a + std::strlen(c.a), c.b, c.b + std::strlen(c.b)), c.expected)
        << c.a << " vs " << c.b;
    EXPECT_EQ(xstring(c.a) < xstring(c.b), c.expected < 0);
  }
  // The range against a C string, by signed chars: negative when the range orders first.
  const Case signedCases[] = {
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"abc", "abc", 0}, {"abd", "abc", 1}, {"\xE9", "z", -1},
  };
  for (const Case& c : signedCases) {
    int r = CompareCStrWithSubString(c.b, SubString(c.a));
    // Only the sign of the result is compared, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
  }
  const xchar16 a[] = {u'a', 0xFFFF}, b[] = {u'a', u'b', u'c'};
  // 0xFFFF is compared as the unsigned unit 65535 and so is greater than 'b'.
  EXPECT_EQ(CompareXString16(a, a + 2, b, b + 3), 1);
  EXPECT_EQ(CompareXString16(b, b + 2, b, b + 3), -1);
}

TEST(SubString, PrefixTestsIgnoreTheGlobalLocaleForCase) {
  // Takes the locale of the environment, so that case folding which consulted it could show up. It
  // is set back to "C" at the end for the tests that follow.
  std::setlocale(LC_ALL, "");
  EXPECT_TRUE(SubString("Hello").StartsWith("He"));
  EXPECT_FALSE(SubString("He").StartsWith("Hello"));
  EXPECT_FALSE(SubString("Hello").StartsWith("he"));
  EXPECT_TRUE(SubString("Hello").StartsWithNoCase("hE"));
  EXPECT_TRUE(SubStringStartsWithNoCase("FILE:/x", "file:"));
  // 0xC9 and 0xE9 are the two cases of one letter in Latin-1, yet they must not match.
  EXPECT_FALSE(SubStringStartsWithNoCase("\xC9t\xC9", "\xE9t"));  // only ASCII letters fold
  EXPECT_TRUE(SubString(nullptr).Empty());
  EXPECT_TRUE(SubString("abc").ToXString().Equals("abc"));
  std::setlocale(LC_ALL, "C");
}

TEST(SubString, CharTests) {
  EXPECT_TRUE(IsAlnumChar('a') && IsAlnumChar('Z') && IsAlnumChar('7'));
  // Where char is signed, '\xE9' arrives as a negative number, so the tests must cope with values
  // below zero.
  EXPECT_FALSE(IsAlnumChar('_') || IsAlnumChar('\xE9') || IsAlnumChar(-1));
  EXPECT_TRUE(IsPrintableChar(' ') && IsPrintableChar('~'));
  EXPECT_FALSE(IsPrintableChar('\n') || IsPrintableChar(0x7F) || IsPrintableChar('\xA0'));
  EXPECT_TRUE(MakeAllFilesFilter().Equals(u"All Files (*.*)|*.*||"));
}

TEST(SubString, ReplaceCharAndParentPath) {
  xstring out("old");
  ReplaceChar('\\', '/', "a\\b\\c", out);
  EXPECT_TRUE(out.Equals("a/b/c"));
  EXPECT_TRUE(GetParentPath("a/b/c") == SubString("a/b"));
  SubString none("abc");
  EXPECT_TRUE(GetParentPath(none).Empty());
  // With no separator the parent is an empty range that still points at the start of the input,
  // not at null.
  EXPECT_EQ(GetParentPath(none).Begin, none.Begin);
  EXPECT_TRUE(GetParentPath("/abc").Empty());
}

TEST(Paths, CombinePaths) {
  struct Case {
    const char* base;
    const char* rel;
    const char* expected;
  };
  // Each leading ".." in the second path removes one component of the base: "C:/x/y" with
  // "../../z" loses y and x. When the base has nothing left to remove, as with "..", the step is
  // kept and gives "../../b". An absolute second path replaces the base, "." leaves it alone, and
  // an empty one adds only the separator.
  const Case cases[] = {
      {"C:/x/y", "../../z", "C:/z"},
      {"a", "../b", "b"},
      {"..", "../b", "../../b"},
      {"C:/x", "D:/y/q", "D:/y/q"},
      {"C:/x", ".", "C:/x"},
      {"C:/x", "", "C:/x/"},
      {"", "r", "r"},
      {".", "r/s", "r/s"},
      {"a/b", "/abs", "/abs"},
      {"a/b", "..", "a"},
      {"a/b", "c", "a/b/c"},
      // ".." is a step only as a whole component.
      {"a/b", "..foo/x", "a/b/..foo/x"},
      {"a/b", "..", "a"},
      // A base ending in ".." is not cancelled by a further step.
      {"x/..", "../b", "x/../../b"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(CombinePaths(c.base, c.rel).CStr(), c.expected) << c.base << " + " << c.rel;
  }
  xstring inPlace("a/b/c");
  // The output is also the base, so the base must not be overwritten before it has been used.
  CombinePaths(inPlace, "../d", inPlace);
  EXPECT_TRUE(inPlace.Equals("a/b/d"));
}

TEST(Utf, StrictDecoderRejectsIllFormedInputAndLeavesTheTargetUnchanged) {
  const char* bad[] = {
      "\xC3\x28",          // bad continuation
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xE2\x82",          // truncated
      "\x80",              // lone continuation
      "\xFF",
  };
  for (const char* b : bad) {
    xstring16 out(u"keep");
    EXPECT_FALSE(Utf8ToUtf16(b, static_cast<ssize32>(std::strlen(b)), out)) << b;
    EXPECT_TRUE(out.Equals(u"keep"));
    EXPECT_FALSE(Utf8zToUtf16(b, out));
    EXPECT_TRUE(out.Equals(u"keep"));
    // The forms that return a string have no success flag; ill-formed input gives an empty result.
    EXPECT_TRUE(Utf8zToXString16(b).Empty());
    EXPECT_TRUE(MakeWideString(b).Empty());
  }
  xstring16 out(u"x");
  // Empty input is valid: the call succeeds and releases the old content, unlike a failure, which
  // keeps it.
  EXPECT_TRUE(Utf8ToUtf16("", 0, out));
  EXPECT_EQ(out.Data(), nullptr);
}

TEST(Utf, IllFormedSequencesAreReplacedByteForByte) {
  // One '?' stands for each bad byte, so the length stays the same and the buffer can be changed
  // in place. In "\xC3\x28" only the lead byte is bad, and the "(" after it survives. The literal
  // is split before "b" because b is a hex digit and would otherwise join the escape.
  const struct {
    const char* in;
    const char* out;
    ssize32 replaced;
  } kCases[] = {
      {"Zo\xC3\xAB 12", "Zo\xC3\xAB 12", 0},
      {"a\xC3\x28" "b", "a?(b", 1},                  // bad continuation: the lead alone
      {"\xE2\x82", "??", 2},                         // truncated at the end
      {"x\xED\xA0\x80y", "x???y", 3},                // encoded surrogate
      {"\xC0\xAF\xF4\x90\x80\x80\xFF", "???????", 7},  // overlong, above U+10FFFF, FF
      {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80?", 1},  // a stray continuation after a valid one
  };
  for (const auto& c : kCases) {
    std::string bytes(c.in);
    EXPECT_EQ(ReplaceIllFormedUtf8(bytes.data(), static_cast<ssize32>(bytes.size()), '?'), c.replaced) << c.in;
    EXPECT_EQ(bytes, c.out);
    EXPECT_TRUE(IsValidUtf8(bytes.data(), static_cast<ssize32>(bytes.size())));
  }
}

TEST(Utf, RoundTripOverEveryScalarValue) {
  xstring utf8;
  for (uint32 cp = 1; cp <= 0x10FFFF; ++cp) {
    // Jumps over the surrogates D800 to DFFF, which are not scalar values and which the strict
    // decoder refuses.
    if (cp == 0xD800) cp = 0xE000;
    char buf[4];
    int n;
    // Encodes by hand, so the decoder is checked against something other than the library's own
    // encoder.
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (cp >> 6)), buf[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
      // For example U+20AC gives E2 from its top 4 bits, then 82 and AC from the two groups of 6.
      buf[0] = static_cast<char>(0xE0 | (cp >> 12)), buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (cp >> 18)), buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    utf8.Append(buf, n);
  }
  xstring16 wide;
  ASSERT_TRUE(Utf8ToUtf16(utf8.Data(), utf8.Length(), wide));
  // The values 1 to FFFF without the 0x800 surrogates take one unit each; the 0x100000 values
  // above them take a pair.
  EXPECT_EQ(wide.Length(), 0x10000 - 1 - 0x800 + 2 * 0x100000);
  xstring back;
  Utf16ToUtf8(wide.Data(), wide.Length(), back);
  EXPECT_TRUE(back == utf8);

  xstring16 z;
  ASSERT_TRUE(Utf8zToUtf16("a\xE2\x82\xAC", z));
  EXPECT_EQ(z.Length(), 2);
  EXPECT_EQ(z.Data()[2], 0);  // terminator kept past the size
  xstring n8 = XStringFromUtf16z(z.Data());
  // Data instead of CStr: the comparison relies on the conversion having left a zero after the
  // text.
  EXPECT_STREQ(n8.Data(), "a\xE2\x82\xAC");
}

TEST(Utf, Utf16OddCasesAndAscii) {
  // A high surrogate followed by 'b' and a low one at the end: neither has a partner, so each
  // becomes U+FFFD, the bytes EF BF BD.
  const xchar16 lone[] = {u'a', 0xD800, u'b', 0xDC00};
  xstring out;
  Utf16ToUtf8(lone, 4, out);
  EXPECT_TRUE(out.Equals("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
  Utf16ToUtf8(lone, 0, out);
  EXPECT_EQ(out.Data(), nullptr);

  xstring16 w;
  // 0xC3 is not ASCII and becomes a single '?'.
  AsciiToUtf16("a\xC3" "b", 3, w);
  EXPECT_TRUE(w.Equals(u"a?b"));
}

TEST(XVector, GrowthAndElementHandling) {
  xvector<int32> v;
  // Growth works in bytes as for strings: 0 + 4 = 4, 4 + 8 = 12, and at the fourth element 12 + 16
  // = 28.
  const ssize32 caps[] = {4, 12, 12, 28};
  for (int i = 0; i < 4; ++i) {
    v.PushBack(i);
    EXPECT_EQ(v.CapacityBytes(), caps[i]);
  }
  EXPECT_EQ(v.SizeBytes(), 16);
  EXPECT_EQ(v.Count(), 4);
  v.PushBack(v[0]);  // a reference into the growing buffer
  EXPECT_EQ(v.Back(), 0);

  xvector<int32> w;
  w.Resize(3, 7);
  EXPECT_EQ(w.CapacityBytes(), 12);
  w.AssignRange(v.begin() + 1, v.begin() + 3);
  EXPECT_EQ(w.Count(), 2);
  EXPECT_EQ(w[0], 1);
  // The source is the second element of the vector being assigned, so it must be read before the
  // old elements go.
  w.AssignRange(w.begin() + 1, w.end());  // a range of itself
  EXPECT_EQ(w.Count(), 1);
  EXPECT_EQ(w[0], 2);
  w.Clear();
  // Clear gives the buffer back, whereas shrinking a string by Resize keeps it.
  EXPECT_EQ(w.Data(), nullptr);
  EXPECT_EQ(w.CapacityBytes(), 0);

  xvector<octet> bytes;
  bytes.PushBack(9);
  bytes.ResizeZeroed(4);
  EXPECT_EQ(bytes.CapacityBytes(), 4);
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(bytes[3], 0);
}

TEST(XVector, OfStringsCopiesAndFreesEachElement) {
  xvector<xstring> v;
  v.PushBack(xstring("one"));
  v.PushBack("two");
  v.PushBack(v[0]);
  v.Resize(5, xstring("pad"));
  xvector<xstring> copy(v);
  // Moves the later elements down, so the second "one" comes to index 1. The copy made before
  // still holds "two" there, which shows that the elements are not shared.
  v.Erase(1);
  EXPECT_EQ(v.Count(), 4);
  EXPECT_TRUE(v[1].Equals("one"));
  EXPECT_TRUE(copy[1].Equals("two"));
  EXPECT_TRUE(copy[4].Equals("pad"));
  copy = v;
  EXPECT_TRUE(copy == v);
  // Shrinking has to destroy the strings that are cut off, or their buffers would leak.
  v.Resize(1);
  EXPECT_EQ(v.Count(), 1);
}  // the sanitizer reports any leaked or doubly freed element buffer

}  // namespace
}  // namespace orvo
