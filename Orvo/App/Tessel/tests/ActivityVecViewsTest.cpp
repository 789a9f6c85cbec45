// The views of an activity vector: the layout each LayoutType chooses and
// its grid, what makes the layout or a child's view be built again, the
// stack's keys and mouse, the slide show's keys and its activities menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/activities/ActivityVecViews.h"
#include "TesselTesting.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {
namespace {

using test::Labels;
using test::Leaf;

constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);
constexpr uint32 kShift = static_cast<uint32>(EKeyModfier::Shift);

WindowsKeyEvent KeyDown(int32 code, uint32 modifiers = 0) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::KeyDown;
  e.keyCode = code;
  e.modifiers = modifiers;
  return e;
}

// The model of a view when it is of class M, else null.
template <class M>
M* ModelOf(ptr<IView> view) {
  if (!view) return nullptr;
  const ptr<IViewModel> vm = view.GetViewModel();
  if (!vm || vm.GetReflectedClass() != &M::Record()) return nullptr;
  return static_cast<M*>(vm.Object);
}

// The cells of a row, column or grid: the table in the layout's scroll
// view.
AvAutoBoxCtrlModel* CellsOf(ptr<IView> layout) {
  if (!layout) return nullptr;
  const ptr<IView> pan = static_cast<ScrollView*>(layout.Object)->GetPanView();
  return pan ? ModelOf<AvAutoBoxCtrlModel>(static_cast<PanView*>(pan.Object)->GetChild()) : nullptr;
}

// The name of a test view ("null" for none).
std::string NameOf(ptr<IView> view) { return view ? static_cast<test::TestView*>(view.Object)->Name() : "null"; }

class ActivityVecViews : public test::TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    lock_.emplace(ECSpaceLockMode::Transaction);
    node_ = CreateNodeActivity();
    vec_ = test::VecOf(node_);
    activity_ = Activity::Make(nullptr, node_, FindActivityModel(*node_));
    manager_ = ActivityVec::Of(*activity_);
  }
  void TearDown() override {
    host_.reset();
    lock_.reset();
    TesselSite::TearDown();
  }

  void AddLeaves(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string label(1, static_cast<char>('a' + vec_->GetActivities().Count()));
      AppendActivity(*vec_, cref<MActivity>(Leaf(label)));
    }
  }
  // The layout's view (its scroll views made through the host's registry).
  ptr<IView> Layout(EActivityVecLayoutType type) {
    if (!host_) host_.emplace();
    vec_->SetLayoutType(type);
    return CreateActivityVecLayout(manager_);
  }
  // Shows the view in a window at (0, 0, 300, 200) and paints it, so that
  // the children are made and linked.
  void Show(ptr<IView> view) {
    if (!host_) host_.emplace();
    host_->Show(view, Box2d{0, 0, 300, 200});
    host_->Paint();
    host_->Window().OnFocusInput(true);
  }

  std::optional<CSpaceLock> lock_;
  std::optional<test::ViewHost> host_;
  MActivity* node_ = nullptr;
  MActivityVec* vec_ = nullptr;
  Activity* activity_ = nullptr;
  ActivityVec* manager_ = nullptr;
};

