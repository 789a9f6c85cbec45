// The chat overlay without the window toolkit: the recent messages as they
// arrive (the newest at the bottom, batches in index order, the maximum
// applied at the next insertion), their expiry on a clock the test drives
// (counted from when the overlay added them), the send box shown by Enter
// and posting through the chat, a poster without an account; the room
// page's overlay, with the settings a chat without them is given.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatIconSize.h"
#include "Tessel/chat/ChatOverlay.h"
#include "Tessel/chat/ChatViews.h"
#include "Tessel/shell/RoomPage.h"
#include "TesselTesting.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovImage/MagickImage.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovView/Sound.h"
#include "ovView/SoundOutput.h"
#include "ovUtils/testing/Waits.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {
namespace {

using test::Id;
using test::Str;

// The overlay's clock: the time is set by the test, and each expiry step
// runs when the test lets it (the fixture's ExpiryStep returns once the step is
// done): the thread waits on it right before it takes the lock. Released, or
// the thread stopped, the waits return at once.
class DrivenClock {
 public:
  std::shared_ptr<OverlayClock> Make() {
    auto clock = std::make_shared<OverlayClock>();
    clock->now = [this] {
      std::lock_guard<std::mutex> g(m_);
      return HPTime{now_};
    };
    clock->wait = [this](std::stop_token stop) {
      std::unique_lock<std::mutex> g(m_);
      ++arrived_;
      cv_.notify_all();
      if (cv_.wait(g, stop, [&] { return released_ || granted_ > used_; }) && granted_ > used_) ++used_;
    };
    return clock;
  }
  void Advance(float64 seconds) {
    std::lock_guard<std::mutex> g(m_);
    now_ += static_cast<int64>(seconds * kTicksPerSecond);
  }
  void SetNow(HPTime t) {
    std::lock_guard<std::mutex> g(m_);
    now_ = t.m_ticks;
  }
  // Waits until the thread waits on the clock, and lets one step go.
  void LetOneStep() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return arrived_ > granted_; });
    ++granted_;
    cv_.notify_all();
  }
  // Whether the thread waits on the clock for a step not yet let go.
  bool Waits() {
    std::lock_guard<std::mutex> g(m_);
    return arrived_ > granted_;
  }
  // How many times the thread came to wait on the clock.
  int64 Arrivals() {
    std::lock_guard<std::mutex> g(m_);
    return arrived_;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  int64 now_ = 0;
  int64 arrived_ = 0, granted_ = 0, used_ = 0;
  bool released_ = false;
};

WindowsKeyEvent CharKey(int32 code) {
  WindowsKeyEvent e;
  e.stroke = EKeyStroke::Char;
  e.keyCode = code;
  e.unicodeKey = code;
  return e;
}

template <class M>
M* ModelOfView(ptr<IView> view) {
  return view ? static_cast<M*>(view.GetViewModel().Object) : nullptr;
}

class ChatOverlayFixture : public test::TesselSite {
 protected:
  // The send box's control needs the controls' types.
  static void SetUpTestSuite() {
    RegisterAllModules();
    test::RegisterTestActivities();
  }
  void SetUp() override {
    TesselSite::SetUp();
    SetOverlayClock(clock_.Make());
    // An hour ahead of the messages' own times: only the time at which the
    // overlay added a message counts.
    clock_.SetNow(HPTime{HighResClock::Now().m_ticks + 3600 * kTicksPerSecond});
    arena_ = InitArena(Id(1));
    ASSERT_NE(arena_, nullptr);
    InTransaction([&] {
      room_ = arena_->GetHomeRoom(Id(1));
      users_ = room_->GetUsers();
      MActivity* node = CreateChatActivity();
      AppendActivity(*test::VecOf(room_->GetRoomModel()->GetRootActivity().Deref()), cref<MActivity>(node));
      chat_ = static_cast<MChat*>(node->GetActivity().Deref().Object);
      settings_ = chat_->GetOverlaySettings().Deref();
      CreateMUser(test::ConfigOf("Bob", false), MagickImage(), ColourRGBA{0, 0.5f, 0, 1}, Id(2),
                  *users_->GetAccounts());
    });
  }
  void TearDown() override {
    clock_.Release();
    host_.reset();
    SetOverlayClock(nullptr);
    TesselSite::TearDown();
  }

