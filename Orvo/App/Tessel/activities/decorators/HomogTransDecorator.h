// The transform decorator: its settings PHomogTrans2d and its view
// HomogTransDecorator, which places the child's box at the settings'
// Translation with the child's suggested size times Scale (each side
// rounded, halves away from zero) as the child's ambient size; the child is
// not drawn scaled. A focused decorator shows a dotted outline and eight
// handles; the user moves the child by dragging it, resizes it by the
// handles, zooms it with the wheel and nudges it with the arrow keys (Home
// restores scale 1 and translation 0). Every edit is a recorded write of
// the settings, so it reaches every user of the room. Rotation is stored
// but not applied.
#pragma once

#include "Tessel/activities/decorators/DecoratorViews.h"
#include "Tessel/gen/EHomogTransHitRegion.h"
#include "Tessel/gen/HomogTransDecoratorState.h"
#include "ovControls/ChildViewMixin.h"
#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovTessel/gen/PHomogTrans2d.h"

namespace orvo {

class TextWriter;
void Print(TextWriter& w, const HomogTransDecoratorState& v);

class HomogTransDecorator;

// The child's context: the box's size is its ambient size, its origin lies
// at the translation; the window and screen conversions go on through the
// decorator's own context.
class HomogTransDecoratorContext final : public BaseContext<HomogTransDecorator, ShiftedContext> {
 public:
  using BaseContext<HomogTransDecorator, ShiftedContext>::BaseContext;
  coord_t GetAmbientWidth() override;
  coord_t GetAmbientHeight() override;
 protected:
  Point2d Offset() override;
  // Every point of the window inside the decorator lies in the child too.
  bool Holds(const Point2d&) override { return true; }
};

// The region of a focused decorator at `local` (a point relative to the
// box's corner) in a box of w x h: the first handle, in the order TopLeft,
// TopCentre, TopRight, RightCentre, BottomRight, BottomCentre, BottomLeft,
// LeftCentre, whose 8 x 8 square centred on its point holds it (left and
// top edges inside), else Child inside the box, else None.
EHomogTransHitRegion FocusedRegionAt(const Point2d& local, coord_t w, coord_t h);
// The handle's point in a box of w x h ((0, 0) for None and Child).
Point2d HandlePoint(EHomogTransHitRegion region, coord_t w, coord_t h);

class HomogTransDecorator final
    : public ChildSizedDecoratorMixin<
          HomogTransDecorator, PHomogTrans2d, HomogTransDecoratorContext,
          HomogTransDecoratorState_model_mixin<HomogTransDecorator,
                                               BaseViewMixin<IObjectBaseMixin<HomogTransDecorator>>>> {
 public:
  HomogTransDecorator(PHomogTrans2d* settings, ptr<IView> child);
  ~HomogTransDecorator() override;

  // A new decorator registered with the thread's object space.
  static HomogTransDecorator* Make(PHomogTrans2d* settings, ptr<IView> child);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  // The child's box in this view's coordinates (the settings read through
  // their barriers): false, and an empty box, without a child, or when the
  // translation or the scaled size is not finite or beyond
  // kMaxDecoratorCoord (a peer's bad value).
  bool ChildBox(Box2d& box);
  // One side of that box (the width when horizontal): 0 without a child,
  // when the translation or either scale is not sane, or when this side
  // scaled is not. It reads only the child's suggested size along that
  // axis: a child whose height follows the width it is given (wrapped text)
  // asks for its ambient width while its height is being worked out.
  coord_t ChildBoxSide(bool horizontal);
  // The translation when it is sane, else (0, 0).
  Point2d SaneTranslation();

  // ---- the drag, for the tests
  Point2d GetPressPoint() const { return pressPoint_; }
  EHomogTransHitRegion GetDragRegion() const { return dragRegion_; }

  // ---- IView (size, children and references: ChildSizedDecoratorMixin)
  void Draw();
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos);
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& e);

 private:
  // The region under the mouse at the event (HitRegion follows it unless a
  // view holds the capture).
  EHomogTransHitRegion RegionOf(const MouseEvent& e, bool valid, const Box2d& box);
  void StartMove(MouseEvent& e);
  void StartResize(MouseEvent& e, EHomogTransHitRegion region);
  void DragTo(const Point2d& pos);

  Point2d pressPoint_{0, 0};
  Point2d childSizeAtPress_{0, 0};
  Point2d boxMinAtPress_{0, 0};
  Point2d boxMaxAtPress_{0, 0};
  EHomogTransHitRegion dragRegion_ = EHomogTransHitRegion::None;
  DragSteps steps_;
};

// PHomogTrans2d's decorator: a HomogTransDecorator over the child, "Trans",
// and the settings editor under the default policy.
struct PHomogTrans2dAdapter {
  using Model = PHomogTrans2d;
  static ptr<IView> CreateDecoratorView(PHomogTrans2d& settings, ptr<IView> child);
  static xstring GetName(PHomogTrans2d&) { return xstring("Trans"); }
  static ptr<IView> CreateSettingsView(PHomogTrans2d& settings);
};

}  // namespace orvo