// Shown in 300 x 200, every cell of a row, a column or a grid is at least
// 200 x 150 and the cells share the rest evenly; cells that do not fit at
// that size lie in the scroll view's content, its bar (20 wide) shown on
// that axis.
TEST_F(ActivityVecViews, EachLayoutTypeChoosesItsViewAndGrid) {
  struct Case {
    EActivityVecLayoutType type;
    int32 numRows, numCols;
    int children;
    int64 rows, cols;  // of the table
    std::vector<std::string> cells;  // row by row, "null" for an empty cell
    Point2d cell;  // each cell's size
    bool horizBar, vertBar;
  };
  using L = EActivityVecLayoutType;
  const Case cases[] = {
      {L::Grid, 0, 0, 3, 3, 1, {"a", "b", "c"}, {280, 150}, false, true},
      {L::Grid, 2, -1, 5, 2, 3, {"a", "b", "c", "d", "e", "null"}, {200, 150}, true, true},
      {L::Grid, -1, 2, 3, 2, 2, {"a", "b", "c", "null"}, {200, 150}, true, true},
      {L::Grid, 1, 1, 3, 1, 1, {"a"}, {300, 200}, false, false},
      {L::Horiz, -1, -1, 0, 1, 0, {}, {}, false, false},
      {L::Horiz, -1, -1, 1, 1, 1, {"a"}, {300, 200}, false, false},
      {L::Horiz, 5, 5, 2, 1, 2, {"a", "b"}, {200, 180}, true, false},
      {L::Vert, -1, -1, 1, 1, 1, {"a"}, {300, 200}, false, false},
      {L::Vert, -1, -1, 4, 4, 1, {"a", "b", "c", "d"}, {280, 150}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.numRows) + "/" +
                 std::to_string(c.numCols) + " with " + std::to_string(c.children));
    while (vec_->GetActivities().Count() > 0) RemoveActivity(*vec_, 0);
    AddLeaves(c.children);
    vec_->SetNumRows(c.numRows);
    vec_->SetNumCols(c.numCols);
    const ptr<IView> view = Layout(c.type);
    Show(view);
    AvAutoBoxCtrlModel* m = CellsOf(view);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetNumRows(), c.rows);
    ASSERT_EQ(m->GetNumCols(), c.cols);
    std::vector<std::string> cells;
    for (int64 r = 0; r < c.rows; ++r)
      for (int64 col = 0; col < c.cols; ++col) {
        const ptr<IView> cell = m->GetCellView(r, col);
        cells.push_back(NameOf(cell));
        if (cell)
          EXPECT_EQ((Point2d{cell.GetAmbientViewWidth(), cell.GetAmbientViewHeight()}), c.cell) << r << ", " << col;
      }
    EXPECT_EQ(cells, c.cells);
    const ScrollBarsShown bars = static_cast<ScrollView*>(view.Object)->HaveScrollBars();
    EXPECT_EQ(bars.horiz, c.horizBar);
    EXPECT_EQ(bars.vert, c.vertBar);
  }
}

TEST_F(ActivityVecViews, TheOtherLayoutsAndThoseThatShowNothing) {
  AddLeaves(3);
  EXPECT_FALSE(Layout(EActivityVecLayoutType::ComboSelectTopLeft));
  EXPECT_FALSE(Layout(EActivityVecLayoutType::Board));
  EXPECT_FALSE(Layout(static_cast<EActivityVecLayoutType>(17)));
  EXPECT_NE(ModelOf<AvStackCtrlModel>(Layout(EActivityVecLayoutType::Stack)), nullptr);

  struct Slide {
    EActivityVecLayoutType type;
    bool menu;
    int32 horiz, vert;
  };
  using L = EActivityVecLayoutType;
  for (const Slide& s : {Slide{L::SlideShow, false, 0, 0}, Slide{L::MenuSelectionLeftTop, true, 0, 0},
                         Slide{L::MenuSelectionLeftBottom, true, 0, 2}, Slide{L::MenuSelectionCentreTop, true, 1, 0},
                         Slide{L::MenuSelectionCentreCentre, true, 1, 1}, Slide{L::MenuSelectionRightTop, true, 2, 0},
                         Slide{L::MenuSelectionRightBottom, true, 2, 2}}) {
    SCOPED_TRACE(static_cast<int>(s.type));
    AvSlideShow* m = ModelOf<AvSlideShow>(Layout(s.type));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->MenuEnabled(), s.menu);
    EXPECT_EQ(m->HorizPlacement(), s.horiz);
    EXPECT_EQ(m->VertPlacement(), s.vert);
    EXPECT_EQ(m->GetChildJustification(0).Horiz, static_cast<EHorizJustification>(s.horiz));
    EXPECT_EQ(m->GetChildJustification(0).Vert, static_cast<EVertJustification>(s.vert));
  }

  EXPECT_TRUE(Layout(EActivityVecLayoutType::TabsAtTop));
  AvTabCtrlModel direct(manager_);
  EXPECT_EQ(direct.GetNumTabs(), 3);
  EXPECT_EQ(test::Str(direct.GetTabText(1)), "b");
  EXPECT_EQ(test::Str(direct.GetTabText(3)), "");
  const ptr<IView> page = direct.CreateChildView(2);
  ASSERT_NE(ModelOf<AvPageModel>(page), nullptr);
  EXPECT_EQ(NameOf(ModelOf<AvPageModel>(page)->GetCellView(0, 0)), "c");
  EXPECT_FALSE(direct.CreateChildView(3));
  const MTabColours colours = direct.GetTabColours();
  EXPECT_EQ(colours.Selected, (ColourRGBA{0.9f, 0.9f, 0.9f, 1}));
  EXPECT_EQ(colours.Disabled, (ColourRGBA{0.8f, 0.8f, 0.8f, 0.3f}));
  direct.OnDestroyViewModel();
}

