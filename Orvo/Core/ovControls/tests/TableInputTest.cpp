// The table as a view among others: hit testing and key routing, margin
// hover and dragging through the window's mouse delivery, the children's
// contexts and their life cycle, and what the table caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;

class TableInput : public ContainerFixture {
 protected:
  // A table of rows x cols children of 30 x 20 (named "C<r><c>"), column
  // margins 4 wide and row margins 2 high, shown at (10, 10) in its
  // suggested size.
  TestTableModel* MakeGrid(ssize_t rows, ssize_t cols, bool show = true) {
    ptr<IView> table;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestTableModel::Make(rows, cols);
      model_->makeCell = [this](ssize_t r, ssize_t c) {
        SizedView* v = Sized("C" + std::to_string(r) + std::to_string(c), 30, 20);
        cells_[r * 10 + c] = v;
        return v->AsView();
      };
      model_->colMargin = [](ssize_t) { return 4.0; };
      model_->rowMargin = [](ssize_t) { return 2.0; };
      table = CreateTableCtrl(model_->AsModel());
      size_ = {table.GetSuggestedWidth(), table.GetSuggestedHeight()};
    }
    if (show) Show(table, Box2d{10, 10, size_.x, size_.y});
    log_.clear();
    return model_;
  }
  TableCtrl& Table() { return model_->TableObject(); }
  // The log without the leave notices that the window sends a view which
  // no longer receives the mouse.
  Log Seen() const {
    Log out;
    for (const std::string& e : log_)
      if (e.find(":LEAVE") == std::string::npos) out.push_back(e);
    return out;
  }

  TestTableModel* model_ = nullptr;
  std::map<ssize_t, SizedView*> cells_;
  Point2d size_;
};

TEST_F(TableInput, AMarginHitsNoChildAndTheTableVisitsItselfAfterItsChild) {
  MakeGrid(1, 2);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Column 0 spans [4, 34), margin 1 [34, 38), column 1 [38, 68).
  const struct {
    Point2d p;
    std::vector<void*> views;
  } kHits[] = {
      {{4, 2}, {cells_[0], &Table()}},
      {{33.5, 19}, {cells_[0], &Table()}},
      {{34, 5}, {&Table()}},
      {{20, 1}, {&Table()}},
      {{38, 5}, {cells_[1], &Table()}},
      {{1, 5}, {&Table()}},
  };
  for (const auto& h : kHits) {
    ViewHitLog hits;
    Table().AsView().HitTest(hits, h.p);
    EXPECT_EQ(hits.views, h.views) << h.p.x;
  }
  ViewHitLog hits;
  Table().AsView().HitTest(hits, {40, 3});
  EXPECT_EQ(hits.points.front(), (Point2d{2, 1})) << "the child gets the point in its own coordinates";
}

TEST_F(TableInput, TheTableIsOfferedAnEventBeforeItsChild) {
  MakeGrid(1, 2);
  Mouse(MT::LBUTTON_DOWN, 10 + 10, 10 + 5);
  EXPECT_EQ(model_->calls, (std::vector<std::string>{"OnMouseEvent LBUTTON_DOWN"}));
  EXPECT_EQ(log_, (Log{"C00:LBUTTON_DOWN"}));
  Mouse(MT::LBUTTON_UP, 10 + 10, 10 + 5);
  model_->takesMouse = true;
  log_.clear();
  Mouse(MT::LBUTTON_DOWN, 10 + 10, 10 + 5);
  EXPECT_EQ(Seen(), Log{}) << "the table's model took it";
}