  // The overlay shown and painted, so that its cells are made and linked.
  void ShowOverlay() {
    host_.emplace();
    view_ = InTransaction([&] { return CreateIconAndMessagesView(chat_, users_); });
    host_->Show(view_, Box2d{0, 0, 400, 300});
    Paint();
  }
  void Paint() {
    host_->Paint();
    host_->Paint();
  }

  IconAndMessagesModel* Overlay() { return ModelOfView<IconAndMessagesModel>(view_); }
  // Under the caller's lock.
  EditBoxAndMessagesModel* EditBoxAndMessages() {
    const ptr<IView> bubble = Overlay()->GetMessagesView();
    return ModelOfView<EditBoxAndMessagesModel>(static_cast<UBorderCtrl*>(bubble.Object)->GetChildView());
  }
  OverlayMessagesModel* Messages() { return ModelOfView<OverlayMessagesModel>(EditBoxAndMessages()->GetMessagesView()); }

  void Post(const TUserId& user, const char* text) {
    InTransaction([&] { PostChatMessage(*chat_, user, xstring(text)); });
  }
  // Each row's text, "" for an empty one, top row first.
  std::vector<std::string> Rows() {
    return InTransaction([&] {
      std::vector<std::string> rows;
      OverlayMessagesModel* m = Messages();
      for (int64 r = 0; r < m->GetNumRows(); ++r) {
        auto* text = ModelOfView<ChatMessageTextModelx>(m->GetCellView(r, 1));
        rows.push_back(text ? Str(text->AccessText()) : "");
      }
      return rows;
    });
  }
  std::vector<std::string> Names() {
    return InTransaction([&] {
      std::vector<std::string> names;
      OverlayMessagesModel* m = Messages();
      for (int64 r = 0; r < m->GetNumRows(); ++r) {
        const ptr<IView> v = m->GetCellView(r, 0);
        names.push_back(v ? "[" + Str(ModelOfView<UserNameTextModelx>(v)->AccessText()) + "]" : "");
      }
      return names;
    });
  }
  size_t NumRecent() {
    return InTransaction([&] { return Overlay()->Overlay().GetRecentMessages().size(); });
  }
  // One expiry step: returns once the thread waits again, on the clock or,
  // when no entry holds a message any more, for the next message.
  void ExpiryStep() {
    OverlayMessagesModel* messages = InTransaction([&] { return Messages(); });
    clock_.LetOneStep();
    ASSERT_TRUE(test::WaitUntil([&] { return clock_.Waits() || messages->IsWaitingForMessages(); }));
  }

  // The overlay is taken off its window while its expiry thread is held
  // right before the lock (on the clock), or waits for the lock that the
  // window's teardown holds: the thread is joined as soon as that lock is
  // released, before the site's working set, space and store close (a
  // thread joined only by the model's destructor, as the space goes, takes
  // the lock while the space's objects are being destroyed, or is never
  // let go by the clock).
  void TakeTheOverlayOffWhileItsThreadWaits(bool forTheLock) {
    ShowOverlay();
    OverlayMessagesModel* messages = InTransaction([&] { return Messages(); });
    Post(Id(2), "last");
    ASSERT_TRUE(test::WaitUntil([&] { return clock_.Waits(); }));
    CSpace* space = site_->space->GetCSpace();
    {
      CSpaceLock lock(space, ECSpaceLockMode::Transaction);
      if (forTheLock) {
        clock_.LetOneStep();
        ASSERT_TRUE(test::WaitUntil([&] { return space->HasWaiters(); }));
      }
      host_.reset();
      EXPECT_FALSE(messages->IsExpiryRunning());
      EXPECT_FALSE(messages->IsExpiryJoined()) << "not under the lock";
    }
    ASSERT_TRUE(messages->IsExpiryJoined()) << "joined as the lock was released";
    TesselSite::TearDown();
  }

