// How the tree control behaves in a window without the window toolkit: its
// rows and size as nodes expand and collapse, its node views and their
// contexts, the arrow keys and the mouse; and the expand box's triangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreatePanView.h"
#include "ovControls/gen/CreateTreeCtrl.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/tests/TestSurface.h"

namespace orvo::test {
namespace {

using E = EMouseEventType;
using Names = std::vector<std::string>;

// root { a { a1, a2 { a21 } }, b }, a and a2 expanded, the root hidden.
TestTree* ThreeLevels(Log* log) {
  TestTree* m = TestTree::Make(log);
  m->Add("root", "a", true);
  m->Add("a", "a1");
  m->Add("a", "a2", true, 80, 20);
  m->Add("a2", "a21");
  m->Add("root", "b");
  return m;
}

class TreeBehaviour : public WindowlessControlTest {
 protected:
  // The tree of the model at (10, 10, 200, 120), linked, the window with
  // the keyboard focus.
  TreeCtrl& Linked(TestTree* m) {
    model_ = m;
    view_ = CreateTreeCtrl(m->AsTree());
    root_->AddChild(view_, {10, 10, 200, 120});
    window_->BeginEvent();
    window_->OnFocusInput(true);
    return Tree();
  }
  TreeCtrl& Tree() { return *static_cast<TreeCtrl*>(view_.Object); }
  Names Visible() {
    Names names;
    for (TreeCtrlNode* n : Tree().GetNodes()) names.push_back(model_->Name(n));
    return names;
  }
  Box2d Row(const std::string& name) { return *Tree().FindRow(model_->Handle(name)); }
  bool Key(int32 code, EKeyStroke stroke = EKeyStroke::KeyDown) {
    WindowsKeyEvent k;
    k.stroke = stroke;
    k.keyCode = code;
    return view_.OnKey(k);
  }
  bool Mouse(E type, const Point2d& p, bool inView = true, ptr<IView> capture = nullptr) {
    MouseEvent e;
    e.type = type;
    e.pos = p;
    e.isMouseInView = inView;
    e.view = view_;
    e.captureView = capture;
    return view_.OnMouseEvent(e);
  }
  // The middle of a node's expand box, centred on its parent's left edge.
  Point2d Box(const std::string& name) {
    const Box2d r = Row(name);
    return {r.x - model_->indent, r.y + r.h / 2};
  }

  TestTree* model_ = nullptr;
  ptr<IView> view_;
};

TEST_F(TreeBehaviour, RowsStackByLevelAndTheSizeFollowsExpansion) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  TreeCtrl& tree = Linked(m);
  EXPECT_EQ(m->setViews, 1);
  EXPECT_EQ(m->view.Object, view_.Object);
  // floor(9 * 0.5 + 0.5) + 16 = 21, each level 16 further.
  EXPECT_EQ(Visible(), (Names{"a", "a1", "a2", "a21", "b"}));
  EXPECT_EQ(Row("a"), (Box2d{21, 0, 60, 16}));
  EXPECT_EQ(Row("a1"), (Box2d{37, 16, 60, 16}));
  EXPECT_EQ(Row("a2"), (Box2d{37, 32, 80, 20}));
  EXPECT_EQ(Row("a21"), (Box2d{53, 52, 60, 16}));
  EXPECT_EQ(Row("b"), (Box2d{21, 68, 60, 16}));
  EXPECT_EQ(tree.GetSize(), (Point2d{117, 84}));

