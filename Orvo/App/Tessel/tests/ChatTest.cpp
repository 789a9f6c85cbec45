// Chats and events logs: posting a message, the two factories with their
// defaults, deleting the history, and the chat as an activity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/chat/Chat.h"
#include "TesselTesting.h"
#include "Tessel/world/Menus.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovObject/FieldNotification.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::HookCall;
using test::Id;
using test::Str;

// Hears every erasure from a vector field: "[i1,i2)".
class EraseLog final : public IObjectBaseMixin<EraseLog> {
 public:
  // Registration and removal must name the same object and table. The log is a local of the test,
  // so without the removal in the destructor the listeners would still refer to it after it is
  // gone.
  EraseLog() { AddVectorFieldListener(AsVector()); }
  ~EraseLog() override { RemoveVectorFieldListener(AsVector()); }
  // Pairs this object with the static table. The object comes back to the callbacks as their first
  // argument, a void*, which OnErase casts to EraseLog.
  ptr<IVectorFieldNotifications> AsVector() { return {this, &Table()}; }
  std::vector<std::string> erased;

 private:
  // Insertions are ignored, so posting messages while a log is registered adds nothing to erased.
  static void OnInsert(void*, bool, ptr<IObject>, const Path&, FieldAddress, ssize32, ssize32) {}
  static void OnErase(void* p, bool, ptr<IObject>, const Path&, FieldAddress, ssize32 i1, ssize32 i2) {
    // The range is half-open: erasing three messages from the front gives "[0,3)", and erasing an
    // empty list gives "[0,0)".
    static_cast<EraseLog*>(p)->erased.push_back("[" + std::to_string(i1) + "," + std::to_string(i2) + ")");
  }
  static const IVectorFieldNotifications::Table& Table() {
    // Built on the first call and shared by all logs, so its address is the same when the listener
    // is added and when it is removed.
    static const IVectorFieldNotifications::Table t{kIObjectTable, &OnInsert, &OnErase};
    return t;
  }
};

// The fixture puts one new chat into a live room before each test. The tests reach it through raw
// pointers, reading under Locked and changing it within InTransaction.
class ChatTest : public test::TesselSite {
 protected:
  // A chat of the home room of user 1, in the working set.
  void SetUp() override {
    TesselSite::SetUp();
    Arena* arena = InitArena(Id(1));
    InTransaction([&] {
      MActivityVec* root = test::VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
      node_ = CreateChatActivity();
      AppendActivity(*root, cref<MActivity>(node_));
      // The cast is unchecked: it relies on CreateChatActivity giving a node whose activity is an
      // MChat.
      chat_ = static_cast<MChat*>(node_->GetActivity().Deref().Object);
    });
  }

  std::vector<std::string> Texts() {
    // The texts are copied into std::string under the lock, so callers can compare them after it
    // is released.
    return Locked([&] {
      std::vector<std::string> texts;
      for (const auto& m : chat_->GetMessages()) texts.push_back(Str(m->GetText()));
      return texts;
    });
  }

  MActivity* node_ = nullptr;
  MChat* chat_ = nullptr;
};

