// A chat's message list at two sites of one data set: messages posted at
// both show in both lists, in one order, each list patched by the messages
// that arrive from the other site rather than rebuilt.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tessel/chat/Chat.h"
#include "Tessel/chat/ChatViews.h"
#include "TesselTesting.h"
#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MChat.h"

namespace orvo {
namespace {

using test::Edit;
using test::Id;
using test::Read;
using test::Replica;
using test::Str;

class ChatTwoSites : public test::TesselTypes {
 protected:
  // One site's arena, its chat and its list shown in a window without the
  // toolkit.
  struct Site {
    Replica* replica = nullptr;
    Arena* arena = nullptr;
    MChat* chat = nullptr;
    ChatMessageTableModel* list = nullptr;
    std::optional<test::ViewHost> host;
  };

  void SetUp() override {
    a_.replica = &atA_;
    b_.replica = &atB_;
    a_.arena = test::InitArena(atA_, Id(1), "Ann", true, usersA_);
    ASSERT_NE(a_.arena, nullptr);
    Sync();
    b_.arena = test::InitArena(atB_, Id(2), "Bob", false, usersB_);
    ASSERT_NE(b_.arena, nullptr);
    Sync();
    Edit(atA_, [&] {
      MActivity* root = a_.arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref();
      AppendActivity(*test::VecOf(root), cref<MActivity>(CreateChatActivity()));
    });
    Sync();
    for (Site* s : {&a_, &b_}) {
      s->chat = Read(*s->replica, [&] {
        return FindChatActivity(s->arena->GetRoom(s->arena->GetHomeRoomId(Id(1)))->GetRootActivity(), false);
      });
      ASSERT_NE(s->chat, nullptr);
    }
  }
  void TearDown() override {
    for (Site* s : {&a_, &b_}) {
      test::OnSite on(*s->replica);
      s->host.reset();
    }
    sites_.CloseAll();
  }

  void Sync() { ASSERT_GT(test::SyncUntilQuiet(atA_, atB_), 0) << "the sites still had operations to send"; }

  // Shows the site's list and paints it.
  void Show(Site& s) {
    test::OnSite on(*s.replica);
    s.host.emplace();
    const ptr<IView> table = Edit(*s.replica, [&] {
      s.list = new ChatMessageTableModel(s.chat, s.arena->GetUsers());
      RegisterGcObject(s.list->AsIObject());
      return CreateTableCtrl(s.list->AsModel());
    });
    s.host->Show(table, Box2d{0, 0, 400, 300});
    s.host->Paint();
  }
  void Paint(Site& s) {
    test::OnSite on(*s.replica);
    s.host->Paint();
  }
  void Post(Site& s, uint64 user, const char* text) {
    Edit(*s.replica, [&] { PostChatMessage(*s.chat, Id(user), xstring(text)); });
  }

  // What the list shows, row by row: the header's name and the text; and
  // whether each row's views have their row's number.
  struct Shown {
    std::vector<std::string> rows;
    bool numbered = true;
  };
  Shown ShownAt(Site& s) {
    return Read(*s.replica, [&] {
      Shown shown;
      for (int64 r = 0; r < s.list->GetNumRows(); ++r) {
        auto* box = static_cast<VBoxModel*>(s.list->GetCellView(r, 1).GetViewModel().Object);
        const std::string header =
            Str(static_cast<UserNameTextModel*>(box->CreateView(0, 0).GetViewModel().Object)->AccessText());
        const std::string text =
            Str(static_cast<ChatMessageTextModel*>(box->CreateView(1, 0).GetViewModel().Object)->AccessText());
        shown.rows.push_back(header.substr(0, header.find(' ')) + ": " + text);
        for (int64 c = 0; c < 2; ++c)
          if (static_cast<TableCellContext*>(s.list->GetCellView(r, c).GetContext())->row != r) shown.numbered = false;
      }
      return shown;
    });
  }

  test::ReplicaSet sites_;
  Replica& atA_ = sites_.Add({.dataSetMaster = true});
  Replica& atB_ = sites_.Add();
  test::TempDir usersA_, usersB_;
  Site a_, b_;
};

TEST_F(ChatTwoSites, MessagesPostedAtBothSitesShowInBothListsInOneOrder) {
  Post(a_, 1, "first");
  Sync();
  Show(a_);
  Show(b_);
  const ptr<IView> firstAtA = Read(atA_, [&] { return a_.list->GetCellView(0, 1); });

  Post(a_, 1, "from A");
  Post(b_, 2, "from B");
  Post(b_, 2, "again B");
  Sync();
  Paint(a_);
  Paint(b_);

  const Shown atA = ShownAt(a_);
  const Shown atB = ShownAt(b_);
  ASSERT_EQ(atA.rows.size(), 4u);
  EXPECT_EQ(atA.rows, atB.rows) << "one order at both sites";
  EXPECT_EQ(atA.rows.front(), "Ann: first");
  std::vector<std::string> byB;
  for (const std::string& r : atA.rows)
    if (r.rfind("Bob: ", 0) == 0) byB.push_back(r);
  EXPECT_EQ(byB, (std::vector<std::string>{"Bob: from B", "Bob: again B"}));
  EXPECT_TRUE(atA.numbered);
  EXPECT_TRUE(atB.numbered);
  // The rows agree with the messages, and A's first row was kept.
  Read(atA_, [&] {
    const auto& messages = a_.chat->GetMessages();
    for (ssize32 i = 0; i < messages.Count(); ++i)
      EXPECT_EQ(atA.rows[static_cast<size_t>(i)].substr(atA.rows[static_cast<size_t>(i)].find(": ") + 2),
                Str(messages[i]->GetText()));
    EXPECT_EQ(a_.list->GetCellView(0, 1).Object, firstAtA.Object) << "not rebuilt";
  });
}

}  // namespace
}  // namespace orvo
