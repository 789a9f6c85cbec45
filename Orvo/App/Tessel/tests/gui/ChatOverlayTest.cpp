// The chat overlay in a real window: three messages of two users with
// icons, drawn over a bubble and over a glow, against goldens; Enter (sent
// to the window as a key) opens the send box with the focus, typed text and
// Enter post it and close the box.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "Tessel/TesselModule.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatOverlay.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/tests/BoardSite.h"
#include "guitest/GuiTest.h"
#include "guitest/Screenshot.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovObject/CSpaceLock.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/testing/TempDir.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace chat_overlay_test {

using guitest::PumpEventsUntil;

constexpr int kWidth = 640;
constexpr int kHeight = 240;

// An overlay clock whose expiry thread waits until the test ends (or the
// overlay goes): nothing expires while the test looks.
class StillClock {
 public:
  std::shared_ptr<OverlayClock> Make() {
    auto clock = std::make_shared<OverlayClock>();
    clock->now = [] { return HPTime{int64{1} << 40}; };
    clock->wait = [this](std::stop_token stop) {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, stop, [&] { return released_; });
    };
    return clock;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool released_ = false;
};

std::string Str(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

WindowsKeyEvent CharKey(int32 code) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::Char;
  e.keyCode = code;
  e.unicodeKey = code;
  return e;
}

class ChatOverlayWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAllModules(); }

  void SetUp() override {
    SetOverlayClock(clock_.Make());
    site_.emplace(users_.Path().string());
    site_->NewUser(2, "Bob", IconPicture(40, 40, Bgro{30, 30, 200, 0}));
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      registry_ = CreateViewFactoryRegistry();
      RegisterStandardControls(registry_);
      SetTheViewFactoryRegistry(registry_);
      MUser* ann = site_->users->GetLocalUser();
      MagickImage annIcon = IconPicture(60, 80, Bgro{200, 60, 30, 0});
      annIcon.Image().magick("PNG");
      SetUserIconImage(annIcon, *ann);
      ann->SetColour(ColourHSLA{0.6f, 0.8f, 0.35f, 1});
      MActivity* node = CreateChatActivity();
      AppendActivity(*static_cast<MActivityVec*>(
                         site_->room->GetRoomModel()->GetRootActivity().Deref()->GetActivity().Deref().Object),
                     cref<MActivity>(node));
      chat_ = static_cast<MChat*>(node->GetActivity().Deref().Object);
      settings_ = chat_->GetOverlaySettings().Deref();
      settings_->SetShowMessageBubble(true);
      settings_->SetTextColour(ColourHSL{0, 0, 0.1f});
      settings_->SetMessagesWidth(360);
    }
    frame_ = new wxFrame(nullptr, wxID_ANY, "overlay", wxPoint(guitest::kWindowX, guitest::kWindowY),
                         wxSize(kWidth, kHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kWidth, kHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      overlay_ = CreateIconAndMessagesView(chat_, site_->users);
      root_ = TestView::Make("root", nullptr, kWidth, kHeight);
      root_->AddChild(overlay_, Box2d{0, 0, kWidth, kHeight});
      // The overlay at its own size on the bottom left, as the room page
      // lays it.
      root_->draw = [this](TestView&) {
        const coord_t w = overlay_.GetSuggestedWidth(), h = overlay_.GetSuggestedHeight();
        DrawChildViewInRect(Box2d{0, kHeight - h, w, h}, overlay_);
      };
      root_->onKey = [this](TestView&, const WindowsKeyEvent& k) { return overlay_.OnKey(k); };
      site_->users->SetRootView(root_->AsView());
      canvas_->SetRootView(root_->AsView(), {kWidth, kHeight});
    }
    ASSERT_TRUE(guitest::ShowAndWait(frame_));
    ASSERT_TRUE(PumpEventsUntil([&] { return root_->draws > 0; }));
  }
  void TearDown() override {
    clock_.Release();
    if (frame_ != nullptr) {
      canvas_->RunInEvent([&] { site_->users->SetRootView({}); });
      canvas_->Hide();
      guitest::DestroyAndWait(frame_);
    }
    SetTheViewFactoryRegistry(nullptr);
    registry_ = nullptr;
    site_.reset();
    SetOverlayClock(nullptr);
  }

  void Post(uint64 user, const char* text) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    PostChatMessage(*chat_, BoardUserId(user), xstring(text));
  }
  void ExpectGolden(const std::string& name, const guitest::GoldenJudgement& judgement) {
    canvas_->OnPaintInput();
    canvas_->OnPaintInput();
    const guitest::RgbImage shot = guitest::ReadBackBuffer(0, 0, kWidth, kHeight, kHeight);
    EXPECT_EQ(guitest::CompareWithGolden(shot, std::string(ORVO_GOLDEN_DIR) + "/" + name + ".png", judgement), "")
        << name;
  }
  bool BoxShown() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return static_cast<IconAndMessagesModel*>(overlay_.GetViewModel().Object)->Overlay().GetShowSendMessageEditBox();
  }

  StillClock clock_;
  TempDir users_;
  std::optional<BoardSite> site_;
  ptr<IViewFactoryRegistry> registry_;
  MChat* chat_ = nullptr;
  MChatOverlaySettings* settings_ = nullptr;
  wxFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
  TestView* root_ = nullptr;
  ptr<IView> overlay_;
};

// Three messages of Ann and Bob: each name in its user's colour beside its
// text, the newest at the bottom, Ann's icon (60 x 80) beside the bubble;
// then the same over the glow.
TEST_F(ChatOverlayWindow, MessagesOverTheBubbleAndOverTheGlow) {
  Post(1, "Hello Bob");
  Post(2, "Hi Ann, the sky is done");
  Post(1, "Then the sea");
  ExpectGolden("chat-overlay-bubble", {2, 40, {{"Ann's icon", 0, 160, 60, 80, 4}}});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    settings_->SetShowMessageBubble(false);
  }
  ExpectGolden("chat-overlay-glow", {2, 40, {{"Ann's icon", 0, 160, 60, 80, 4}}});
}

// Enter opens the send box with the focus; "hi" and Enter post it as Ann
// and close the box, and the overlay shows it at the bottom.
TEST_F(ChatOverlayWindow, EnterOpensTheSendBoxAndPostsWhatIsTyped) {
  Post(2, "Anyone?");
  canvas_->OnPaintInput();
  canvas_->OnKeyInput(CharKey(13));
  ASSERT_TRUE(BoxShown());
  canvas_->OnPaintInput();
  canvas_->OnPaintInput();
  for (int32 c : {int32{'h'}, int32{'i'}, int32{13}}) canvas_->OnKeyInput(CharKey(c));
  EXPECT_FALSE(BoxShown());
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  ASSERT_EQ(chat_->GetMessages().Count(), 2);
  EXPECT_EQ(chat_->GetMessages()[1]->GetUserId(), BoardUserId(1));
  EXPECT_EQ(Str(chat_->GetMessages()[1]->GetText()), "hi");
  const std::vector<RecentChatMessage>& recent =
      static_cast<IconAndMessagesModel*>(overlay_.GetViewModel().Object)->Overlay().GetRecentMessages();
  ASSERT_EQ(recent.size(), 5u) << "once a message arrived, one entry per row";
  EXPECT_EQ(Str(recent[0].Message->GetText()), "hi");
  EXPECT_EQ(Str(recent[1].Message->GetText()), "Anyone?");
}

}  // namespace chat_overlay_test
}  // namespace orvo::test