// The vector's view stays one indirection control; only what the layout
// read (its type, the grid's rows and columns) makes its child again.
TEST_F(ActivityVecViews, OnlyWhatTheLayoutReadMakesTheIndirectionChildAgain) {
  AddLeaves(2);
  const ptr<IView> view = activity_->GetModel().CreateView(*activity_);
  Show(view);
  auto* ic = static_cast<IndirectionCtrl*>(view.Object);
  ptr<IView> layout = ic->CurrentChild();
  ASSERT_NE(ModelOf<AvStackCtrlModel>(layout), nullptr);
  struct Change {
    const char* what;
    std::function<void()> change;
    bool remade;
  };
  const Change changes[] = {
      {"a child added", [&] { AddLeaves(1); }, false},
      {"a child renamed", [&] { vec_->GetActivities()[0]->SetName(xstring("renamed")); }, false},
      {"the shared selection", [&] { vec_->SetSelectedActivity(1); }, false},
      {"the layout type", [&] { vec_->SetLayoutType(EActivityVecLayoutType::Grid); }, true},
      {"the grid's rows", [&] { vec_->SetNumRows(2); }, true},
      {"the grid's columns", [&] { vec_->SetNumCols(3); }, true},
  };
  for (const Change& c : changes) {
    c.change();
    host_->Paint();
    const ptr<IView> now = ic->CurrentChild();
    EXPECT_EQ(!SameView(now, layout), c.remade) << c.what;
    layout = now;
  }
  EXPECT_NE(CellsOf(layout), nullptr);
}

// A child's view is made again when that child changes, and no other's is,
// nor when children come or go after it.
TEST_F(ActivityVecViews, AChangeOfOneChildMakesThatChildsViewAgainOnly) {
  AddLeaves(3);
  const ptr<IView> view = Layout(EActivityVecLayoutType::Stack);
  Show(view);
  AvStackCtrlModel* m = ModelOf<AvStackCtrlModel>(view);
  auto views = [&] {
    std::vector<ptr<IView>> v;
    for (int64 i = 0; i < m->GetNumChildren(); ++i) v.push_back(m->GetChildView(i));
    return v;
  };
  const std::vector<ptr<IView>> before = views();
  ASSERT_EQ(before.size(), 3u);

  AddLeaves(1);
  std::vector<ptr<IView>> after = views();
  ASSERT_EQ(after.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameView(after[i], before[i])) << i;

  vec_->GetActivities()[1]->SetVisible(false);
  after = views();
  EXPECT_TRUE(SameView(after[0], before[0]));
  EXPECT_FALSE(after[1]);
  EXPECT_TRUE(SameView(after[2], before[2]));

  vec_->GetActivities()[1]->SetVisible(true);
  RemoveActivity(*vec_, 3);
  after = views();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(NameOf(after[1]), "b");
  EXPECT_FALSE(SameView(after[1], before[1]));
  EXPECT_TRUE(SameView(after[0], before[0]));
  EXPECT_TRUE(SameView(after[2], before[2]));
}

