// The tab strip: the row's positions and size, the tab views' rectangles,
// picking and dragging tabs, the Cairo shapes (overlap, the selected tab
// open at its base, the mirrored strip) and the colours of the tab states.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "ovControls/gen/CreateTabCtrl.h"
#include "ovControls/tests/TabTestModels.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace {

using TMT = EMouseEventType;

class TabStripTest : public ContainerFixture {
 protected:
  // A strip of tab views of the given sizes, shown at (0, 0) in its own
  // suggested size (or `shown` when given).
  void MakeStrip(const std::vector<Point2d>& sizes, const std::function<void(TestTabModel&)>& setUp = nullptr,
                 Box2d shown = Box2d{0, 0, -1, -1}) {
    ptr<IView> strip;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestTabModel::Make(&log_);
      if (setUp) setUp(*model_);
      strip = CreateTabCtrl(model_->AsModel());
      EXPECT_EQ(strip.Object, &model_->Strip());
      views_.clear();
      for (size_t i = 0; i < sizes.size(); ++i) {
        views_.push_back(Sized("T" + std::to_string(i), sizes[i].x, sizes[i].y));
        model_->SetTab(static_cast<ssize_t>(i), views_.back()->AsView());
      }
      if (shown.w < 0) shown = Box2d{0, 0, strip.GetSuggestedWidth(), strip.GetSuggestedHeight()};
    }
    strip_ = strip;
    Show(strip, shown);
    log_.clear();
  }

  // A mouse event at x straight to the strip, the capture kept as the
  // window keeps it.
  bool Send(TMT type, coord_t x, bool inView = true) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return SendMouse(strip_, type, inView, capture_, Point2d{x, 10});
  }
  TabCtrl& Strip() { return model_->Strip(); }
  ssize_t DragTab() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return Strip().GetDragTab();
  }
  coord_t DragShift() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return Strip().GetDragTabShift();
  }
  ssize_t MouseOver() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return Strip().GetMouseOverTab();
  }

  TestTabModel* model_ = nullptr;
  std::vector<SizedView*> views_;
  ptr<IView> strip_;
  ptr<IView> capture_;
};

TEST_F(TabStripTest, PositionsSizeAndViewRectanglesFollowTheMeasures) {
  // Each slot is lead + 2b + ml + w + mr + lag + 2b + s = w + 16 wide.
  MakeStrip({{40, 20}, {60, 25}, {50, 15}});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Strip().GetPosX(), (std::vector<coord_t>{0, 56, 132, 198}));
  EXPECT_EQ(strip_.GetSuggestedWidth(), 216) << "the row less the spacing after the last tab";
  EXPECT_EQ(strip_.GetSuggestedHeight(), 30) << "margins 3 and 2 around the tallest view";
  EXPECT_EQ(strip_.GetMinWidth(), 216);
  EXPECT_EQ(strip_.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  // Cells start lead + 2b after the slot, between the margins of a band of
  // the ambient height; the views are centred (floored) in them.
  EXPECT_EQ(Strip().GetChildrenBoundingRects(),
            (std::vector<Box2d>{{17, 5, 40, 20}, {73, 3, 60, 25}, {149, 8, 50, 15}}));
  // The tab views' contexts convert through the rectangles.
  ptr<ITabCtrl> tc = model_->GetTabCtrl();
  EXPECT_EQ(tc.ChildPosToParent(1, {1, 2}), (Point2d{74, 5}));
  EXPECT_EQ(tc.ParentPosToChild(2, {150, 9}), (Point2d{1, 1}));
  EXPECT_EQ(tc.GetActualChildWidth(1), 60);
  EXPECT_EQ(tc.GetActualChildHeight(2), 15);
}

