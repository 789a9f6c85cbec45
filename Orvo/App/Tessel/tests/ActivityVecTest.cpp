// Activity vectors: the list edits as recorded vector edits, the shown
// child of the single-child layouts and whose selection it is, a child's
// run-time object across reorders, and the vector as an activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TesselTesting.h"
#include "ovControls/containers/AutoTable.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MRoom.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo {
namespace {

using test::HookCall;
using test::Labels;
using test::Leaf;
using test::NewModel;

// The order three children take after each edit of one index, by the same
// rules on plain strings; nullopt when the edit does not apply.
using Order = std::vector<std::string>;
std::optional<Order> Expected(const std::string& edit, int64 i) {
  Order o = {"a", "b", "c"};
  const int64 n = 3;
  auto move = [&](int64 to) {
    const std::string x = o[static_cast<size_t>(i)];
    o.erase(o.begin() + i);
    o.insert(o.begin() + to, x);
  };
  if (edit == "front" && i >= 1 && i < n) move(0);
  else if (edit == "back" && i >= 0 && i < n - 1) move(n - 1);
  else if (edit == "up" && i >= 1 && i < n) move(i - 1);
  else if (edit == "down" && i >= 0 && i < n - 1) move(i + 1);
  else if (edit == "remove" && i >= 0 && i < n) o.erase(o.begin() + i);
  else if (edit == "duplicate" && i >= 0 && i < n) o.insert(o.begin() + i + 1, o[static_cast<size_t>(i)]);
  else return std::nullopt;
  return o;
}

class ActivityVecTest : public test::TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    arena_ = InitArena(test::Id(1));
  }

  // A new vector of three leaves a, b, c in the working set (a child of the
  // home room's root).
  MActivityVec* ThreeChildren() {
    return InTransaction([&] {
      MActivityVec* root = test::VecOf(arena_->GetHomeRoom(test::Id(1))->GetRoomModel()->GetRootActivity().Deref());
      MActivity* node = CreateNodeActivity();
      AppendActivity(*root, cref<MActivity>(node));
      MActivityVec* vec = test::VecOf(node);
      for (const char* label : {"a", "b", "c"}) AppendActivity(*vec, cref<MActivity>(Leaf(label)));
      return vec;
    });
  }

  Arena* arena_ = nullptr;
};

TEST_F(ActivityVecTest, EveryEditOfEveryIndexOfThreeChildren) {
  const std::map<std::string, std::function<bool(MActivityVec&, int64)>> edits = {
      {"front", MoveActivityToFront}, {"back", MoveActivityToBack},     {"up", MoveActivityUp},
      {"down", MoveActivityDown},     {"duplicate", DuplicateActivity}, {"remove", RemoveActivity},
  };
  for (const auto& [name, edit] : edits) {
    for (int64 i = -1; i <= 3; ++i) {
      SCOPED_TRACE(name + " " + std::to_string(i));
      MActivityVec* vec = ThreeChildren();
      const std::optional<Order> expected = Expected(name, i);
      std::vector<MActivity*> before;
      Locked([&] {
        for (const auto& c : vec->GetActivities()) before.push_back(c.Deref());
      });
      spy_->calls.clear();
      EXPECT_EQ(InTransaction([&] { return edit(*vec, i); }), expected.has_value());
      const std::vector<HookCall> erased = spy_->Of("EraseFromVector16");
      const std::vector<HookCall> inserted = spy_->Of("InsertIntoVector16");
      Locked([&] {
        EXPECT_EQ(Labels(*vec), expected.value_or(Order{"a", "b", "c"}));
        if (!expected) {
          EXPECT_TRUE(spy_->calls.empty());
          return;
        }
        const Path field = MActivityVec::ModelPath_Activities();
        const bool moves = name != "duplicate" && name != "remove";
        ASSERT_EQ(erased.size(), name == "duplicate" ? 0u : 1u);
        ASSERT_EQ(inserted.size(), name == "remove" ? 0u : 1u);
        if (!erased.empty()) {
          EXPECT_EQ(erased[0], (HookCall{"EraseFromVector16", vec, field, int32(i), 1}));
        }
        if (!inserted.empty()) {
          EXPECT_EQ(inserted[0].object, vec);
          EXPECT_EQ(inserted[0].path, field);
          EXPECT_EQ(inserted[0].count, 1);
        }
        if (moves) {
          // The element taken out goes back in: the same node.
          const auto& now = vec->GetActivities();
          auto at = std::find(expected->begin(), expected->end(), std::string(1, char('a' + i)));
          EXPECT_EQ(inserted[0].index, at - expected->begin());
          EXPECT_EQ(now[inserted[0].index].Deref(), before[static_cast<size_t>(i)]);
        }
        if (name == "duplicate") {
          EXPECT_EQ(inserted[0].index, i + 1);
          MActivity* copy = vec->GetActivities()[int32(i + 1)].Deref();
          EXPECT_NE(copy, before[static_cast<size_t>(i)]);
          EXPECT_NE(copy->GetActivity().Deref().Object, before[static_cast<size_t>(i)]->GetActivity().Deref().Object)
              << "the copy is deep";
          EXPECT_EQ(copy->GetName(), before[static_cast<size_t>(i)]->GetName());
        }
      });
    }
  }
}

