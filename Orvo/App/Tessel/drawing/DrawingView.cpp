/*
 * Turns mouse events into edits of a drawing's canvas and selection, and paints the drawing with
 * its hover marks, focus outline and rubber band. OnMouseEvent builds one Mapping per event and
 * hands it to a handler; a press sets the dragging mode, which decides what later moves do. A
 * press that may turn out to be a click or a drag arms its selection change: a move drops it, a
 * release without one runs it. Appending and prepending vertices is the exception, as it goes on
 * between presses without capturing the mouse. This shared state sits in transient fields, whose
 * observation nodes have to be evicted before the view goes away.
 */
#include "Tessel/drawing/DrawingView.h"

#include <cmath>

#include "Tessel/NewObject.h"
#include "Tessel/drawing/DrawingEdits.h"
#include "Tessel/drawing/DrawingRender.h"
#include "Tessel/world/Environment.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"
#include "ovView/GLDrawing.h"

namespace orvo {

xstring DrawingClipboardFolder() { return GetProductDataFolder() + xstring("/drawings"); }

xstring DrawingClipboardPath() { return DrawingClipboardFolder() + xstring("/drawing.export"); }

namespace {

// Stands in the vertex handle field beside the real values 1 (lead), -1 (trail) and 0 (the vertex
// itself). VertexPress sets it when either handle could be pulled out, and MoveVertex replaces it
// once the drag shows a direction.
constexpr int32 kUndecidedHandle = -999;

bool Held(const MouseEvent& e, EKeyModfier m) { return (e.flags & static_cast<uint32>(m)) != 0; }

// A 1 x 1 surface whose context carries the canvas-to-view mapping: the
// hit tests take their tolerance from its matrix.
struct ScratchContext {
  // Translating before scaling makes the matrix map a canvas point c to c * s + t, the same
  // formula OnMouseEvent inverts for the pointer. In the other order the translation would be
  // scaled too.
  ScratchContext(float64 tx, float64 ty, float64 sx, float64 sy)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr(cairo_create(surface)) {
    cairo_translate(cr, tx, ty);
    cairo_scale(cr, sx, sy);
  }
  ~ScratchContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The destructor frees both handles, so a copy would free them a second time.
  ScratchContext(const ScratchContext&) = delete;
  ScratchContext& operator=(const ScratchContext&) = delete;
  cairo_surface_t* surface;
  cairo_t* cr;
};

V2 Translation(PGePath& path) { return V2(path.GetHomogTrans().Translation); }

// The corners may come in either order, so a band can be dragged in any direction: (10, 5) and (4,
// 9) give x 4, y 5, width 6, height 4.
Box2d Spanned(V2 a, V2 b) {
  return Box2d{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

AnyInterface ElementOfPath(PGePath* path) {
  const ptr<IPersistable> p = path->AsIPersistable();
  return AnyInterface{p.Object, p.Table};
}

}  // namespace

// The canvas-to-view mapping of one event and the pointer in canvas units.
struct DrawingView::Mapping {
  // View pixels are canvas units times s plus t, on each axis. W and H are the view's size, r is
  // the hit tolerance, and cr is borrowed from the event's ScratchContext, so a Mapping must not
  // be kept beyond its event.
  float64 W = 0, H = 0, sx = 1, sy = 1, tx = 0, ty = 0;
  V2 pos;  // view pixels
  V2 c;    // canvas point
  V2 s;    // c snapped to the grid when snapping
  float64 r = 0;
  cairo_t* cr = nullptr;
};

DrawingView::DrawingView(Drawing& drawing) : drawing_(&drawing) {}

// The nodes are registered under the addresses of m_'s fields, so they go while those fields still
// exist. This repeats the eviction in OnDestroyView and covers a view destroyed without that call.
DrawingView::~DrawingView() {
  EvictModelFieldNodes();
  CheckDestruction();
}

ptr<IView> CreateDrawingView(Drawing& drawing) { return MakeRegisteredView<DrawingView>(drawing); }

// ---- the transient model

#define ORVO_DRAWING_FIELD(Type, Name, Arg)                                                                    \
  Type DrawingView::Get##Name() const {                                                                       \
    gen::ObserveTransientField(&m_.Name, const_cast<DrawingView*>(this)->AsIObject(),                          \
                               "TransientDrawingModel::_model_." #Name);                                       \
    return m_.Name;                                                                                            \
  }                                                                                                            \
  void DrawingView::Set##Name(Arg v) { gen::SetTransientField(&m_.Name, v, AsIObject()); }

// Each getter registers the field as observed before returning it, and each setter writes through
// the transient field machinery. Code that reads m_ directly leaves no observation. A field added
// here also needs a line in EvictModelFieldNodes.
ORVO_DRAWING_FIELD(bool, IsMouseCaptured, bool)
ORVO_DRAWING_FIELD(bool, IsMouseOver, bool)
ORVO_DRAWING_FIELD(EDrawingDragMode, DraggingMode, EDrawingDragMode)
ORVO_DRAWING_FIELD(PPathVertex*, CurrentVertex, PPathVertex*)
ORVO_DRAWING_FIELD(const DrawingHitTestResult&, HitTestResult, const DrawingHitTestResult&)
ORVO_DRAWING_FIELD(int32, VertexHandle, int32)
ORVO_DRAWING_FIELD(PGePath*, SelectedPath, PGePath*)
ORVO_DRAWING_FIELD(const Box2d&, SelectionRect, const Box2d&)
#undef ORVO_DRAWING_FIELD

void DrawingView::EvictModelFieldNodes() {
  gen::EvictTransientField(&m_.IsMouseCaptured);
  gen::EvictTransientField(&m_.IsMouseOver);
  gen::EvictTransientField(&m_.DraggingMode);
  gen::EvictTransientField(&m_.CurrentVertex);
  gen::EvictTransientField(&m_.HitTestResult);
  gen::EvictTransientField(&m_.VertexHandle);
  gen::EvictTransientField(&m_.SelectedPath);
  gen::EvictTransientField(&m_.SelectionRect);
}

// ---- IView

Point2d DrawingView::GetSize() {
  const MPoint2d size = drawing_->GetCanvas()->GetSize();
  return Point2d{size.x, size.y};
}

float64 DrawingView::TextureAlpha() { return drawing_->GetCanvas()->GetAlpha(); }

// The hit result is read before the focus test, so the texture observes it even while the overlay
// is not drawn.
void DrawingView::CairoDraw(cairo_t* cr, const Box2d& box) {
  const DrawingOverlay overlay{GetHitTestResult()};
  DrawDrawing(cr, box, *drawing_, ViewHasFocus(AsView()) ? &overlay : nullptr);
}

// The outline and the rubber band are drawn on top of the cairo texture, in view pixels. The
// outline fades to 0.2 once an element is selected; a selection of vertices alone keeps it at full
// strength.
void DrawingView::Draw() {
  DrawWithCairoMixin2::Draw();
  if (ViewHasFocus(AsView())) {
    const float32 a = drawing_->GetSelection().Elements().empty() ? 1.0f : 0.2f;
    DrawDottedRectOutline(ColourRGBA{0, 0, 0, a},
                          Box2d{0.375, 0.375, GetAmbientViewWidth() - 1, GetAmbientViewHeight() - 1});
  }
  // A press starts the band with zero size and a release resets it to an empty box, so nothing is
  // filled until the pointer has moved on both axes.
  const Box2d& r = GetSelectionRect();
  if (r.w > 0 && r.h > 0) FillRectBlended(r, 0, 0, 1, 0.3f);
}

void DrawingView::OnDestroyView() {
  DrawWithCairoMixin2::OnDestroyView();
  EvictModelFieldNodes();
}

// Reports the objects this view points to, skipping null ones. It reads m_ directly, because a
// visit must not register the view's fields as observed. A new object pointer in the view or its
// model belongs here as well.
void DrawingView::VisitObjects(IObjectVisitor& visitor) {
  if (pressedVertex_) VisitPtr(visitor, pressedVertex_->AsIObject());
  const DrawingHitTestResult& h = m_.HitTestResult;
  for (PPathVertex* v : {h.segmentStart, h.segmentEnd, h.vertex, m_.CurrentVertex})
    if (v) VisitPtr(visitor, v->AsIObject());
  if (h.element.Object) VisitPtr(visitor, h.element);
  if (h.path) VisitPtr(visitor, h.path->AsIObject());
  if (m_.SelectedPath) VisitPtr(visitor, m_.SelectedPath->AsIObject());
  VisitPtr(visitor, drawing_->AsIObject());
}

// ---- the mouse

void DrawingView::Capture(MouseEvent& e) {
  SetIsMouseCaptured(true);
  e.CaptureMouse(AsView());
  // Notes the press position, against which OnLeftUp decides whether the release itself counts as
  // a move.
  dragSteps_.Note(e.pos);
}

// Holds a selection change back until the release. Pressing one of several selected elements can
// then drag them all, while a plain click still narrows the selection to that one.
void DrawingView::Arm(std::function<void()> action) {
  pending_ = std::move(action);
  armed_ = true;
}

void DrawingView::Disarm() {
  armed_ = false;
  pending_ = nullptr;
}

// The steps run in a fixed order: normalise the elements so that the hit tests see paths, settle a
// lost capture, turn away a read-only canvas, build the mapping, then dispatch by event type.
bool DrawingView::OnMouseEvent(MouseEvent& e) {
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  // Lines and polygons of older data become paths; never on a canvas this
  // user may not change.
  if (canvas.GetIsMutable()) NormaliseElements(canvas);
  bool handled = false;
  if (e.type == EMouseEventType::LOSE_CAPTURE && GetIsMouseCaptured()) {
    // A press whose capture was taken away is not a click, so its held-back action must not run
    // later.
    Disarm();
    SetIsMouseCaptured(false);
    handled = true;
  }
  if (!canvas.GetIsMutable()) {
    // The canvas can become read-only in the middle of a drag. The drag then ends here and the
    // event is consumed; without a capture the event is left to others.
    if (GetIsMouseCaptured()) {
      SetDraggingMode(EDrawingDragMode::None);
      SetIsMouseCaptured(false);
      e.ReleaseMouse();
      return true;
    }
    return handled;
  }
  Mapping m;
  m.W = GetAmbientViewWidth();
  m.H = GetAmbientViewHeight();
  const MBox2d window = canvas.GetWindow();
  // An empty window or view has no usable scale, and the divisions below would yield infinities.
  if (window.w == 0 || window.h == 0 || m.W == 0 || m.H == 0) return handled;
  // With a view 400 wide and a window at x 100 of width 200, sx is 2 and tx is -200, so a pointer
  // at pixel 50 lies at canvas x (50 + 200) / 2 = 125.
  m.sx = m.W / window.w;
  m.sy = m.H / window.h;
  m.tx = -window.x * m.sx;
  m.ty = -window.y * m.sy;
  m.pos = V2(e.pos);
  m.c = V2((e.pos.x - m.tx) / m.sx, (e.pos.y - m.ty) / m.sy);
  m.s = m.c;
  if (drawing_->GetSnapToGrid()) {
    const float64 g = drawing_->GetGridSpacing();
    // Rounds to the nearest grid line, halves going up: with a spacing of 10, 14 becomes 10, 15
    // becomes 20 and -15 becomes -10. A spacing of zero or less leaves the point unsnapped.
    if (g > 0) m.s = V2(std::floor(m.c.x / g + 0.5) * g, std::floor(m.c.y / g + 0.5) * g);
  }
  // Has to live until the handlers return, since m.cr points into it.
  const ScratchContext scratch(m.tx, m.ty, m.sx, m.sy);
  m.cr = scratch.cr;
  m.r = HandleTolerance(m.cr);

  // While another view holds the capture the pointer does not count as over this one, which also
  // makes OnLeftDown and OnDoubleClick decline. The field is written only when it changes.
  const bool over = e.isMouseInView && (!e.captureView || SameView(e.captureView, AsView()));
  if (over != GetIsMouseOver()) SetIsMouseOver(over);

  switch (drawing_->GetInputMode()) {
    case EDrawingInputMode::Edit: e.SetCursor(EViewCursor::Cross, false); break;
    case EDrawingInputMode::FormatPaint: e.SetCursor(EViewCursor::PaintBrush, false); break;
    case EDrawingInputMode::Path: e.SetCursor(EViewCursor::Pencil, false); break;
    default: break;
  }

  bool result = false;
  switch (e.type) {
    case EMouseEventType::WHEEL: result = OnWheel(e, m); break;
    case EMouseEventType::RBUTTON_DOWN:
      // Stops the drawing but keeps the vertex that was following the pointer where it is. The
      // event is still reported as unhandled.
      if (GetDraggingMode() == EDrawingDragMode::AppendVertex || GetDraggingMode() == EDrawingDragMode::PrependVertex)
        SetDraggingMode(EDrawingDragMode::None);
      break;
    case EMouseEventType::LBUTTON_DOWN: result = OnLeftDown(e, m); break;
    case EMouseEventType::MOVE: result = OnMove(e, m); break;
    case EMouseEventType::LBUTTON_UP: result = OnLeftUp(e, m); break;
    case EMouseEventType::LBUTTON_DBL_CLICK: result = OnDoubleClick(e, m); break;
    case EMouseEventType::LBUTTON_CLICK: {
      const EDrawingInputMode mode = drawing_->GetInputMode();
      // A click that hits nothing clears the selection. Shift prevents this, because it is used to
      // extend a selection.
      if ((mode == EDrawingInputMode::Select || mode == EDrawingInputMode::Edit) && !Held(e, EKeyModfier::Shift) &&
          !HoverHit(m, e).IsHit())
        drawing_->EditSelection([](DrawingSelection& s) { s.Clear(); });
      result = true;
      break;
    }
    default: break;
  }
  return handled || result;
}

// Shift scrolls sideways and wins over Ctrl, which scrolls vertically; otherwise the wheel zooms.
// A scroll covers a quarter of the delta in view pixels: 120 at a scale of 2 is 30 pixels, or 15
// canvas units.
bool DrawingView::OnWheel(MouseEvent& e, const Mapping& m) {
  const int32 z = e.zDelta;
  if (z == 0) return false;
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  MBox2d window = canvas.GetWindow();
  if (Held(e, EKeyModfier::Shift)) {
    if (!canvas.GetIsMutableTranslation()) return false;
    window.x -= z * 0.25 / m.sx;
  } else if (Held(e, EKeyModfier::Ctrl)) {
    if (!canvas.GetIsMutableTranslation()) return false;
    window.y -= z * 0.25 / m.sy;
  } else {
    if (!canvas.GetIsMutableScale()) return false;
    const float64 f = std::exp(z / 2000.0);
    // Chooses the translation that keeps the canvas point under the pointer in place. With width
    // 400, scale 2, tx -200 and the pointer at 200 (canvas 200), f = 2 gives t = -600, so the
    // window becomes x 150, width 100, and canvas 200 is still drawn at pixel 200.
    const V2 t = m.pos * (1 - f) + V2(m.tx, m.ty) * f;
    window = MBox2d{-t.x / (f * m.sx), -t.y / (f * m.sy), m.W / (f * m.sx), m.H / (f * m.sy)};
  }
  AssignWindow(canvas, window);
  return true;
}

// The order of the tests sets the priority. A path being drawn takes the press whatever the input
// mode; vertices come before paths because they lie on them; only a press on neither starts a
// rubber band or a pan.
bool DrawingView::OnLeftDown(MouseEvent& e, const Mapping& m) {
  if (!GetIsMouseOver()) return false;
  TakeKeyboardFocus(AsView());
  const EDrawingDragMode dragging = GetDraggingMode();
  if (dragging == EDrawingDragMode::AppendVertex || dragging == EDrawingDragMode::PrependVertex)
    return OnLeftDownDrawing(e, m);
  const EDrawingInputMode mode = drawing_->GetInputMode();
  if (mode == EDrawingInputMode::Path) return OnLeftDownPath(e, m);
  if (mode == EDrawingInputMode::Edit && VertexPress(e, m)) return true;
  if (PathPress(e, m)) return true;
  if (Held(e, EKeyModfier::Shift)) {
    SetDraggingMode(EDrawingDragMode::SelectRect);
    SetSelectionRect(Box2d{m.pos.x, m.pos.y, 0, 0});
    dragOrigin_ = m.pos;
    Capture(e);
    return true;
  }
  if (!drawing_->GetCanvas()->GetIsMutableTranslation()) return false;
  SetDraggingMode(EDrawingDragMode::Pan);
  // For a pan the origin is the pointer minus the translation, so that pointer minus origin gives
  // the new translation directly. The other modes store the plain pointer position.
  dragOrigin_ = m.pos - V2(m.tx, m.ty);
  Capture(e);
  return true;
}

// The current vertex has been following the pointer. A press fixes it and adds a new one to
// follow, unless it closes the subpath or, with Shift, starts pulling a handle.
bool DrawingView::OnLeftDownDrawing(MouseEvent& e, const Mapping& m) {
  PGePath* p = GetSelectedPath();
  PPathVertex* v = GetCurrentVertex();
  const int32 i = p ? IndexOfVertex(*p, v) : -1;
  // The path may have lost the vertex since the last event, so drawing stops here before v is
  // used.
  if (i < 0) {
    SetDraggingMode(EDrawingDragMode::None);
    return true;
  }
  const bool appending = GetDraggingMode() == EDrawingDragMode::AppendVertex;
  const std::vector<PPathVertex*> verts = PathVertices(*p);
  const V2 t = Translation(*p);
  // The other end of v's open subpath: near it, the subpath closes.
  int32 other = -1, last = -1;
  for (const Subpath& s : OpenSubpaths(verts)) {
    if (s.first == i) other = s.last;
    else if (s.last == i) other = s.first;
    else continue;
    last = s.last;
    break;
  }
  // Uses the unsnapped pointer, as closeness on screen is what counts. A subpath of one vertex has
  // itself as its other end and cannot close.
  if (other >= 0 && other != i &&
      ((m.c - t) - V2(verts[static_cast<size_t>(other)]->GetPos())).Len2() < m.r * m.r) {
    // The following vertex is dropped and the subpath's remaining last vertex is marked Close. In
    // a subpath 0 to 3, appending erases 3 and marks 2, while prepending erases 0 and marks 3. k
    // is fetched before the erase shifts the indices. The dragging mode stays set until the next
    // move or press finds the current vertex gone.
    PPathVertex* k = verts[static_cast<size_t>(last == i && i > 0 ? i - 1 : last)];
    p->EraseFromVertices(i, 1);
    k->SetKind(EPathVertexKind::Close);
    return true;
  }
  if (Held(e, EKeyModfier::Shift)) {
    v->SetType(EPathVertexType::Symmetric);
    v->SetPos((m.s - t).M());
    // A nonzero handle makes the following moves shape the curve instead of moving the vertex, and
    // tells OnLeftUp to add the next vertex.
    SetVertexHandle(appending ? 1 : -1);
    return true;
  }
  PPathVertex* added = NewVertex(m.s - t);
  // Appending puts the new vertex after the current one; prepending puts it at the current one's
  // index, which pushes that one back.
  InsertVertex(*p, appending ? i + 1 : i, added);
  SetCurrentVertex(added);
  SetVertexHandle(0);
  return true;
}

bool DrawingView::OnLeftDownPath(MouseEvent& e, const Mapping& m) {
  PGePath* selected = GetSelectedPath();
  const AnyInterface single = drawing_->GetSelection().SingleSelected();
  // The remembered path is continued only if it is still the single thing selected; otherwise the
  // press begins a new path.
  if (Held(e, EKeyModfier::Shift) && selected && single.Object == selected) {
    const V2 t = Translation(*selected);
    const std::vector<PPathVertex*> verts = PathVertices(*selected);
    const EndHit end = HitEnd(verts, m.c - t, m.r);
    PPathVertex* added = NewVertex(m.s - t);
    if (end.index >= 0) {
      SetDraggingMode(end.start ? EDrawingDragMode::PrependVertex : EDrawingDragMode::AppendVertex);
      InsertVertex(*selected, end.start ? end.index : end.index + 1, added);
    } else if (const SegmentHit seg = HitSegment(verts, m.c - t, m.r); seg.start >= 0) {
      InsertVertex(*selected, seg.end, added);
      SetDraggingMode(EDrawingDragMode::AppendVertex);
    } else {
      // A new subpath: the last one ends where it was left.
      if (!verts.empty() && verts.back()->GetKind() == EPathVertexKind::Continue)
        verts.back()->SetKind(EPathVertexKind::Open);
      const int32 n = static_cast<int32>(verts.size());
      // Two vertices start at the same point: this one stays and the added one follows the
      // pointer.
      InsertVertex(*selected, n, NewVertex(m.s - t));
      InsertVertex(*selected, n + 1, added);
      SetDraggingMode(EDrawingDragMode::AppendVertex);
    }
    SetCurrentVertex(added);
  } else {
    // The new path takes the look of the remembered one, if there is one. Its vertices are placed
    // at the snapped pointer with no translation subtracted, unlike those added to an existing
    // path.
    auto* path = NewRegistered<PGePath>();
    if (selected) CopyFormat(*selected, *path);
    InsertVertex(*path, 0, NewVertex(m.s));
    PPathVertex* second = NewVertex(m.s);
    InsertVertex(*path, 1, second);
    SetCurrentVertex(second);
    AppendElement(*drawing_->GetCanvas(), path);
    SetSelectedPath(path);
    drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyElement(ElementOfPath(path)); });
    SetDraggingMode(EDrawingDragMode::AppendVertex);
  }
  SetVertexHandle(0);
  return true;
}

bool DrawingView::PathPress(MouseEvent& e, const Mapping& m) {
  PGePath* hit = nullptr;
  const auto& elements = drawing_->GetCanvas()->GetElements();
  // Searches from the last element to the first, as HoverHit does, so that the path marked under
  // the pointer is the one pressed.
  for (ssize32 i = elements.Count() - 1; i >= 0 && hit == nullptr; --i) {
    PGePath* path = AsPath(ElementOf(elements[i]));
    if (path && HitPath(*path, m.c, m.cr)) hit = path;
  }
  if (hit == nullptr) return false;
  // Read before SetSelectedPath replaces it, since it is the source of the format.
  PGePath* before = GetSelectedPath();
  if (drawing_->GetInputMode() == EDrawingInputMode::FormatPaint && before) CopyFormat(*before, *hit);
  SetSelectedPath(hit);
  const AnyInterface element = ElementOfPath(hit);
  if (Held(e, EKeyModfier::Shift)) {
    // With Shift a click toggles the element on release, while a drag drops the toggle and draws a
    // rubber band.
    Arm([this, element] { drawing_->EditSelection([&](DrawingSelection& s) { s.ToggleElement(element); }); });
    SetDraggingMode(EDrawingDragMode::SelectRect);
    SetSelectionRect(Box2d{m.pos.x, m.pos.y, 0, 0});
  } else {
    // An element already selected keeps the whole selection for a possible drag and becomes the
    // only one on release. An unselected element is selected at once, so that the drag moves it.
    if (drawing_->GetSelection().IsElementSelected(hit))
      Arm([this, element] { drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyElement(element); }); });
    else
      drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyElement(element); });
    SetDraggingMode(EDrawingDragMode::MoveSelection);
    // Taken after the selection change above, because it depends on what is selected.
    referencePoint_ = SelectionReferencePoint(drawing_->GetSelection());
  }
  dragOrigin_ = m.pos;
  Capture(e);
  TakeKeyboardFocus(AsView());
  return true;
}

