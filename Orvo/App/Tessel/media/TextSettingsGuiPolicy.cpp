/*
 * Chooses the row labels for the classes a text document's settings screens show, by matching the
 * reflected class to a table of labels. The tables are positional, so each must follow the row
 * order of its class.
 */
#include "Tessel/media/TextSettingsGuiPolicy.h"

#include "ovModel/gen/MFont.h"
#include "ovModel/gen/MFontAndColour.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/MTextLayout.h"

namespace orvo {

namespace {

constexpr const char* kTextDocLabels[] = {"Mutable", "Caret enabled", "Text colour"};
constexpr const char* kFontLabels[] = {"Family", "Size", "Style", "Variant", "Weight", "Stretch"};
constexpr const char* kTextLayoutLabels[] = {
    "Text alignment", "Justified", "Paragraph indent", "Line spacing", "Ellipsize", "Text wrap",
    "Width (or -1 if\nnot specified)", "Margins",
};
constexpr const char* kFontAndColourLabels[] = {"Font", "Colour"};

}  // namespace

xstring TextSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  // Classes are compared by address, not by name. After a match, rc is passed as its own expected
  // class.
  if (&rc == &GetReflectedClass_MTextDoc()) return RowLabel(rc, fieldIndex, rc, kTextDocLabels);
  if (&rc == &GetReflectedClass_MFont()) return RowLabel(rc, fieldIndex, rc, kFontLabels);
  if (&rc == &GetReflectedClass_MTextLayout()) return RowLabel(rc, fieldIndex, rc, kTextLayoutLabels);
  // The last class needs no test here: RowLabel gets the expected class and answers empty for a
  // different one.
  return RowLabel(rc, fieldIndex, GetReflectedClass_MFontAndColour(), kFontAndColourLabels);
}

ptr<IGuiPolicy> GetTextSettingsGuiPolicy() { return TextSettingsGuiPolicy::Instance()->AsPolicy(); }

}  // namespace orvo
