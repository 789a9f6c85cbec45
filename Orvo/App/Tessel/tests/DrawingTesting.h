// Helpers of the drawing's tests: paths made from vertex lists, a drawing
// view in a window whose toolkit only records (ovView's TestWindow) at one
// site of a working set, with mouse and key events sent straight to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Tessel/drawing/Drawing.h"
#include "Tessel/drawing/DrawingEdits.h"
#include "Tessel/drawing/DrawingGeometry.h"
#include "Tessel/drawing/DrawingView.h"
#include "TesselTesting.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/TextWriter.h"

namespace orvo::test {

// One vertex of a test path: its position, kind and handles.
struct VertexSpec {
  float64 x = 0, y = 0;
  EPathVertexKind kind = EPathVertexKind::Continue;
  MPoint2d trail{};
  MPoint2d lead{};
};

// A new path of the vertices, stroke and fill enabled as asked, at the
// translation.
inline PGePath* MakeTestPath(const std::vector<VertexSpec>& vertices, bool stroke = true, bool fill = false,
                             MPoint2d translation = {}) {
  auto* path = NewModel<PGePath>();
  path->SetStroke_Enable(stroke);
  path->SetFill_Enable(fill);
  path->SetHomogTrans_Translation(translation);
  int32 i = 0;
  for (const VertexSpec& s : vertices) {
    PPathVertex* v = NewVertex(V2(s.x, s.y));
    v->SetKind(s.kind);
    v->SetTrail(s.trail);
    v->SetLead(s.lead);
    InsertVertex(*path, i++, v);
  }
  return path;
}

// The positions of a path's vertices in order.
inline std::vector<MPoint2d> Positions(PGePath& path) {
  std::vector<MPoint2d> out;
  for (PPathVertex* v : PathVertices(path)) out.push_back(v->GetPos());
  return out;
}

// The paths of a canvas in order.
inline std::vector<PGePath*> CanvasPaths(MDrawingCanvas& canvas) {
  std::vector<PGePath*> out;
  for (const pref<IPersistable>& ref : canvas.GetElements()) out.push_back(AsPath(ElementOf(ref)));
  return out;
}

inline AnyInterface PathElement(PGePath* p) {
  const ptr<IPersistable> e = p->AsIPersistable();
  return AnyInterface{e.Object, e.Table};
}

// The printed form of a value.
template <class T>
std::string PrintedDrawingValue(const T& v) {
  StringTextWriter w;
  Print(w, v);
  return Str(w.ToXString());
}

constexpr uint32 kShift = static_cast<uint32>(EKeyModfier::Shift);
constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);

// A drawing view of a new canvas (500 x 500 over (0, 0, 500, 500)) as the
// root of a 500 x 500 test window at one site; every event runs in a
// transaction of the site, so the hook spy sees what it records.
class DrawingViewSite : public TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    window_ = std::make_unique<TestWindow>();
    InTransaction([&] {
      canvas_ = NewModel<MDrawingCanvas>();
      drawing_ = Drawing::Make(nullptr, canvas_);
      AddGcRoot(drawing_->AsIObject());
      view_ = static_cast<DrawingView*>(CreateDrawingView(*drawing_).Object);
      window_->SetRootView(view_->AsView(), {500, 500});
    });
  }
  void TearDown() override {
    window_.reset();
    TesselSite::TearDown();
  }

  // A mouse event at pos with the modifier flags; answers whether the view
  // took it. The capture is kept as the window keeps it.
  bool Mouse(EMouseEventType type, V2 pos, uint32 flags = 0, int32 z = 0, bool inView = true) {
    return InTransaction([&] {
      MouseEvent e;
      e.type = type;
      e.pos = Point2d{pos.x, pos.y};
      e.zDelta = z;
      e.flags = flags;
      e.isMouseInView = inView;
      e.view = view_->AsView();
      e.captureView = capture_;
      const bool handled = view_->OnMouseEvent(e);
      capture_ = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
      lastCursor_ = e.cursorSet ? e.cursor : EViewCursor::None;
      return handled;
    });
  }
  // A press and release without a move, then the click the window reports.
  void Click(V2 pos, uint32 flags = 0) {
    Mouse(EMouseEventType::MOVE, pos, flags);
    Mouse(EMouseEventType::LBUTTON_DOWN, pos, flags);
    Mouse(EMouseEventType::LBUTTON_UP, pos, flags);
    Mouse(EMouseEventType::LBUTTON_CLICK, pos, flags);
  }
  // A press at a, moves to b in steps, a release at b.
  void Drag(V2 a, V2 b, uint32 flags = 0, int steps = 4) {
    Mouse(EMouseEventType::MOVE, a, flags);
    Mouse(EMouseEventType::LBUTTON_DOWN, a, flags);
    for (int i = 1; i <= steps; ++i) Mouse(EMouseEventType::MOVE, a + (b - a) * (static_cast<float64>(i) / steps), flags);
    Mouse(EMouseEventType::LBUTTON_UP, b, flags);
  }
  // The view takes the keyboard focus in a window that has it.
  void Focus() {
    InTransaction([&] { TakeKeyboardFocus(view_->AsView()); });
    window_->OnFocusInput(true);
  }
  bool Key(int32 code, uint32 flags = 0) {
    return InTransaction([&] {
      WindowsKeyEvent e;
      e.stroke = EKeyStroke::KeyDown;
      e.keyCode = code;
      e.modifiers = flags;
      return view_->OnKey(e);
    });
  }
  // A path added to the canvas.
  PGePath* AddPath(const std::vector<VertexSpec>& vertices, bool stroke = true, bool fill = false,
                   MPoint2d translation = {}) {
    return InTransaction([&] {
      PGePath* p = MakeTestPath(vertices, stroke, fill, translation);
      AppendElement(*canvas_, p);
      return p;
    });
  }
  void SetMode(EDrawingInputMode mode) { InTransaction([&] { drawing_->SetInputMode(mode); }); }
  const DrawingSelection& Selection() { return drawing_->GetModel().Selection; }
  std::vector<PGePath*> Paths() { return InTransaction([&] { return CanvasPaths(*canvas_); }); }

  std::unique_ptr<TestWindow> window_;
  MDrawingCanvas* canvas_ = nullptr;
  Drawing* drawing_ = nullptr;
  DrawingView* view_ = nullptr;
  ptr<IView> capture_;
  EViewCursor lastCursor_ = EViewCursor::None;
};

}  // namespace orvo::test
