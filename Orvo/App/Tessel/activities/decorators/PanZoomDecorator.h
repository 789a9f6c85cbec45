// The pan and zoom decorator: its settings PPanZoom and its view, the
// application's HomogTrans2DCtrl (namespace orvo::tessel, apart from the
// framework's transform control of that name). The view gives the child an
// area of its own ambient size times the scale S, placed at the
// translation T, and clips it to its own area; the user pans the content by
// dragging it, zooms it about the pointer with the wheel (pans it with
// Shift or Ctrl held), and uses Home and the arrow keys. T and S are the
// settings' (replicated: every user of the room shares them) unless the
// settings are Transient, when each view keeps its own. Everything that
// depends on the settings is read through their read barriers while
// drawing, hit testing and handling input.
#pragma once

#include "Tessel/activities/decorators/DecoratorViews.h"
#include "Tessel/gen/HomogTrans2DCtrlState.h"
#include "ovControls/ChildViewMixin.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/containers/PanZoom.h"
#include "ovTessel/gen/PPanZoom.h"

namespace orvo {

class TextWriter;
void Print(TextWriter& w, const HomogTrans2DCtrlState& v);

namespace tessel {

class HomogTrans2DCtrl;

// The child's context: its ambient size is the view's times S, its origin
// lies at T in the view; the window and screen conversions go on through
// the view's own context. A transform that is not sane gives no room.
class HomogTrans2DCtrlContext final : public BaseContext<HomogTrans2DCtrl, ShiftedContext> {
 public:
  using BaseContext<HomogTrans2DCtrl, ShiftedContext>::BaseContext;
  coord_t GetAmbientWidth() override;
  coord_t GetAmbientHeight() override;
 protected:
  Point2d Offset() override;
  // Every point of the window inside the decorator lies in the child too.
  bool Holds(const Point2d&) override { return true; }
};

class HomogTrans2DCtrl final
    : public ChildSizedDecoratorMixin<
          HomogTrans2DCtrl, PPanZoom, HomogTrans2DCtrlContext,
          HomogTrans2DCtrlState_model_mixin<HomogTrans2DCtrl, BaseViewMixin<IObjectBaseMixin<HomogTrans2DCtrl>>>> {
 public:
  HomogTrans2DCtrl(PPanZoom* settings, ptr<IView> child);
  ~HomogTrans2DCtrl() override;

  // A new view registered with the thread's object space.
  static HomogTrans2DCtrl* Make(PPanZoom* settings, ptr<IView> child);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  // The effective translation and scale (read through their barriers), and
  // their writes: the settings' (recorded) or, when Transient, the view's.
  Point2d GetT();
  Point2d GetS();
  void SetTX(coord_t v);
  void SetTY(coord_t v);
  void SetSX(coord_t v);
  void SetSY(coord_t v);
  // T and S when both are sane (finite, within kMaxDecoratorCoord), and the
  // child's area (the view's ambient size times S) is too.
  bool SaneTransform(Point2d& t, Point2d& s);
  // The translation minus the pointer's position at the drag's press.
  Point2d GetPanOffset() const { return drag_.Offset(); }

  // ---- IView (size, children and references: ChildSizedDecoratorMixin)
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& e);

 private:
  PanDrag drag_;
};

}  // namespace tessel

// PPanZoom's decorator: a HomogTrans2DCtrl over the child, "PanZoom", and
// the settings editor under the default policy.
struct PPanZoomAdapter {
  using Model = PPanZoom;
  static ptr<IView> CreateDecoratorView(PPanZoom& settings, ptr<IView> child);
  static xstring GetName(PPanZoom&) { return xstring("PanZoom"); }
  static ptr<IView> CreateSettingsView(PPanZoom& settings);
};

}  // namespace orvo