// Tries the paths of selected elements first, then those with selected vertices, and stops at the
// first hit. It returns false without changing anything when no vertex or handle is near, so that
// OnLeftDown can go on to PathPress.
bool DrawingView::VertexPress(MouseEvent& e, const Mapping& m) {
  const DrawingSelection& sel = drawing_->GetSelection();
  std::vector<PGePath*> paths;
  for (const auto& [object, element] : sel.Elements())
    if (PGePath* p = AsPath(element)) paths.push_back(p);
  for (const auto& [p, set] : sel.Vertices()) paths.push_back(p);
  PGePath* path = nullptr;
  VertexHit hit;
  std::vector<PPathVertex*> verts;
  for (PGePath* p : paths) {
    verts = PathVertices(*p);
    hit = HitVertex(verts, m.c - Translation(*p), m.r);
    if (hit.index >= 0) {
      path = p;
      break;
    }
  }
  if (path == nullptr) return false;
  PPathVertex* v = verts[static_cast<size_t>(hit.index)];
  SetSelectedPath(path);
  pressedVertex_ = v;
  SetCurrentVertex(v);
  auto toggle = [this, path, v] { drawing_->EditSelection([&](DrawingSelection& s) { s.ToggleVertex(path, v); }); };
  if (hit.handle != 0) {
    if (Held(e, EKeyModfier::Ctrl)) {
      // The vertex becomes a cusp, so its two handles are no longer tied together, and only the
      // pressed one is zeroed. No drag starts.
      v->SetType(EPathVertexType::Cusp);
      if (hit.handle == 1) v->SetLead(MPoint2d{0, 0});
      else v->SetTrail(MPoint2d{0, 0});
      return true;
    }
    SetVertexHandle(hit.handle);
    SetDraggingMode(EDrawingDragMode::DragVertex);
    Capture(e);
    return true;
  }
  if (Held(e, EKeyModfier::Shift)) {
    const bool trail0 = V2(v->GetTrail()).IsZero(), lead0 = V2(v->GetLead()).IsZero();
    bool isFirst = false, isLast = false;
    for (const Subpath& s : OpenSubpaths(verts)) {
      if (s.first == hit.index) isFirst = true;
      else if (s.last == hit.index) isLast = true;
    }
    // Picks a zero-length handle to pull out. The first vertex of an open subpath can only offer
    // its lead and the last only its trail. Elsewhere, a trail of (0, 0) beside a lead of (5, 0)
    // gives -1, and two zero handles leave the choice to the drag.
    int32 handle = 0;  // 0: only toggle
    if (isFirst) handle = lead0 ? 1 : 0;
    else if (isLast) handle = trail0 ? -1 : 0;
    else if (trail0 && lead0) handle = kUndecidedHandle;
    else if (trail0) handle = -1;
    else if (lead0) handle = 1;
    if (handle == 0) {
      toggle();
      return true;
    }
    // MoveVertex measures the direction of the drag from this point; a handle already chosen does
    // not need it.
    if (handle == kUndecidedHandle) dragOrigin_ = m.pos;
    SetVertexHandle(handle);
    SetDraggingMode(EDrawingDragMode::DragVertex);
    Capture(e);
    TakeKeyboardFocus(AsView());
    Arm(toggle);
    return true;
  }
  if (sel.IsVertexSelected(path, v))
    Arm([this, path, v] { drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyVertex(path, v); }); });
  else
    drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyVertex(path, v); });
  SetDraggingMode(EDrawingDragMode::MoveSelection);
  dragOrigin_ = m.pos;
  referencePoint_ = SelectionReferencePoint(drawing_->GetSelection());
  Capture(e);
  return true;
}

