// The drawing view's mouse and keys, events sent straight to a view in a
// test window at one site: every edit of the canvas is recorded by the
// site's working set; the selection and modes stay local.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DrawingTesting.h"
#include "Tessel/world/Environment.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/PGePath.h"
#include "ovTessel/gen/PPathVertex.h"

namespace orvo::test {
namespace drawing_view_test {

using Type = EMouseEventType;
using K = EPathVertexKind;

class DrawingMouse : public DrawingViewSite {};

TEST_F(DrawingMouse, DrawingAPathClickByClick) {
  SetMode(EDrawingInputMode::Path);
  Click(V2(100, 100));
  std::vector<PGePath*> paths = Paths();
  ASSERT_EQ(paths.size(), 1u);
  PGePath* p = paths[0];
  EXPECT_EQ(Positions(*p), (std::vector<MPoint2d>{{100, 100}, {100, 100}})) << "two coincident vertices";
  EXPECT_TRUE(Selection().IsElementSelected(p));
  EXPECT_EQ(lastCursor_, EViewCursor::Pencil);
  // The second follows the pointer; each click fixes it and adds one.
  Mouse(Type::MOVE, V2(200, 100));
  EXPECT_EQ(Positions(*p).back(), (MPoint2d{200, 100}));
  Click(V2(200, 100));
  Mouse(Type::MOVE, V2(200, 200));
  Click(V2(200, 200));
  EXPECT_EQ(Positions(*p), (std::vector<MPoint2d>{{100, 100}, {200, 100}, {200, 200}, {200, 200}}));
  // A click within the tolerance of the first vertex closes the subpath.
  Mouse(Type::MOVE, V2(103, 102));
  Click(V2(103, 102));
  EXPECT_EQ(Positions(*p), (std::vector<MPoint2d>{{100, 100}, {200, 100}, {200, 200}}));
  EXPECT_EQ(PathVertices(*p)[2]->GetKind(), K::Close);
  // The next move ends drawing; a new click starts a new path with the
  // last one's look.
  InTransaction([&] { p->SetStroke_Width(7); });
  Mouse(Type::MOVE, V2(300, 300));
  EXPECT_EQ(view_->GetModel().DraggingMode, EDrawingDragMode::None);
  Click(V2(300, 300));
  paths = Paths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1]->GetStroke().Width, 7.0f);
  // A right press stops drawing: the vertex under the pointer stays.
  Mouse(Type::MOVE, V2(350, 300));
  Mouse(Type::RBUTTON_DOWN, V2(350, 300));
  Mouse(Type::MOVE, V2(400, 400));
  EXPECT_EQ(Positions(*paths[1]), (std::vector<MPoint2d>{{300, 300}, {350, 300}}));
}

TEST_F(DrawingMouse, SnapToGridPlacesVerticesOnMultiples) {
  InTransaction([&] {
    drawing_->SetSnapToGrid(true);
    drawing_->SetInputMode(EDrawingInputMode::Path);
  });
  Click(V2(103, 96));
  Mouse(Type::MOVE, V2(147, 151));
  ASSERT_EQ(Paths().size(), 1u);
  EXPECT_EQ(Positions(*Paths()[0]), (std::vector<MPoint2d>{{100, 100}, {150, 150}}));
}

TEST_F(DrawingMouse, WheelZoomsAboutThePointerAndScrolls) {
  spy_->calls.clear();
  EXPECT_TRUE(Mouse(Type::WHEEL, V2(100, 50), 0, 120));
  ASSERT_EQ(spy_->Of("BeforeAssign").size(), 1u) << "one assignment of Window";
  const float64 f = std::exp(0.06);
  MBox2d w = canvas_->GetModel().Window;
  EXPECT_NEAR(w.w, 500 / f, 1e-9);
  EXPECT_NEAR(w.x, 100 - 100 / f, 1e-9) << "the point under the pointer stays";
  EXPECT_NEAR(w.y, 50 - 50 / f, 1e-9);
  InTransaction([&] { canvas_->SetWindow(MBox2d{0, 0, 500, 500}); });
  spy_->calls.clear();
  EXPECT_TRUE(Mouse(Type::WHEEL, V2(100, 50), kShift, 120));
  EXPECT_EQ(spy_->Of("BeforeAssign").size(), 1u);
  EXPECT_TRUE(canvas_->GetModel().Window == (MBox2d{-30, 0, 500, 500})) << "30 px";
  EXPECT_TRUE(Mouse(Type::WHEEL, V2(100, 50), kCtrl, -120));
  EXPECT_TRUE(canvas_->GetModel().Window == (MBox2d{-30, 30, 500, 500}));
  EXPECT_FALSE(Mouse(Type::WHEEL, V2(100, 50), 0, 0));
  InTransaction([&] {
    canvas_->SetIsMutableScale(false);
    canvas_->SetIsMutableTranslation(false);
  });
  EXPECT_FALSE(Mouse(Type::WHEEL, V2(100, 50), 0, 120));
  EXPECT_FALSE(Mouse(Type::WHEEL, V2(100, 50), kShift, 120));
}