  DrivenClock clock_;
  Arena* arena_ = nullptr;
  Room* room_ = nullptr;
  Users* users_ = nullptr;
  MChat* chat_ = nullptr;
  MChatOverlaySettings* settings_ = nullptr;
  std::optional<test::ViewHost> host_;
  ptr<IView> view_;
};

TEST(ChatIconSizeTest, FitsIntoTheBoxWithoutEnlarging) {
  struct Case {
    Point2d image;
    float64 w, h;
    Point2d fitted;
  };
  const Case cases[] = {
      {{300, 200}, 150, 120, {150, 100}},  // to the width
      {{100, 200}, 150, 120, {60, 120}},   // to the height
      {{600, 900}, 250, 300, {200, 300}},  // both, width first
      {{40, 30}, 250, 300, {40, 30}},      // never enlarged
      {{0, 0}, 250, 300, {0, 0}},
  };
  for (const Case& c : cases) {
    const Point2d f = FitIconSize(c.image, c.w, c.h);
    EXPECT_DOUBLE_EQ(f.x, c.fitted.x) << c.image.x << " x " << c.image.y;
    EXPECT_DOUBLE_EQ(f.y, c.fitted.y) << c.image.x << " x " << c.image.y;
  }
}

// Six messages in a row leave the last five, the newest in the bottom row,
// each with its poster's name; the icon is the newest poster's.
TEST_F(ChatOverlayFixture, TheLatestMessagesFillTheRowsFromTheBottom) {
  ShowOverlay();
  EXPECT_EQ(Rows(), std::vector<std::string>(5, "")) << "nothing posted before the overlay is shown";
  Post(Id(1), "one");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "", "one"}));
  for (const char* t : {"two", "three", "four", "five"}) Post(Id(1), t);
  Post(Id(2), "six");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"two", "three", "four", "five", "six"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"[Ann]", "[Ann]", "[Ann]", "[Ann]", "[Bob]"}));
  EXPECT_EQ(NumRecent(), 5u);
  InTransaction([&] {
    auto* icon = ModelOfView<ChatIconModelx>(Overlay()->GetIconView());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetUserId(), Id(2));
  });
  // Deleting the history empties the overlay at once: no name, no text,
  // no icon, and nothing left for the expiry thread. A later message comes
  // in at the bottom as before.
  InTransaction([&] { ChatActionsMenuModel(room_, chat_).OnSelected(0); });
  EXPECT_TRUE(Locked([&] { return chat_->GetMessages().Empty(); }));
  EXPECT_EQ(Rows(), std::vector<std::string>(5, ""));
  EXPECT_EQ(Names(), std::vector<std::string>(5, ""));
  EXPECT_FALSE(InTransaction([&] { return bool(Overlay()->GetIconView()); }));
  // Nothing left to expire: the thread comes to wait for the next message,
  // after one more step when it was waiting on the clock (it may have been
  // past it, and then it never comes to the clock again).
  OverlayMessagesModel* waiting = InTransaction([&] { return Messages(); });
  EXPECT_TRUE(test::WaitUntil([&] {
    if (clock_.Waits()) clock_.LetOneStep();
    return waiting->IsWaitingForMessages();
  })) << "nothing left to expire";
  EXPECT_FALSE(clock_.Waits());
  Post(Id(2), "seven");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "", "seven"}));

  // Taken off the window, the overlay stops listening and its thread ends.
  OverlayMessagesModel* messages = InTransaction([&] { return Messages(); });
  ASSERT_TRUE(messages->IsListening());
  clock_.Release();
  host_.reset();
  EXPECT_FALSE(messages->IsListening());
  EXPECT_FALSE(messages->IsExpiryRunning());
}