// Follows the tests of the press handlers, so the mark shows what a press would take. In Path mode
// it reports something only with Shift, where equal segment ends stand for an end of a subpath and
// different ones for a segment to split.
DrawingHitTestResult DrawingView::HoverHit(const Mapping& m, const MouseEvent& e) {
  DrawingHitTestResult result;
  const DrawingSelection& sel = drawing_->GetSelection();
  const EDrawingInputMode mode = drawing_->GetInputMode();
  if (mode == EDrawingInputMode::Path) {
    PGePath* selected = GetSelectedPath();
    if (!Held(e, EKeyModfier::Shift) || !selected || sel.SingleSelected().Object != selected) return result;
    const std::vector<PPathVertex*> verts = PathVertices(*selected);
    const V2 q = m.c - Translation(*selected);
    const EndHit end = HitEnd(verts, q, m.r);
    if (end.index >= 0) {
      result.segmentStart = result.segmentEnd = verts[static_cast<size_t>(end.index)];
    } else if (const SegmentHit seg = HitSegment(verts, q, m.r); seg.start >= 0) {
      result.segmentStart = verts[static_cast<size_t>(seg.start)];
      result.segmentEnd = verts[static_cast<size_t>(seg.end)];
    }
    return result;
  }
  if (mode == EDrawingInputMode::Edit) {
    std::vector<PGePath*> paths;
    for (const auto& [object, element] : sel.Elements())
      if (PGePath* p = AsPath(element)) paths.push_back(p);
    for (const auto& [p, set] : sel.Vertices()) paths.push_back(p);
    for (PGePath* p : paths) {
      const std::vector<PPathVertex*> verts = PathVertices(*p);
      const VertexHit hit = HitVertex(verts, m.c - Translation(*p), m.r);
      if (hit.index < 0) continue;
      result.path = p;
      result.vertex = verts[static_cast<size_t>(hit.index)];
      result.handle = hit.handle;
      return result;
    }
  }
  const auto& elements = drawing_->GetCanvas()->GetElements();
  for (ssize32 i = elements.Count() - 1; i >= 0; --i) {
    const AnyInterface element = ElementOf(elements[i]);
    PGePath* path = AsPath(element);
    if (path && HitPath(*path, m.c, m.cr)) {
      result.element = element;
      break;
    }
  }
  return result;
}

