// The conversions between the window toolkit's strings and ours.
#include <gtest/gtest.h>

#include <wx/string.h>

#include <string>

#include "ovUtils/testing/Strings.h"
#include "ovView/Clipboard.h"

namespace orvo {
namespace {

using test::Str;

TEST(TextConversion, Utf8InAndOut) {
  xstring out("replaced");
  WxStringToXstring(out, wxString::FromUTF8("Zo\xC3\xAB \xF0\x9F\x98\x80"));
  EXPECT_EQ(Str(out), "Zo\xC3\xAB \xF0\x9F\x98\x80");
  WxStringToXstring(out, wxString());
  EXPECT_EQ(out.Length(), 0);

  const xchar16 units[] = {'Z', 'o', 0xEB, ' ', 0xD83D, 0xDE00};  // a surrogate pair
  EXPECT_EQ(Str(MakeUtf8String(xstring16(units, 6))), "Zo\xC3\xAB \xF0\x9F\x98\x80");
  EXPECT_EQ(MakeUtf8String(xstring16()).Length(), 0);
}

}  // namespace
}  // namespace orvo
