// The room page without a window: its keys and hot corner as recorded
// writes of its two fields, "entered the room" posted by every new page
// model, the activity table and the menus of a room with and without a
// root, the settings switch that outlives the page, and the help text;
// the settings screen's tabs of a node, and its cut, copy and paste of
// nodes between activity vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/chat/Chat.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/shell/RoomPage.h"
#include "Tessel/shell/RoomSettings.h"
#include "TesselTesting.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatMessage.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {
namespace {

using test::Id;
using test::Str;

class RoomPage : public test::TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    arena_ = InitArena(Id(1));
    ASSERT_NE(arena_, nullptr);
    room_ = Locked([&] { return arena_->GetHomeRoom(Id(1)); });
    ASSERT_NE(room_, nullptr);
  }
  void TearDown() override {
    InTransaction([&] {
      for (const ptr<IObject>& o : rooted_) RemoveGcRoot(o);
    });
    TesselSite::TearDown();
  }

  // A new model of the page's kind over the room, kept from the collector
  // for the test.
  template <class M>
  M* Make() {
    return InTransaction([&] {
      auto* m = new M(room_);
      RegisterGcObject(m->AsIObject());
      AddGcRoot(m->AsIObject());
      rooted_.push_back(m->AsIObject());
      return m;
    });
  }
  // The room's root vector, with an events log appended; its chat.
  MChat* AddEventsLog() {
    return InTransaction([&] {
      MActivity* node = CreateEventsActivity();
      AppendActivity(*test::VecOf(room_->GetRoomModel()->GetRootActivity().Deref()), cref<MActivity>(node));
      return static_cast<MChat*>(node->GetActivity().Deref().Object);
    });
  }
  static std::vector<std::string> Texts(MChat* chat) {
    std::vector<std::string> texts;
    for (const auto& m : chat->GetMessages()) texts.push_back(Str(m->GetText()));
    return texts;
  }
  // The paths of the hook's calls about the object, in order.
  std::vector<Path> PathsOf(const void* object) const {
    std::vector<Path> paths;
    for (const test::HookCall& c : spy_->calls)
      if (c.object == object && c.slot == "BeforeAssign") paths.push_back(c.path);
    return paths;
  }

  Arena* arena_ = nullptr;
  Room* room_ = nullptr;
  std::vector<ptr<IObject>> rooted_;
};

WindowsKeyEvent Key(int32 code, EKeyStroke stroke = EKeyStroke::KeyDown) {
  WindowsKeyEvent e;
  e.stroke = stroke;
  e.keyCode = code;
  return e;
}

// ESC and F1 each toggle their own field, written at paths {0} and {1};
// key-ups and other keys go on untouched.
TEST_F(RoomPage, EscAndF1ToggleTheirOwnFields) {
  auto* page = Make<RoomStackViewModel>();
  InTransaction([&] {
    struct Step {
      WindowsKeyEvent key;
      bool handled, esc, help;
    };
    const Step steps[] = {
        {Key(27), true, true, false},
        {Key(340), true, true, true},
        {Key(27, EKeyStroke::KeyUp), false, true, true},
        {Key('A'), false, true, true},
        {Key(27), true, false, true},
        {Key(340), true, false, false},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.key.keyCode);
      EXPECT_EQ(page->OnKey(s.key), s.handled);
      EXPECT_EQ(page->GetShowEscMenu(), s.esc);
      EXPECT_EQ(page->GetShowHelp(), s.help);
    }
  });
  const Path esc = Path::MakeIndices({0}), help = Path::MakeIndices({1});
  EXPECT_EQ(PathsOf(page->AsIObject().Object), (std::vector<Path>{esc, help, esc, help}));
  InTransaction([&] {
    page->SetShowEscMenu(true);
    StringTextWriter w;
    WriteReflectedClassValue(w, *page->GetReflectedClass(), page);
    EXPECT_EQ(Str(w.ToXString()), "RoomStackViewModel(true,false)");
  });
}

