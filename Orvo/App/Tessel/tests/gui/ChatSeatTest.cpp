// A chat in a real window: three messages of two users, each row the
// poster's icon beside a header in the poster's colour and the text, with
// the edit box below, judged against a golden; "hi" typed into the box and
// Return post it as the local user and empty the box.
#include <gtest/gtest.h>

#include <wx/defs.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "TesselSeat.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatViews.h"
#include "Tessel/tests/BoardSite.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo::test {
namespace chat_seat_test {

std::string Chars(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

class ChatViewSeat : public TesselSeatFixture {
 protected:
  static void SetUpTestSuite() {
    TesselSeatFixture::SetUpTestSuite();
    // The headers' day and time are local: this test's are UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void SetUp() override {
    // The site's spaces are the thread's before the window is made, so that
    // the window, the views and the model share them.
    site_.emplace(users_.Path().string());
    ControlSeatFixture::SetUp();
    MUser* bob = site_->NewUser(2, "Bob", IconPicture(24, 24, Bgro{30, 30, 200, 0}));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MUser* ann = site_->users->GetLocalUser();
    MagickImage annIcon = IconPicture(32, 16, Bgro{200, 60, 30, 0});
    annIcon.Image().magick("PNG");
    SetUserIconImage(annIcon, *ann);
    ann->SetColour(ColourHSLA{0.6f, 0.8f, 0.35f, 1});
    MActivity* node = CreateChatActivity();
    MActivity* root = site_->room->GetRoomModel()->GetRootActivity().Deref();
    AppendActivity(*static_cast<MActivityVec*>(root->GetActivity().Deref().Object), cref<MActivity>(node));
    chat_ = static_cast<MChat*>(node->GetActivity().Deref().Object);
    chat_->SetIconWidth(40);
    // Monday 1 January 2024 from 13:05 UTC, a minute apart.
    const int64 start = (1704114300LL + 11644473600LL) * 10000000LL;
    const struct {
      MUser* user;
      const char* text;
    } messages[] = {{ann, "Hello Bob"}, {bob, "Hi Ann, the sky is done"}, {ann, "Then the trees"}};
    int64 minute = 0;
    for (const auto& m : messages) {
      PostChatMessage(*chat_, m.user->GetUserId(), xstring(m.text));
      chat_->GetMessages().Back().Deref()->SetTime(HPTime{start + minute++ * 600000000LL});
    }
    view_ = CreateChatView(chat_, site_->users);
  }
  void TearDown() override {
    if (root_ != nullptr) canvas_->RunInEvent([&] { site_->users->SetRootView({}); });
    ControlSeatFixture::TearDown();
    view_ = nullptr;
    site_.reset();
  }

  // Shows the chat at the rectangle, the root owning the icon textures.
  void ShowChat(const Box2d& rect) {
    control_ = view_;
    rect_ = rect;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_ = View("root", 300, 200);
      root_->AddChild(view_, rect);
      root_->draw = [this](TestView&) {
        Fill({0, 0, 300, 200}, kBackground[0], kBackground[1], kBackground[2]);
        DrawChildViewInRect(rect_, control_);
      };
      site_->users->SetRootView(root_->AsView());
      canvas_->SetRootView(root_->AsView(), {300, 200});
    }
    ShowAndSettle(root_, activate_);
    TakeFocus();
  }

  template <class F>
  auto Holds(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }
  ssize32 Count() {
    return Holds([&] { return chat_->GetMessages().Count(); });
  }
  ptr<IView> EditBox() {
    return Holds([&] { return ptr<ITableCtrlModel>(static_cast<TableCtrl*>(view_.Object)->Model()).GetCellView(1, 0); });
  }
  std::string Typed() {
    return Holds([&] {
      EditChatMessageViewModel* m = static_cast<ChatViewModel*>(view_.GetViewModel().Object)->GetEditModel();
      return m != nullptr ? Chars(m->AccessText()) : std::string("(no box)");
    });
  }

  TempDir users_;
  std::optional<BoardSite> site_;
  MChat* chat_ = nullptr;
  ptr<IView> view_;
};

TEST_F(ChatViewSeat, ThreeMessagesOfTwoUsersAndTheEditBoxThenHiPosted) {
  ShowChat(Box2d{10, 5, 280, 190});
  // The rows: Ann's icon (blue, 32 x 16), Bob's (red, 24 x 24) in their
  // 40-pixel column, the headers in the users' colours, the texts in black,
  // the edit box at the bottom (empty, white).
  ExpectGolden("chat-view", {2, 60, {{"Ann's icon", 4, 0, 40, 30, 4}, {"Bob's header", 48, 60, 64, 16, 4}}});

  const ptr<IView> box = EditBox();
  ASSERT_TRUE(box);
  const Point2d inBox = Holds([&] { return Point2d{20, box.GetAmbientViewHeight() / 2}; });
  ASSERT_TRUE(Click(box, inBox, [] { return true; }));
  ASSERT_TRUE(Text("hi", [&] { return Typed() == "hi"; })) << Typed();
  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Count() == 4 && Typed().empty(); })) << Count() << " " << Typed();
  Holds([&] {
    MChatMessage* posted = chat_->GetMessages()[3].Deref();
    EXPECT_EQ(Chars(posted->GetText()), "hi");
    EXPECT_EQ(posted->GetUserId(), site_->users->GetLocalUser()->GetUserId());
  });
}

}  // namespace chat_seat_test
}  // namespace orvo::test