bool DrawingView::OnMove(MouseEvent& e, const Mapping& m) {
  // Comes first so that any move, whatever the mode, turns a pending click into a drag.
  Disarm();
  dragSteps_.Note(e.pos);
  const EDrawingDragMode dragging = GetDraggingMode();
  // Hit tests run only while nothing is dragged; during a drag the empty result clears the last
  // mark. The comparison below reads m_ directly and avoids needless writes.
  const DrawingHitTestResult hit = dragging == EDrawingDragMode::None ? HoverHit(m, e) : DrawingHitTestResult{};
  if (!(hit == m_.HitTestResult)) SetHitTestResult(hit);
  switch (dragging) {
    case EDrawingDragMode::Pan: {
      const V2 t = m.pos - dragOrigin_;
      MDrawingCanvas& canvas = *drawing_->GetCanvas();
      MBox2d window = canvas.GetWindow();
      window.x = -t.x / m.sx;
      window.y = -t.y / m.sy;
      AssignWindow(canvas, window);
      return true;
    }
    case EDrawingDragMode::DragVertex:
    case EDrawingDragMode::AppendVertex:
    case EDrawingDragMode::PrependVertex: MoveVertex(e, m); return true;
    case EDrawingDragMode::MoveSelection: {
      // The target is computed from the press, not from the last move, so snapping errors do not
      // add up. With the reference at 12, a scale of 2 and a grid of 10, 16 pixels lead to 20 and
      // a move by 8; at 18 pixels, 21 snaps to 20 again and nothing moves.
      V2 target = referencePoint_ + V2((m.pos.x - dragOrigin_.x) / m.sx, (m.pos.y - dragOrigin_.y) / m.sy);
      if (drawing_->GetSnapToGrid()) {
        const float64 g = drawing_->GetGridSpacing();
        if (g > 0) target = V2(std::floor(target.x / g + 0.5) * g, std::floor(target.y / g + 0.5) * g);
      }
      const DrawingSelection& sel = drawing_->GetSelection();
      MoveSelection(sel, target - SelectionReferencePoint(sel));
      return true;
    }
    case EDrawingDragMode::SelectRect: SetSelectionRect(Spanned(dragOrigin_, m.pos)); return true;
    default: return false;
  }
}