TEST_F(TabStripTest, EmptyStripsAndSpecifiedWidths) {
  MakeStrip({});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(Strip().GetPosX(), (std::vector<coord_t>{0}));
    EXPECT_EQ(strip_.GetSuggestedWidth(), 18) << "no tabs: minus the spacing";
    EXPECT_EQ(strip_.GetSuggestedHeight(), 5);
    EXPECT_TRUE(Strip().GetChildrenBoundingRects().empty());
  }
  EXPECT_FALSE(Send(TMT::LBUTTON_DOWN, 5));

  // A specified width lays out every tab alike; only Stretch gives the views
  // an extent.
  MakeStrip({{40, 20}, {60, 25}}, [](TestTabModel& m) { m.specifiedWidth = 30; });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Strip().GetPosX(), (std::vector<coord_t>{0, 46, 92}));
  EXPECT_EQ(Strip().GetChildrenBoundingRects(), (std::vector<Box2d>{{32, 15, 0, 0}, {78, 15, 0, 0}}));
  model_->justification = MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  model_->Touch();
  EXPECT_EQ(Strip().GetChildrenBoundingRects(), (std::vector<Box2d>{{17, 3, 30, 25}, {63, 3, 30, 25}}));
}

TEST_F(TabStripTest, TabViewsAreDrawnRightToLeftWithTheSelectedLastAndHitWithoutTheShift) {
  MakeStrip({{40, 20}, {40, 20}, {40, 20}}, [](TestTabModel& m) { m.selected = 1; });
  for (SizedView* v : views_) v->logDraws = true;
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"T2:Draw", "T0:Draw", "T1:Draw"}));

  // Dragging tab 0 right by 10 shifts the selected tab; hit tests and the
  // tab views' contexts keep the unshifted places.
  EXPECT_TRUE(Send(TMT::LBUTTON_DOWN, 30));
  EXPECT_TRUE(Send(TMT::MOVE, 40));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ViewHitLog hits;
  strip_.HitTest(hits, {75, 12});
  EXPECT_EQ(hits.views, (std::vector<void*>{&Strip(), views_[1]}));
  EXPECT_EQ(hits.points.back(), (Point2d{2, 9}));
  EXPECT_EQ(model_->GetTabCtrl().ChildPosToParent(1, {0, 0}), (Point2d{73, 3}));

  log_.clear();
  views_[2]->takesKeys = true;
  WindowsKeyEvent key;
  EXPECT_TRUE(strip_.OnKey(key));
  EXPECT_EQ(log_, (Log{"T0:OnKey", "T1:OnKey", "T2:OnKey"})) << "the model first, then the views in order";
}

TEST_F(TabStripTest, TabViewsAreLinkedAndDestroyedWithTheStrip) {
  MakeStrip({{40, 20}, {40, 20}});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_TRUE(strip_.IsLinked());
  EXPECT_TRUE(views_[1]->AsView().IsLinked()) << "a tab context links a view under a linked strip";
  EXPECT_EQ(views_[1]->AsView().GetAmbientViewWidth(), 40);
  root_->RemoveChild(strip_);
  EXPECT_FALSE(views_[1]->AsView().IsLinked());
  window_->BeginEvent();
  EXPECT_TRUE(Strip().Lifecycle().calledOnDestroyView);
  EXPECT_TRUE(views_[0]->Lifecycle().calledOnDestroyView);
}