// Keys on a stack whose child 1 holds the focus, and on the stack itself.
TEST_F(ActivityVecViews, StackKeysEditTheListAroundTheChildWithTheFocus) {
  struct Case {
    int32 code;
    uint32 modifiers;
    bool taken;
    std::vector<std::string> order;
    const char* traced;
  };
  const Case cases[] = {
      {']', kCtrl, true, {"b", "a", "c"}, nullptr},
      {'[', kCtrl, true, {"a", "c", "b"}, nullptr},
      {']', kCtrl | kShift, true, {"b", "a", "c"}, nullptr},
      {'[', kCtrl | kShift, true, {"a", "c", "b"}, nullptr},
      {'D', kCtrl, true, {"a", "b", "b", "c"}, nullptr},
      {127, 0, true, {"a", "c"}, nullptr},
      {127, kShift, false, {"a", "b", "c"}, nullptr},
      {'C', kCtrl, false, {"a", "b", "c"}, "ctrl-C to copy activity not supported yet\n"},
      {'X', kCtrl, false, {"a", "b", "c"}, "ctrl-X to cut activity not supported yet\n"},
      {'V', kCtrl, false, {"a", "b", "c"}, nullptr},
      {'Q', kCtrl, false, {"a", "b", "c"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.modifiers));
    while (vec_->GetActivities().Count() > 0) RemoveActivity(*vec_, 0);
    AddLeaves(3);
    const ptr<IView> view = Layout(EActivityVecLayoutType::Stack);
    Show(view);
    AvStackCtrlModel* m = ModelOf<AvStackCtrlModel>(view);
    TakeKeyboardFocus(m->GetChildView(1));
    test::TraceCapture trace;
    EXPECT_EQ(view.OnKey(KeyDown(c.code, c.modifiers)), c.taken);
    EXPECT_EQ(Labels(*vec_), c.order);
    if (c.traced != nullptr) {
      EXPECT_NE(trace.Text().find(c.traced), std::string::npos) << trace.Text();
    }
  }
  // A key-up, or a key while the focus lies outside the children, edits
  // nothing.
  const ptr<IView> view = Layout(EActivityVecLayoutType::Stack);
  Show(view);
  AvStackCtrlModel* m = ModelOf<AvStackCtrlModel>(view);
  TakeKeyboardFocus(m->GetChildView(1));
  WindowsKeyEvent up = KeyDown(127);
  up.stroke = EKeyStroke::KeyUp;
  EXPECT_FALSE(m->OnKey(up));
  TakeKeyboardFocus(view);
  EXPECT_FALSE(m->OnKey(KeyDown(127)));
  test::TraceCapture trace;
  EXPECT_TRUE(m->OnKey(KeyDown('V', kCtrl)));
  EXPECT_FALSE(m->OnKey(KeyDown('V', kCtrl | kShift)));
  EXPECT_NE(trace.Text().find("ctrl-V to paste activity not supported yet\n"), std::string::npos);
  EXPECT_EQ(Labels(*vec_), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ActivityVecViews, TheStackFollowsTheMouseAndAClickTakesTheFocus) {
  AddLeaves(1);
  const ptr<IView> view = Layout(EActivityVecLayoutType::Stack);
  Show(view);
  AvStackCtrlModel* m = ModelOf<AvStackCtrlModel>(view);
  MouseEvent e;
  e.type = EMouseEventType::MOVE;
  e.isMouseInView = true;
  EXPECT_FALSE(m->OnMouseEvent(e));
  EXPECT_TRUE(m->GetIsMouseOver());
  e.captureView = view;  // another view's drag passes over it
  EXPECT_FALSE(m->OnMouseEvent(e));
  EXPECT_FALSE(m->GetIsMouseOver());
  e.captureView = nullptr;
  e.type = EMouseEventType::LBUTTON_CLICK;
  EXPECT_TRUE(m->OnMouseEvent(e));
  EXPECT_TRUE(ViewHasFocus(view));
  e.type = EMouseEventType::LEAVE;
  e.isMouseInView = false;
  EXPECT_FALSE(m->OnMouseEvent(e));
  EXPECT_FALSE(m->GetIsMouseOver());
}

TEST_F(ActivityVecViews, SlideShowArrowsStopAtTheEndsAndSelectOwnOrShared) {
  AddLeaves(3);
  const ptr<IView> view = Layout(EActivityVecLayoutType::SlideShow);
  Show(view);
  AvSlideShow* m = ModelOf<AvSlideShow>(view);
  // Not focused: the keys pass.
  EXPECT_FALSE(m->OnKey(KeyDown(316)));
  TakeKeyboardFocus(view);
  struct Step {
    int32 code;
    int32 shared;  // before the key
    int64 own;
    int32 sharedAfter;
    int64 ownAfter;
    const char* child;
  };
  const Step steps[] = {
      {314, -1, 0, -1, 0, "a"},  // Left on the first
      {316, -1, 0, -1, 1, "b"},  {316, -1, 1, -1, 2, "c"},
      {316, -1, 2, -1, 2, "c"},  // Right on the last
      {316, -1, 7, -1, 7, "c"},  // an own choice past the end counts as the last
      {314, 2, 0, 1, 0, "b"},    // the shared selection moves
      {316, 2, 0, 2, 0, "c"},    {314, 0, 1, 0, 1, "a"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.code) + " " + std::to_string(s.shared) + " " + std::to_string(s.own));
    vec_->SetSelectedActivity(s.shared);
    static_cast<ActivityVecState_model_mixin<ActivityVec, IObjectBaseMixin<ActivityVec>>*>(manager_)
        ->SetSelectedActivity(s.own);
    EXPECT_TRUE(m->OnKey(KeyDown(s.code)));
    EXPECT_EQ(vec_->GetSelectedActivity(), s.sharedAfter);
    EXPECT_EQ(manager_->GetSelectedActivity(), s.ownAfter);
    EXPECT_EQ(NameOf(m->GetChildView(1)), s.child);
  }
  EXPECT_FALSE(m->OnKey(KeyDown(315)));
}

