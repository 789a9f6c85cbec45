// Decorators in a real window, driven by synthetic input through the X
// server: a transform decorator focused by a click, with its dotted outline
// and eight handles, the one under the pointer cyan, then resized by
// dragging that handle, then without handles once its translation may not
// change, Home restoring it all the same; and the decorator editor, two
// decorators added by its buttons, a row selected and another hovered, then
// moved down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselSeat.h"
#include "Tessel/NewObject.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/decorators/DecoratorEditor.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/HomogTransDecorator.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovObject/InterfaceAdapters.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/PHomogTrans2d.h"

namespace orvo::test {
namespace decorator_seat_test {

using Region = EHomogTransHitRegion;

class TransformDecoratorSeat : public TesselSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    settings_ = static_cast<PHomogTrans2d*>(CreatePHomogTrans2d().Get().Object);
    AddGcRoot(settings_->AsIObject());
    settings_->SetTranslation(MPoint2d{40, 30});
    // A light blue child of 100 x 60 that fills the area it is given.
    TestView* child = View("child", 100, 60);
    child->draw = [](TestView& v) {
      Fill({0, 0, v.GetAmbientViewWidth(), v.GetAmbientViewHeight()}, 0.6f, 0.8f, 1.0f);
    };
    const ptr<IDecorator> decorator = ptr<IDecorator>::FromAny(QueryInterfaceViaAdapter(
        &PHomogTrans2d::InitReflectedClass(), &IDecorator::GetReflectedInterface(), settings_));
    view_ = decorator.CreateDecoratorView(child->AsView());
  }

  HomogTransDecorator& Deco() { return *static_cast<HomogTransDecorator*>(view_.Object); }
  Region HitRegion() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Deco().GetModel().HitRegion;
  }
  bool Idle() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return !Deco().GetModel().IsMouseCaptured;
  }
  bool Focused() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return ViewHasFocus(view_);
  }
  Point2d Scale() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetScale_x(), settings_->GetScale_y()};
  }
  Point2d Translation() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  }

  PHomogTrans2d* settings_ = nullptr;
  ptr<IView> view_;
};

TEST_F(TransformDecoratorSeat, AClickedTransformShowsItsHandlesAndADraggedHandleResizesIt) {
  Show(view_, Box2d{20, 20, 260, 160});
  // The first click takes the focus (a move of no distance).
  ASSERT_TRUE(Click(view_, {90, 60}, [&] { return Focused() && Idle(); }));
  EXPECT_EQ(Translation(), (Point2d{40, 30}));
  // The pointer over the bottom-right corner lights its handle.
  ASSERT_TRUE(Move(view_, {140, 90}, [&] { return HitRegion() == Region::BottomRight; }));
  const guitest::RgbImage shot = ShootControl();
  // The box at (40, 30) in the control; its handles' centres are 0.375
  // right and down of the corners, so the cyan one covers (137..142).
  ExpectNear(At(shot, 140, 90), {0, 255, 255}, 2, "the handle under the pointer");
  ExpectNear(At(shot, 40, 30), {255, 255, 255}, 2, "the top-left handle");
  ExpectGolden("transform-focused", {2, 0, {}});

  // Dragging the handle by (40, 20) keeps the top-left corner.
  ASSERT_TRUE(Drag(view_, {140, 90}, {180, 110}, [&] { return Idle() && Scale().x > 1; }));
  EXPECT_DOUBLE_EQ(Scale().x, 1.4);
  EXPECT_DOUBLE_EQ(Scale().y, 80.0 / 60.0);
  EXPECT_EQ(Translation(), (Point2d{40, 30}));
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return HitRegion() == Region::BottomRight; }));
  ExpectGolden("transform-resized", {2, 0, {}});

  // Once the translation may not change, the focused decorator keeps its
  // outline but shows no handles (the child's blue where the top-left and
  // the bottom-right ones were), and Home still restores it.
  ExpectNear(At(ShootControl(), 41, 32), {255, 255, 255}, 2, "the top-left handle while it may");
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    settings_->SetIsMutableTranslation(false);
  }
  const guitest::RgbImage fixed = ShootControl();
  ExpectNear(At(fixed, 41, 32), {153, 204, 255}, 2, "no top-left handle");
  ExpectNear(At(fixed, 178, 108), {153, 204, 255}, 2, "no bottom-right handle");
  ASSERT_TRUE(Key(WXK_HOME, 0, [&] { return Scale() == Point2d{1, 1}; }));
  EXPECT_EQ(Translation(), (Point2d{0, 0}));
}

// ---- the editor