TEST_F(DrawingMouse, AZeroSizedWindowOrAReadOnlyCanvasIgnoresInput) {
  SetMode(EDrawingInputMode::Path);
  InTransaction([&] { canvas_->SetWindow(MBox2d{0, 0, 0, 500}); });
  EXPECT_FALSE(Mouse(Type::LBUTTON_DOWN, V2(10, 10)));
  EXPECT_FALSE(Mouse(Type::WHEEL, V2(10, 10), 0, 120));
  EXPECT_TRUE(Paths().empty());
  // A read-only canvas: nothing, and its lines stay lines.
  InTransaction([&] {
    canvas_->SetWindow(MBox2d{0, 0, 500, 500});
    canvas_->SetIsMutable(false);
    auto* line = NewModel<MGeLine>();
    const pref<IPersistable> ref(line->AsIPersistable());
    canvas_->InsertIntoElements(0, &ref, 1);
  });
  spy_->calls.clear();
  EXPECT_FALSE(Mouse(Type::MOVE, V2(10, 10)));
  EXPECT_FALSE(Mouse(Type::LBUTTON_DOWN, V2(10, 10)));
  EXPECT_TRUE(spy_->calls.empty());
  EXPECT_EQ(Paths()[0], nullptr) << "still a line";
  // Made mutable, the first event makes a path of it, at its index.
  InTransaction([&] { canvas_->SetIsMutable(true); });
  AddPath({{0, 0}, {1, 1}});
  Mouse(Type::MOVE, V2(10, 10));
  const std::vector<PGePath*> paths = Paths();
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_NE(paths[0], nullptr);
  EXPECT_EQ(Positions(*paths[0]), (std::vector<MPoint2d>{{0, 0}, {0, 0}}));
}

TEST_F(DrawingMouse, PressingSelectsClickingKeepsOneDraggingMovesAll) {
  PGePath* a = AddPath({{100, 100}, {200, 100}});
  PGePath* b = AddPath({{100, 300}, {200, 300}});
  Click(V2(150, 101));
  EXPECT_TRUE(Selection().IsElementSelected(a));
  Click(V2(150, 301), kShift);
  EXPECT_TRUE(Selection().IsElementSelected(a) && Selection().IsElementSelected(b)) << "Shift-click toggles";
  // Pressed and released unmoved on a selected path: it alone stays.
  Click(V2(150, 301));
  EXPECT_FALSE(Selection().IsElementSelected(a));
  EXPECT_TRUE(Selection().IsElementSelected(b));
  Click(V2(150, 101), kShift);
  // Dragging moves every selected path.
  Drag(V2(150, 101), V2(170, 131));
  EXPECT_TRUE(a->GetHomogTrans().Translation == (MPoint2d{20, 30}));
  EXPECT_TRUE(b->GetHomogTrans().Translation == (MPoint2d{20, 30}));
  EXPECT_TRUE(Selection().IsElementSelected(a) && Selection().IsElementSelected(b)) << "a drag keeps both";
  // A release without a move before it is the drag's last move: no click.
  Drag(V2(170, 131), V2(180, 141), 0, 0);
  EXPECT_TRUE(a->GetHomogTrans().Translation == (MPoint2d{30, 40}));
  EXPECT_TRUE(Selection().IsElementSelected(a) && Selection().IsElementSelected(b));
  // A click on nothing clears the selection.
  Click(V2(400, 450));
  EXPECT_TRUE(Selection().Empty());
  // Shift-dragging a rubber band toggles what it holds.
  Drag(V2(50, 50), V2(260, 200), kShift);
  EXPECT_TRUE(Selection().IsElementSelected(a));
  EXPECT_FALSE(Selection().IsElementSelected(b));
  EXPECT_EQ(view_->GetModel().SelectionRect.w, 0) << "the band is gone";
  // Dragging the background pans, also without a move before the release.
  Drag(V2(300, 450), V2(310, 470));
  EXPECT_TRUE(canvas_->GetModel().Window == (MBox2d{-10, -20, 500, 500}));
  Drag(V2(300, 450), V2(310, 470), 0, 0);
  EXPECT_TRUE(canvas_->GetModel().Window == (MBox2d{-20, -40, 500, 500}));
}

