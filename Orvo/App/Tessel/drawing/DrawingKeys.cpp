// The drawing view's keys and the commands they run.
#include <cmath>

#include "Tessel/NewObject.h"
#include "Tessel/drawing/DrawingEdits.h"
#include "Tessel/drawing/DrawingFile.h"
#include "Tessel/drawing/DrawingView.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/UserMessage.h"
#include "ovPersistStore/DeepCopy.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"
#include "ovView/ViewWindowCore.h"

namespace orvo {

namespace {

// Which z-order command: forward, backward, to the front, to the back.
enum ZOrder { kForward, kBackward, kFront, kBack };

// Reorder and Duplicate test this first and do nothing in the other modes, such as Path and
// FormatPaint.
bool SelectOrEdit(EDrawingInputMode m) { return m == EDrawingInputMode::Select || m == EDrawingInputMode::Edit; }

}  // namespace

// Ctrl is looked at first, then Shift, then the plain key, so C copies with Ctrl but makes cusps
// with Shift. The result says whether the key was taken as a command, not whether anything
// changed: Ctrl+] returns true even when the element is already in front.
bool DrawingView::OnKey(const WindowsKeyEvent& e) {
  if (!ViewHasFocus(AsView()) || !e.IsKeyDown() || !drawing_->GetCanvas()->GetIsMutable()) return false;
  const bool ctrl = e.ControlDown(), shift = e.ShiftDown();
  const int32 key = e.GetKeyCode();
  const bool selected = !drawing_->GetSelection().Empty();
  // Sets d to a unit step and returns true for an arrow key; other keys leave d alone. Canvas y
  // grows downwards, so Up is -1.
  auto arrow = [&](V2& d) {
    switch (key) {
      case kDrawingKeyLeft: d = V2(-1, 0); return true;
      case kDrawingKeyRight: d = V2(1, 0); return true;
      case kDrawingKeyUp: d = V2(0, -1); return true;
      case kDrawingKeyDown: d = V2(0, 1); return true;
      default: return false;
    }
  };
  if (ctrl) {
    // With both Ctrl and Shift held only the brackets are commands, so Ctrl+Shift+C does not copy.
    if (shift) {
      if (key == '[') Reorder(kBack);
      else if (key == ']') Reorder(kFront);
      else return false;
      return true;
    }
    switch (key) {
      case 'C': {
        // No one else makes the file's folder (nor, on a fresh installation
        // whose store lies elsewhere, the data folder above it): made for
        // its owner alone, as the data folder is. A copy that wrote nothing
        // (a folder that can't be made, a file that can't be written) is
        // traced and tells the user why.
        xstring why;
        // The || stops at the first failure, so no export is tried when the folder could not be
        // made. The key counts as handled even if the copy failed.
        if (!MakePrivateFolders(DrawingClipboardFolder(), &why) ||
            !ExportDrawingToFile(*drawing_->GetCanvas(), DrawingClipboardPath(), &why))
          TellTheUser(xstring("The drawing couldn't be copied to ") + DrawingClipboardPath() + xstring(".\n\n") + why,
                      xstring("Copy drawing"));
        return true;
      }
      case 'V': ImportDrawingFromFile(*drawing_->GetCanvas(), DrawingClipboardPath()); return true;
      case 'A': SelectAll(); return true;
      case 'D': Duplicate(); return true;
      case '[': Reorder(kBackward); return true;
      case ']': Reorder(kForward); return true;
      default: return false;
    }
  }
  V2 d;
  if (shift) {
    if (arrow(d)) {
      if (!selected) return false;
      Nudge(d, 10);
      return true;
    }
    switch (key) {
      case 'C': SetVertexType(EPathVertexType::Cusp); return true;
      case 'S': SetVertexType(EPathVertexType::Smooth); return true;
      case 'Y': SetVertexType(EPathVertexType::Symmetric); return true;
      case 'A': SetVertexType(EPathVertexType::AutoSmooth); return true;
      case '1': InvertSelection(); return true;
      case '3': {
        // Both settings follow the grid's visibility, so if showing and snapping differed before,
        // they agree afterwards.
        const bool show = !drawing_->GetShowGrid();
        drawing_->SetShowGrid(show);
        drawing_->SetSnapToGrid(show);
        return true;
      }
      default: return false;
    }
  }
  if (arrow(d)) {
    if (!selected) return false;
    Nudge(d, 1);
    return true;
  }
  const EDrawingInputMode mode = drawing_->GetInputMode();
  switch (key) {
    case kDrawingKeyDelete: Delete(); return true;
    case 'S': SetMode(EDrawingInputMode::Select, EViewCursor::Arrow); return true;
    case 'E': SetMode(EDrawingInputMode::Edit, EViewCursor::Cross); return true;
    case 'F':
      // F and P are toggles: pressed again in their own mode they return to Select and its arrow
      // cursor.
      if (mode == EDrawingInputMode::FormatPaint) SetMode(EDrawingInputMode::Select, EViewCursor::Arrow);
      else SetMode(EDrawingInputMode::FormatPaint, EViewCursor::PaintBrush);
      return true;
    case 'P':
      if (mode == EDrawingInputMode::Path) SetMode(EDrawingInputMode::Select, EViewCursor::Arrow);
      else SetMode(EDrawingInputMode::Path, EViewCursor::Pencil);
      return true;
    default: return false;
  }
}

void DrawingView::SetMode(EDrawingInputMode mode, EViewCursor cursor) {
  // The mode changes even when the view has no window; only the cursor needs one.
  drawing_->SetInputMode(mode);
  if (ViewWindowCore* window = GetViewWindowCore(AsView())) window->ShowCursor(cursor);
}

// Moves the single selected element within the canvas's element order, which is also the paint
// order, so the last element is in front. Vertices selected in just one path stand for that path,
// by way of SingleSelected; a wider or empty selection does nothing.
void DrawingView::Reorder(int which) {
  if (!SelectOrEdit(drawing_->GetInputMode())) return;
  const AnyInterface single = drawing_->GetSelection().SingleSelected();
  if (single.IsNull()) return;
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  const auto& elements = canvas.GetElements();
  const ssize32 n = elements.Count();
  ssize32 i = -1;
  for (ssize32 k = 0; k < n && i < 0; ++k)
    if (elements[k].Deref().Object == single.Object) i = k;
  // A selected object that is not among the canvas's elements leaves the order untouched.
  if (i < 0) return;
  ssize32 to = i;
  switch (which) {
    // With n = 4 and i = 1, forward gives 2, backward 0, front 3 and back 0. The one-step moves
    // stop at the ends.
    case kForward: to = i < n - 1 ? i + 1 : i; break;
    case kBackward: to = i > 0 ? i - 1 : i; break;
    case kFront: to = n - 1; break;
    default: to = 0; break;
  }
  if ((which == kForward || which == kBackward) && to == i) return;
  // The reference is copied before the erase, which would otherwise take it away. The index to is
  // the final place and needs no correction for the erase: moving A forward in A B C leaves B C,
  // and inserting at 1 gives B A C.
  const pref<IPersistable> ref = elements[i];
  canvas.EraseFromElements(i, 1);
  canvas.InsertIntoElements(to, &ref, 1);
}

// Turns a step in view pixels into canvas units, so a key press moves the selection equally far on
// screen at any zoom. With a window 200 wide shown over 800 pixels, 10 pixels become 10 * 200 /
// 800 = 2.5 units.
void DrawingView::Nudge(V2 direction, float64 pixels) {
  const float64 W = GetAmbientViewWidth(), H = GetAmbientViewHeight();
  // Just the axis being moved needs a positive view size, since that size is the divisor below.
  // Written as !(W > 0), the test also turns away NaN.
  if ((direction.x != 0 && !(W > 0)) || (direction.y != 0 && !(H > 0))) return;
  const MBox2d window = drawing_->GetCanvas()->GetWindow();
  const V2 d(direction.x != 0 ? direction.x * pixels * window.w / W : 0,
             direction.y != 0 ? direction.y * pixels * window.h / H : 0);
  MoveSelection(drawing_->GetSelection(), d);
}

void DrawingView::SelectAll() {
  const EDrawingInputMode mode = drawing_->GetInputMode();
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  if (mode == EDrawingInputMode::Select) {
    drawing_->EditSelection([&](DrawingSelection& s) {
      // Clearing drops selected vertices as well, so only whole elements remain selected.
      s.Clear();
      for (const pref<IPersistable>& ref : canvas.GetElements()) {
        const AnyInterface e = ElementOf(ref);
        s.Elements().emplace(e.Object, e);
      }
    });
  } else if (mode == EDrawingInputMode::Edit) {
    drawing_->EditSelection([&](DrawingSelection& s) {
      // Edit mode widens the selection to all vertices of the paths already taking part; paths
      // with nothing selected stay out. The result is built in a separate map because the loops
      // are still reading the selection's own maps.
      std::map<PGePath*, std::set<PPathVertex*>> all;
      for (const auto& [path, set] : s.Vertices())
        for (PPathVertex* v : PathVertices(*path)) all[path].insert(v);
      for (const auto& [object, element] : s.Elements())
        if (PGePath* path = AsPath(element))
          for (PPathVertex* v : PathVertices(*path)) all[path].insert(v);
      s.Elements().clear();
      s.Vertices() = std::move(all);
    });
  }
}

void DrawingView::InvertSelection() {
  const EDrawingInputMode mode = drawing_->GetInputMode();
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  if (mode == EDrawingInputMode::Select) {
    drawing_->EditSelection([&](DrawingSelection& s) {
      // A path of which only some vertices were selected is not in Elements, so it counts as
      // unselected here and enters the result as a whole.
      std::map<void*, AnyInterface> inverted;
      for (const pref<IPersistable>& ref : canvas.GetElements()) {
        const AnyInterface e = ElementOf(ref);
        if (!s.Elements().count(e.Object)) inverted.emplace(e.Object, e);
      }
      s.Elements() = std::move(inverted);
      s.Vertices().clear();
    });
  } else if (mode == EDrawingInputMode::Edit) {
    drawing_->EditSelection([&](DrawingSelection& s) {
      std::map<PGePath*, std::set<PPathVertex*>> inverted;
      for (const auto& [path, set] : s.Vertices()) {
        // The entry is made before the loop so that a path whose vertices were all selected stays
        // in the map with an empty set. Inverting once more then finds the path and selects them
        // all again.
        std::set<PPathVertex*>& out = inverted[path];
        for (PPathVertex* v : PathVertices(*path))
          if (!set.count(v)) out.insert(v);
      }
      for (const auto& [object, element] : s.Elements())
        if (PGePath* path = AsPath(element))
          for (PPathVertex* v : PathVertices(*path)) inverted[path].insert(v);
      s.Elements().clear();
      s.Vertices() = std::move(inverted);
    });
  }
}

void DrawingView::Duplicate() {
  if (!SelectOrEdit(drawing_->GetInputMode())) return;
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  const DrawingSelection sel = drawing_->GetSelection();
  DrawingSelection made;
  // The count is taken before anything is appended, so the loop does not reach the new copies and
  // duplicate them in turn.
  const ssize32 n = canvas.GetElements().Count();
  for (ssize32 i = 0; i < n; ++i) {
    const AnyInterface element = ElementOf(canvas.GetElements()[i]);
    PGePath* path = AsPath(element);
    if (path == nullptr) continue;
    PGePath* copy = nullptr;
    if (sel.IsElementSelected(path)) {
      const ptr<IPersistable> p = SynchronousDeepCopyPersistableObject(ptr<IPersistable>::FromAny(element));
      copy = static_cast<PGePath*>(p.Object);
    } else if (const auto found = sel.Vertices().find(path); found != sel.Vertices().end() && found->second.size() > 1) {
      // Reached with at least two selected vertices, the fewest that AddCairoPath builds anything
      // from. The new path takes the format, the transform and the chosen vertices in path order,
      // each with its Kind. Picking vertices 0 and 2 of three, all Continue, therefore gives one
      // segment running directly between them.
      copy = NewRegistered<PGePath>();
      CopyFormat(*path, *copy);
      const MHomogTrans2d h = path->GetHomogTrans();
      copy->SetHomogTrans_Translation_x(h.Translation.x);
      copy->SetHomogTrans_Translation_y(h.Translation.y);
      copy->SetHomogTrans_Rotation(h.Rotation);
      copy->SetHomogTrans_Scale_x(h.Scale.x);
      copy->SetHomogTrans_Scale_y(h.Scale.y);
      int32 k = 0;
      for (PPathVertex* v : PathVertices(*path)) {
        if (!found->second.count(v)) continue;
        auto* c = NewRegistered<PPathVertex>();
        c->SetType(v->GetType());
        c->SetPos(v->GetPos());
        c->SetTrail(v->GetTrail());
        c->SetLead(v->GetLead());
        c->SetKind(v->GetKind());
        InsertVertex(*copy, k++, c);
      }
    }
    if (copy == nullptr) continue;
    AppendElement(canvas, copy);
    const ptr<IPersistable> p = copy->AsIPersistable();
    made.Elements().emplace(p.Object, AnyInterface{p.Object, p.Table});
  }
  // The copies become the selection as whole elements, even in Edit mode. When nothing was copied
  // the selection ends up empty.
  drawing_->SetSelection(made);
}

void DrawingView::Delete() {
  const DrawingSelection sel = drawing_->GetSelection();
  // The view lets go of its selected path before the canvas loses it, so it does not go on
  // pointing at a path outside the drawing.
  if (PGePath* p = GetSelectedPath(); p && sel.IsElementSelected(p)) SetSelectedPath(nullptr);
  MDrawingCanvas& canvas = *drawing_->GetCanvas();
  const bool edit = drawing_->GetInputMode() == EDrawingInputMode::Edit;
  // The index advances only when the element stays, because an erase moves the next one into place
  // i; the count is read afresh each time for the same reason.
  for (ssize32 i = 0; i < canvas.GetElements().Count();) {
    const AnyInterface element = ElementOf(canvas.GetElements()[i]);
    if (sel.IsElementSelected(element.Object)) {
      canvas.EraseFromElements(i, 1);
      continue;
    }
    if (edit) {
      if (PGePath* path = AsPath(element)) {
        if (const auto found = sel.Vertices().find(path); found != sel.Vertices().end()) {
          // Same scheme as the outer loop: with vertices 1 and 2 of four selected, k stays at 1
          // for two erases and then moves on.
          for (ssize32 k = 0; k < path->GetVertices().Count();) {
            if (found->second.count(path->GetVertices()[k].Deref())) path->EraseFromVertices(k, 1);
            else ++k;
          }
        }
      }
    }
    ++i;
  }
  // Emptied last, since the vertex sets hold plain pointers to vertices that may just have been
  // erased.
  drawing_->EditSelection([](DrawingSelection& s) { s.Clear(); });
}

// Acts on selected vertices only, not on elements selected as a whole. The lead is kept and the
// trail rebuilt from it: Symmetric mirrors it, while Smooth points the trail opposite and keeps
// the trail's own length. A lead of (3, 4) and a trail of length 10 give the factor 10 / 5 = 2 and
// the trail (-6, -8). The other types leave both handles as they are.
void DrawingView::SetVertexType(EPathVertexType t) {
  const DrawingSelection sel = drawing_->GetSelection();
  for (const auto& [path, set] : sel.Vertices()) {
    for (PPathVertex* v : set) {
      v->SetType(t);
      const V2 lead(v->GetLead()), trail(v->GetTrail());
      // A zero lead has no direction and would divide by zero, so in that case Smooth leaves the
      // trail unchanged.
      if (t == EPathVertexType::Symmetric) v->SetTrail((-lead).M());
      else if (t == EPathVertexType::Smooth && lead.Len() > 0) v->SetTrail((-lead * (trail.Len() / lead.Len())).M());
    }
  }
}

}  // namespace orvo