// Where the mouse shows and hides the menu: at the edge on the menu's side
// within 100 pixels of its anchor, beyond 250 pixels of that edge; the
// view measures 300 x 200.
TEST_F(ActivityVecViews, TheMouseShowsTheMenuAtItsEdgeAndHidesItFarAway) {
  AddLeaves(3);
  struct Move {
    EActivityVecLayoutType type;
    EMouseEventType event;
    Point2d pos;
    bool before, after;
  };
  using L = EActivityVecLayoutType;
  constexpr auto kMove = EMouseEventType::MOVE;
  const Move moves[] = {
      {L::MenuSelectionLeftTop, kMove, {0, 99}, false, true},
      {L::MenuSelectionLeftTop, kMove, {0, 100}, false, false},
      {L::MenuSelectionLeftTop, kMove, {1, 10}, false, false},
      {L::MenuSelectionLeftTop, kMove, {250, 10}, true, true},
      {L::MenuSelectionLeftTop, kMove, {251, 10}, true, false},
      {L::MenuSelectionLeftBottom, kMove, {0, 100}, false, true},  // 199 - 100 = 99 from the bottom
      {L::MenuSelectionRightTop, kMove, {299, 0}, false, true},
      {L::MenuSelectionRightTop, kMove, {48, 0}, true, false},    // 299 - 48 = 251
      {L::MenuSelectionLeftCentre, kMove, {0, 1}, false, true},   // |100 - 1| = 99
      {L::MenuSelectionLeftCentre, kMove, {0, 0}, false, false},
      {L::MenuSelectionCentreTop, kMove, {150, 0}, false, true},  // at the centre the edge is the top
      {L::MenuSelectionCentreTop, kMove, {0, 0}, false, false},
      {L::MenuSelectionCentreBottom, kMove, {60, 199}, false, true},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(std::to_string(static_cast<int>(mv.type)) + " at " + std::to_string(mv.pos.x) + "," +
                 std::to_string(mv.pos.y));
    const ptr<IView> view = Layout(mv.type);
    Show(view);
    AvSlideShow* m = ModelOf<AvSlideShow>(view);
    manager_->SetShowActivitiesMenu(mv.before);
    MouseEvent e;
    e.type = mv.event;
    e.pos = mv.pos;
    e.windowPos = mv.pos;
    e.isMouseInView = true;
    EXPECT_FALSE(m->OnMouseEvent(e));
    EXPECT_EQ(manager_->GetShowActivitiesMenu(), mv.after);
    EXPECT_EQ(static_cast<bool>(m->GetChildView(0)), mv.after);
  }
}

