// A drawing in a real window, drawn with synthetic clicks through the X
// server: a closed path of three vertices and an open one stopped by a
// right press, against a golden image of the view with its overlays.
#include <gtest/gtest.h>

#include "TesselSeat.h"
#include "Tessel/NewObject.h"
#include "Tessel/drawing/Drawing.h"
#include "Tessel/drawing/DrawingGeometry.h"
#include "Tessel/drawing/DrawingView.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovGeom/gen/MBox2d.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/PGePath.h"

namespace orvo::test {
namespace drawing_seat_test {

class DrawingSeat : public TesselSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    canvas_model_ = NewRegistered<MDrawingCanvas>();
    AddGcRoot(canvas_model_->AsIObject());
    canvas_model_->SetSize(MPoint2d{240, 160});
    canvas_model_->SetWindow(MBox2d{0, 0, 240, 160});
    drawing_ = Drawing::Make(nullptr, canvas_model_);
    AddGcRoot(drawing_->AsIObject());
    drawing_->SetInputMode(EDrawingInputMode::Path);
    view_ = CreateDrawingView(*drawing_);
  }

  // The number of vertices of each path, under the lock.
  std::vector<size_t> Counts() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    std::vector<size_t> counts;
    for (const pref<IPersistable>& ref : canvas_model_->GetModel().Elements)
      if (PGePath* p = AsPath(ElementOf(ref))) counts.push_back(PathVertices(*p).size());
    return counts;
  }
  EDrawingDragMode Dragging() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return static_cast<DrawingView*>(view_.Object)->GetModel().DraggingMode;
  }

  MDrawingCanvas* canvas_model_ = nullptr;
  Drawing* drawing_ = nullptr;
  ptr<IView> view_;
};

TEST_F(DrawingSeat, PathsDrawnByClicks) {
  Show(view_, Box2d{30, 20, 240, 160});
  using Counts_ = std::vector<size_t>;
  ASSERT_TRUE(Click(view_, {40, 30}, [&] { return Counts() == Counts_{2}; }));
  ASSERT_TRUE(Click(view_, {200, 40}, [&] { return Counts() == Counts_{3}; }));
  ASSERT_TRUE(Click(view_, {120, 140}, [&] { return Counts() == Counts_{4}; }));
  // Back at the first vertex: the subpath closes.
  ASSERT_TRUE(Click(view_, {41, 31}, [&] { return Counts() == Counts_{3}; }));
  ASSERT_TRUE(Move(view_, {60, 100}, [&] { return Dragging() == EDrawingDragMode::None; }));
  // An open path of two segments, stopped by a right press.
  ASSERT_TRUE(Click(view_, {20, 150}, [&] { return Counts() == (Counts_{3, 2}); }));
  ASSERT_TRUE(Click(view_, {60, 110}, [&] { return Counts() == (Counts_{3, 3}); }));
  ASSERT_TRUE(Move(view_, {100, 150}, [&] { return Counts() == (Counts_{3, 3}); }));
  sim_.MouseDown(wxMOUSE_BTN_RIGHT);
  sim_.MouseUp(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return Dragging() == EDrawingDragMode::None; }));
  ASSERT_TRUE(Move(view_, {230, 150}, [&] { return Counts() == (Counts_{3, 3}); }));
  // The fill and outline of the triangle, the open path with the overlays
  // of the selected path: its vertex markers and its ends, red at the start
  // and green at the end; the focus rectangle.
  ExpectGolden("drawing-paths", {2, 40, {{"the start marker", 16, 146, 8, 8, 4}, {"the end marker", 96, 146, 8, 8, 4}}});
}

}  // namespace drawing_seat_test
}  // namespace orvo::test