class DecoratorEditorSeat : public TesselSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    // A window large enough for the editor's table and its seven buttons.
    frame_->SetSize(wxSize(420, 400));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    node_ = NewRegistered<MActivity>();
    activity_ = Activity::Make(nullptr, node_, ptr<IActivity>());
    AddGcRoot(activity_->AsIObject());
    editor_ = CreateEditDecoratorsTable(*activity_);
  }

  // Shows the editor at (10, 10) in its suggested size on a white root.
  void ShowEditor() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      rect_ = Box2d{10, 10, editor_.GetSuggestedWidth(), editor_.GetSuggestedHeight()};
      control_ = editor_;
      root_ = View("root", 400, 360);
      root_->AddChild(editor_, rect_);
      root_->draw = [this](TestView&) {
        Fill({0, 0, 400, 360}, 1, 1, 1);
        DrawChildViewInRect(rect_, control_);
      };
      canvas_->SetRootView(root_->AsView(), {400, 360});
    }
    ShowAndSettle(root_, activate_);
    TakeFocus();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    struct Views final : IViewVisitor {
      std::vector<ptr<IView>> views;
      void Visit(ptr<IView> v) override { views.push_back(v); }
    } box;
    editor_.VisitChildViews(box);
    ASSERT_EQ(box.views.size(), 8u);
    table_ = static_cast<EditDecoratorsTableModel*>(box.views[0].GetViewModel().Object);
    addButtons_.assign(box.views.begin() + 1, box.views.end());
    list_ = table_->GetListBoxView();
    auto* buttons = static_cast<EditDecoratorButtonsModel*>(table_->GetButtonsView().GetViewModel().Object);
    moveDown_ = buttons->GetMoveDownButtonView();
  }

  ptr<IView> AddButton(const char* label) {
    for (ssize_t k = 0; k < kNumDecoratorKinds; ++k)
      if (std::string(kDecoratorKinds[k].label) == label) return addButtons_.at(static_cast<size_t>(k));
    ADD_FAILURE() << label;
    return nullptr;
  }
  static Point2d Middle(ptr<IView> v) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {v.GetAmbientViewWidth() / 2, v.GetAmbientViewHeight() / 2};
  }
  // A point of row i of the list, near the right end of its row, where
  // no text lies.
  Point2d OnRow(ssize_t i) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d r = static_cast<TableCtrl*>(list_.Object)->GetChildRect(i, 0);
    return {r.x + r.w - 3, r.y + r.h / 2};
  }
  // The names of the node's decorators.
  std::vector<std::string> Names() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    std::vector<std::string> names;
    for (const ptr<IDecorator>& d : activity_->GetDecorators()) {
      const xstring n = d.GetName();
      names.emplace_back(n.Data(), static_cast<size_t>(n.Length()));
    }
    return names;
  }
  template <class F>
  auto Read(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }
  EditDecoratorsModel& State() { return table_->GetEditModel(); }

  MActivity* node_ = nullptr;
  Activity* activity_ = nullptr;
  ptr<IView> editor_, list_, moveDown_;
  EditDecoratorsTableModel* table_ = nullptr;
  std::vector<ptr<IView>> addButtons_;
};

TEST_F(DecoratorEditorSeat, TwoDecoratorsAddedSelectedHoveredAndMovedByClicks) {
  ShowEditor();
  using N = std::vector<std::string>;
  const ptr<IView> trans = AddButton("Add homogenous transformation"), panZoom = AddButton("Add pan/zoom");
  ASSERT_TRUE(Click(trans, Middle(trans), [&] { return Names() == N{"Trans"}; }));
  ASSERT_TRUE(Click(panZoom, Middle(panZoom), [&] { return Names() == (N{"Trans", "PanZoom"}); }));
  // Row 0 selected by a click (the list takes the focus), row 1 hovered.
  ASSERT_TRUE(Click(list_, OnRow(0), [&] {
    return Read([&] { return State().GetSelectedItem() == 0 && ViewHasFocus(list_); });
  }));
  ASSERT_TRUE(Move(list_, OnRow(1), [&] { return Read([&] { return State().GetMouseOverPos() == 1; }); }));
  const auto at = [&](const guitest::RgbImage& shot, const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Point2d inEditor = list_.GetContext()->ClientPosToScreen(p);
    const Point2d origin = editor_.GetContext()->ClientPosToScreen({0, 0});
    return At(shot, TruncateToPixel(inEditor.x - origin.x), TruncateToPixel(inEditor.y - origin.y));
  };
  // Blue at 30 percent over white, and at 5 percent.
  const guitest::RgbImage shot = ShootControl();
  ExpectNear(at(shot, OnRow(0)), {179, 179, 255}, 3, "the selected row");
  ExpectNear(at(shot, OnRow(1)), {242, 242, 255}, 3, "the hovered row");
  // The labels (a glyph covers more than 20 pixels), the rows and the buttons.
  ExpectGolden("edit-decorators", {2, 20, {}});

  ASSERT_TRUE(Click(moveDown_, Middle(moveDown_), [&] {
    return Names() == (N{"PanZoom", "Trans"}) && Read([&] { return State().GetSelectedItem() == 1; });
  }));
  ASSERT_TRUE(Read([&] { return ViewHasFocus(list_); })) << "a button does not take the focus";
  ExpectNear(at(ShootControl(), OnRow(1)), {179, 179, 255}, 3, "the moved row, selected");
  // Once the focus is elsewhere the selection is kept but not shaded.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TakeKeyboardFocus(root_->AsView());
  }
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return Read([&] { return !ViewHasFocus(list_); }); }));
  EXPECT_EQ(Read([&] { return State().GetSelectedItem(); }), 1);
  ExpectNear(at(ShootControl(), OnRow(1)), {255, 255, 255}, 2, "the selected row without the focus");
}

}  // namespace decorator_seat_test
}  // namespace orvo::test