TEST(TabStripJustify, NaturalSizesInACell) {
  using H = EHorizJustification;
  using V = EVertJustification;
  const Box2d cell{10, 20, 100, 50};
  const struct {
    MJustify j;
    coord_t nw, nh;
    Box2d expected;
  } cases[] = {
      {{H::Left, V::Top, false, false, false}, 30, 10, {10, 20, 30, 10}},
      {{H::Centre, V::Centre, false, false, false}, 31, 11, {44, 39, 31, 11}},
      {{H::Right, V::Bottom, false, false, false}, 30, 10, {80, 60, 30, 10}},
      {{H::Stretch, V::Stretch, false, false, false}, 30, 10, {10, 20, 100, 50}},
      // Relatively wider than the cell: the cell's width, the height by Vert.
      {{H::Left, V::Bottom, false, false, true}, 40, 10, {10, 45, 100, 25}},
      // Relatively taller: the cell's height, the width by Horiz.
      {{H::Centre, V::Top, false, false, true}, 10, 20, {47, 20, 25, 50}},
      {{H::Stretch, V::Top, false, false, true}, 10, 20, {10, 20, 100, 50}},
      // A zero natural extent counts as not preserving the aspect.
      {{H::Left, V::Top, false, false, true}, 0, 20, {10, 20, 0, 20}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tab_strip::JustifyInCell(c.j, cell, c.nw, c.nh), c.expected)
        << static_cast<int>(c.j.Horiz) << "," << static_cast<int>(c.j.Vert) << " " << c.nw << "x" << c.nh;
}

// Four tabs of 40 x 20: views at x = 17, 73, 129, 185; tab 2 is selected.
TEST_F(TabStripTest, DraggingATabPastThreeQuartersOfItsWidthSwapsIt) {
  MakeStrip({{40, 20}, {40, 20}, {40, 20}, {40, 20}}, [](TestTabModel& m) { m.selected = 2; });
  EXPECT_TRUE(Send(TMT::LBUTTON_DOWN, 150));
  EXPECT_EQ(DragTab(), 2);
  EXPECT_EQ(capture_.Object, strip_.Object);
  EXPECT_TRUE(log_.empty()) << "a press does not select";

  EXPECT_TRUE(Send(TMT::MOVE, 180));
  EXPECT_EQ(DragShift(), 30);
  EXPECT_TRUE(log_.empty()) << "exactly three quarters swaps nothing";
  EXPECT_EQ(MouseOver(), -1) << "no hover while the strip holds the capture";

  EXPECT_TRUE(Send(TMT::MOVE, 181));
  EXPECT_EQ(log_, (Log{"SwapTabs(2,3)", "OnTabSelected(3)"}));
  EXPECT_EQ(DragTab(), 3);
  EXPECT_EQ(DragShift(), 181 - (150 + 56)) << "the anchor moves by the distance between the views";

  log_.clear();
  EXPECT_TRUE(Send(TMT::MOVE, 390));
  EXPECT_TRUE(log_.empty()) << "the last tab never swaps to the right";

  EXPECT_TRUE(Send(TMT::LBUTTON_UP, 390));
  EXPECT_EQ(DragTab(), -1);
  EXPECT_EQ(DragShift(), 0);
  EXPECT_FALSE(capture_);
  EXPECT_TRUE(log_.empty()) << "released where the last move was: no step again";

  // A release without a move before it is the drag's last move.
  EXPECT_TRUE(Send(TMT::LBUTTON_DOWN, 150));
  EXPECT_TRUE(Send(TMT::LBUTTON_UP, 181));
  EXPECT_EQ(log_, (Log{"SwapTabs(2,3)", "OnTabSelected(3)"}));
  EXPECT_EQ(DragTab(), -1);
  EXPECT_FALSE(capture_);
}

// A drag ends where its pointer went, however many moves told it: one far
// move, or a release with no move before it, steps past every tab between,
// as a move past each of them would.
TEST_F(TabStripTest, AFarMoveOrReleaseStepsPastEveryTabBetween) {
  struct Case {
    coord_t from, to;
    int moves;
    Log swaps;
  };
  const Log right{"SwapTabs(0,1)", "OnTabSelected(1)", "SwapTabs(1,2)", "OnTabSelected(2)",
                  "SwapTabs(2,3)", "OnTabSelected(3)"};
  const Log left{"SwapTabs(3,2)", "OnTabSelected(2)", "SwapTabs(2,1)", "OnTabSelected(1)",
                 "SwapTabs(1,0)", "OnTabSelected(0)"};
  for (const Case& c : {Case{37, 390, 0, right}, Case{37, 390, 1, right}, Case{37, 390, 12, right},
                        Case{205, -100, 0, left}, Case{205, -100, 12, left}}) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ", " + std::to_string(c.moves) + " moves");
    MakeStrip({{40, 20}, {40, 20}, {40, 20}, {40, 20}});
    EXPECT_TRUE(Send(TMT::LBUTTON_DOWN, c.from));
    for (int i = 1; i <= c.moves; ++i) EXPECT_TRUE(Send(TMT::MOVE, c.from + (c.to - c.from) * i / c.moves));
    EXPECT_TRUE(Send(TMT::LBUTTON_UP, c.to));
    EXPECT_EQ(log_, c.swaps);
  }
}