// An erase of some messages (a deleted history merged with a line posted
// meanwhile at another site) empties their rows alone. A message still in
// the chat keeps its row also when its element no longer caches it (the
// collector lets go of the object of a stored element): the element's OID
// names it.
TEST_F(ChatOverlayFixture, AnErasedMessageLeavesItsRowAndTheOthersStay) {
  ShowOverlay();
  for (const char* t : {"a", "b", "c"}) Post(Id(1), t);
  site_->space->WriteDirtyObjectsToLss(false);
  InTransaction([&] {
    for (const cref<MChatMessage>& element : chat_->GetModel().Messages) {
      ASSERT_FALSE(element.GetOid().IsNull());
      element.ClearCache();
    }
  });
  InTransaction([&] { chat_->EraseFromMessages(0, 1); });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "b", "c"}));
  EXPECT_TRUE(InTransaction([&] { return bool(Overlay()->GetIconView()); }));
  InTransaction([&] { chat_->EraseFromMessages(0, 2); });
  EXPECT_EQ(Rows(), std::vector<std::string>(5, ""));
}

// Two messages inserted by one operation enter in index order: the later
// one is the newest.
TEST_F(ChatOverlayFixture, MessagesOfOneBatchEnterInIndexOrder) {
  ShowOverlay();
  InTransaction([&] {
    cref<MChatMessage> two[2];
    for (int i = 0; i < 2; ++i) {
      auto* m = NewRegistered<MChatMessage>();
      m->SetUserId(Id(2));
      m->SetText(xstring(i == 0 ? "first" : "second"));
      two[i] = cref<MChatMessage>(m);
    }
    chat_->InsertIntoMessages(0, two, 2);
  });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "first", "second"}));
}

// A message empties at the first step after ExpiryTimeSecs have passed
// since the overlay added it, whatever its own time; its row keeps its
// place. With expiry off a message stays until it is pushed out.
TEST_F(ChatOverlayFixture, MessagesExpireInTheirRowsOnTheDrivenClock) {
  ShowOverlay();
  ASSERT_TRUE(InTransaction([&] { return Messages()->IsExpiryRunning(); }));
  Post(Id(1), "old");
  clock_.Advance(20);
  Post(Id(2), "new");
  struct Step {
    float64 advance;
    std::vector<std::string> rows;
  };
  const Step steps[] = {
      {0, {"", "", "", "old", "new"}},   // an hour after "old" was posted
      {10, {"", "", "", "old", "new"}},  // 30 s after "old" was added
      {0.5, {"", "", "", "", "new"}},
      {19, {"", "", "", "", "new"}},  // "new" 29.5 s after it was added
      {1, {"", "", "", "", ""}},
  };
  for (const Step& s : steps) {
    clock_.Advance(s.advance);
    ExpiryStep();
    EXPECT_EQ(Rows(), s.rows) << s.advance;
  }

  InTransaction([&] { settings_->SetEnableMessageExpiry(false); });
  Post(Id(1), "kept");
  clock_.Advance(1000);
  ExpiryStep();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "", "kept"}));
  for (const char* t : {"a", "b", "c", "d"}) Post(Id(1), t);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"kept", "a", "b", "c", "d"}));
  Post(Id(1), "e");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// The expiry thread steps only while an entry holds a message: before the
// first message and once every message expired it waits for the next one,
// on no clock; a message wakes it. A step that expires nothing leaves the
// readers of the messages valid, so the window does not draw again.
TEST_F(ChatOverlayFixture, TheExpiryThreadStepsWhileAMessageIsShownAndRedrawsOnlyWhatExpired) {
  ShowOverlay();
  OverlayMessagesModel* messages = InTransaction([&] { return Messages(); });
  ASSERT_TRUE(test::WaitUntil([&] { return messages->IsWaitingForMessages(); }));
  EXPECT_EQ(clock_.Arrivals(), 0) << "a step with nothing to expire";

  for (const char* text : {"one", "two"}) {
    SCOPED_TRACE(text);
    const int64 arrivals = clock_.Arrivals();
    Post(Id(2), text);
    ASSERT_TRUE(test::WaitUntil([&] { return clock_.Waits(); })) << "the message woke it";
    EXPECT_EQ(clock_.Arrivals(), arrivals + 1);
    Paint();
    const int refreshes = host_->Window().refreshes;
    clock_.Advance(29);
    ExpiryStep();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "", text}));
    EXPECT_EQ(host_->Window().refreshes, refreshes) << "nothing expired";
    EXPECT_TRUE(clock_.Waits()) << "a message is still shown";
    clock_.Advance(2);
    ExpiryStep();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"", "", "", "", ""}));
    EXPECT_GT(host_->Window().refreshes, refreshes) << "the expired message goes";
    EXPECT_TRUE(messages->IsWaitingForMessages()) << "nothing left to expire";
    EXPECT_FALSE(clock_.Waits());
  }
}