TEST_F(TableInput, KeysGoToTheModelThenTheChildrenRowMajorAndNotToAnUnlinkedTable) {
  MakeGrid(2, 2);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  WindowsKeyEvent key;
  key.keyCode = 'A';
  EXPECT_FALSE(Table().AsView().OnKey(key));
  EXPECT_EQ(model_->calls, (std::vector<std::string>{"OnKey"}));
  EXPECT_EQ(log_, (Log{"C00:OnKey", "C01:OnKey", "C10:OnKey", "C11:OnKey"}));

  log_.clear();
  cells_[1]->takesKeys = true;
  EXPECT_TRUE(Table().AsView().OnKey(key));
  EXPECT_EQ(log_, (Log{"C00:OnKey", "C01:OnKey"}));

  log_.clear();
  model_->takesKeys = true;
  EXPECT_TRUE(Table().AsView().OnKey(key));
  EXPECT_TRUE(log_.empty());

  TestTableModel* loose = TestTableModel::Make(1, 1);
  const ptr<IView> unlinked = CreateTableCtrl(loose->AsModel());
  EXPECT_FALSE(unlinked.OnKey(key));
  EXPECT_TRUE(loose->calls.empty());
}

TEST_F(TableInput, AColumnMarginIsHoveredInItsWidenedBandDraggedFromThePressAndReleased) {
  MakeGrid(1, 2);
  model_->enableDragCol = [](ssize_t c, MMargins& m) {
    m = MMargins{2, 0, 2, 0};
    return c == 1;
  };
  // Margin 1 spans [34, 38) of the table, widened to [32, 40); the table
  // lies at (10, 10).
  Mouse(MT::MOVE, 10 + 31, 15);
  EXPECT_EQ(Table().GetModel().MouseOverColMargin, -1);
  EXPECT_EQ(log_, (Log{"C00:MOVE"}));
  EXPECT_NE(window_->cursor, EViewCursor::SizeWE);

  log_.clear();
  Mouse(MT::MOVE, 10 + 32, 15);
  EXPECT_EQ(Table().GetModel().MouseOverColMargin, 1);
  EXPECT_EQ(Seen(), Log{}) << "a hovered margin keeps the event from the child";
  EXPECT_EQ(window_->cursor, EViewCursor::SizeWE);
  EXPECT_EQ(static_cast<int>(window_->cursor), 21);
  Mouse(MT::MOVE, 10 + 40, 15);
  EXPECT_EQ(Table().GetModel().MouseOverColMargin, -1) << "the band is half-open";

  model_->calls.clear();
  log_.clear();
  Mouse(MT::MOVE, 10 + 39, 15);
  Mouse(MT::LBUTTON_DOWN, 10 + 39, 15);
  EXPECT_EQ(Table().GetModel().DragColMargin, 1);
  EXPECT_EQ(window_->GetCaptureView().Object, &Table());
  Mouse(MT::MOVE, 10 + 49, 15);
  Mouse(MT::MOVE, 10 + 44, 40);
  Mouse(MT::LBUTTON_UP, 10 + 44, 40);
  EXPECT_EQ(model_->calls,
            (std::vector<std::string>{"OnBeginDragColMargin(1)", "OnDragColMargin(1, 10)", "OnDragColMargin(1, 5)"}));
  EXPECT_EQ(Table().GetModel().DragColMargin, -1);
  EXPECT_FALSE(window_->GetCaptureView());
  EXPECT_EQ(Seen(), Log{}) << "no child saw the drag";

  // A loss of the capture ends a drag without telling the model.
  Mouse(MT::MOVE, 10 + 35, 15);
  Mouse(MT::LBUTTON_DOWN, 10 + 35, 15);
  model_->calls.clear();
  window_->OnCaptureLostInput();
  EXPECT_EQ(Table().GetModel().DragColMargin, -1);
  EXPECT_TRUE(model_->calls.empty());
}