TEST_F(TabStripTest, TheFirstTabNeverSwapsLeftAndALostCaptureEndsTheDrag) {
  MakeStrip({{40, 20}, {40, 20}, {40, 20}}, [](TestTabModel& m) { m.selected = 1; });
  // Pressing an unselected tab shifts the selected one until the first swap.
  EXPECT_TRUE(Send(TMT::LBUTTON_DOWN, 30));
  EXPECT_EQ(DragTab(), 0);
  EXPECT_TRUE(Send(TMT::MOVE, 10));
  EXPECT_EQ(DragShift(), -20);
  EXPECT_TRUE(Send(TMT::MOVE, -200));
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(Send(TMT::LOSE_CAPTURE, -200));
  EXPECT_EQ(DragTab(), -1);
  EXPECT_EQ(DragShift(), 0);
  EXPECT_FALSE(Send(TMT::MOVE, 30)) << "no drag under way";
  EXPECT_EQ(MouseOver(), 0);
  EXPECT_FALSE(Send(TMT::MOVE, 30, false));
  EXPECT_EQ(MouseOver(), -1) << "outside the strip";
}

TEST_F(TabStripTest, WithoutDraggingAPressIsNotHandledAndTheClickSelects) {
  MakeStrip({{40, 20}, {40, 20}}, [](TestTabModel& m) { m.dragEnabled = false; });
  EXPECT_FALSE(Send(TMT::LBUTTON_DOWN, 80));
  EXPECT_EQ(DragTab(), -1);
  EXPECT_FALSE(capture_);
  EXPECT_EQ(MouseOver(), 1);
  EXPECT_TRUE(Send(TMT::LBUTTON_CLICK, 80));
  EXPECT_EQ(log_, (Log{"OnTabSelected(1)"}));
}

TEST_F(TabStripTest, ADisabledStripHighlightsNothingAndStartsNoDrag) {
  MakeStrip({{40, 20}, {40, 20}}, [](TestTabModel& m) { m.enabled = false; });
  EXPECT_FALSE(Send(TMT::MOVE, 30));
  EXPECT_EQ(MouseOver(), -1);
  EXPECT_FALSE(Send(TMT::LBUTTON_DOWN, 30));
  EXPECT_FALSE(Send(TMT::LBUTTON_CLICK, 30));
  EXPECT_EQ(DragTab(), -1);
  EXPECT_TRUE(log_.empty());
}

// Pixel probes of the shapes alone, painted into an image surface.
class TabStripPainting : public TabStripTest {
 protected:
  struct Rgb {
    int r, g, b;
  };
  // Three tabs of 40 x 20 (tab boxes [0, 74), [56, 130), [112, 186)) in a
  // strip of 186 x 30.
  Rgb Probe(ssize_t hover, int x, int y) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 186, 30);
    cairo_t* cr = cairo_create(s);
    tab_strip::CairoDraw(model_->AsModel(), cr, Box2d{0, 0, 186, 30}, Strip().GetChildrenBoundingRects(), hover, 0);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32 p;
    std::memcpy(&p, row + 4 * x, 4);
    cairo_surface_destroy(s);
    return Rgb{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
  }
  static void ExpectNear(const Rgb& got, float r, float g, float b, const char* what) {
    EXPECT_NEAR(got.r, r * 255, 2) << what;
    EXPECT_NEAR(got.g, g * 255, 2) << what;
    EXPECT_NEAR(got.b, b * 255, 2) << what;
  }
};