TEST_F(DrawingMouse, EditingVerticesAndHandles) {
  PGePath* p = AddPath({{100, 100}, {200, 100, K::Continue, {-30, 0}, {30, 0}}, {300, 100}});
  Click(V2(150, 100));
  SetMode(EDrawingInputMode::Edit);
  EXPECT_EQ(Mouse(Type::MOVE, V2(230, 100)), false);
  EXPECT_EQ(view_->GetModel().HitTestResult.handle, 1) << "hovering the Lead handle";
  // Ctrl+click on a handle removes it and makes a cusp.
  InTransaction([&] { PathVertices(*p)[1]->SetType(EPathVertexType::Smooth); });
  Mouse(Type::LBUTTON_DOWN, V2(230, 100), kCtrl);
  Mouse(Type::LBUTTON_UP, V2(230, 100), kCtrl);
  PPathVertex* v = PathVertices(*p)[1];
  EXPECT_TRUE(v->GetLead() == (MPoint2d{0, 0}));
  EXPECT_TRUE(v->GetTrail() == (MPoint2d{-30, 0}));
  EXPECT_EQ(v->GetType(), EPathVertexType::Cusp);
  // Dragging a vertex moves it alone.
  Drag(V2(300, 100), V2(300, 150));
  EXPECT_TRUE(PathVertices(*p)[2]->GetPos() == (MPoint2d{300, 150}));
  EXPECT_TRUE(Selection().IsVertexSelected(p, PathVertices(*p)[2]));
  // Shift on a vertex without handles: the side is decided after 5 px by
  // the sign of d · (next - prev).
  PGePath* q = AddPath({{100, 400}, {200, 400}, {300, 400}});
  SetMode(EDrawingInputMode::Select);
  Click(V2(150, 400));
  SetMode(EDrawingInputMode::Edit);
  Mouse(Type::MOVE, V2(200, 400));
  Mouse(Type::LBUTTON_DOWN, V2(200, 400), kShift);
  Mouse(Type::MOVE, V2(203, 401), kShift);
  EXPECT_EQ(view_->GetModel().VertexHandle, -999) << "undecided within 5 px";
  Mouse(Type::MOVE, V2(180, 401), kShift);
  EXPECT_EQ(view_->GetModel().VertexHandle, -1) << "against the path: the Trail";
  EXPECT_TRUE(PathVertices(*q)[1]->GetTrail() == (MPoint2d{-20, 1}));
  Mouse(Type::LBUTTON_UP, V2(180, 401), kShift);
}

TEST_F(DrawingMouse, DoubleClicksSwitchSelectAndEdit) {
  AddPath({{100, 100}, {200, 100}});
  Click(V2(150, 101));
  EXPECT_TRUE(Mouse(Type::LBUTTON_DBL_CLICK, V2(150, 101)));
  EXPECT_EQ(drawing_->GetModel().InputMode, EDrawingInputMode::Edit);
  EXPECT_TRUE(Mouse(Type::LBUTTON_DBL_CLICK, V2(400, 400)));
  EXPECT_EQ(drawing_->GetModel().InputMode, EDrawingInputMode::Select);
  EXPECT_FALSE(Mouse(Type::LBUTTON_DBL_CLICK, V2(400, 400))) << "nothing changes";
}

class DrawingKeys : public DrawingViewSite {};