// Lowering the maximum changes the row count at once and cuts the vector
// at the next insertion; a peer's value outside 1 to 50 is clamped.
TEST_F(ChatOverlayFixture, TheMaximumCountsAtOnceForRowsAndAtTheNextInsertionForTheVector) {
  ShowOverlay();
  for (const char* t : {"a", "b", "c", "d", "e"}) Post(Id(1), t);
  InTransaction([&] { settings_->SetMaxNumRecentMessages(3); });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(NumRecent(), 5u);
  Post(Id(1), "f");
  EXPECT_EQ(NumRecent(), 3u);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"d", "e", "f"}));
  for (int32 n : {0, -7, 51, 1000}) {
    InTransaction([&] { settings_->SetMaxNumRecentMessages(n); });
    EXPECT_EQ(InTransaction([&] { return Messages()->GetNumRows(); }), n < 1 ? 1 : 50) << n;
  }
}

// The texts are in "Tahoma" at FontSize and follow it: a new size gives a
// new description, so the text boxes lay their text out again.
TEST_F(ChatOverlayFixture, TheTextsFollowTheFontSize) {
  ShowOverlay();
  Post(Id(2), "sized");
  auto font = [&] {
    return InTransaction([&] {
      const int64 last = Messages()->GetNumRows() - 1;
      auto* name = ModelOfView<UserNameTextModelx>(Messages()->GetCellView(last, 0));
      auto* text = ModelOfView<ChatMessageTextModelx>(Messages()->GetCellView(last, 1));
      EXPECT_EQ(pango_font_description_get_size(name->GetFontDescription()),
                pango_font_description_get_size(text->GetFontDescription()));
      EXPECT_STREQ(pango_font_description_get_family(text->GetFontDescription()), "Tahoma");
      return std::make_pair(text->GetFontDescription(), pango_font_description_get_size(text->GetFontDescription()));
    });
  };
  const auto before = font();
  EXPECT_EQ(before.second, 16 * PANGO_SCALE);
  InTransaction([&] { settings_->SetFontSize(30); });
  const auto after = font();
  EXPECT_EQ(after.second, 30 * PANGO_SCALE);
  EXPECT_NE(after.first, before.first) << "a new description";
}

// A message whose poster has no account shows its text with an empty name
// and no icon.
TEST_F(ChatOverlayFixture, APosterWithoutAnAccountShowsNoNameAndNoIcon) {
  ShowOverlay();
  Post(Id(9), "from nowhere");
  EXPECT_EQ(Rows().back(), "from nowhere");
  EXPECT_EQ(Names().back(), "[]");
  EXPECT_FALSE(InTransaction([&] { return bool(Overlay()->GetIconView()); }));
}