TEST_F(TabStripPainting, OverlapsStackLeftOverRightAndTheSelectedOnTop) {
  MakeStrip({{40, 20}, {40, 20}, {40, 20}}, [](TestTabModel& m) { m.selected = 2; });
  ExpectNear(Probe(0, 65, 25), 0.7f, 0.8f, 0.9f, "the left tab (hovered) lies over its right neighbour");
  ExpectNear(Probe(1, 65, 25), 0.8f, 0.8f, 0.8f, "the right tab (hovered) lies under its left neighbour");
  ExpectNear(Probe(-1, 65, 25), 0.8f, 0.8f, 0.8f, "normal");
  ExpectNear(Probe(-1, 121, 25), 0.94f, 0.94f, 0.94f, "the selected tab lies over both neighbours");
  // The selected tab is open at its base; the others are outlined there in
  // half their colour.
  ExpectNear(Probe(-1, 149, 29), 0.94f, 0.94f, 0.94f, "the selected tab's base");
  ExpectNear(Probe(-1, 37, 29), 0.4f, 0.4f, 0.4f, "an unselected tab's base");
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->location = EDirection2D::Down;
    model_->Touch();
  }
  ExpectNear(Probe(-1, 149, 0), 0.94f, 0.94f, 0.94f, "mirrored: the base at the top");
  ExpectNear(Probe(-1, 37, 0), 0.4f, 0.4f, 0.4f, "mirrored");
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->location = EDirection2D::Left;
    model_->enabled = false;
    model_->Touch();
  }
  const Rgb disabled = Probe(-1, 149, 29);
  EXPECT_LT(disabled.r, 0.5 * 255) << "disabled: drawn at alpha 0.3 over nothing";
}

TEST_F(TabStripPainting, ANegativeSelectionDrawsNoSelectedTab) {
  MakeStrip({{40, 20}, {40, 20}, {40, 20}}, [](TestTabModel& m) { m.selected = -1; });
  ExpectNear(Probe(-1, 121, 25), 0.8f, 0.8f, 0.8f, "the overlap as between unselected tabs");
  ExpectNear(Probe(-1, 149, 29), 0.4f, 0.4f, 0.4f, "every tab closed at its base");
  for (SizedView* v : views_) v->logDraws = true;
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"T2:Draw", "T1:Draw", "T0:Draw"}));
}

TEST(TabColours, SourceForEachStateAndTheColoursAsAValue) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  MTabColours colours;
  colours.Selected = ColourRGBA{1, 0.8f, 1, 0.5f};
  const struct {
    ETabState state;
    bool fill;
    double r, g, b, a, width;
  } cases[] = {
      {ETabState::Normal, true, 0.8, 0.8, 0.8, 1, -1},
      {ETabState::Normal, false, 0.4, 0.4, 0.4, 1, 1.0},
      {ETabState::MouseOver, false, 0.35, 0.4, 0.45, 1, 1.5},
      {ETabState::Disabled, false, 0.4, 0.4, 0.4, 0.3, 1.0},
      {ETabState::Selected, false, 0.5, 0.4, 0.5, 0.5, 1.0},
      {static_cast<ETabState>(7), true, 0, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    cairo_set_line_width(cr, 9);
    SetCairoSourceForTab(cr, colours, c.state, c.fill);
    double r, g, b, a;
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    const std::string what = std::to_string(static_cast<int>(c.state)) + (c.fill ? " fill" : " outline");
    EXPECT_NEAR(r, c.r, 1e-6) << what;
    EXPECT_NEAR(g, c.g, 1e-6) << what;
    EXPECT_NEAR(b, c.b, 1e-6) << what;
    EXPECT_NEAR(a, c.a, 1e-6) << what;
    EXPECT_EQ(cairo_get_line_width(cr), c.fill ? 9 : c.width) << what;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);

  RegisterOvControlsModule();
  EXPECT_EQ(Printed(MTabColours{}),
            "MTabColours(ColourRGBA(0.8,0.8,0.8,0.3),ColourRGBA(0.8,0.8,0.8,1),ColourRGBA(0.7,0.8,0.9,1),"
            "ColourRGBA(0.94,0.94,0.94,1))");
  const Bytes bytes = Serialised(colours);
  ASSERT_EQ(bytes.size(), 64u);
  MTabColours back;
  DeserialiseValue(InputArchive(bytes.data(), bytes.size()), back);
  EXPECT_EQ(back, colours);
  EXPECT_THROW(DeserialiseValue(InputArchive(bytes.data(), 63), back), EndOfStreamException);
}

}  // namespace
}  // namespace orvo::test