TEST_F(DrawingKeys, SelectionKeysAndTheirLimits) {
  PGePath* a = AddPath({{100, 100}, {200, 100}});
  PGePath* b = AddPath({{100, 300}, {200, 300}});
  EXPECT_FALSE(Key('S')) << "without the focus";
  Focus();
  EXPECT_FALSE(Key(kDrawingKeyLeft)) << "nothing selected: arrows pass on";
  EXPECT_TRUE(Key('A', kCtrl));
  EXPECT_TRUE(Selection().IsElementSelected(a) && Selection().IsElementSelected(b));
  Click(V2(150, 301));
  spy_->calls.clear();
  EXPECT_TRUE(Key(']', kCtrl));
  EXPECT_TRUE(spy_->calls.empty()) << "the topmost stays";
  EXPECT_TRUE(Key('[', kCtrl | kShift));
  EXPECT_EQ(Paths(), (std::vector<PGePath*>{b, a}));
  spy_->calls.clear();
  EXPECT_TRUE(Key('[', kCtrl));
  EXPECT_TRUE(spy_->calls.empty()) << "the bottom stays";
  // Shift+arrow: 10 pixels, in a 500 px view of a 1,000-unit window 20
  // units.
  InTransaction([&] { canvas_->SetWindow(MBox2d{0, 0, 1000, 1000}); });
  EXPECT_TRUE(Key(kDrawingKeyRight, kShift));
  EXPECT_TRUE(b->GetHomogTrans().Translation == (MPoint2d{20, 0}));
  EXPECT_TRUE(Key(kDrawingKeyDown));
  EXPECT_TRUE(b->GetHomogTrans().Translation == (MPoint2d{20, 2}));
  // Invert, delete.
  EXPECT_TRUE(Key('1', kShift));
  EXPECT_TRUE(Selection().IsElementSelected(a));
  EXPECT_FALSE(Selection().IsElementSelected(b));
  EXPECT_TRUE(Key(kDrawingKeyDelete));
  EXPECT_EQ(Paths(), (std::vector<PGePath*>{b}));
  EXPECT_TRUE(Selection().Empty());
  // Ctrl+Shift+C is no key of ours.
  EXPECT_FALSE(Key('C', kCtrl | kShift));
  EXPECT_FALSE(Key('Q'));
}

TEST_F(DrawingKeys, ModesCommandsAndReadOnly) {
  AddPath({{100, 100}, {200, 100}});
  Focus();
  Click(V2(150, 101));
  for (EDrawingInputMode mode : {EDrawingInputMode::Path, EDrawingInputMode::FormatPaint}) {
    SetMode(mode);
    spy_->calls.clear();
    for (const auto& [key, flags] : std::vector<std::pair<int32, uint32>>{
             {']', kCtrl}, {'[', kCtrl}, {']', kCtrl | kShift}, {'A', kCtrl}, {'1', kShift}, {'D', kCtrl}})
      EXPECT_TRUE(Key(key, flags)) << key;
    EXPECT_TRUE(spy_->calls.empty());
    EXPECT_EQ(Paths().size(), 1u);
  }
  SetMode(EDrawingInputMode::Select);
  EXPECT_TRUE(Key('P'));
  EXPECT_EQ(drawing_->GetModel().InputMode, EDrawingInputMode::Path);
  EXPECT_EQ(window_->cursor, EViewCursor::Pencil);
  EXPECT_TRUE(Key('P'));
  EXPECT_EQ(drawing_->GetModel().InputMode, EDrawingInputMode::Select);
  EXPECT_EQ(window_->cursor, EViewCursor::Arrow);
  // The grid key toggles grid and snapping together.
  EXPECT_TRUE(Key('3', kShift));
  EXPECT_TRUE(drawing_->GetModel().ShowGrid && drawing_->GetModel().SnapToGrid);
  // Duplicating a path of which one vertex is selected makes nothing; a
  // whole path is copied on top of itself.
  PGePath* p = Paths()[0];
  SetMode(EDrawingInputMode::Edit);
  InTransaction([&] { drawing_->EditSelection([&](DrawingSelection& s) { s.SelectOnlyVertex(p, PathVertices(*p)[0]); }); });
  EXPECT_TRUE(Key('D', kCtrl));
  EXPECT_EQ(Paths().size(), 1u);
  InTransaction([&] {
    drawing_->EditSelection([&](DrawingSelection& s) {
      s.SelectOnlyVertex(p, PathVertices(*p)[0]);
      s.ToggleVertex(p, PathVertices(*p)[1]);
    });
  });
  EXPECT_TRUE(Key('D', kCtrl));
  ASSERT_EQ(Paths().size(), 2u);
  EXPECT_EQ(Positions(*Paths()[1]), Positions(*p));
  EXPECT_TRUE(Selection().IsElementSelected(Paths()[1]));
  SetMode(EDrawingInputMode::Select);
  EXPECT_TRUE(Key('D', kCtrl));
  EXPECT_EQ(Paths().size(), 3u);
  // A read-only canvas takes no key.
  InTransaction([&] { canvas_->SetIsMutable(false); });
  for (const auto& [key, flags] : std::vector<std::pair<int32, uint32>>{
           {'P', 0}, {'A', kCtrl}, {kDrawingKeyDelete, 0}, {'3', kShift}, {kDrawingKeyLeft, 0}})
    EXPECT_FALSE(Key(key, flags)) << key;
}

