// The eyedropper's reader of the real screen, through the window toolkit's
// screen device context (on X11 the root window's image, wherever the
// pixel's window lies).
#include <wx/dcscreen.h>

#include "ovControls/editors/ColourCtrl.h"
#include "ovView/GLCanvasForView.h"

namespace orvo {

namespace {

class WxScreenPixelReader final : public IScreenPixelReader {
 public:
  bool ReadPixel(ptr<IView> view, const Point2i& clientPos, ScreenPixel& pixel) override {
    wxGLCanvasForView* canvas = GetCanvasOfView(view);
    if (canvas == nullptr) return false;
    const wxPoint screen = canvas->ClientToScreen(wxPoint(clientPos.x, clientPos.y));
    const wxSize size = wxGetDisplaySize();
    if (screen.x < 0 || screen.y < 0 || screen.x >= size.x || screen.y >= size.y) return false;
    wxScreenDC dc;
    wxColour colour;
    if (!dc.IsOk() || !dc.GetPixel(screen, &colour) || !colour.IsOk()) return false;
    pixel = ScreenPixel{colour.Red(), colour.Green(), colour.Blue()};
    return true;
  }
};

}  // namespace

IScreenPixelReader& GetDisplayPixelReader() {
  static WxScreenPixelReader reader;
  return reader;
}

}  // namespace orvo