  m->SetExpandedNow("a2", false);
  EXPECT_EQ(Visible(), (Names{"a", "a1", "a2", "b"}));
  EXPECT_EQ(tree.GetSize(), (Point2d{117, 68}));
  EXPECT_EQ(tree.FindRow(m->Handle("a21")), nullptr);
  m->SetExpandedNow("a", false);
  EXPECT_EQ(tree.GetSize(), (Point2d{81, 32}));
  m->showRoot = true;
  m->SetExpandedNow("root", true);
  EXPECT_EQ(Visible(), (Names{"root", "a", "b"}));
  EXPECT_EQ(Row("a"), (Box2d{37, 16, 60, 16}));
  m->emptyTree = true;
  m->Remake("a");
  EXPECT_EQ(tree.GetSize(), (Point2d{0, 0}));
  EXPECT_EQ(Visible(), Names{});
}

// A node view made anew replaces the old one, which is unlinked; node views
// are linked through their context, never reported as children; a node
// without a row answers offset 0 and never inside.
TEST_F(TreeBehaviour, NodeViewsAreLinkedThroughTheirContextsAndARemadeOneUnlinksTheOld) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  TreeCtrl& tree = Linked(m);
  (void)tree.GetSize();
  TestView* old = m->At("a1").view;
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->IsLinked());
  IViewContext* c = old->GetContext();
  EXPECT_EQ(c->ChildPosToParent({1, 2}), (Point2d{38, 18}));
  EXPECT_EQ(c->GetAmbientWidth(), 60);
  EXPECT_TRUE(c->WindowPosToClient({10 + 37 + 1, 10 + 16 + 1}).inside);
  EXPECT_EQ(c->WindowPosToClient({10 + 37 + 1, 10 + 16 + 1}).pos, (Point2d{1, 1}));

  m->Remake("a1");
  (void)tree.GetSize();
  EXPECT_EQ(m->At("a1").views, 2);
  EXPECT_TRUE(m->At("a1").view->IsLinked());
  EXPECT_FALSE(old->IsLinked());
  window_->BeginEvent();
  EXPECT_TRUE(old->State().calledOnDestroyView);

  // Collapsed away, a1's cached view has no row.
  m->SetExpandedNow("a", false);
  IViewContext* away = m->At("a1").view->GetContext();
  EXPECT_EQ(away->ChildPosToParent({1, 2}), (Point2d{1, 2}));
  EXPECT_FALSE(away->WindowPosToClient({10 + 37 + 1, 10 + 16 + 1}).inside);
  EXPECT_EQ(tree.CachedNodeViews(), 5u);

  // Destroyed, the tree unlinks and drops every node view.
  root_->RemoveChild(view_);
  window_->BeginEvent();
  EXPECT_EQ(tree.CachedNodeViews(), 0u);
  EXPECT_TRUE(m->At("a21").view->State().calledOnDestroyView);
}

TEST_F(TreeBehaviour, NodeViewsMadeBeforeTheTreeIsLinkedAreLinkedWithIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  model_ = m;
  view_ = CreateTreeCtrl(m->AsTree());
  EXPECT_EQ(view_.GetSuggestedHeight(), 84);
  EXPECT_FALSE(m->At("a").view->IsLinked());
  root_->AddChild(view_, {10, 10, 200, 120});
  EXPECT_TRUE(m->At("a").view->IsLinked());
  EXPECT_TRUE(m->At("a21").view->IsLinked());
}

TEST_F(TreeBehaviour, ArrowKeysMoveTheCaretAlongTheVisibleRowsAndLeftClimbsToTheParent) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  Linked(m);
  EXPECT_FALSE(Key(kKeyDown)) << "no focus";
  EXPECT_TRUE(view_.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)));
  EXPECT_TRUE(Tree().GetHasKeyboardFocus());
  EXPECT_EQ(m->calls, Names{});
  // Without a caret every arrow is taken and changes nothing.
  for (const int32 key : {kKeyLeft, kKeyUp, kKeyRight, kKeyDown}) EXPECT_TRUE(Key(key)) << key;
  EXPECT_EQ(m->calls, Names{});

  const struct {
    const char* caret;
    int32 key;
    Names calls;
  } rows[] = {
      {"a", kKeyUp, {}},                       // the first row
      {"b", kKeyDown, {}},                     // the last row
      {"a1", kKeyDown, {"SetCaretPos(a2)"}},
      {"a21", kKeyUp, {"SetCaretPos(a2)"}},
      {"a2", kKeyRight, {}},                   // expanded already
      {"a1", kKeyRight, {"SetExpanded(a1,true)"}},  // a collapsed leaf: the model decides
      {"b", kKeyLeft, {}},                     // a collapsed top-level row has no parent
      {"a21", kKeyLeft, {"SetCaretPos(a2)"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.caret) + " " + std::to_string(r.key));
    m->storesChanges = false;
    m->SetCaretNow(r.caret);
    m->calls.clear();
    EXPECT_TRUE(Key(r.key));
    EXPECT_EQ(m->calls, r.calls);
  }
  // Key-ups and characters, and other keys, go to the focus handling.
  m->calls.clear();
  EXPECT_FALSE(Key(kKeyDown, EKeyStroke::KeyUp));
  EXPECT_FALSE(Key(kKeyDown, EKeyStroke::Char));
  EXPECT_FALSE(Key(kKeyReturn));
  // The model sees every key first.
  m->takesKeys = true;
  EXPECT_TRUE(Key(kKeyDown));
  EXPECT_EQ(m->calls, Names{"OnKey(317)"});
  m->takesKeys = false;
  // Disabled, the arrows fall through to the focus handling.
  m->SetEnabledNow(false);
  m->calls.clear();
  EXPECT_FALSE(Key(kKeyDown));
  EXPECT_EQ(m->calls, Names{});
  EXPECT_TRUE(view_.OnKey(WindowsKeyEvent(EKeyEventType::OnLoseViewFocus)));
  EXPECT_FALSE(Tree().GetHasKeyboardFocus());
}

