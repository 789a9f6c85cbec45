// The chat's views without a window: the list's rows kept in step with the
// messages (inserted in the middle, deleted, rebuilt after a re-link), the
// message sound, the fitted icon, dragging the icons' margin, posting from
// the edit box, the header, and a poster without an account.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Tessel/chat/ChatViews.h"
#include "TesselTesting.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovImage/MagickImage.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovView/SoundOutput.h"

namespace orvo {
namespace {

using test::HookCall;
using test::Id;
using test::Str;
using test::TempDir;

TEST(ChatViewRules, TheIconIsFittedIntoItsBoxAndNeverEnlarged) {
  struct Case {
    int32 iconWidth;
    coord_t iw, ih;
    Point2d fitted;
  };
  const Case cases[] = {
      {150, 300, 200, {150, 100}},   // to the width
      {150, 100, 200, {60, 120}},    // to the height w / 1.25
      {150, 600, 1200, {60, 120}},   // both
      {150, 50, 40, {50, 40}},       // never enlarged
      {-20, 50, 40, {0, 0}},         // a width below 0 counts as 0
      {5000, 1200, 1200, {768, 768}},  // one above 960 as 960
      {150, 0, 0, {0, 0}},           // no icon
  };
  for (const Case& c : cases) {
    const Point2d p = FitChatIcon(c.iconWidth, c.iw, c.ih);
    EXPECT_DOUBLE_EQ(p.x, c.fitted.x) << c.iconWidth << " " << c.iw << "x" << c.ih;
    EXPECT_DOUBLE_EQ(p.y, c.fitted.y) << c.iconWidth << " " << c.iw << "x" << c.ih;
  }
}

TEST(ChatViewRules, ADraggedIconWidthIsClampedAndTruncated) {
  struct Case {
    int32 start;
    coord_t shift;
    int32 width;
  };
  const Case cases[] = {{150, 10.7, 160},  {150, -10.7, 139}, {150, -500, 0}, {900, 100, 960},
                        {150, 2000, 960}, {150, std::numeric_limits<coord_t>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(DraggedChatIconWidth(c.start, c.shift), c.width) << c.start << " " << c.shift;
  EXPECT_EQ(ClampChatIconWidth(-3), 0);
  EXPECT_EQ(ClampChatIconWidth(961), 960);
  EXPECT_EQ(ClampChatIconWidth(150), 150);
}

// The header: name, four spaces, "ddd", a space, "hh':'mmtt" in local time.
TEST(ChatViewRules, TheHeaderIsTheNameTheDayAndTheTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Monday 1 January 2024, 13:05 UTC, in ticks since 1601.
  const int64 unixSeconds = 1704114300;
  const HPTime t{(unixSeconds + 11644473600LL) * 10000000LL};
  EXPECT_EQ(Str(ChatMessageHeader(xstring("Ann"), t)), "Ann    Mon 01:05PM");
  EXPECT_EQ(Str(ChatMessageHeader(xstring(), t)), "    Mon 01:05PM");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A chat in user 1's home room, a second user (2, "Bob") in the accounts,
// and the list shown in a window without the toolkit.
class ChatViewsTest : public test::TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    arena_ = InitArena(Id(1));
    ASSERT_NE(arena_, nullptr);
    users_ = arena_->GetUsers();
    InTransaction([&] {
      CreateMUser(ConfigOf("Bob", true), MagickImage(), ColourRGBA{0, 0.5f, 0, 1}, Id(2), *users_->GetAccounts());
      MActivityVec* root = test::VecOf(arena_->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
      node_ = CreateChatActivity();
      AppendActivity(*root, cref<MActivity>(node_));
      chat_ = static_cast<MChat*>(node_->GetActivity().Deref().Object);
    });
  }
  void TearDown() override {
    host_.reset();
    TesselSite::TearDown();
  }

  // The list over a new table model, shown and painted (its rows linked).
  ChatMessageTableModel* ShowList() {
    if (!host_) host_.emplace();
    ChatMessageTableModel* m = InTransaction([&] {
      auto* model = new ChatMessageTableModel(chat_, users_);
      RegisterGcObject(model->AsIObject());
      return model;
    });
    const ptr<IView> table = InTransaction([&] { return CreateTableCtrl(m->AsModel()); });
    host_->Show(table, Box2d{0, 0, 400, 300});
    host_->Paint();
    return m;
  }

  void Post(uint64 user, const char* text) {
    InTransaction([&] { PostChatMessage(*chat_, Id(user), xstring(text)); });
  }

  // A message of user `user` inserted at index i, as a peer's merge may.
  void InsertAt(ssize32 i, uint64 user, const char* text) {
    auto* message = test::NewModel<MChatMessage>();
    message->SetUserId(Id(user));
    message->SetText(xstring(text));
    const cref<MChatMessage> element(message);
    chat_->InsertIntoMessages(i, &element, 1);
  }

  // The text of each row, read through its views' models.
  static std::vector<std::string> RowTexts(ChatMessageTableModel* m) {
    std::vector<std::string> texts;
    for (int64 r = 0; r < m->GetNumRows(); ++r) {
      auto* box = static_cast<VBoxModel*>(m->GetCellView(r, 1).GetViewModel().Object);
      auto* text = static_cast<ChatMessageTextModel*>(box->CreateView(1, 0).GetViewModel().Object);
      texts.push_back(Str(text->AccessText()));
    }
    return texts;
  }
  static std::string HeaderOf(ChatMessageTableModel* m, int64 row) {
    auto* box = static_cast<VBoxModel*>(m->GetCellView(row, 1).GetViewModel().Object);
    return Str(static_cast<UserNameTextModel*>(box->CreateView(0, 0).GetViewModel().Object)->AccessText());
  }
  static ssize_t ContextRow(ptr<IView> view) { return static_cast<TableCellContext*>(view.GetContext())->row; }

  Arena* arena_ = nullptr;
  Users* users_ = nullptr;
  MActivity* node_ = nullptr;
  MChat* chat_ = nullptr;
  std::optional<test::ViewHost> host_;
};

// A chat shows its list above the edit box; an events log its list alone;
// an empty chat an empty list.
TEST_F(ChatViewsTest, AChatHasAnEditBoxAndAnEventsLogHasNone) {
  host_.emplace();
  const ptr<IView> view = InTransaction([&] {
    Activity* chat = Activity::Make(arena_->GetHomeRoom(Id(1)), node_, FindActivityModel(*node_));
    return chat->GetModel().CreateView(*chat);
  });
  ASSERT_TRUE(view);
  host_->Show(view, Box2d{0, 0, 400, 300});
  host_->Paint();
  InTransaction([&] {
    const auto table = ptr<IObject>(view.GetViewModel()).Query<ITableCtrlModel>();
    ASSERT_TRUE(table) << "a chat is the table of list and edit box";
    EXPECT_EQ(table.GetNumRows(), 2);
    EXPECT_TRUE(ptr<IObject>(table.GetCellView(0, 0).GetViewModel()).Query<IScrollViewModel>()) << "row 0 the list";
    EXPECT_TRUE(table.GetCellView(1, 0)) << "row 1 the edit box";
  });
  const ptr<IView> eventsView = InTransaction([&] {
    MActivity* eventsNode = CreateEventsActivity();
    Activity* events = Activity::Make(arena_->GetHomeRoom(Id(1)), eventsNode, FindActivityModel(*eventsNode));
    return events->GetModel().CreateView(*events);
  });
  ASSERT_TRUE(eventsView);
  host_->Show(eventsView, Box2d{0, 0, 400, 300});
  host_->Paint();
  InTransaction([&] {
    EXPECT_TRUE(ptr<IObject>(eventsView.GetViewModel()).Query<IScrollViewModel>()) << "an events log is the list alone";
  });
  ChatMessageTableModel* list = ShowList();
  InTransaction([&] { EXPECT_EQ(list->GetNumRows(), 0); });
}

// Two messages inserted in the middle of five add two rows; the rows after
// them keep their views and get their new row numbers. Deleting the history
// unlinks every row's views; a re-link builds every row again.
TEST_F(ChatViewsTest, RowsFollowInsertionsAndErasuresWithoutBeingRebuilt) {
  for (const char* t : {"m0", "m1", "m2", "m3", "m4"}) Post(1, t);
  ChatMessageTableModel* list = ShowList();
  std::vector<ChatMessageRow> before = InTransaction([&] {
    EXPECT_EQ(list->GetNumRows(), 5);
    return list->GetSyncedElements();
  });
  InTransaction([&] {
    InsertAt(2, 2, "x");
    InsertAt(3, 2, "y");
  });
  host_->Paint();
  InTransaction([&] {
    EXPECT_EQ(RowTexts(list), (std::vector<std::string>{"m0", "m1", "x", "y", "m2", "m3", "m4"}));
    const std::vector<ChatMessageRow>& rows = list->GetSyncedElements();
    for (size_t i = 0; i < 5; ++i) {
      const size_t now = i < 2 ? i : i + 2;
      EXPECT_EQ(rows[now].icon.Object, before[i].icon.Object) << "row " << i << " kept its views";
      EXPECT_EQ(rows[now].text.Object, before[i].text.Object);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(ContextRow(rows[r].icon), static_cast<ssize_t>(r));
      EXPECT_EQ(ContextRow(rows[r].text), static_cast<ssize_t>(r));
      EXPECT_TRUE(rows[r].icon.IsLinked()) << r;
      EXPECT_TRUE(rows[r].text.IsLinked()) << r;
    }
    before = rows;
  });

  // A re-link builds every row anew.
  InTransaction([&] {
    list->OnUnlinkViewModel();
    EXPECT_FALSE(list->IsSyncListenerRegistered());
    list->OnLinkViewModel();
    const std::vector<ChatMessageRow>& rows = list->GetSyncedElements();
    ASSERT_EQ(rows.size(), 7u);
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_NE(rows[r].icon.Object, before[r].icon.Object) << r;
    EXPECT_TRUE(list->IsSyncListenerRegistered());
  });
  host_->Paint();
  before = InTransaction([&] { return list->GetSyncedElements(); });

  // "Delete chat history": no row left, every row's views unlinked.
  InTransaction([&] { ChatActionsMenuModel::Make(nullptr, chat_)->OnSelected(0); });
  host_->Paint();
  InTransaction([&] {
    EXPECT_EQ(list->GetNumRows(), 0);
    EXPECT_TRUE(list->GetSyncedElements().empty());
    for (const ChatMessageRow& r : before) {
      EXPECT_FALSE(r.icon.IsLinked());
      EXPECT_FALSE(r.text.IsLinked());
    }
  });
}

// The sound plays once per insertion holding another user's message, never
// for the local user's own; played through the sound output, which writes
// the samples to a file here.
TEST_F(ChatViewsTest, AnotherUsersMessagesPlayTheSoundOncePerInsertion) {
  TempDir dir;
  const std::vector<octet> wave = test::OneValueWave(77, 800);
  dir.Write("message.wav", std::string(wave.begin(), wave.end()));

  ChatMessageTableModel* list = ShowList();
  ASSERT_TRUE(InTransaction([&] { return list->LoadSound((dir.Path() / "message.wav").c_str()); }));
  const std::string out = dir / "out.raw";
  SetSoundOutputDevice("file:FILE=" + out + ",FORMAT=raw");
  const auto heard = [&] {
    EXPECT_TRUE(WaitForSoundsPlayed(std::chrono::milliseconds(60000)));
    const bool played = std::filesystem::exists(out) && !test::FileBytes(out).empty();
    std::filesystem::remove(out);
    return played;
  };

  Post(1, "mine");
  EXPECT_EQ(list->GetSoundPlays(), 0);
  EXPECT_FALSE(heard()) << "the local user's message is silent";

  // Two of Bob's messages in one insertion: once.
  InTransaction([&] {
    auto* a = test::NewModel<MChatMessage>();
    auto* b = test::NewModel<MChatMessage>();
    a->SetUserId(Id(1));
    b->SetUserId(Id(2));
    auto* c = test::NewModel<MChatMessage>();
    c->SetUserId(Id(2));
    const cref<MChatMessage> elements[3] = {cref<MChatMessage>(a), cref<MChatMessage>(b), cref<MChatMessage>(c)};
    chat_->InsertIntoMessages(1, elements, 3);
  });
  EXPECT_EQ(list->GetSoundPlays(), 1);
  EXPECT_TRUE(heard());

  // Two insertions of one transaction: once each.
  InTransaction([&] {
    PostChatMessage(*chat_, Id(2), xstring("b1"));
    PostChatMessage(*chat_, Id(2), xstring("b2"));
  });
  EXPECT_EQ(list->GetSoundPlays(), 3);
  SetSoundOutputDevice("null");
  InTransaction([&] { list->OnUnlinkViewModel(); });
  Post(2, "after");
  EXPECT_EQ(list->GetSoundPlays(), 3) << "an unlinked list does not listen";
}

// Dragging the margin between icons and texts writes IconWidth (path {2})
// from the width at the drag's start, clamped and truncated; only that
// margin can be dragged. IconWidth out of range is clamped where read.
TEST_F(ChatViewsTest, DraggingTheIconsMarginWritesTheIconWidth) {
  ChatMessageTableModel* list = ShowList();
  InTransaction([&] {
    MMargins band{};
    EXPECT_FALSE(list->EnableDragColMargin(0, band));
    EXPECT_FALSE(list->EnableDragColMargin(2, band));
    EXPECT_TRUE(list->EnableDragColMargin(1, band));
    EXPECT_EQ(band.Left, 3);
    EXPECT_EQ(band.Right, 3);
  });
  spy_->calls.clear();
  InTransaction([&] {
    list->OnBeginDragColMargin(1);
    list->OnDragColMargin(1, 10.7);
  });
  EXPECT_EQ(spy_->Of("BeforeAssign"), (std::vector<HookCall>{{"BeforeAssign", chat_, Path::MakeIndex(2)}}));
  InTransaction([&] {
    EXPECT_EQ(chat_->GetIconWidth(), 160);
    list->OnDragColMargin(1, -30.2);
    EXPECT_EQ(chat_->GetIconWidth(), 119) << "from the width at the start";
    list->OnDragColMargin(1, -1000);
    EXPECT_EQ(chat_->GetIconWidth(), 0);
    list->OnBeginDragColMargin(1);
    list->OnDragColMargin(1, 5000);
    EXPECT_EQ(chat_->GetIconWidth(), 960);
    chat_->SetIconWidth(5000);
    EXPECT_EQ(list->GetSpecifiedColWidth(0), 960);
    chat_->SetIconWidth(-7);
    EXPECT_EQ(list->GetSpecifiedColWidth(0), 0);
    EXPECT_EQ(list->GetSpecifiedColWidth(1), 0);
  });
}

// Enter posts the box's text as the local user and empties the box by one
// recorded erase; Enter on an empty box posts nothing. Never a line break.
TEST_F(ChatViewsTest, EnterPostsTheTextAndEmptiesTheBox) {
  auto* box = InTransaction([&] {
    auto* m = new EditChatMessageViewModel(chat_, users_->GetLocalUser()->GetUserId());
    RegisterGcObject(m->AsIObject());
    return m;
  });
  InTransaction([&] {
    EXPECT_FALSE(box->OnEnter());
    EXPECT_TRUE(chat_->GetMessages().Empty());
    EXPECT_FALSE(box->IsDirty());
    box->InsertText(0, "hi", 2);
    box->InsertText(99, "!", 1);
    EXPECT_EQ(Str(box->AccessText()), "hi!");
    EXPECT_TRUE(box->IsDirty());
  });
  spy_->calls.clear();
  InTransaction([&] { EXPECT_FALSE(box->OnEnter()); });
  InTransaction([&] {
    ASSERT_EQ(chat_->GetMessages().Count(), 1);
    MChatMessage* m = chat_->GetMessages()[0].Deref();
    EXPECT_EQ(Str(m->GetText()), "hi!");
    EXPECT_EQ(m->GetUserId(), Id(1));
    EXPECT_TRUE(box->AccessText().Empty());
  });
  EXPECT_EQ(spy_->Of("BeforeVectorErase"),
            (std::vector<HookCall>{{"BeforeVectorErase", box, Path::MakeIndex(0), 0, 3}}));
  EXPECT_EQ(spy_->Of("InsertIntoVector16").size(), 1u) << "one message posted";
}

// A poster the accounts do not hold (a peer's write): the row shows an empty
// name and no icon, and the other rows are unharmed.
TEST_F(ChatViewsTest, APosterWithoutAnAccountHasNoNameAndNoIcon) {
  Post(1, "known");
  Post(99, "stranger");
  ChatMessageTableModel* list = ShowList();
  InTransaction([&] {
    ASSERT_EQ(list->GetNumRows(), 2);
    EXPECT_EQ(RowTexts(list), (std::vector<std::string>{"known", "stranger"}));
    EXPECT_EQ(HeaderOf(list, 0).rfind("Ann    ", 0), 0u) << HeaderOf(list, 0);
    EXPECT_EQ(HeaderOf(list, 1).rfind("    ", 0), 0u) << HeaderOf(list, 1);
    EXPECT_NE(HeaderOf(list, 1)[4], ' ');
    auto* icon = static_cast<ChatIconModel*>(list->GetCellView(1, 0).GetViewModel().Object);
    EXPECT_EQ(icon->GetWidth(), 0);
    EXPECT_EQ(icon->GetHeight(), 0);
  });
}

// A list with an entry whose message is missing (as a peer's may) has a
// row without views for it, the other rows show their messages, and an
// insertion of such an entry plays no sound. A null inserted is left out
// of the recorded vector (its peers would read it as erased), so it makes
// no row at all.
TEST_F(ChatViewsTest, AMissingMessageHasARowWithoutViewsAndANullNone) {
  Post(1, "m0");
  Post(1, "m1");
  const auto missingEntry = [&](OidLow n) {
    const OID chat = GetOid(chat_->AsIPersistable());
    cref<MChatMessage> missing;
    static_cast<PrefBase&>(missing) = PrefBase(OID{static_cast<OidLow>(chat.low + n), chat.high});
    return missing;
  };
  InTransaction([&] {
    const cref<MChatMessage> entries[2] = {cref<MChatMessage>(), missingEntry(100000)};
    chat_->InsertIntoMessages(1, entries, 2);
  });
  ChatMessageTableModel* list = ShowList();
  // The rows from 1 up to the last but one are without views; the first
  // and the last show m0 and m1.
  const auto checkRows = [&](int64 rows, const char* when) {
    InTransaction([&] {
      ASSERT_EQ(list->GetNumRows(), rows) << when;
      for (int64 r = 1; r < rows - 1; ++r) {
        EXPECT_FALSE(list->GetCellView(r, 0)) << when << " row " << r;
        EXPECT_FALSE(list->GetCellView(r, 1)) << when << " row " << r;
      }
      for (int64 r : {int64(0), rows - 1}) {
        auto* box = static_cast<VBoxModel*>(list->GetCellView(r, 1).GetViewModel().Object);
        auto* text = static_cast<ChatMessageTextModel*>(box->CreateView(1, 0).GetViewModel().Object);
        EXPECT_EQ(Str(text->AccessText()), r == 0 ? "m0" : "m1") << when;
      }
    });
  };
  checkRows(3, "shown");
  // Such entries inserted into a shown list: no row with views is built,
  // no sound.
  InTransaction([&] {
    const cref<MChatMessage> entries[2] = {cref<MChatMessage>(), missingEntry(100001)};
    chat_->InsertIntoMessages(2, entries, 2);
  });
  host_->Paint();
  EXPECT_EQ(list->GetSoundPlays(), 0);
  checkRows(4, "after an insertion");
}

}  // namespace
}  // namespace orvo
