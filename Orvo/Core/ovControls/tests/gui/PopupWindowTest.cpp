// Popup windows opened for a view shown in a canvas: their size, the focus
// redirect of the owner's canvas while they live, and their closing.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include "ControlFixture.h"
#include "ovControls/scrolling/PopupWindow.h"

namespace orvo::test {
namespace {

class PopupWindowTest : public ControlFixture {
 protected:
  // The owner, a plain view shown in the fixture's canvas.
  void ShowOwner() { Show(View("owner", 100, 40)->AsView()); }
  PopupWindow* Open(const Point2d& size) {
    popupRoot_ = View("popup root", 120, 80);
    return CreatePopupWindow(control_, Point2d{guitest::kWindowX + 330.0, guitest::kWindowY + 20.0},
                             popupRoot_->AsView(), size);
  }
  static bool ShownWithSize(PopupWindow* p, const wxSize& size) {
    return guitest::PumpEventsUntil([&] { return p->IsShownOnScreen() && p->GetClientSize() == size; });
  }

  TestView* popupRoot_ = nullptr;
};

TEST_F(PopupWindowTest, WithoutASizeItTakesTheRootsSuggestedSizeAndHasNoSizer) {
  ShowOwner();
  wxWeakRef<PopupWindow> popup = Open({-1, -1});
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetSizer(), nullptr);
  EXPECT_TRUE(ShownWithSize(popup, wxSize(120, 80))) << popup->GetClientSize().x << " x " << popup->GetClientSize().y;
  EXPECT_EQ(popup->GetCanvas()->GetRootView().Object, popupRoot_);
  EXPECT_TRUE(guitest::PumpEventsUntil([&] { return popupRoot_->draws > 0; })) << "the canvas shows its root";
  guitest::DestroyAndWait(popup);
}

TEST_F(PopupWindowTest, WithASizeTheCanvasFillsItThroughASizer) {
  ShowOwner();
  wxWeakRef<PopupWindow> popup = Open({200, 60});
  ASSERT_NE(popup, nullptr);
  EXPECT_NE(popup->GetSizer(), nullptr);
  EXPECT_TRUE(ShownWithSize(popup, wxSize(200, 60)));
  EXPECT_TRUE(guitest::PumpEventsUntil([&] { return popup->GetCanvas()->GetSize() == wxSize(200, 60); }));
  guitest::DestroyAndWait(popup);
}

TEST_F(PopupWindowTest, TheOwnersCanvasForwardsTheKeyboardUntilThePopupCloses) {
  ShowOwner();
  wxWeakRef<PopupWindow> popup = Open({-1, -1});
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetOwnerCanvas(), canvas_);
  EXPECT_EQ(canvas_->GetFocusRedirect(), popup->GetCanvas());
  // Closed as its owner closes it: after the current event.
  popup->GetCanvas()->PostDestroyParentEvent();
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));
  EXPECT_EQ(canvas_->GetFocusRedirect(), nullptr);
}

TEST_F(PopupWindowTest, APopupOutlivingItsOwnersCanvasTouchesNothingOfIt) {
  ShowOwner();
  wxWeakRef<PopupWindow> popup = Open({-1, -1});
  ASSERT_NE(popup, nullptr);
  // The owner's frame goes, and with it its canvas and its children.
  wxWeakRef<wxGLCanvasForView> owner = canvas_;
  frame_->Destroy();
  frame_ = nullptr;
  canvas_ = nullptr;
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return owner == nullptr; }));
  if (popup) {
    EXPECT_EQ(popup->GetOwnerCanvas(), nullptr);
    guitest::DestroyAndWait(popup);
  }
}

TEST_F(PopupWindowTest, AnOwnerThatIsNotShownGetsNoPopup) {
  ShowOwner();
  TestView* loose = View("loose", 10, 10);
  EXPECT_EQ(CreatePopupWindow(loose->AsView(), {0, 0}, View("r", 10, 10)->AsView(), {-1, -1}), nullptr);
}

}  // namespace
}  // namespace orvo::test