void DrawingView::MoveVertex(MouseEvent&, const Mapping& m) {
  PGePath* p = GetSelectedPath();
  PPathVertex* v = GetCurrentVertex();
  const int32 i = p ? IndexOfVertex(*p, v) : -1;
  if (i < 0) {
    SetDraggingMode(EDrawingDragMode::None);
    return;
  }
  int32 handle = GetVertexHandle();
  const V2 t = Translation(*p);
  if (handle == kUndecidedHandle) {
    const V2 d = m.pos - dragOrigin_;
    // Up to 5 view pixels the direction is too uncertain to choose a handle.
    if (d.Len() <= 5) return;
    const std::vector<PPathVertex*> verts = PathVertices(*p);
    const int32 n = static_cast<int32>(verts.size());
    // Neighbours wrap around the vertex list. With two vertices or fewer v itself serves as the
    // previous one, so that q does not run from the other vertex back to itself and vanish.
    const PPathVertex* prev = n > 2 ? verts[static_cast<size_t>(i > 0 ? i - 1 : n - 1)] : v;
    const PPathVertex* next = verts[static_cast<size_t>(i + 1 < n ? i + 1 : 0)];
    const V2 q = V2(next->GetPos()) - V2(prev->GetPos());
    // A drag along the line from the previous to the next vertex pulls out the lead, one against
    // it the trail. With q = (10, 0), d = (6, 1) gives 60 and so the lead. A product of zero gives
    // the trail.
    handle = d.Dot(q) > 0 ? 1 : -1;
    SetVertexHandle(handle);
  }
  if (handle == 0) {
    v->SetPos((m.s - t).M());
    return;
  }
  // Handles are stored as offsets from their vertex, so both the vertex position and the path's
  // translation come off.
  const V2 u = m.s - V2(v->GetPos()) - t;
  const V2 other = V2(handle == 1 ? v->GetTrail() : v->GetLead());
  MPoint2d mirrored{};
  bool writeOther = false;
  // A symmetric vertex gets the exact opposite on its other side. A smooth one keeps the other
  // handle's length: u = (3, 4) against a length of 10 gives (-6, -8). A zero u has no direction,
  // so the other handle is left alone. Cusps move one handle only.
  if (v->GetType() == EPathVertexType::Symmetric) {
    mirrored = (-u).M();
    writeOther = true;
  } else if (v->GetType() == EPathVertexType::Smooth && u.Len() > 0) {
    mirrored = (-u * (other.Len() / u.Len())).M();
    writeOther = true;
  }
  if (handle == 1) {
    v->SetLead(u.M());
    if (writeOther) v->SetTrail(mirrored);
  } else {
    v->SetTrail(u.M());
    if (writeOther) v->SetLead(mirrored);
  }
}