// Enter (a character event 13) shows the send box with the focus; typed
// text is the box's Text; Enter in the box posts it as the local user,
// empties the box by one recorded erase and hides it; Enter in an empty box
// only hides it.
TEST_F(ChatOverlayFixture, EnterShowsTheSendBoxAndEnterInItPostsAndHidesIt) {
  ShowOverlay();
  const ptr<IView> table = InTransaction([&] { return Overlay()->GetMessagesView(); });
  auto pressEnterOnOverlay = [&] {
    return InTransaction([&] {
      EXPECT_FALSE(table.OnKey(CharKey('x'))) << "other keys go on";
      return table.OnKey(CharKey(13));
    });
  };
  // The focused text box's model, the send box's.
  auto editBox = [&]() -> EditChatMessageViewModel2* {
    return InTransaction([&]() -> EditChatMessageViewModel2* {
      const ptr<IView> focus = host_->Window().GetViewWithFocus().view;
      if (!focus || !EditBoxAndMessages()->GetEditBoxView()) return nullptr;
      auto* adapter = static_cast<EditTextCtrl_TextCtrlModel*>(focus.GetViewModel().Object);
      return static_cast<EditChatMessageViewModel2*>(adapter->Model().Object);
    });
  };
  auto shown = [&] { return InTransaction([&] { return Overlay()->Overlay().GetShowSendMessageEditBox(); }); };
  EXPECT_EQ(editBox(), nullptr);
  EXPECT_TRUE(pressEnterOnOverlay());
  EXPECT_TRUE(shown());
  Paint();
  EditChatMessageViewModel2* box = editBox();
  ASSERT_NE(box, nullptr) << "the box has the focus";

  for (int32 c : {'h', 'i'}) host_->Window().OnKeyInput(CharKey(c));
  EXPECT_EQ(Locked([&] { return Str(box->GetModel().Text); }), "hi");
  spy_->calls.clear();
  host_->Window().OnKeyInput(CharKey(13));
  EXPECT_EQ(Locked([&] { return test::MessageTexts(*chat_); }), std::vector<std::string>{"hi"});
  EXPECT_EQ(Locked([&] { return chat_->GetMessages()[0]->GetUserId(); }), Id(1));
  EXPECT_EQ(Locked([&] { return Str(box->GetModel().Text); }), "");
  int erasures = 0;
  for (const test::HookCall& c : spy_->calls)
    if (c.object == box) ++erasures;
  EXPECT_EQ(erasures, 1) << "the box is emptied by one recorded erase";
  EXPECT_FALSE(shown());
  EXPECT_EQ(Rows().back(), "hi");

  EXPECT_TRUE(pressEnterOnOverlay());
  ASSERT_TRUE(shown());
  Paint();
  ASSERT_NE(editBox(), nullptr) << "a new box has the focus";
  host_->Window().OnKeyInput(CharKey(13));
  EXPECT_FALSE(shown());
  EXPECT_EQ(Locked([&] { return test::MessageTexts(*chat_); }), std::vector<std::string>{"hi"});
}

TEST_F(ChatOverlayFixture, TheThreadHeldBeforeTheLockIsJoinedWhenTheOverlayGoes) {
  TakeTheOverlayOffWhileItsThreadWaits(false);
}

TEST_F(ChatOverlayFixture, TheThreadWaitingForTheLockIsJoinedWhenTheOverlayGoes) {
  TakeTheOverlayOffWhileItsThreadWaits(true);
}

// ---- the room page's overlay

class RoomOverlay : public ChatOverlayFixture {
 protected:
  // The page shown and painted once.
  ptr<IView> ShowPage() {
    host_.emplace();
    const ptr<IView> page = InTransaction([&] { return CreateRoomView(room_); });
    host_->Show(page, Box2d{0, 0, 400, 300});
    host_->Paint();
    return page;
  }
  ptr<IView> OverlayOf(ptr<IView> page) {
    return InTransaction([&] { return ModelOfView<RoomStackViewModel>(page)->GetChildView(1); });
  }
};