TEST_F(TableInput, CursorsTellColumnRowAndCrossingAndTheLowerOfOverlappingBandsWins) {
  MakeGrid(2, 3);
  // Columns at [4, 34), [38, 68), [72, 102); rows at [2, 22), [24, 44).
  // Column margins 1 and 2 are widened by 20 on each side, to [14, 58) and
  // [48, 92); row margin 1 is [22, 24).
  model_->enableDragCol = [](ssize_t c, MMargins& m) {
    m = MMargins{20, 0, 20, 0};
    return c == 1 || c == 2;
  };
  model_->enableDragRow = [](ssize_t r, MMargins&) { return r == 1; };
  const struct {
    Point2d p;
    ssize_t col, row;
    int cursor;
  } kCases[] = {
      {{20, 10}, 1, -1, 21}, {{53, 10}, 1, -1, 21}, {{60, 10}, 2, -1, 21},
      {{8, 22}, -1, 1, 19},  {{36, 23}, 1, 1, 22},
  };
  for (const auto& k : kCases) {
    Mouse(MT::MOVE, static_cast<int32>(10 + k.p.x), static_cast<int32>(10 + k.p.y));
    EXPECT_EQ(Table().GetModel().MouseOverColMargin, k.col) << k.p.x << "," << k.p.y;
    EXPECT_EQ(Table().GetModel().MouseOverRowMargin, k.row) << k.p.x << "," << k.p.y;
    EXPECT_EQ(static_cast<int>(window_->cursor), k.cursor) << k.p.x << "," << k.p.y;
  }
  // A press at the crossing drags both.
  model_->calls.clear();
  Mouse(MT::LBUTTON_DOWN, 10 + 36, 10 + 23);
  Mouse(MT::MOVE, 10 + 40, 10 + 20);
  Mouse(MT::LBUTTON_UP, 10 + 40, 10 + 20);
  const std::vector<std::string> both{"OnBeginDragColMargin(1)", "OnBeginDragRowMargin(1)", "OnDragColMargin(1, 4)",
                                      "OnDragRowMargin(1, -3)"};
  EXPECT_EQ(model_->calls, both);
  // A release without a move before it is the drag's last move.
  model_->calls.clear();
  Mouse(MT::LBUTTON_DOWN, 10 + 36, 10 + 23);
  Mouse(MT::LBUTTON_UP, 10 + 40, 10 + 20);
  EXPECT_EQ(model_->calls, both);
  EXPECT_EQ(Table().GetModel().DragColMargin, -1);
}

TEST_F(TableInput, TheWheelOverAHoveredMarginPassesOnAndNothingIsDraggableByDefault) {
  MakeGrid(1, 2);
  model_->enableDragCol = [](ssize_t c, MMargins&) { return c == 1; };
  Mouse(MT::MOVE, 10 + 35, 15);
  model_->calls.clear();
  PointerInput wheel;
  wheel.type = MT::WHEEL;
  wheel.pos = {10 + 35, 15};
  wheel.zDelta = 120;
  window_->OnPointerInput(wheel);
  EXPECT_EQ(model_->calls, (std::vector<std::string>{"OnMouseEvent WHEEL"}));
  EXPECT_EQ(model_->lastDgl.MouseOverColMargin, 1);

  model_->enableDragCol = nullptr;
  model_->calls.clear();
  const EViewCursor before = window_->cursor;
  Mouse(MT::MOVE, 10 + 36, 15);
  Mouse(MT::LBUTTON_DOWN, 10 + 36, 15);
  EXPECT_EQ(model_->calls, (std::vector<std::string>{"OnMouseEvent MOVE", "OnMouseEvent LBUTTON_DOWN"}));
  EXPECT_NE(window_->cursor, EViewCursor::SizeWE);
  (void)before;
}

TEST_F(TableInput, ChildrenAreLinkedWithTheirTableAndUnlinkedWhenReplaced) {
  // Under a table that is not linked: linked later, with the table.
  TestTableModel* m = nullptr;
  TestView* a = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = TestTableModel::Make(1, 2);
    m->colWidth = [](ssize_t) { return 30.0; };
    m->rowHeight = [](ssize_t) { return 20.0; };
    CreateTableCtrl(m->AsModel());
    log_.clear();
    a = Leaf("A", 30, 20);
    m->SetCell(0, 0, a->AsView());
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(a->AsView().IsLinked());
  }
  Show(m->Table(), Box2d{10, 10, 60, 20});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_TRUE(a->AsView().IsLinked());

  // Under a linked table: linked at once.
  log_.clear();
  TestView* b = Leaf("B", 30, 20);
  m->SetCell(0, 1, b->AsView());
  EXPECT_EQ(log_, (Log{"B:OnLinkView"}));

  // The same child again: neither unlinked nor given another context.
  log_.clear();
  IViewContext* context = b->GetContext();
  m->SetCell(0, 1, b->AsView());
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(b->GetContext(), context);

  // Replaced: the old one is unlinked and keeps its context.
  TestView* c = Leaf("C", 30, 20);
  m->SetCell(0, 1, c->AsView());
  EXPECT_EQ(log_, (Log{"B:OnUnlinkView", "C:OnLinkView"}));
  EXPECT_EQ(b->GetContext(), context);

  // A child with a context of its own keeps it.
  log_.clear();
  TestView* d = Leaf("D", 30, 20);
  root_->AddChild(d, {0, 0, 5, 5});
  IViewContext* own = d->GetContext();
  m->SetCell(0, 0, d->AsView());
  EXPECT_EQ(d->GetContext(), own);
}