bool DrawingView::OnLeftUp(MouseEvent& e, const Mapping& m) {
  if (GetIsMouseCaptured()) {
    // A release away from where the drag last was is its last move (the
    // move may not have come before it): it drags, and disarms a press.
    if (dragSteps_.Steps(e)) OnMove(e, m);
    if (armed_) {
      // Moved out first because Disarm empties pending_, and disarmed before the call so that the
      // action cannot be found armed again while it runs.
      const std::function<void()> action = std::move(pending_);
      Disarm();
      action();
    }
    if (GetDraggingMode() == EDrawingDragMode::SelectRect) {
      const Box2d r = Spanned(dragOrigin_, m.pos);
      // The band is kept in view pixels and converted only here: with sx 2 and tx -200, x 40 and
      // width 60 become canvas x 120 and width 30.
      const Box2d canvasRect{(r.x - m.tx) / m.sx, (r.y - m.ty) / m.sy, r.w / m.sx, r.h / m.sy};
      ToggleByRect(*drawing_, canvasRect, m.cr);
      SetSelectionRect(Box2d{});
    }
    SetDraggingMode(EDrawingDragMode::None);
    // Cleared before the release, so that a LOSE_CAPTURE arriving because of it finds no capture
    // to settle.
    SetIsMouseCaptured(false);
    e.ReleaseMouse();
    return true;
  }
  // Drawing a path does not capture the mouse, so its releases arrive here. After a Shift press
  // the handle is now finished, and a new vertex takes over following the pointer; after a plain
  // press there is nothing left to do.
  const EDrawingDragMode dragging = GetDraggingMode();
  if (dragging == EDrawingDragMode::AppendVertex || dragging == EDrawingDragMode::PrependVertex) {
    PGePath* p = GetSelectedPath();
    PPathVertex* v = GetCurrentVertex();
    const int32 i = p && v ? IndexOfVertex(*p, v) : -1;
    if (GetVertexHandle() != 0 && i >= 0) {
      PPathVertex* added = NewVertex(m.s - Translation(*p));
      InsertVertex(*p, dragging == EDrawingDragMode::AppendVertex ? i + 1 : i, added);
      SetCurrentVertex(added);
      SetVertexHandle(0);
    }
    return true;
  }
  Disarm();
  return false;
}