// Left on an expanded node collapses it where the caret is; again, the
// caret climbs to the parent, which a pan view above the tree brings into
// sight.
TEST_F(TreeBehaviour, LeftCollapsesFirstThenClimbsAndScrollsTheParentIntoView) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  model_ = m;
  view_ = CreateTreeCtrl(m->AsTree());
  std::vector<TranslateCall> translations;
  TestPanModel* pan = TestPanModel::Make(view_, &translations);
  const ptr<IView> panView = CreatePanView(pan->AsPanModel());
  root_->AddChild(panView, {10, 10, 200, 20});
  window_->BeginEvent();
  window_->OnFocusInput(true);
  (void)panView.GetSuggestedHeight();  // the pan view makes and links its child
  ASSERT_TRUE(view_.IsLinked());
  EXPECT_TRUE(view_.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)));
  pan->SetTranslateY(-52, 20, 84);  // a21's row at the top
  m->SetCaretNow("a21");
  translations.clear();

  EXPECT_TRUE(Key(kKeyLeft));
  EXPECT_EQ(m->calls, Names{"SetCaretPos(a2)"});
  ASSERT_FALSE(translations.empty());
  EXPECT_EQ(translations.back().axis, 'y');
  EXPECT_EQ(translations.back().t, -32) << "a2's row comes to the top";
  translations.clear();
  m->calls.clear();
  EXPECT_TRUE(Key(kKeyLeft));
  EXPECT_EQ(m->calls, Names{"SetExpanded(a2,false)"});
  EXPECT_TRUE(translations.empty()) << "collapsing does not scroll";
  EXPECT_EQ(model_->Name(m->GetCaretPos()), "a2");
  m->calls.clear();
  EXPECT_TRUE(Key(kKeyLeft));
  EXPECT_EQ(m->calls, Names{"SetCaretPos(a)"});
  ASSERT_FALSE(translations.empty());
  EXPECT_EQ(translations.back().t, 0);
}

