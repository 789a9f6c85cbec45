// Plain text through the system clipboard, and the conversions between the
// window toolkit's strings and the framework's UTF-8 and UTF-16 strings.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

class wxString;

namespace orvo {

// Puts n bytes of UTF-8 text on the clipboard; false when the clipboard can't
// be opened. X has no clipboard manager by default: the text then lasts
// while the program runs.
bool CopyTextToClipboard(const char* utf8, ssize32 n);

// Sets out to the clipboard's text when it offers text (and leaves it as it
// is otherwise); false when the clipboard can't be opened. textOffered,
// when given, tells whether the clipboard offered text that was read.
bool PasteTextFromClipboard(xstring& out, bool* textOffered = nullptr);

// out becomes the UTF-8 form of the string.
void WxStringToXstring(xstring& out, const wxString& s);

// The UTF-8 form of a UTF-16 string.
xstring MakeUtf8String(const xstring16& s);

}  // namespace orvo