// A chat without overlay settings gets new ones with their defaults by one
// recorded write from the page's task, and the overlay then shows.
TEST_F(RoomOverlay, AChatWithoutSettingsGetsThemAndThenItsOverlay) {
  InTransaction([&] { chat_->SetOverlaySettings(cref<MChatOverlaySettings>()); });
  ASSERT_FALSE(Locked([&] { return bool(TryDerefPref(chat_->GetOverlaySettings())); }));
  spy_->calls.clear();
  const ptr<IView> page = ShowPage();
  EXPECT_FALSE(OverlayOf(page));
  EXPECT_FALSE(Locked([&] { return bool(TryDerefPref(chat_->GetOverlaySettings())); })) << "made by a task";
  host_->Window().ProcessPendingViewWork();
  MChatOverlaySettings* made = Locked([&] { return chat_->GetOverlaySettings().Get(); });
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, settings_);
  Locked([&] {
    EXPECT_EQ(made->GetFontSize(), 16);
    EXPECT_FALSE(made->GetShowMessageBubble());
    EXPECT_TRUE(made->GetEnableMessageExpiry());
    EXPECT_EQ(made->GetExpiryTimeSecs(), 30.0f);
    EXPECT_EQ(made->GetMessagesWidth(), 400);
    EXPECT_EQ(made->GetMaxNumRecentMessages(), 5);
  });
  std::vector<Path> paths;
  for (const test::HookCall& c : spy_->calls)
    if (c.object == chat_ && c.slot == "BeforeAssign") paths.push_back(c.path);
  EXPECT_EQ(paths, std::vector<Path>{Path::MakeIndices({5})});
  Paint();
  EXPECT_NE(ModelOfView<IconAndMessagesModel>(OverlayOf(page)), nullptr);
}

// A root that is a chat allows no overlay.
TEST_F(RoomOverlay, ARootThatIsAChatShowsNoOverlay) {
  const ptr<IView> page = ShowPage();
  Paint();
  EXPECT_NE(ModelOfView<IconAndMessagesModel>(OverlayOf(page)), nullptr) << "a stack of activities allows it";
  InTransaction([&] { room_->GetRoomModel()->SetRootActivity(cref<MActivity>(CreateChatActivity())); });
  Paint();
  EXPECT_FALSE(OverlayOf(page));
}

// ---- two sites

// A chat in Ann's home room at two sites kept in step: B's overlay shows
// what A posts, with A's name, and B's message list plays the message sound
// once for it (through the sound output, which writes the samples to a
// file here).
class OverlayTwoSites : public test::TesselTypes {
 protected:
  static void SetUpTestSuite() {
    RegisterAllModules();
    test::RegisterTestActivities();
  }
  void SetUp() override {
    SetOverlayClock(clock_.Make());
    a_ = test::InitArena(atA_, Id(1), "Ann", true, usersA_);
    ASSERT_NE(a_, nullptr);
    Sync();
    b_ = test::InitArena(atB_, Id(2), "Bob", false, usersB_);
    ASSERT_NE(b_, nullptr);
    chatA_ = test::Edit(atA_, [&] {
      MActivity* node = CreateChatActivity();
      AppendActivity(*HomeVec(a_), cref<MActivity>(node));
      return static_cast<MChat*>(node->GetActivity().Deref().Object);
    });
    Sync();
  }
  void TearDown() override {
    clock_.Release();
    {
      test::OnSite onB(atB_);
      hostB_.reset();
    }
    sites_.CloseAll();
    SetOverlayClock(nullptr);
  }

  void Sync() { ASSERT_GT(test::SyncUntilQuiet(atA_, atB_), 0) << "the sites still had operations to send"; }
  static MActivityVec* HomeVec(Arena* arena) {
    return test::VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
  }

  DrivenClock clock_;
  test::NumberedIdentifiers ids_;
  test::ReplicaSet sites_;
  test::Replica& atA_ = sites_.Add({.dataSetMaster = true});
  test::Replica& atB_ = sites_.Add();
  test::TempDir usersA_, usersB_;
  Arena* a_ = nullptr;
  Arena* b_ = nullptr;
  MChat* chatA_ = nullptr;
  std::optional<test::ViewHost> hostB_;
};