TEST_F(TreeBehaviour, PressesToggleBoxesAndMoveTheCaretAndTheWheelGoesToTheModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  TreeCtrl& tree = Linked(m);
  m->SetCaretNow("a1");
  m->calls.clear();

  // The expand box of a2: toggled, neither caret nor focus.
  EXPECT_TRUE(Mouse(E::MOVE, Box("a2")));
  EXPECT_EQ(tree.GetMouseOverExpandNode(), m->Handle("a2"));
  EXPECT_EQ(tree.GetMouseOverNode(), nullptr);
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, Box("a2")));
  EXPECT_EQ(m->calls, Names{"SetExpanded(a2,false)"});
  EXPECT_FALSE(tree.GetHasKeyboardFocus());
  // The second press of a double click (delivered as a double click)
  // toggles it back.
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, Box("a2")));
  EXPECT_TRUE(Mouse(E::LBUTTON_DBL_CLICK, Box("a2")));
  EXPECT_EQ(m->calls, (Names{"SetExpanded(a2,false)", "SetExpanded(a2,true)"}));

  // A row, anywhere across: the caret moves only when it differs, the
  // focus is taken either way.
  m->calls.clear();
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, {190, Row("a1").y + 3}));
  EXPECT_EQ(m->calls, Names{});
  EXPECT_TRUE(tree.GetHasKeyboardFocus());
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, {190, Row("b").y + 3}));
  EXPECT_EQ(m->calls, Names{"SetCaretPos(b)"});
  EXPECT_EQ(tree.GetMouseOverNode(), m->Handle("b"));

  // Over a row the rest is taken, but the wheel goes to the model; below
  // the rows everything but a press goes to the model.
  m->calls.clear();
  const Point2d overB{100, Row("b").y + 3};
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, overB));
  EXPECT_TRUE(Mouse(E::RBUTTON_DOWN, overB));
  EXPECT_FALSE(Mouse(E::WHEEL, overB));
  EXPECT_FALSE(Mouse(E::MOVE, {100, 110}));
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, {100, 110}));
  EXPECT_FALSE(Mouse(E::LBUTTON_DBL_CLICK, {100, 110}));
  EXPECT_EQ(m->calls, (Names{"OnMouseEvent(WHEEL)", "OnMouseEvent(MOVE)", "OnMouseEvent(LBUTTON_DBL_CLICK)"}));
  EXPECT_EQ(tree.GetMouseOverNode(), nullptr);

  // Another view's capture, the mouse outside, or a disabled model: no
  // hover; a press is still taken.
  EXPECT_FALSE(Mouse(E::MOVE, overB, true, root_->AsView())) << "to the model";
  EXPECT_EQ(tree.GetMouseOverNode(), nullptr);
  EXPECT_TRUE(Mouse(E::MOVE, overB));
  EXPECT_FALSE(Mouse(E::LEAVE, overB, false));
  EXPECT_EQ(tree.GetMouseOverNode(), nullptr);
  m->SetEnabledNow(false);
  m->calls.clear();
  EXPECT_FALSE(Mouse(E::MOVE, overB));
  EXPECT_EQ(tree.GetMouseOverNode(), nullptr);
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, overB));
  EXPECT_EQ(m->calls, Names{"OnMouseEvent(MOVE)"});
}

// 5,000 rows under a hidden root, row 2500 expanded over two children:
// the row under the mouse, its expand box and the view under a point are
// found far down; a box taller than its row reaches into the next one and
// wins there, being first in display order; a frame asks about the rows it
// shows only, while the lines of their ancestors above still reach them.
TEST_F(TreeBehaviour, ManyRowsAreFoundAndDrawnWhereTheyShow) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = TestTree::Make(&log_);
  for (int i = 0; i < 5000; ++i) m->Add("root", "n" + std::to_string(i), i == 2500);
  m->Add("n2500", "c0");
  m->Add("n2500", "c1");
  Linked(m);
  ASSERT_EQ(Row("n3750").y, 3752 * 16);
  const struct {
    Point2d at;
    const char* expand;
    const char* row;
  } hits[] = {
      {Box("n3750"), "n3750", "null"},
      {{100, Row("n3750").y + 3}, "null", "n3750"},
      {{100, Row("c1").y + 15}, "null", "c1"},
      {{100, Row("n4999").y + 16}, "null", "null"},
  };
  for (const auto& h : hits) {
    // Over a row or a box the move is taken; below the rows it goes to the
    // model.
    EXPECT_EQ(Mouse(E::MOVE, h.at), std::string(h.expand) != "null" || std::string(h.row) != "null") << h.at.y;
    EXPECT_EQ(model_->Name(Tree().GetMouseOverExpandNode()), h.expand) << h.at.y;
    EXPECT_EQ(model_->Name(Tree().GetMouseOverNode()), h.row) << h.at.y;
  }
  m->selectionSize = Point2d{9, 30};
  const Point2d intoNext{Box("n3750").x, Row("n3751").y + 2};
  EXPECT_TRUE(Mouse(E::MOVE, intoNext));
  EXPECT_EQ(model_->Name(Tree().GetMouseOverExpandNode()), "n3750");
  EXPECT_EQ(Tree().GetMouseOverNode(), nullptr);

  struct Hits final : IHitTestViewVisitor {
    void Visit(ptr<IView> v, const Point2d& p) override { seen.push_back({v, p}); }
    std::vector<MouseHit> seen;
  } under;
  view_.HitTest(under, {40, Row("n3750").y + 4});
  ASSERT_EQ(under.seen.size(), 2u);
  EXPECT_EQ(under.seen[1].view.Object, m->At("n3750").view);
  EXPECT_EQ(under.seen[1].pos, (Point2d{40 - 21, 4}));

  // Drawn from c0's row on, n2500 just above.
  const coord_t offset = Row("c0").y;
  root_->draw = [&](TestView&) { DrawChildViewInRect(Box2d{10, 10 - offset, 200, Tree().GetSize().y}, view_); };
  window_->OnSizeInput(300, 200);
  m->hasChildrenAsked = 0;
  window_->OnPaintInput();
  // The rows that show in 190 pixels, with one more at each end.
  EXPECT_GT(m->hasChildrenAsked, 0);
  EXPECT_LE(m->hasChildrenAsked, 190 / 16 + 3);
  EXPECT_EQ(m->At("n2000").view->draws, 0);
  EXPECT_EQ(m->At("c0").view->draws, 1);
}