// The shown child: the shared selection for every user when it is 0 or
// more, else each user's own; past the end, the last; none for an empty
// vector. Only the shared selection is an operation of the working set.
TEST_F(ActivityVecTest, TheShownChildAndWhoseSelectionItIs) {
  MActivityVec* vec = ThreeChildren();
  Locked([&] {
    ActivityVec* ann = ActivityVec::Make(nullptr, vec);
    ActivityVec* bob = ActivityVec::Make(nullptr, vec);
    EXPECT_EQ(ann->GetShownChild(), 0);
    spy_->calls.clear();
    InTransaction([&] { ann->SetSelectedActivity(1); });
    EXPECT_TRUE(spy_->calls.empty()) << "a user's own selection is no operation";
    EXPECT_EQ(ann->GetShownChild(), 1);
    EXPECT_EQ(bob->GetShownChild(), 0);
    ann->SetSelectedActivity(7);
    EXPECT_EQ(ann->GetShownChild(), 2) << "past the end";
    ann->SetShowActivitiesMenu(true);
    StringTextWriter w;
    WriteReflectedClassValue(w, ActivityVec::Record(), ann);
    EXPECT_EQ(test::Str(w.ToXString()), "ActivityVec(7,true)");

    InTransaction([&] { vec->SetSelectedActivity(2); });
    EXPECT_EQ(ann->GetShownChild(), 2);
    EXPECT_EQ(bob->GetShownChild(), 2);
    spy_->calls.clear();
    InTransaction([&] { bob->SetSelectedActivity(0); });
    EXPECT_EQ(spy_->Of("BeforeAssign"), (std::vector<HookCall>{{"BeforeAssign", vec, MActivityVec::ModelPath_SelectedActivity()}}));
    EXPECT_EQ(ann->GetShownChild(), 0);
    InTransaction([&] { vec->SetSelectedActivity(5); });
    EXPECT_EQ(bob->GetShownChild(), 2) << "5 of three";

    auto* empty = NewModel<MActivityVec>();
    EXPECT_EQ(ActivityVec::Make(nullptr, empty)->GetShownChild(), -1);
  });
}

TEST_F(ActivityVecTest, TheSingleChildLayoutsAndTheChatOverlay) {
  for (int32 v = 0; v < 17; ++v) {
    const bool single = v == 0 || v == 4 || v >= 8;
    EXPECT_EQ(IsSingleChildLayout(static_cast<EActivityVecLayoutType>(v)), single) << v;
  }
  Locked([&] {
    // Children that keep the overlay off: a single-child layout asks the
    // shown one; an empty one, and every other layout, allow it.
    MActivity* node = CreateNodeActivity();
    MActivityVec* vec = test::VecOf(node);
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    vec->SetLayoutType(EActivityVecLayoutType::SlideShow);
    EXPECT_TRUE(activity->GetModel().EnableChatOverlay(*activity)) << "empty";
    for (const char* label : {"a", "b"}) {
      MActivity* child = Leaf(label);
      static_cast<test::TestLeaf*>(child->GetActivity().Deref().Object)->SetNoOverlay(true);
      AppendActivity(*vec, cref<MActivity>(child));
    }
    EXPECT_FALSE(activity->GetModel().EnableChatOverlay(*activity));
    for (int32 v = 0; v < 17; ++v) {
      vec->SetLayoutType(static_cast<EActivityVecLayoutType>(v));
      EXPECT_EQ(activity->GetModel().EnableChatOverlay(*activity), !IsSingleChildLayout(vec->GetLayoutType())) << v;
    }
  });
}