// Each post appends one message {poster, time, text}: its three fields
// assigned, then one insertion at the end; times never go back.
TEST_F(ChatTest, APostAppendsOneMessageWithItsPosterTimeAndText) {
  for (int n = 0; n < 3; ++n) {
    // Cleared on each round, so the hook calls compared below belong to this round's post alone.
    spy_->calls.clear();
    const std::string text = "line " + std::to_string(n);
    InTransaction([&] { PostChatMessage(*chat_, Id(7 + n), xstring(text.c_str())); });
    Locked([&] {
      const auto& messages = chat_->GetMessages();
      // A failed ASSERT leaves only this lambda, not the test, but that is enough to keep
      // messages[n] below from reading past the end.
      ASSERT_EQ(messages.Count(), n + 1);
      MChatMessage* m = messages[n].Deref();
      EXPECT_EQ(m->GetUserId(), Id(7 + n));
      EXPECT_EQ(Str(m->GetText()), text);
      EXPECT_GT(m->GetTime().m_ticks, 0);
      if (n > 0) {
        // Equal times are accepted, since two posts may fall within one tick.
        EXPECT_GE(m->GetTime().m_ticks, messages[n - 1]->GetTime().m_ticks);
      }
      // The whole vector is compared, so an extra assignment or another order of the three fields
      // fails too.
      EXPECT_EQ(spy_->Of("BeforeAssign"), (std::vector<HookCall>{{"BeforeAssign", m, Path::MakeIndex(0)},
                                                                  {"BeforeAssign", m, Path::MakeIndex(1)},
                                                                  {"BeforeAssign", m, Path::MakeIndex(2)}}));
      // The last two numbers are the index and the count: the third post, n = 2, inserts 1 message
      // at 2.
      EXPECT_EQ(spy_->Of("InsertIntoVector16"),
                (std::vector<HookCall>{{"InsertIntoVector16", chat_, MChat::ModelPath_Messages(), n, 1}}));
    });
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
}

TEST_F(ChatTest, APostWithoutATransactionIsRefusedAndChangesNothing) {
  // Tried under the lock here and with nothing held on the next line: holding the lock does not
  // stand in for a transaction.
  Locked([&] { EXPECT_THROW(PostChatMessage(*chat_, Id(1), xstring("lost")), ProgrammingErrorException); });
  EXPECT_THROW(PostChatMessage(*chat_, Id(1), xstring("lost")), ProgrammingErrorException);
  EXPECT_TRUE(Texts().empty());
}

// "Delete chat history" erases every message at once; an empty history
// still reports its (empty) erase, without telling the hook.
TEST_F(ChatTest, DeletingTheHistoryErasesEveryMessageAtOnce) {
  ChatActionsMenuModel* menu = Locked([&] { return ChatActionsMenuModel::Make(nullptr, chat_); });
  const ptr<IMenuModel> model = menu->AsMenuModel();
  EXPECT_EQ(model.GetNumMenuItems(), 1);
  EXPECT_EQ(model.GetNumColumns(), 1);
  EXPECT_EQ(Str(model.GetItemText(0)), "Delete chat history");
  // Index 1 is one past the only item and gives an empty text rather than an error.
  EXPECT_EQ(Str(model.GetItemText(1)), "");

  EraseLog log;
  spy_->calls.clear();
  InTransaction([&] { model.OnSelected(0); });
  EXPECT_TRUE(spy_->calls.empty());
  EXPECT_EQ(log.erased, (std::vector<std::string>{"[0,0)"}));

  InTransaction([&] {
    for (const char* text : {"a", "b", "c"}) PostChatMessage(*chat_, Id(1), xstring(text));
  });
  spy_->calls.clear();
  // The "[0,0)" of the first deletion is still in the log and has to go before the next one is
  // checked.
  log.erased.clear();
  InTransaction([&] {
    // Selecting an index without an item must do nothing. Had it deleted the history, the log
    // would hold "[0,3)" and then "[0,0)" from the second selection, not "[0,3)" alone.
    model.OnSelected(1);
    model.OnSelected(0);
  });
  EXPECT_EQ(spy_->calls, (std::vector<HookCall>{{"EraseFromVector16", chat_, MChat::ModelPath_Messages(), 0, 3}}));
  EXPECT_EQ(log.erased, (std::vector<std::string>{"[0,3)"}));
  EXPECT_TRUE(Texts().empty());
}

// The chat's actions menu is the shell's menu control over its menu: the
// one button deletes this chat's history.
TEST_F(ChatTest, TheActionsMenuIsAMenuControlOverTheChatsMenu) {
  test::ViewHost host;
  InTransaction([&] { PostChatMessage(*chat_, Id(1), xstring("a")); });
  const ptr<IView> menu = Locked([&] {
    Activity* activity = Activity::Make(nullptr, node_, FindActivityModel(*node_));
    return activity->GetModel().CreateActionsMenu(*activity);
  });
  ASSERT_TRUE(menu);
  host.Show(menu, Box2d{0, 0, 300, 200});
  host.Paint();
  InTransaction([&] {
    // The way to the button is menu, scroll view, table, cell (0, 0). Each step casts without a
    // check, so a change in how the menu control is nested must be followed here.
    const ptr<IView> tableView = static_cast<SimpleScrollModel*>(menu.GetViewModel().Object)->CreateView();
    auto& table = *static_cast<MenuTableCtrlModel*>(tableView.GetViewModel().Object);
    ASSERT_EQ(table.GetNumRows(), 1);
    ASSERT_EQ(table.GetNumCols(), 1);
    auto* button = static_cast<CairoButtonModel*>(table.GetCellView(0, 0).GetViewModel().Object);
    // The press is played straight into the button's model, in the order a mouse would cause it,
    // and inside the transaction because it ends in erasing messages.
    for (EButtonEvent e : {EButtonEvent::MouseEnter, EButtonEvent::BeginPressed, EButtonEvent::EndPressed})
      button->OnButtonEvent(e);
  });
  EXPECT_TRUE(Texts().empty());
}

TEST_F(ChatTest, TheFactoriesAndTheirDefaults) {
  Locked([&] {
    EXPECT_EQ(Str(node_->GetName()), "Chat");
    EXPECT_FALSE(chat_->GetForEvents());
    EXPECT_EQ(chat_->GetIconWidth(), 150);
    EXPECT_EQ(chat_->GetFont().Size, 13);
    EXPECT_EQ(chat_->GetFont().Weight, EFontWeight::Normal);
    EXPECT_TRUE(chat_->GetTextColour() == (ColourHSLA{0, 0, 0, 1}));
    MChatOverlaySettings* o = chat_->GetOverlaySettings().Get();
    // A failure here leaves the lambda, so the checks of the events log further down are skipped
    // as well.
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetFontSize(), 16);
    EXPECT_TRUE(o->GetTextColour() == (ColourHSL{0, 0, 0}));
    EXPECT_FALSE(o->GetShowMessageBubble());
    EXPECT_TRUE(o->GetGlowColour() == (ColourHSL{0.44f, 0.43f, 0.65f}));
    EXPECT_TRUE(o->GetEnableMessageExpiry());
    EXPECT_EQ(o->GetExpiryTimeSecs(), 30.0f);
    EXPECT_EQ(o->GetNameWidth(), 100);
    EXPECT_EQ(o->GetMessagesWidth(), 400);
    EXPECT_EQ(o->GetMaxIconWidth(), 250);
    EXPECT_EQ(o->GetMaxIconHeight(), 300);
    EXPECT_EQ(o->GetMaxNumRecentMessages(), 5);

    // The events log is made under the lock alone and is not appended to a room; only its defaults
    // are looked at.
    MActivity* events = CreateEventsActivity();
    EXPECT_EQ(Str(events->GetName()), "Events");
    auto* log = static_cast<MChat*>(events->GetActivity().Deref().Object);
    EXPECT_TRUE(log->GetForEvents());
    // An events log has no overlay settings at all, so code that takes either kind of MChat must
    // allow for the reference being unset.
    EXPECT_FALSE(log->GetOverlaySettings().IsSet());
  });
}