TEST_F(TableInput, AChildsContextConvertsThroughItsCell) {
  MakeGrid(1, 2);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Child (0, 1) lies at (38, 2) in the table, (48, 12) in the window,
  // (1048, 512) on the screen, 30 x 20.
  IViewContext* c = cells_[1]->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parentView.Object, &Table());
  EXPECT_EQ(c->GetAmbientWidth(), 30);
  EXPECT_EQ(c->ChildPosToParent({1, 1}), (Point2d{39, 3}));
  EXPECT_EQ(c->ParentPosToChild({39, 3}), (Point2d{1, 1}));
  EXPECT_EQ(c->ClientPosToScreen({1, 1}), (Point2d{1049, 513}));
  EXPECT_EQ(c->ScreenPosToClient({1049, 513}), (Point2d{1, 1}));
  const struct {
    Point2d window;
    bool inside;
  } kPoints[] = {{{48, 12}, true}, {{47.5, 12}, false}, {{77.9, 31.9}, true}, {{78, 20}, false}, {{60, 32}, false}};
  for (const auto& p : kPoints) {
    const ViewPos v = c->WindowPosToClient(p.window);
    EXPECT_EQ(v.inside, p.inside) << p.window.x << "," << p.window.y;
    EXPECT_EQ(v.pos, (Point2d{p.window.x - 48, p.window.y - 12}));
  }
}

TEST_F(TableInput, ALongTableAsksOnlyForVisibleRowsAndAnUnchangedFrameRecomputesNothing) {
  ptr<IView> table;
  long rowHeightCalls = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_ = TestTableModel::Make(100000, 4);
    model_->makeCell = [this](ssize_t, ssize_t) { return Sized("C", 10, 10)->AsView(); };
    model_->colWidth = [](ssize_t) { return 50.0; };
    model_->rowHeight = [&](ssize_t) {
      ++rowHeightCalls;
      return 20.0;
    };
    table = CreateTableCtrl(model_->AsModel());
  }
  // The table is 200 x 2,000,000; the window shows its first 290 pixels.
  Show(table, Box2d{10, 10, 200, 2000000});
  window_->OnPaintInput();
  EXPECT_GT(model_->cellViewCalls, 0);
  EXPECT_LE(model_->cellViewCalls, 15 * 4) << "rows 0 .. 14 at most";
  EXPECT_GT(rowHeightCalls, 0);

  rowHeightCalls = 0;
  model_->cellViewCalls = 0;
  window_->OnPaintInput();
  EXPECT_EQ(rowHeightCalls, 0) << "no node recomputed";
  EXPECT_LE(model_->cellViewCalls, 15 * 4);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The nodes the frame read (the smallest and largest sizes are not
    // read) are all up to date.
    for (DGBaseNode* n : model_->TableObject().Nodes()) {
      const std::string what = n->GetDescription().CStr();
      if (what.find("Min") == std::string::npos && what.find("Max") == std::string::npos) {
        EXPECT_FALSE(n->IsDirty()) << what;
      }
    }
  }

  // A change to what the layout read lays the table out again.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->Touch();
  }
  window_->OnPaintInput();
  EXPECT_GT(rowHeightCalls, 0);

  // Destroyed, the table holds no node.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root_->RemoveChild(table);
  }
  window_->BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (DGBaseNode* n : model_->TableObject().Nodes()) EXPECT_FALSE(n->IsInLruList()) << n->GetDescription().CStr();
}

}  // namespace
}  // namespace orvo::test
