// The activity tree at run time: a node's decorated view, what makes the
// views built from it stale, the cached manager and decorators, and the
// failures of a node's references.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tessel/RunTimeClass.h"
#include "TesselTesting.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MRoom.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo {
namespace {

using test::Leaf;
using test::NewModel;
using test::Shape;
using test::TestDecoration;
using test::TestLeaf;

// An object with a persistent state whose class does not answer for
// IPersistable: what a decorator reference could meet.
class NotPersistable final : public PersistableMixin<NotPersistable, IObjectBaseMixin<NotPersistable>> {
 public:
  static const ReflectedClass& Record() { return RunTimeClass<NotPersistable>::Record("orvo::NotPersistable"); }
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitPrefs(IPrefVisitor&) {}
  bool RepresentsSubTree() { return false; }
  void Serialise(Archive&) {}
  InputArchive Deserialise(InputArchive in) { return in; }
  void OnCreate(bool) {}
};

class ActivityTree : public test::TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    lock_.emplace(ECSpaceLockMode::Exclusive);
    node_ = Leaf("own");
    activity_ = Activity::Make(nullptr, node_, FindActivityModel(*node_));
  }
  void TearDown() override {
    lock_.reset();
    TesselSite::TearDown();
  }

  TestDecoration* Decorate(const char* label) {
    auto* d = NewModel<TestDecoration>();
    d->SetLabel(xstring(label));
    const pref<IPersistable> ref(d->AsIPersistable());
    node_->InsertIntoDecorators(node_->GetModel().Decorators.Count(), &ref, 1);
    return d;
  }
  TestLeaf* LeafModel() { return static_cast<TestLeaf*>(node_->GetActivity().Deref().Object); }

  std::optional<CSpaceLock> lock_;
  MActivity* node_ = nullptr;
  Activity* activity_ = nullptr;
};

TEST_F(ActivityTree, TheFirstDecoratorWrapsTheOwnViewAndTheLastWrapsThemAll) {
  EXPECT_EQ(Shape(CreateDecoratedView(*activity_)), "own");
  Decorate("A");
  Decorate("B");
  EXPECT_EQ(Shape(CreateDecoratedView(*activity_)), "B(A(own))");
  ASSERT_EQ(activity_->GetDecorators().Count(), 2);
  EXPECT_EQ(test::Str(activity_->GetDecorators()[1].GetName()), "B");
}

// A view built inside a node is built again when anything it read changes:
// the node's visibility (hidden: no view), its decorator list, a
// decorator's settings, the activity's own model; and so is what reads the
// node's expansion.
TEST_F(ActivityTree, WhatAViewWasBuiltFromMakesItsHolderBuildItAgain) {
  TestDecoration* a = Decorate("A");
  CachedNode<ptr<IView>> holder(xstring("holder"), {}, [&] { return CreateDecoratedView(*activity_); });
  CachedNode<bool> expansion(xstring("expansion"), {}, [&] { return activity_->IsExpanded(); });
  EXPECT_FALSE(expansion.Get());
  struct Change {
    const char* what;
    std::function<void()> change;
    const char* shape;
  };
  const Change changes[] = {
      {"hidden", [&] { node_->SetVisible(false); }, "null"},
      {"shown again", [&] { node_->SetVisible(true); }, "A(own)"},
      {"a decorator added", [&] { Decorate("B"); }, "B(A(own))"},
      {"a decorator's settings", [&] { a->SetLabel(xstring("A2")); }, "B(A2(own))"},
      {"the list reordered", [&] { node_->EraseFromDecorators(0, 1); }, "B(own)"},
      {"the activity's model", [&] { LeafModel()->SetLabel(xstring("own2")); }, "B(own2)"},
  };
  holder.Get();
  for (const Change& c : changes) {
    c.change();
    EXPECT_TRUE(holder.IsStale()) << c.what;
    EXPECT_EQ(Shape(holder.Get()), c.shape) << c.what;
  }
  activity_->SetExpanded(true);
  EXPECT_TRUE(expansion.IsStale());
  EXPECT_TRUE(expansion.Get());
  holder.Evict();
  expansion.Evict();
}

// A node stored before row 1 has neither Visible nor Decorators: it reads
// visible and undecorated.
TEST_F(ActivityTree, ANodeOfTheFirstRowIsVisibleAndUndecorated) {
  auto* old = NewModel<MActivity>();
  const octet row0[] = {0x00, 0x04, 'N', 'o', 'd', 'e', 0x00};
  EXPECT_TRUE(old->Deserialise(InputArchive(row0, sizeof row0)).AtEnd());
  SetThreadVersionRow(VersionRow{});
  old->SetActivity(node_->GetActivity());
  Activity* a = Activity::Make(nullptr, old, FindActivityModel(*old));
  EXPECT_TRUE(old->GetVisible());
  EXPECT_EQ(test::Str(old->GetName()), "Node");
  EXPECT_EQ(Shape(CreateDecoratedView(*a)), "own");
}

TEST_F(ActivityTree, TheManagerIsOneObjectUntilWhatMadeItChanges) {
  const ptr<IObject> first = activity_->GetActivityMgr();
  ASSERT_TRUE(first);
  EXPECT_EQ(activity_->GetActivityMgr(), first);
  EXPECT_EQ(activity_->GetActivityMgr(), first);
  LeafModel()->SetLabel(xstring("renamed"));
  const ptr<IObject> second = activity_->GetActivityMgr();
  EXPECT_NE(second.Object, first.Object);
  EXPECT_EQ(test::Str(static_cast<test::TestManager*>(second.Object)->label), "renamed");
}

TEST_F(ActivityTree, ADecoratorThatIsNotPersistableRaisesTypeMismatchNamingItsClass) {
  auto* impostor = new NotPersistable();
  RegisterGcObject(impostor->AsIObject());
  const pref<IPersistable> ref(impostor->AsIPersistable());
  node_->InsertIntoDecorators(0, &ref, 1);
  try {
    activity_->GetDecorators();
    FAIL() << "no exception";
  } catch (const TypeMismatchException& e) {
    EXPECT_EQ(e.GetReflectedClass(), &NotPersistable::Record());
    EXPECT_EQ(e.GetReflectedInterface(), &IPersistable::GetReflectedInterface());
    EXPECT_NE(test::Str(ExceptionText(e)).find("NotPersistable"), std::string::npos) << test::Str(ExceptionText(e));
  }
}

// A node without activity model, or whose model has no activity adapter,
// has no model (one trace line each); a decorator without adapter is left
// out, traced.
TEST_F(ActivityTree, ModelsAndDecoratorsWithoutAdapterAreLeftOutTraced) {
  test::TraceCapture trace;
  auto* empty = NewModel<MActivity>();
  EXPECT_FALSE(FindActivityModel(*empty));
  auto* room = NewModel<MRoom>();
  MActivity* foreign = CreateMActivity(pref<IPersistable>(room->AsIPersistable()), xstring("room"));
  EXPECT_FALSE(FindActivityModel(*foreign));
  const pref<IPersistable> notDecorator(room->AsIPersistable());
  node_->InsertIntoDecorators(0, &notDecorator, 1);
  Decorate("A");
  EXPECT_EQ(Shape(CreateDecoratedView(*activity_)), "A(own)");
  const std::string text = trace.Text();
  EXPECT_NE(text.find("without activity model"), std::string::npos) << text;
  EXPECT_NE(text.find("No activity of class orvo::MRoom"), std::string::npos) << text;
  EXPECT_NE(text.find("no decorator of orvo::MRoom"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvo
