// A drawing in a real window, drawn with synthetic clicks through the X
// server: a closed path of three vertices and an open one stopped by a
// right press, against a golden image of the view with its overlays; a
// pan by input handed to the window, as many motion events as the test
// chooses between its press and its release; and Ctrl+C typed on a fresh
// installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "TesselSeat.h"
#include "Tessel/NewObject.h"
#include "Tessel/drawing/Drawing.h"
#include "Tessel/drawing/DrawingGeometry.h"
#include "Tessel/drawing/DrawingEdits.h"
#include "Tessel/drawing/DrawingView.h"
#include "Tessel/world/Environment.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovGeom/gen/MBox2d.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/PGePath.h"
#include "ovUtils/testing/TempDir.h"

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

// A pan dragged over the background of a drawing whose path is selected
// ends where the pointer went and keeps the selection, whatever the motion
// events between the press and the release (input handed to the window):
// the release pans, and is no click on the background, which would clear
// the selection.
TEST_F(DrawingSeat, APanKeepsTheSelectionHoweverManyMovesCame) {
  PGePath* path = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    drawing_->SetInputMode(EDrawingInputMode::Select);
    path = NewRegistered<PGePath>();
    path->SetStroke_Enable(true);
    InsertVertex(*path, 0, NewVertex(V2(20, 20)));
    InsertVertex(*path, 1, NewVertex(V2(80, 20)));
    AppendElement(*canvas_model_, path);
    const ptr<IPersistable> element = path->AsIPersistable();
    drawing_->EditSelection(
        [&](DrawingSelection& s) { s.SelectOnlyElement(AnyInterface{element.Object, element.Table}); });
  }
  const Box2d rect{30, 20, 240, 160};
  Show(view_, rect);
  const auto send = [&](EMouseEventType type, float64 x, float64 y) {
    PointerInput in;
    in.type = type;
    in.pos = Point2i{TruncateToPixel(rect.x + x), TruncateToPixel(rect.y + y)};
    canvas_->OnPointerInput(in);
  };
  for (const int moves : {0, 1, 4}) {
    SCOPED_TRACE(std::to_string(moves) + " motion events");
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      canvas_model_->SetWindow(MBox2d{0, 0, 240, 160});
    }
    send(EMouseEventType::LBUTTON_DOWN, 150, 120);
    for (int i = 1; i <= moves; ++i) send(EMouseEventType::MOVE, 150 + 20.0 * i / moves, 120 + 12.0 * i / moves);
    send(EMouseEventType::LBUTTON_UP, 170, 132);
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(Dragging(), EDrawingDragMode::None);
    EXPECT_TRUE(canvas_model_->GetWindow() == (MBox2d{-20, -12, 240, 160}));
    EXPECT_TRUE(drawing_->GetSelection().IsElementSelected(path)) << "the release clicked the background";
  }
}

// Ctrl+C typed on a drawing of a fresh installation, whose data folder
// holds nothing yet, writes the clipboard file: its folders are made.
TEST_F(DrawingSeat, CtrlCOnAFreshInstallationWritesTheClipboardFile) {
  TempDir home;
  struct Restore {
    xstring previous;
    ~Restore() { SetAppDataFolder(previous); }
  } restore{GetAppDataFolder()};
  SetAppDataFolder(xstring((home.Path() / "share").c_str()));
  const std::filesystem::path file(DrawingClipboardPath().CStr());
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    drawing_->SetInputMode(EDrawingInputMode::Select);
  }
  Show(view_, Box2d{30, 20, 240, 160});
  ASSERT_TRUE(Click(view_, {120, 80}, [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return ViewHasFocus(view_);
  }));
  // An empty canvas: the 69 bytes of its header.
  EXPECT_TRUE(Key('C', wxMOD_CONTROL, [&] {
    std::error_code missing;
    return std::filesystem::file_size(file, missing) == 69u;
  })) << file;
}

}  // namespace drawing_seat_test
}  // namespace orvo::test
