// The settings policy of a text document's screens (the document, its font
// and its paragraph layout): the default policy with the screens' labels.
#pragma once

#include "Tessel/activities/SettingsEditors.h"

namespace orvo {

// GetClassFieldDisplayName: the labels of the rows the grid shows, for
// MTextDoc ("Mutable", "Caret enabled", "Text colour"), MFont ("Family" to
// "Stretch"), MTextLayout ("Text alignment" to "Margins") and
// MFontAndColour ("Font", "Colour"); empty for other classes, whose rows
// keep their fields' names. Every other operation is the default one.
class TextSettingsGuiPolicy final : public SettingsGuiPolicy<TextSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::TextSettingsGuiPolicy";

  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ptr<IGuiPolicy> GetTextSettingsGuiPolicy();

}  // namespace orvo