// An empty application data folder of a fresh installation while it lives.
class EmptyAppData : public TempDir {
 public:
  EmptyAppData() : previous_(GetAppDataFolder()) { SetAppDataFolder(xstring(Path().c_str())); }
  ~EmptyAppData() { SetAppDataFolder(previous_); }

 private:
  xstring previous_;
};

// Ctrl+C copies the whole canvas into the user's one file under the data
// folder and Ctrl+V reads it back, as recorded writes. On a fresh
// installation Ctrl+C makes the file's folder and the data folder above it,
// each for its owner alone.
TEST_F(DrawingKeys, CopyAndPasteGoThroughTheUsersFile) {
  EmptyAppData appData;
  const std::filesystem::path folder = appData.Path() / "Quolvex/OrvoTessel/drawings";
  EXPECT_EQ(Str(DrawingClipboardPath()), (folder / "drawing.export").string());
  AddPath({{100, 100}, {200, 100}});
  Focus();
  EXPECT_TRUE(Key('C', kCtrl));
  EXPECT_EQ(FileBytes((folder / "drawing.export").string()).size(), 69u + 155u + 2 * 57u);
  for (const std::filesystem::path& made : {appData.Path() / "Quolvex", folder.parent_path(), folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_TRUE(Key('A', kCtrl));
  EXPECT_TRUE(Key(kDrawingKeyDelete));
  ASSERT_TRUE(Paths().empty());
  spy_->calls.clear();
  EXPECT_TRUE(Key('V', kCtrl));
  EXPECT_FALSE(spy_->calls.empty()) << "recorded";
  ASSERT_EQ(Paths().size(), 1u);
  EXPECT_EQ(Positions(*Paths()[0]), (std::vector<MPoint2d>{{100, 100}, {200, 100}}));
}

// A Ctrl+C whose file can't be written tells the user, in a box naming the
// file and why, and the key stays handled: a file where a folder of the
// path belongs (the drawings' folder, or the data folder above it), or a
// folder where the file belongs. Nothing is made in their place.
TEST_F(DrawingKeys, ACopyThatCantBeWrittenTellsTheUser) {
  struct Case {
    const char* name;
    const char* blocker;  // below the data folder
    bool aFolder;         // the blocker is a folder, else a file
    const char* why;      // in the box's text
  };
  const Case cases[] = {
      {"a file in place of the drawings' folder", "Quolvex/OrvoTessel/drawings", false, "Not a directory"},
      {"a file in place of the data folder", "Quolvex", false, "Not a directory"},
      {"a folder in place of the file", "Quolvex/OrvoTessel/drawings/drawing.export", true, "directory"},
  };
  AddPath({{100, 100}, {200, 100}});
  Focus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyAppData appData;
    const std::filesystem::path blocker = appData.Path() / c.blocker;
    std::filesystem::create_directories(c.aFolder ? blocker : blocker.parent_path());
    if (!c.aFolder) std::ofstream(blocker) << 'x';
    BoxRecorder boxes;
    EXPECT_TRUE(Key('C', kCtrl));
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the user is told";
    EXPECT_EQ(boxes.boxes[0].caption, "Copy drawing");
    EXPECT_TRUE(boxes.boxes[0].errorIcon);
    EXPECT_NE(boxes.boxes[0].text.find(Str(DrawingClipboardPath())), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find(c.why), std::string::npos) << boxes.boxes[0].text;
    EXPECT_EQ(std::filesystem::is_directory(blocker), c.aFolder) << "left as it was";
  }
}

// ---- two sites

class DrawingTwoSites : public TesselTypes {
 protected:
  void SetUp() override {
    a_ = InitArena(atA_, Id(1), "Ann", true, usersA_);
    ASSERT_NE(a_, nullptr);
    Sync();
    b_ = InitArena(atB_, Id(2), "Bob", false, usersB_);
    ASSERT_NE(b_, nullptr);
    Sync();
    // A drawing in user 1's home room, seen at both sites.
    canvasA_ = Edit(atA_, [&] {
      MActivity* node = CreateDrawingActivity();
      AppendActivity(*HomeVec(a_), cref<MActivity>(node));
      return static_cast<MDrawingCanvas*>(node->GetActivity().Deref().Object);
    });
    Sync();
    canvasB_ = Read(atB_, [&] {
      MActivityVec& vec = *HomeVec(b_);
      return static_cast<MDrawingCanvas*>(vec.GetActivities()[vec.GetActivities().Count() - 1]
                                              .Deref()
                                              ->GetActivity()
                                              .Deref()
                                              .Object);
    });
    OnSite on(atA_);
    window_ = std::make_unique<TestWindow>();
    Edit(atA_, [&] {
      drawing_ = Drawing::Make(nullptr, canvasA_);
      AddGcRoot(drawing_->AsIObject());
      view_ = static_cast<DrawingView*>(CreateDrawingView(*drawing_).Object);
      window_->SetRootView(view_->AsView(), {500, 500});
    });
  }
  void TearDown() override {
    {
      OnSite on(atA_);
      window_.reset();
    }
    sites_.CloseAll();
  }

  void Sync() { ASSERT_GT(SyncUntilQuiet(atA_, atB_), 0); }
  static MActivityVec* HomeVec(Arena* arena) {
    return VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
  }
  void MouseAtA(EMouseEventType type, V2 pos) {
    Edit(atA_, [&] {
      MouseEvent e;
      e.type = type;
      e.pos = Point2d{pos.x, pos.y};
      e.isMouseInView = true;
      e.view = view_->AsView();
      e.captureView = capture_;
      view_->OnMouseEvent(e);
      capture_ = e.captureView;
    });
  }
  void ClickAtA(V2 pos) {
    for (EMouseEventType t : {Type::MOVE, Type::LBUTTON_DOWN, Type::LBUTTON_UP, Type::LBUTTON_CLICK}) MouseAtA(t, pos);
  }
  std::vector<MPoint2d> PositionsAtB() {
    return Read(atB_, [&] {
      std::vector<MPoint2d> out;
      for (PGePath* p : CanvasPaths(*canvasB_))
        for (const MPoint2d& pos : Positions(*p))
          out.push_back(MPoint2d{pos.x + p->GetHomogTrans().Translation.x, pos.y + p->GetHomogTrans().Translation.y});
      return out;
    });
  }

  NumberedIdentifiers ids_;
  ReplicaSet sites_;
  Replica& atA_ = sites_.Add({.dataSetMaster = true});
  Replica& atB_ = sites_.Add();
  TempDir usersA_, usersB_;
  Arena* a_ = nullptr;
  Arena* b_ = nullptr;
  MDrawingCanvas* canvasA_ = nullptr;
  MDrawingCanvas* canvasB_ = nullptr;
  std::unique_ptr<TestWindow> window_;
  Drawing* drawing_ = nullptr;
  DrawingView* view_ = nullptr;
  ptr<IView> capture_;
};

TEST_F(DrawingTwoSites, APathDrawnAtAArrivesVertexByVertexAndMovesTogether) {
  Edit(atA_, [&] { drawing_->SetInputMode(EDrawingInputMode::Path); });
  ClickAtA(V2(100, 100));
  Sync();
  EXPECT_EQ(PositionsAtB(), (std::vector<MPoint2d>{{100, 100}, {100, 100}}));
  MouseAtA(Type::MOVE, V2(200, 120));
  Sync();
  EXPECT_EQ(PositionsAtB(), (std::vector<MPoint2d>{{100, 100}, {200, 120}}));
  ClickAtA(V2(200, 120));
  MouseAtA(Type::RBUTTON_DOWN, V2(200, 120));
  Sync();
  EXPECT_EQ(PositionsAtB(), (std::vector<MPoint2d>{{100, 100}, {200, 120}, {200, 120}}));
  // Moved at A as a selection, it moves at B.
  Edit(atA_, [&] { drawing_->SetInputMode(EDrawingInputMode::Select); });
  MouseAtA(Type::MOVE, V2(150, 110));
  MouseAtA(Type::LBUTTON_DOWN, V2(150, 110));
  MouseAtA(Type::MOVE, V2(160, 140));
  MouseAtA(Type::LBUTTON_UP, V2(160, 140));
  Sync();
  EXPECT_EQ(PositionsAtB(), (std::vector<MPoint2d>{{110, 130}, {210, 150}, {210, 150}}));
}

}  // namespace drawing_view_test
}  // namespace orvo::test
