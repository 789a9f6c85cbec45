#include "ovView/Clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/string.h>

#include "ovUtils/Utf.h"

namespace orvo {

bool CopyTextToClipboard(const char* utf8, ssize32 n) {
  if (!wxTheClipboard->Open()) return false;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8, static_cast<size_t>(n))));
  wxTheClipboard->Close();
  // Hands the text to a clipboard manager, if there is one, so that it
  // outlives the program; without one this fails, and the text stays while
  // the program runs.
  wxTheClipboard->Flush();
  return true;
}

bool PasteTextFromClipboard(xstring& out, bool* textOffered) {
  if (textOffered) *textOffered = false;
  if (!wxTheClipboard->Open()) return false;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
    wxTextDataObject text;
    if (wxTheClipboard->GetData(text)) {
      WxStringToXstring(out, text.GetText());
      if (textOffered) *textOffered = true;
    }
  }
  wxTheClipboard->Close();
  return true;
}

void WxStringToXstring(xstring& out, const wxString& s) {
  const wxScopedCharBuffer utf8 = s.utf8_str();
  out.Assign(utf8.data(), static_cast<ssize32>(utf8.length()));
}

xstring MakeUtf8String(const xstring16& s) {
  xstring out;
  Utf16ToUtf8(s.Data(), s.Length(), out);
  return out;
}

}  // namespace orvo
