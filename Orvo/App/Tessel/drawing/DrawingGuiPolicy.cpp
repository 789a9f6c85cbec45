/*
 * Gives the settings grid its captions for a drawing canvas by passing the canvas class and the
 * label table to RowLabel, and hands out the policy's instance as an interface.
 */
#include "Tessel/drawing/DrawingGuiPolicy.h"

#include "ovTessel/gen/MDrawingCanvas.h"

namespace orvo {

namespace {

constexpr const char* kCanvasLabels[] = {"Window", "Size", "Mutable", "Enable translation", "Enable scale", "Alpha"};

}  // namespace

xstring DrawingSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  return RowLabel(rc, fieldIndex, GetReflectedClass_MDrawingCanvas(), kCanvasLabels);
}

ptr<IGuiPolicy> GetDrawingSettingsGuiPolicy() { return DrawingSettingsGuiPolicy::Instance()->AsPolicy(); }

}  // namespace orvo