TEST_F(ChatTest, TheChatAsAnActivity) {
  Locked([&] {
    Activity* activity = Activity::Make(nullptr, node_, FindActivityModel(*node_));
    const ptr<IActivity> model = activity->GetModel();
    EXPECT_FALSE(model.HasChildActivities());
    xvector<Activity*> children;
    // The list starts with one entry so that a call which clears it can be told from one which
    // adds nothing; an empty list would hide the difference.
    children.PushBack(activity);
    model.GetChildActivities(*activity, children);
    ASSERT_EQ(children.Count(), 1) << "a leaf leaves the list as it was";
    EXPECT_EQ(children[0], activity);
    EXPECT_FALSE(model.EnableChatOverlay(*activity));
    EXPECT_EQ(model.GetNumStabs(*activity), 1);
    EXPECT_EQ(Str(model.GetStabName(*activity, 0)), "Overlay");
    EXPECT_EQ(Str(model.GetStabName(*activity, 1)), "");
    // Another unchecked cast: the manager behind a chat's activity has to be a Chat, and it must
    // point to the fixture's own MChat, not to a copy.
    auto* manager = static_cast<Chat*>(activity->GetActivityMgr().Object);
    EXPECT_EQ(manager->GetChat(), chat_);
  });
}

}  // namespace
}  // namespace orvo