// A child keeps its run-time object (and so its manager) while the list is
// reordered; a child whose model has no activity is not counted.
TEST_F(ActivityVecTest, AChildKeepsItsActivityAcrossAReorder) {
  MActivityVec* vec = ThreeChildren();
  test::TraceCapture trace;
  Locked([&] {
    ActivityVec* manager = ActivityVec::Make(nullptr, vec);
    const xvector<Activity*> before = manager->GetActivities();
    ASSERT_EQ(before.Count(), 3);
    const ptr<IObject> managerOfC = before[2]->GetActivityMgr();
    InTransaction([&] {
      MoveActivityToFront(*vec, 2);
      auto* room = NewModel<MRoom>();
      AppendActivity(*vec, cref<MActivity>(CreateMActivity(pref<IPersistable>(room->AsIPersistable()), xstring("x"))));
    });
    const xvector<Activity*>& after = manager->GetActivities();
    ASSERT_EQ(after.Count(), 3) << "the room has no activity";
    EXPECT_EQ(after[0], before[2]);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[0]->GetActivityMgr(), managerOfC);
    const OID oid = vec->GetActivities()[0].GetOid();
    ASSERT_FALSE(oid.IsNull()) << "a child of the working set has its id";
    EXPECT_EQ(manager->GetActivity(oid), before[2]);
  });
  EXPECT_NE(trace.Text().find("No activity of class orvo::MRoom"), std::string::npos);
  EXPECT_EQ(test::Str(ActivityVec::ChildNodeDescription(OID{0xABC, 0x12})), "ActivityVec::GetActivity(00000012.00000abc)");
}

TEST_F(ActivityVecTest, TheVectorAsAnActivity) {
  MActivityVec* vec = ThreeChildren();
  Locked([&] {
    MActivity* node = CreateNodeActivity();
    EXPECT_EQ(test::Str(node->GetName()), "New node");
    MActivityVec* fresh = test::VecOf(node);
    EXPECT_EQ(fresh->GetLayoutType(), EActivityVecLayoutType::Stack);
    EXPECT_EQ(fresh->GetSelectedActivity(), -1);
    EXPECT_EQ(fresh->GetNumRows(), -1);
    EXPECT_EQ(fresh->GetNumCols(), -1);

    MActivity* holder = CreateMActivity(pref<IPersistable>(vec->AsIPersistable()), xstring("v"));
    Activity* activity = Activity::Make(nullptr, holder, FindActivityModel(*holder));
    const ptr<IActivity> model = activity->GetModel();
    EXPECT_TRUE(model.HasChildActivities());
    xvector<Activity*> children;
    model.GetChildActivities(*activity, children);
    ASSERT_EQ(children.Count(), 3);
    EXPECT_EQ(children[1]->GetNode(), vec->GetActivities()[1].Deref());
    EXPECT_EQ(model.GetNumStabs(*activity), 1);
    EXPECT_EQ(test::Str(model.GetStabName(*activity, 0)), "Activities");
    ActivityVec* manager = ActivityVec::Of(*activity);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, ActivityVec::Of(*activity));

    // A single-child layout offers its shown child's actions menu.
    vec->SetLayoutType(EActivityVecLayoutType::MenuSelectionCentreTop);
    manager->SetSelectedActivity(1);
    EXPECT_EQ(test::Shape(model.CreateActionsMenu(*activity)), "menu b");
    EXPECT_FALSE(NewModel<MActivityVec>()->GetModel().Activities.Count());

    // The other layouts show every child's menu in one column; a child
    // without one (an empty slide show) takes no row.
    MActivity* empty = CreateNodeActivity();
    test::VecOf(empty)->SetLayoutType(EActivityVecLayoutType::SlideShow);
    InTransaction([&] { AppendActivity(*vec, cref<MActivity>(empty)); });
    vec->SetLayoutType(EActivityVecLayoutType::Stack);
    const ptr<IView> menus = model.CreateActionsMenu(*activity);
    ASSERT_TRUE(menus);
    auto* table = static_cast<SimpleAutoTable*>(menus.GetViewModel().Object);
    ASSERT_EQ(table->GetNumRows(), 3);
    ASSERT_EQ(table->GetNumCols(), 1);
    for (int64 r = 0; r < 3; ++r)
      EXPECT_EQ(test::Shape(table->GetCellView(r, 0)), std::string("menu ") + char('a' + r)) << r;
  });
}

}  // namespace
}  // namespace orvo
