// Text through the X clipboard, this process being its owner (a virtual X
// server has no clipboard manager).
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <string>

#include "ovUtils/testing/Strings.h"
#include "ovView/Clipboard.h"

namespace orvo {
namespace {

using test::Str;

TEST(ClipboardSeat, TextComesBackWithTheSameUtf8Bytes) {
  const std::string text = "Zo\xC3\xAB \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";  // "Zoë 中文 😀"
  ASSERT_TRUE(CopyTextToClipboard(text.data(), static_cast<ssize32>(text.size())));
  xstring pasted("old");
  bool offered = false;
  ASSERT_TRUE(PasteTextFromClipboard(pasted, &offered));
  EXPECT_EQ(Str(pasted), text);
  EXPECT_TRUE(offered);
}

TEST(ClipboardSeat, WithOnlyAnImagePastingLeavesTheTextAlone) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(4, 4)));
  wxTheClipboard->Close();

  xstring kept("kept");
  bool offered = true;
  EXPECT_TRUE(PasteTextFromClipboard(kept, &offered));
  EXPECT_EQ(Str(kept), "kept");
  EXPECT_FALSE(offered) << "an image is no text";
}

}  // namespace
}  // namespace orvo