MouseEvent Mouse(EMouseEventType type, Point2d pos, Point2d windowPos = {0, 0}) {
  MouseEvent e;
  e.type = type;
  e.pos = pos;
  e.windowPos = windowPos;
  return e;
}

// The hot corner toggles the menus once per visit: the pointer has to
// have been more than 50 pixels away before a touch counts.
TEST_F(RoomPage, TheTopLeftCornerTogglesTheMenusOncePerVisit) {
  using T = EMouseEventType;
  struct Step {
    MouseEvent event;
    bool esc;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a fresh page's first touch does not count", {{Mouse(T::MOVE, {0, 10}), false}}},
      {"along the top edge, away and back to the left edge",
       {{Mouse(T::MOVE, {200, 200}), false},
        {Mouse(T::MOVE, {10, 0}), true},
        {Mouse(T::MOVE, {20, 0}), true},
        {Mouse(T::MOVE, {20, 60}), true},
        {Mouse(T::MOVE, {0, 30}), false}}},
      {"out of the window through the top near the corner",
       {{Mouse(T::MOVE, {200, 200}), false},
        {Mouse(T::MOVE, {10, 10}), false},
        {Mouse(T::LEAVE, {10, -1}, {10, -1}), true}}},
      {"out through the top far from the corner",
       {{Mouse(T::MOVE, {200, 2}), false}, {Mouse(T::LEAVE, {200, -1}, {200, -1}), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* page = Make<RoomStackViewModel>();
    InTransaction([&] {
      for (const Step& s : c.steps) {
        MouseEvent e = s.event;
        EXPECT_FALSE(page->OnMouseEvent(e)) << "never consumed";
        EXPECT_EQ(page->GetShowEscMenu(), s.esc) << e.pos.x << ", " << e.pos.y;
      }
    });
  }
  // An event a view has captured is not looked at.
  auto* page = Make<RoomStackViewModel>();
  InTransaction([&] {
    MouseEvent away = Mouse(T::MOVE, {200, 200});
    page->OnMouseEvent(away);
    MouseEvent captured = Mouse(T::MOVE, {10, 0});
    captured.captureView = page->GetChildView(3);
    ASSERT_TRUE(captured.captureView);
    page->OnMouseEvent(captured);
    EXPECT_FALSE(page->GetShowEscMenu());
  });
}

// Each new page model posts "entered the room" into the room's events log
// as the local user; a room without a log gets nothing.
TEST_F(RoomPage, EveryNewPagePostsEnteredTheRoom) {
  auto* first = Make<RoomStackViewModel>();
  InTransaction([&] { first->OnCreateViewModel(); });
  MChat* events = AddEventsLog();
  Locked([&] { EXPECT_TRUE(Texts(events).empty()) << "posted before the log existed"; });
  for (int visit = 0; visit < 2; ++visit) {
    auto* page = Make<RoomStackViewModel>();
    InTransaction([&] { page->OnCreateViewModel(); });
  }
  Locked([&] {
    EXPECT_EQ(Texts(events), (std::vector<std::string>{"entered the room", "entered the room"}));
    EXPECT_EQ(events->GetMessages()[1]->GetUserId(), Id(1));
  });
}

// The activity table shows the root's decorated view, none while the root
// is hidden or absent; without a root there is no actions menu either.
TEST_F(RoomPage, TheTableShowsTheRootWhileThereIsOne) {
  auto* table = Make<RoomTableViewModel>();
  auto* menus = Make<RoomEscStackModel>();
  MActivity* leaf = InTransaction([&] {
    MActivity* node = test::Leaf("a");
    room_->GetRoomModel()->SetRootActivity(cref<MActivity>(node));
    return node;
  });
  InTransaction([&] {
    EXPECT_EQ(test::Shape(table->GetCellView(0, 0)), "a");
    EXPECT_EQ(test::Shape(menus->GetChildView(2)), "menu a");
    leaf->SetVisible(false);
    EXPECT_FALSE(table->GetCellView(0, 0)) << "hidden";
    room_->GetRoomModel()->SetRootActivity(cref<MActivity>());
    EXPECT_FALSE(table->GetCellView(0, 0)) << "no root";
    EXPECT_FALSE(menus->GetChildView(2)) << "no actions menu";
    EXPECT_FALSE(table->GetCellView(1, 0));
  });
  auto* page = Make<RoomStackViewModel>();
  MChat* none = nullptr;
  InTransaction([&] {
    page->OnCreateViewModel();
    EXPECT_EQ(FindChatActivity(room_->GetRootActivity(), true), none);
    EXPECT_FALSE(page->GetChildView(0)) << "menus hidden";
    EXPECT_FALSE(page->GetChildView(2)) << "help hidden";
    EXPECT_TRUE(page->GetChildView(3)) << "the table, empty";
  });
}

// The settings button switches the room's ShowSettingsMenu, which a page
// made later over the same room still finds.
TEST_F(RoomPage, TheSettingsSwitchOutlivesThePage) {
  auto* menu = Make<RoomTopRightMenuModel>();
  InTransaction([&] {
    EXPECT_FALSE(room_->GetShowSettingsMenu());
    menu->ToggleSettings();
    EXPECT_TRUE(room_->GetShowSettingsMenu());
  });
  auto* again = Make<RoomTopRightMenuModel>();
  InTransaction([&] {
    EXPECT_EQ(arena_->GetHomeRoom(Id(1)), room_);
    EXPECT_TRUE(room_->GetShowSettingsMenu());
    again->ToggleSettings();
    EXPECT_FALSE(room_->GetShowSettingsMenu());
    EXPECT_FALSE(again->GetCellView(1, 0)) << "closed";
    EXPECT_EQ(again->GetNumRows(), 2);
  });
}

TEST(RoomHelp, TheTextIsTheKeysUnderItsTitle) {
  const std::string text = Str(RoomHelpText());
  EXPECT_EQ(text.substr(0, 68), std::string(64, ' ') + "Help");
  EXPECT_EQ(text.substr(68, 35), "\n\nF1 toggles this help information\n");
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(text.ends_with("send the left, top, right or bottom edge pieces to the destination position"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
}

// ---- the settings screen

class RoomSettings : public RoomPage {
 protected:
  void SetUp() override {
    RoomPage::SetUp();
    if (HasFatalFailure()) return;
    stack_ = Make<RasStackModel>();
    tree_ = InTransaction([&] {
      auto* t = new RasTreeCtrlModel(&stack_->GetRasModel(), stack_->AsIObject());
      RegisterGcObject(t->AsIObject());
      AddGcRoot(t->AsIObject());
      rooted_.push_back(t->AsIObject());
      return t;
    });
  }

  // The root vector's children [A [x, I ], B , c]: A, I and B vectors,
  // x and c leaves; the root and A expanded.
  void MakeTree() {
    InTransaction([&] {
      MActivityVec* root = test::VecOf(room_->GetRoomModel()->GetRootActivity().Deref());
      MActivity* a = Named(CreateNodeActivity(), "A");
      AppendActivity(*test::VecOf(a), cref<MActivity>(test::Leaf("x")));
      AppendActivity(*test::VecOf(a), cref<MActivity>(Named(CreateNodeActivity(), "I")));
      AppendActivity(*root, cref<MActivity>(a));
      AppendActivity(*root, cref<MActivity>(Named(CreateNodeActivity(), "B")));
      AppendActivity(*root, cref<MActivity>(test::Leaf("c")));
      Root()->SetExpanded(true);
      Find("A")->SetExpanded(true);
    });
  }
  static MActivity* Named(MActivity* node, const char* name) {
    node->SetName(xstring(name));
    return node;
  }
  Activity* Root() { return room_->GetRootActivity(); }
  // The Activity of the node of that name, depth first from the root.
  Activity* Find(const std::string& name, Activity* from = nullptr) {
    if (from == nullptr) from = Root();
    if (Str(from->GetNode()->GetName()) == name) return from;
    xvector<TreeCtrlNode*> children;
    if (tree_->HasChildren(reinterpret_cast<TreeCtrlNode*>(from)))
      tree_->GetChildren(reinterpret_cast<TreeCtrlNode*>(from), children);
    for (TreeCtrlNode* child : children)
      if (Activity* found = Find(name, reinterpret_cast<Activity*>(child))) return found;
    return nullptr;
  }
  // "A[x,I],B,c": the tree's names from the root's children down (an empty
  // vector has no children to show).
  std::string Outline(Activity* from = nullptr) {
    if (from == nullptr) from = Root();
    std::string s;
    xvector<TreeCtrlNode*> children;
    tree_->GetChildren(reinterpret_cast<TreeCtrlNode*>(from), children);
    for (TreeCtrlNode* c : children) {
      auto* child = reinterpret_cast<Activity*>(c);
      if (!s.empty()) s += ',';
      s += Str(child->GetNode()->GetName());
      if (tree_->HasChildren(c)) s += "[" + Outline(child) + "]";
    }
    return s;
  }
  // The key pressed with Ctrl over the caret on the named node (none: "").
  bool Press(char key, const std::string& caret) {
    return InTransaction([&] {
      tree_->SetCaretPos(caret.empty() ? nullptr : reinterpret_cast<TreeCtrlNode*>(Find(caret)));
      WindowsKeyEvent e;
      e.stroke = EKeyStroke::KeyDown;
      e.keyCode = key;
      e.modifiers = static_cast<uint32>(EKeyModfier::Ctrl);
      return tree_->OnKey(e);
    });
  }

  RasStackModel* stack_ = nullptr;
  RasTreeCtrlModel* tree_ = nullptr;
};

// The tabs of a node: "General", the activity's own, one per decorator,
// "Decorators"; the right pane follows the caret.
TEST_F(RoomSettings, TheTabsOfANodeFollowItsActivityAndDecorators) {
  const auto tabsOf = [&](MActivity* node) {
    return InTransaction([&] {
      room_->GetRoomModel()->SetRootActivity(cref<MActivity>(node));
      RasActivityTabsModel tabs(Root());
      std::vector<std::string> texts;
      for (int64 i = 0; i < tabs.GetNumTabs(); ++i) texts.push_back(Str(tabs.GetTabText(i)));
      return texts;
    });
  };
  EXPECT_EQ(tabsOf(InTransaction([] { return test::Leaf("plain"); })),
            (std::vector<std::string>{"General", "Decorators"}));
  MActivity* puzzle = InTransaction([] {
    MActivity* node = CreateMActivity(pref<IPersistable>(CreateTesselModel()->AsIPersistable()), xstring("Tessel"));
    for (const char* label : {"Frame", "Shade"}) {
      auto* d = test::NewModel<test::TestDecoration>();
      d->SetLabel(xstring(label));
      const pref<IPersistable> ref(d->AsIPersistable());
      node->InsertIntoDecorators(node->GetModel().Decorators.Count(), &ref, 1);
    }
    return node;
  });
  EXPECT_EQ(tabsOf(puzzle), (std::vector<std::string>{"General", "Board", "Local", "Sounds", "Throw", "Frame",
                                                      "Shade", "Decorators"}));
  auto* table = InTransaction([&] {
    auto* t = new RasTableModel(&stack_->GetRasModel(), stack_->AsIObject());
    RegisterGcObject(t->AsIObject());
    return t;
  });
  InTransaction([&] {
    EXPECT_FALSE(table->MakeRightPane()) << "no caret";
    tree_->SetCaretPos(reinterpret_cast<TreeCtrlNode*>(Root()));
    EXPECT_EQ(tree_->GetCaretPos(), reinterpret_cast<TreeCtrlNode*>(Root()));
    EXPECT_EQ(Str(ActivitySettingsGuiPolicy::Instance()->GetClassFieldDisplayName(GetReflectedClass_MActivity(), 0)),
              "Name");
    EXPECT_EQ(Str(ActivitySettingsGuiPolicy::Instance()->GetClassFieldDisplayName(GetReflectedClass_MTessel(), 0)),
              "");
  });
}

// Ctrl+X and Ctrl+V move a node to the end of the vector under the caret,
// once; each key is traced and handled.
TEST_F(RoomSettings, CutAndPasteMovesANodeOnce) {
  MakeTree();
  test::TraceCapture trace;
  EXPECT_TRUE(Press('X', "x"));
  Locked([&] { EXPECT_EQ(Outline(), "A[x,I],B,c") << "nothing moves on cut"; });
  const size_t before = spy_->calls.size();
  EXPECT_TRUE(Press('V', "B"));
  Locked([&] { EXPECT_EQ(Outline(), "A[I],B[x],c"); });
  std::vector<std::string> slots;
  for (size_t i = before; i < spy_->calls.size(); ++i) slots.push_back(spy_->calls[i].slot);
  EXPECT_EQ(slots, (std::vector<std::string>{"EraseFromVector16", "InsertIntoVector16"}));
  EXPECT_TRUE(Press('V', "A"));
  Locked([&] { EXPECT_EQ(Outline(), "A[I],B[x],c") << "the cut is used up"; });
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Ctrl-X pressed\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Ctrl-V pressed\n") != std::string::npos, true) << text;
  WindowsKeyEvent plain;
  plain.stroke = EKeyStroke::KeyDown;
  plain.keyCode = 'V';
  InTransaction([&] { EXPECT_FALSE(tree_->OnKey(plain)) << "without Ctrl"; });
}

// Ctrl+C, then Ctrl+V twice, appends two independent copies.
TEST_F(RoomSettings, CopyPastesIndependentCopies) {
  MakeTree();
  EXPECT_TRUE(Press('C', "c"));
  EXPECT_TRUE(Press('V', "B"));
  EXPECT_TRUE(Press('V', "B"));
  Locked([&] {
    EXPECT_EQ(Outline(), "A[x,I],B[c,c],c");
    MActivityVec* b = test::VecOf(Find("B")->GetNode());
    MActivity* first = b->GetActivities()[0].Deref();
    MActivity* second = b->GetActivities()[1].Deref();
    EXPECT_NE(first, second);
    EXPECT_NE(first, test::VecOf(Root()->GetNode())->GetActivities()[2].Deref()) << "not the original";
    EXPECT_NE(first->GetActivity().Deref().Object, second->GetActivity().Deref().Object) << "deep copies";
  });
}

// Pasting a cut node onto itself, into a vector inside it, onto a leaf or
// after its parent was collapsed moves nothing.
TEST_F(RoomSettings, PastesThatMoveNothing) {
  const struct {
    const char* what;
    const char* cut;
    const char* caret;
    bool collapseA;
    bool cutKept;
  } cases[] = {
      {"onto the cut node", "A", "A", false, false},
      {"into a vector inside it", "A", "I", false, false},
      {"onto a leaf", "A", "c", false, true},
      {"with no caret", "A", "", false, true},
      {"its parent collapsed", "x", "B", true, false},
  };
  MakeTree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Press('X', c.cut));
    if (c.collapseA) InTransaction([&] { Find("A")->SetExpanded(false); });
    EXPECT_TRUE(Press('V', c.caret));
    Locked([&] {
      EXPECT_EQ(Outline(), "A[x,I],B,c");
      EXPECT_EQ(tree_->GetCutNode() != nullptr, c.cutKept);
    });
    InTransaction([&] { Find("A")->SetExpanded(true); });
  }
}

}  // namespace
}  // namespace orvo