TEST_F(ActivityVecViews, LeavingTheWindowNearTheAnchorShowsTheMenu) {
  AddLeaves(2);
  const ptr<IView> view = Layout(EActivityVecLayoutType::MenuSelectionLeftTop);
  Show(view);
  AvSlideShow* m = ModelOf<AvSlideShow>(view);
  MouseEvent e;
  e.isMouseInView = true;
  auto send = [&](EMouseEventType type, Point2d pos) {
    e.type = type;
    e.pos = pos;
    e.windowPos = pos;
    return m->OnMouseEvent(e);
  };
  send(EMouseEventType::MOVE, {5, 120});
  send(EMouseEventType::LEAVE, {-3, 120});
  EXPECT_FALSE(manager_->GetShowActivitiesMenu());  // 120 from the anchor
  send(EMouseEventType::MOVE, {5, 20});
  send(EMouseEventType::LEAVE, {-3, 20});
  EXPECT_TRUE(manager_->GetShowActivitiesMenu());
  ASSERT_TRUE(m->GetChildView(0));
  // The menu lists the children; picking one selects it (this user's own
  // choice while the shared selection is -1).
  AvActivitiesMenu menu(manager_);
  EXPECT_EQ(menu.GetNumMenuItems(), 2);
  EXPECT_EQ(test::Str(menu.GetItemText(1)), "b");
  menu.OnSelected(1);
  EXPECT_EQ(manager_->GetSelectedActivity(), 1);
  EXPECT_EQ(vec_->GetSelectedActivity(), -1);
  EXPECT_EQ(NameOf(m->GetChildView(1)), "b");

  // A press on the top row takes the focus.
  EXPECT_TRUE(send(EMouseEventType::LBUTTON_DOWN, {40, 0}));
  EXPECT_TRUE(ViewHasFocus(view));
  EXPECT_FALSE(send(EMouseEventType::LBUTTON_DOWN, {40, 1}));
}

TEST_F(ActivityVecViews, WithoutMenuTheSlideShowNeverShowsIt) {
  AddLeaves(2);
  const ptr<IView> view = Layout(EActivityVecLayoutType::SlideShow);
  Show(view);
  AvSlideShow* m = ModelOf<AvSlideShow>(view);
  manager_->SetShowActivitiesMenu(true);
  EXPECT_FALSE(m->GetChildView(0));
  EXPECT_EQ(NameOf(m->GetChildView(1)), "a");
  // Without children there is no child view.
  while (vec_->GetActivities().Count() > 0) RemoveActivity(*vec_, 0);
  EXPECT_FALSE(m->GetChildView(1));
}

}  // namespace
}  // namespace orvo