bool DrawingView::OnDoubleClick(MouseEvent& e, const Mapping& m) {
  if (!GetIsMouseOver()) return false;
  TakeKeyboardFocus(AsView());
  const DrawingSelection& sel = drawing_->GetSelection();
  const EDrawingInputMode mode = drawing_->GetInputMode();
  PGePath* selected = GetSelectedPath();
  // SingleSelected also returns a path of which only vertices are selected, so the path is checked
  // to be selected as an element too.
  if (mode == EDrawingInputMode::Edit && selected && sel.SingleSelected().Object == selected &&
      sel.IsElementSelected(selected)) {
    const V2 t = Translation(*selected);
    const SegmentHit seg = HitSegment(PathVertices(*selected), m.c - t, m.r);
    if (seg.start >= 0) {
      PPathVertex* added = NewVertex(m.s - t);
      InsertVertex(*selected, seg.end, added);
      SetCurrentVertex(added);
      SetVertexHandle(0);
      // The new vertex is dragged straight away while the button of the second click is still
      // down; handle 0 makes the moves shift the vertex itself.
      SetDraggingMode(EDrawingDragMode::DragVertex);
      Capture(e);
      return true;
    }
  }
  // Otherwise a double-click switches modes: on the selection from Select to Edit, away from it
  // from Edit back to Select. Other cases are left unhandled.
  const bool overSelection = SelectionHit(sel, m.c, m.cr);
  if (mode == EDrawingInputMode::Select && overSelection) {
    drawing_->SetInputMode(EDrawingInputMode::Edit);
    return true;
  }
  if (mode == EDrawingInputMode::Edit && !overSelection) {
    drawing_->SetInputMode(EDrawingInputMode::Select);
    return true;
  }
  return false;
}

}  // namespace orvo