TEST_F(OverlayTwoSites, TheOtherSitesOverlayShowsAPostedMessageAndItsListSoundsOnce) {
  test::TempDir dir;
  const std::vector<octet> wave = test::OneValueWave(77, 800);
  dir.Write("message.wav", std::string(wave.begin(), wave.end()));
  const std::string out = dir / "out.raw";
  test::OnSite onB(atB_);
  hostB_.emplace();
  OverlayMessagesModel* messages = nullptr;
  const ptr<IView> view = test::Edit(atB_, [&] {
    MChat* chat = FindChatActivity(b_->GetHomeRoom(Id(1))->GetRootActivity(), false);
    EXPECT_NE(chat, nullptr);
    return CreateIconAndMessagesView(chat, b_->GetUsers());
  });
  ASSERT_TRUE(view);
  hostB_->Show(view, Box2d{0, 0, 400, 300});
  hostB_->Paint();
  hostB_->Paint();
  // B's message list, listening for the sound as a linked list does.
  ChatMessageTableModel* list = test::Edit(atB_, [&] {
    auto* l = new ChatMessageTableModel(FindChatActivity(b_->GetHomeRoom(Id(1))->GetRootActivity(), false),
                                        b_->GetUsers());
    RegisterGcObject(l->AsIObject());
    AddGcRoot(l->AsIObject());
    EXPECT_TRUE(l->LoadSound((dir.Path() / "message.wav").c_str()));
    l->OnLinkViewModel();
    return l;
  });
  SetSoundOutputDevice("file:FILE=" + out + ",FORMAT=raw");
  test::Edit(atA_, [&] { PostChatMessage(*chatA_, Id(1), xstring("from A")); });
  Sync();
  EXPECT_TRUE(WaitForSoundsPlayed(std::chrono::milliseconds(60000)));
  SetSoundOutputDevice("null");
  EXPECT_EQ(list->GetSoundPlays(), 1);
  // What one playing of the sound writes.
  Sound once;
  ASSERT_TRUE(once.Create((dir.Path() / "message.wav").c_str()));
  const std::string reference = dir / "once.raw";
  SetSoundOutputDevice("file:FILE=" + reference + ",FORMAT=raw");
  ASSERT_TRUE(once.Play());
  EXPECT_TRUE(WaitForSoundsPlayed(std::chrono::milliseconds(60000)));
  SetSoundOutputDevice("null");
  EXPECT_FALSE(test::FileBytes(out).empty());
  EXPECT_EQ(test::FileBytes(out), test::FileBytes(reference)) << "heard once";
  test::Edit(atB_, [&] {
    list->OnUnlinkViewModel();
    RemoveGcRoot(list->AsIObject());
  });
  test::Edit(atB_, [&] {
    auto* overlay = ModelOfView<IconAndMessagesModel>(view);
    const ptr<IView> bubble = overlay->GetMessagesView();
    auto* box = ModelOfView<EditBoxAndMessagesModel>(static_cast<UBorderCtrl*>(bubble.Object)->GetChildView());
    messages = ModelOfView<OverlayMessagesModel>(box->GetMessagesView());
    const int64 last = messages->GetNumRows() - 1;
    auto* text = ModelOfView<ChatMessageTextModelx>(messages->GetCellView(last, 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Str(text->AccessText()), "from A");
    EXPECT_EQ(Str(ModelOfView<UserNameTextModelx>(messages->GetCellView(last, 0))->AccessText()), "Ann");
    EXPECT_EQ(ModelOfView<ChatIconModelx>(overlay->GetIconView())->GetUserId(), Id(1));
  });

  // A deletes the history: the erase that B applies from A empties B's
  // overlay too.
  test::Edit(atA_, [&] { ChatActionsMenuModel(a_->GetHomeRoom(Id(1)), chatA_).OnSelected(0); });
  Sync();
  test::Edit(atB_, [&] {
    auto* overlay = ModelOfView<IconAndMessagesModel>(view);
    EXPECT_FALSE(overlay->Overlay().HoldsMessage());
    EXPECT_FALSE(messages->GetCellView(messages->GetNumRows() - 1, 1));
    EXPECT_FALSE(overlay->GetIconView());
  });
}

}  // namespace
}  // namespace orvo
