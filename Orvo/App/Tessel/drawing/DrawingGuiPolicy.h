// The settings policy of a drawing's screens: the default policy with the
// canvas's labels. GetClassFieldDisplayName answers, for the rows the grid
// shows of an MDrawingCanvas, "Window", "Size", "Mutable", "Enable
// translation", "Enable scale" and "Alpha" (the hidden Elements has no row),
// and empty for every other class, whereupon the grid shows the field's own
// name. Every other operation is the default one.
#pragma once

#include "Tessel/activities/SettingsEditors.h"

namespace orvo {

class DrawingSettingsGuiPolicy final : public SettingsGuiPolicy<DrawingSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::DrawingSettingsGuiPolicy";

  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ptr<IGuiPolicy> GetDrawingSettingsGuiPolicy();

}  // namespace orvo
