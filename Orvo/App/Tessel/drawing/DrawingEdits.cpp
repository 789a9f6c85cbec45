/*
 * Turns a user's edits of a drawing into writes on the canvas, its elements and the selection.
 * NormaliseElements rebuilds lines and polygons as PGePath objects, and the functions on whole
 * selected elements handle paths alone, passing over whatever AsPath answers null for. New
 * vertices and paths are filled in first and put into their list afterwards, by InsertVertex or
 * AppendElement. Vertex positions are relative to their path, so a test against a canvas point has
 * to take the path's translation into account.
 */
#include "Tessel/drawing/DrawingEdits.h"

#include "Tessel/NewObject.h"
#include "Tessel/drawing/Drawing.h"
#include "ovObject/FieldAssign32.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MGePolygon.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo {

void AssignWindow(MDrawingCanvas& canvas, const MBox2d& window) {
  // The assignment below moves exactly 32 bytes, so a change in the size of MBox2d has to stop the
  // build here.
  static_assert(sizeof(MBox2d) == 32);
  Assign32ByteFieldByPath(MDrawingCanvas::ModelPath_Window(), const_cast<MBox2d*>(&canvas.GetModel().Window), &window,
                          canvas.AsIObject());
}

PPathVertex* NewVertex(V2 pos, EPathVertexType type) {
  auto* v = NewRegistered<PPathVertex>();
  // A fresh vertex is already Cusp, so the default type costs no write.
  if (type != EPathVertexType::Cusp) v->SetType(type);
  v->SetPos(pos.M());
  return v;
}

int32 IndexOfVertex(PGePath& path, const PPathVertex* v) {
  const auto& refs = path.GetVertices();
  // Vertices are compared by address, so two of them at the same position stay distinct.
  for (ssize32 i = 0; i < refs.Count(); ++i)
    if (refs[i].Deref() == v) return static_cast<int32>(i);
  return -1;
}

void InsertVertex(PGePath& path, int32 index, PPathVertex* v) {
  const cref<PPathVertex> ref(v);
  path.InsertIntoVertices(index, &ref, 1);
}

void AppendElement(MDrawingCanvas& canvas, PGePath* path) {
  const pref<IPersistable> ref(path->AsIPersistable());
  canvas.InsertIntoElements(canvas.GetElements().Count(), &ref, 1);
}

PGePath* PathFromLine(const MGeLine_model& line) {
  auto* path = NewRegistered<PGePath>();
  // Work on a copy: the line keeps its end styles outside its stroke, so they are merged in here,
  // and the middle style is reset because a line has none of its own to give.
  MStroke stroke = line.Stroke;
  stroke.BeginStyle = line.BeginStyle;
  stroke.MiddleStyle = MLineEndStyle{};
  stroke.EndStyle = line.EndStyle;
  path->SetStroke(stroke);
  path->SetFill_Enable(false);
  PPathVertex* a = NewVertex(V2(line.Line.p1));
  PPathVertex* b = NewVertex(V2(line.Line.p2));
  // Open ends the subpath at the second vertex; the first stays Continue, which is what joins the
  // two by a segment.
  b->SetKind(EPathVertexKind::Open);
  InsertVertex(*path, 0, a);
  InsertVertex(*path, 1, b);
  return path;
}

PGePath* PathFromPolygon(const MGePolygon_model& polygon) {
  auto* path = NewRegistered<PGePath>();
  path->SetStroke_Enable(polygon.Stroke.Enable);
  path->SetStroke_Colour(polygon.Stroke.Colour);
  path->SetStroke_Width(polygon.Stroke.Width);
  path->SetFill(polygon.Fill);
  int32 i = 0;
  for (const MPoint2d& p : polygon.Polygon.Vertices) InsertVertex(*path, i++, NewVertex(V2(p), EPathVertexType::Smooth));
  return path;
}

// Each replacement erases one element and inserts one at the same index, so the count and the
// stacking order hold and the loop meets each element once. With path, line, polygon, the line is
// replaced at 1 and the polygon at 2. A second run finds only paths of the first and answers false
// for them.
bool NormaliseElements(MDrawingCanvas& canvas) {
  bool changed = false;
  for (ssize32 i = 0; i < canvas.GetElements().Count(); ++i) {
    const ptr<IPersistable> e = canvas.GetElements()[i].Deref();
    // Classes are matched by the address of their reflected class, so only exactly these two are
    // converted.
    const ReflectedClass* rc = AsIObject(e).GetReflectedClass();
    PGePath* path = nullptr;
    if (rc == &MGeLine::InitReflectedClass()) path = PathFromLine(static_cast<MGeLine*>(e.Object)->GetModel());
    else if (rc == &MGePolygon::InitReflectedClass())
      path = PathFromPolygon(static_cast<MGePolygon*>(e.Object)->GetModel());
    if (path == nullptr) continue;
    // The path was built above, while the canvas still referred to the old element whose model it
    // reads.
    canvas.EraseFromElements(i, 1);
    const pref<IPersistable> ref(path->AsIPersistable());
    canvas.InsertIntoElements(i, &ref, 1);
    changed = true;
  }
  return changed;
}

