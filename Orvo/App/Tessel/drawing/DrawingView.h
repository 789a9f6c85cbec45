// The view of a drawing activity: the canvas shown at its Size in pixels,
// with Window mapped onto it, and the mouse and keys of one user turned into
// edits of the canvas by the manager's input mode:
//
// - Select: press a path to select it (Shift toggles), drag to move the
//   selection, Shift-drag a rubber band, drag the background to pan.
// - Edit: press a vertex or handle of a selected path to drag it (Ctrl on a
//   handle removes it, Shift on a vertex pulls a handle out), double-click a
//   segment to add a vertex; otherwise as Select.
// - FormatPaint: a pressed path takes the look of the last path pressed.
// - Path: each click adds a vertex to a new path, the last one following
//   the pointer; a click near the subpath's first vertex closes it; a right
//   press stops. With Shift, drawing continues an end or splits a segment of
//   the selected path.
//
// The wheel zooms about the pointer (Shift and Ctrl scroll). Every change of
// the canvas is a recorded write of the event's batch; the view's own state
// (what is captured, hovered, being dragged) lives in transient fields that
// its texture observes. A read-only canvas takes no input.
#pragma once

#include <functional>

#include "Tessel/drawing/Drawing.h"
#include "Tessel/drawing/DrawingGeometry.h"
#include "ovControls/DrawWithCairoMixin2.h"
#include "ovControls/MouseCapture.h"

namespace orvo {

enum class EDrawingDragMode : int32 {
  None, Pan, DragVertex, AppendVertex, PrependVertex, MoveSelection, SelectRect,
};

// The toolkit's key codes the drawing answers besides letters.
inline constexpr int32 kDrawingKeyDelete = 127;
inline constexpr int32 kDrawingKeyLeft = 314;
inline constexpr int32 kDrawingKeyUp = 315;
inline constexpr int32 kDrawingKeyRight = 316;
inline constexpr int32 kDrawingKeyDown = 317;

// The one file through which drawings are copied: the per-user data
// folder's drawings/drawing.export, in DrawingClipboardFolder().
xstring DrawingClipboardFolder();
xstring DrawingClipboardPath();

// The view's transient state (see DrawingView's fields).
struct TransientDrawingModel {
  bool IsMouseCaptured = false;
  bool IsMouseOver = false;
  EDrawingDragMode DraggingMode = EDrawingDragMode::None;
  PPathVertex* CurrentVertex = nullptr;
  DrawingHitTestResult HitTestResult;
  int32 VertexHandle = 0;
  PGePath* SelectedPath = nullptr;
  Box2d SelectionRect;
};

class DrawingView final
    : public FixedViewSizeMixin<DrawWithCairoMixin2<BaseViewMixin<IObjectBaseMixin<DrawingView>>>> {
 public:
  explicit DrawingView(Drawing& drawing);
  ~DrawingView() override;

  Drawing& GetDrawing() const { return *drawing_; }

  // ---- the transient model ("TransientDrawingModel::_model_." + name)
  // The model itself, unobserved.
  const TransientDrawingModel& GetModel() const { return m_; }
  bool GetIsMouseCaptured() const;
  void SetIsMouseCaptured(bool v);
  bool GetIsMouseOver() const;
  void SetIsMouseOver(bool v);
  EDrawingDragMode GetDraggingMode() const;
  void SetDraggingMode(EDrawingDragMode v);
  PPathVertex* GetCurrentVertex() const;
  void SetCurrentVertex(PPathVertex* v);
  const DrawingHitTestResult& GetHitTestResult() const;
  void SetHitTestResult(const DrawingHitTestResult& v);
  int32 GetVertexHandle() const;
  void SetVertexHandle(int32 v);
  PGePath* GetSelectedPath() const;
  void SetSelectedPath(PGePath* v);
  const Box2d& GetSelectionRect() const;
  void SetSelectionRect(const Box2d& v);
  void EvictModelFieldNodes();

  // ---- IView
  ptr<IViewModel> GetViewModel() { return {}; }
  Point2d GetSize();
  float64 TextureAlpha();
  void CairoDraw(cairo_t* cr, const Box2d& box);
  void Draw();
  void OnDestroyView();
  bool OnMouseEvent(MouseEvent& e);
  bool OnKey(const WindowsKeyEvent& e);
  void VisitObjects(IObjectVisitor& visitor);

 private:
  struct Mapping;

  void Capture(MouseEvent& e);
  void Arm(std::function<void()> action);
  void Disarm();
  DrawingHitTestResult HoverHit(const Mapping& m, const MouseEvent& e);
  bool OnLeftDown(MouseEvent& e, const Mapping& m);
  bool OnLeftDownDrawing(MouseEvent& e, const Mapping& m);
  bool OnLeftDownPath(MouseEvent& e, const Mapping& m);
  bool PathPress(MouseEvent& e, const Mapping& m);
  bool VertexPress(MouseEvent& e, const Mapping& m);
  bool OnMove(MouseEvent& e, const Mapping& m);
  void MoveVertex(MouseEvent& e, const Mapping& m);
  bool OnLeftUp(MouseEvent& e, const Mapping& m);
  bool OnDoubleClick(MouseEvent& e, const Mapping& m);
  bool OnWheel(MouseEvent& e, const Mapping& m);

  // Keys and commands.
  void SetMode(EDrawingInputMode mode, EViewCursor cursor);
  void Reorder(int which);
  void Nudge(V2 direction, float64 pixels);
  void SelectAll();
  void InvertSelection();
  void Duplicate();
  void Delete();
  void SetVertexType(EPathVertexType t);

  Drawing* drawing_;
  mutable TransientDrawingModel m_;
  std::function<void()> pending_;
  bool armed_ = false;
  V2 dragOrigin_;
  // Where the captured pointer was last seen (the press, the last move).
  DragSteps dragSteps_;
  V2 referencePoint_;
  PPathVertex* pressedVertex_ = nullptr;
};

// A new view over the drawing, registered, as IView.
ptr<IView> CreateDrawingView(Drawing& drawing);

}  // namespace orvo