// Reports itself, then the node view under the point in its coordinates.
TEST_F(TreeBehaviour, AHitReachesTheNodeViewUnderThePoint) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTree* m = ThreeLevels(&log_);
  Linked(m);
  struct Hits final : IHitTestViewVisitor {
    void Visit(ptr<IView> v, const Point2d& p) override { seen.push_back({v, p}); }
    std::vector<MouseHit> seen;
  } hits;
  view_.HitTest(hits, {40, 20});
  ASSERT_EQ(hits.seen.size(), 2u);
  EXPECT_EQ(hits.seen[0].view.Object, view_.Object);
  EXPECT_EQ(hits.seen[1].view.Object, m->At("a1").view);
  EXPECT_EQ(hits.seen[1].pos, (Point2d{3, 4}));
}

// The triangles' fills, on an 80 x 80 surface: the expanded one's right
// angle at the lower right, the collapsed one pointing right.
TEST(TreeExpandTriangle, ExpandedPointsDownRightAndCollapsedPointsRight) {
  const auto alpha = [](TestSurface& s, int x, int y) { return static_cast<int>(s.At(x, y) >> 24); };
  const ColourRGBA fill{1, 0, 0, 1}, outline{0, 0, 1, 1};
  TestSurface expanded(80, 80);
  DrawTreeExpandCollapseTriangle(expanded.cr(), {0, 0, 80, 80}, true, fill, outline);
  cairo_surface_flush(expanded.surface());
  // k * 80 = 11.7: the right angle near (68, 68).
  EXPECT_EQ(alpha(expanded, 66, 66), 255);
  EXPECT_EQ(alpha(expanded, 66, 16), 255);
  EXPECT_EQ(alpha(expanded, 16, 66), 255) << "on the outline near the lower-left corner";
  EXPECT_EQ(alpha(expanded, 14, 14), 0);
  EXPECT_EQ(alpha(expanded, 30, 40), 0) << "above the hypotenuse";
  EXPECT_EQ(alpha(expanded, 74, 74), 0);
  // Half a pixel in, the left edge's stroke covers column 20 alone.
  TestSurface collapsed(81, 81);
  DrawTreeExpandCollapseTriangle(collapsed.cr(), {0.5, 0.5, 80, 80}, false, fill, outline);
  cairo_surface_flush(collapsed.surface());
  EXPECT_EQ(alpha(collapsed, 25, 40), 255);
  EXPECT_EQ(alpha(collapsed, 58, 40), 255) << "near the tip";
  EXPECT_EQ(alpha(collapsed, 15, 40), 0);
  EXPECT_EQ(alpha(collapsed, 50, 10), 0);
  // The fill is red, the outline blue.
  EXPECT_EQ(collapsed.At(30, 40) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(collapsed.At(20, 40) & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
}  // namespace orvo::test