namespace {

// The begin, middle and end styles have the same four fields but separate setters, so the caller
// passes the setters of the style to be written.
void CopyEndStyle(PGePath& b, const MLineEndStyle& s, void (PGePath::*type)(const ELineEndType&),
                  void (PGePath::*width)(const float32&), void (PGePath::*height)(const float32&),
                  void (PGePath::*offset)(const float32&)) {
  (b.*type)(s.Type);
  (b.*width)(s.Width);
  (b.*height)(s.Height);
  (b.*offset)(s.Offset);
}

}  // namespace

void CopyFormat(PGePath& a, PGePath& b) {
  // Both values are copied before the first write, so the result is the same even if a and b are
  // one path.
  const MStroke s = a.GetStroke();
  const MFill f = a.GetFill();
  b.SetStroke_Enable(s.Enable);
  b.SetStroke_Colour(s.Colour);
  b.SetStroke_Width(s.Width);
  b.SetStroke_PatternScale(s.PatternScale);
  b.SetStroke_PatternMask(s.PatternMask);
  b.SetStroke_CompoundType(s.CompoundType);
  b.SetStroke_Cap(s.Cap);
  b.SetStroke_Join(s.Join);
  CopyEndStyle(b, s.BeginStyle, &PGePath::SetStroke_BeginStyle_Type, &PGePath::SetStroke_BeginStyle_Width,
               &PGePath::SetStroke_BeginStyle_Height, &PGePath::SetStroke_BeginStyle_Offset);
  CopyEndStyle(b, s.MiddleStyle, &PGePath::SetStroke_MiddleStyle_Type, &PGePath::SetStroke_MiddleStyle_Width,
               &PGePath::SetStroke_MiddleStyle_Height, &PGePath::SetStroke_MiddleStyle_Offset);
  CopyEndStyle(b, s.EndStyle, &PGePath::SetStroke_EndStyle_Type, &PGePath::SetStroke_EndStyle_Width,
               &PGePath::SetStroke_EndStyle_Height, &PGePath::SetStroke_EndStyle_Offset);
  b.SetFill_Enable(f.Enable);
  b.SetFill_Colour(f.Colour);
}

// Takes the first selected path that has a vertex: with translation (10, 5) and first vertex (2,
// 3) the answer is (12, 8). Selected vertices are consulted only when no path is selected as an
// element.
V2 SelectionReferencePoint(const DrawingSelection& sel) {
  bool anyPath = false;
  for (const auto& [object, element] : sel.Elements()) {
    PGePath* path = AsPath(element);
    if (path == nullptr) continue;
    anyPath = true;
    const auto& refs = path->GetVertices();
    if (refs.Count() == 0) continue;
    return V2(path->GetHomogTrans().Translation) + V2(refs[0].Deref()->GetPos());
  }
  // The selected paths have no vertices at all, so the origin stands in.
  if (anyPath) return V2();
  for (const auto& [path, set] : sel.Vertices())
    if (!set.empty()) return V2((*set.begin())->GetPos());
  return V2();
}

void MoveSelection(const DrawingSelection& sel, V2 d) {
  for (const auto& [object, element] : sel.Elements()) {
    PGePath* path = AsPath(element);
    if (path == nullptr) continue;
    const MPoint2d t = path->GetHomogTrans().Translation;
    path->SetHomogTrans_Translation_x(t.x + d.x);
    path->SetHomogTrans_Translation_y(t.y + d.y);
  }
  // Trail and Lead are offsets from Pos, so the handles follow without being written.
  for (const auto& [path, set] : sel.Vertices())
    for (PPathVertex* v : set) v->SetPos((V2(v->GetPos()) + d).M());
}

// Toggling means that the same rectangle applied twice restores the selection. A rectangle with
// negative w or h holds nothing, so the caller must order its corners first.
void ToggleByRect(Drawing& drawing, const Box2d& r, cairo_t* scratch) {
  const bool edit = drawing.GetInputMode() == EDrawingInputMode::Edit;
  for (const pref<IPersistable>& ref : drawing.GetCanvas()->GetElements()) {
    const AnyInterface element = ElementOf(ref);
    PGePath* path = AsPath(element);
    if (path == nullptr) continue;
    if (edit) {
      const V2 t(path->GetHomogTrans().Translation);
      for (PPathVertex* v : PathVertices(*path)) {
        const V2 p = t + V2(v->GetPos());
        // The right and bottom edges are excluded: with r.x 0 and r.w 10, a vertex at x 10 is
        // outside.
        if (r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h)
          drawing.EditSelection([&](DrawingSelection& s) { s.ToggleVertex(path, v); });
      }
      continue;
    }
    const std::optional<Box2d> e = PathExtents(*path, scratch);
    if (!e) continue;
    // Here all edges count as inside, so extents that end exactly at the right edge of r are still
    // held.
    if (r.x <= e->x && e->x + e->w <= r.x + r.w && r.y <= e->y && e->y + e->h <= r.y + r.h)
      drawing.EditSelection([&](DrawingSelection& s) { s.ToggleElement(element); });
  }
}

bool SelectionHit(const DrawingSelection& sel, V2 c, cairo_t* cr) {
  for (const auto& [object, element] : sel.Elements())
    if (PGePath* path = AsPath(element); path && HitPath(*path, c, cr)) return true;
  // A path with selected vertices is hit anywhere HitPath accepts, not just near those vertices.
  for (const auto& [path, set] : sel.Vertices())
    if (HitPath(*path, c, cr)) return true;
  return false;
}

}  // namespace orvo
