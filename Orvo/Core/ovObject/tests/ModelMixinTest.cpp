// Generated model mixins: observed getters, recording setters with the exact
// paths of the declaration, string and vector edits, transient fields and
// node members, with hand-written behaviour stacked over the mixin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHook.h"
#include "TestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/DGSystem.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/GenMixin.gen.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Path.h"

namespace orvo::genmixin {
namespace {

using test::Cached;
using test::P;
using test::RecordingHook;

// Hand-written behaviour over the generated mixin: what the cached members
// compute and what the agent does.
template <class Base>
class ShapeBehaviour : public Base {
 public:
  float64 Compute_GetSum() {
    ++sums;
    return this->GetWhere_x() + this->GetWhere_y();
  }
  xstring Compute_Label_() {
    ++labels;
    xstring s = this->GetName();
    if (this->GetVisible()) s.Append("*", 1);
    return s;
  }
  bool Recalculate_redrawAgent_() {
    ++redraws;
    (void)this->GetCounter();
    return true;
  }
  void OnInvalidated_redrawAgent_() { ++agentInvalidations; }

  int sums = 0;
  int labels = 0;
  int redraws = 0;
  int agentInvalidations = 0;
};

class ShapeObject final : public ShapeBehaviour<Shape_model_mixin<ShapeObject, IObjectBaseMixin<ShapeObject>>> {
 public:
  const ReflectedClass* GetReflectedClass();
};

// The object's class embeds the model: paths are checked against the
// model struct's reflected fields.
ReflectedModelField gShapeEmbedded[] = {{ShapeObject::kModelStructName, 0, nullptr, 0, -1, nullptr}};
const ReflectedClass kShapeObjectClass = test::MakeModelClass(
    "orvo::genmixin::ShapeObject", sizeof(ShapeObject), gShapeEmbedded, 0,
    RcfBit(RCF_CLASS) | RcfBit(RCF_REFERENCES_MODEL), nullptr);

const ReflectedClass* ShapeObject::GetReflectedClass() {
  static const bool registered = [this] {
    RegisterTypes_ovGenMixin();
    gShapeEmbedded[0].Offset = GetModelOffset();
    return true;
  }();
  (void)registered;
  return &kShapeObjectClass;
}

// A reference-like 16-byte field type, as persistent references declare
// themselves.
struct FakeRef {
  uint64 Id = 0;
  void* Object = nullptr;
};
void VisitFakeRefs(IPrefVisitor&, void*, ssize32, ssize32) {}
}  // namespace
}  // namespace orvo::genmixin

template <>
struct orvo::gen::PersistentReferenceTraits<orvo::genmixin::FakeRef> {
  static constexpr bool kIsReference = true;
  static constexpr TypeOps::VisitPrefsFn VisitPrefs = &orvo::genmixin::VisitFakeRefs;
};

namespace orvo::genmixin {
namespace {

class HoverObject final : public HoverState_model_mixin<HoverObject, IObjectBaseMixin<HoverObject>> {};

class ModelMixinTest : public ::testing::Test {
 protected:
  // The path bytes of every event the hook saw, with the slot's name.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (size_t i = 0; i < hook_.calls.size(); ++i) out.push_back(hook_.calls[i] + " " + paths_[i]);
    return out;
  }
  static std::string Bytes(const Path& p) {
    std::string s;
    for (const octet b : p) s += (s.empty() ? "" : ".") + std::to_string(b);
    return s;
  }

  void SetUp() override {
    hook_.onCall = [this](const char*, CSpace*, ModelFieldEvent* e) {
      paths_.push_back(e ? Bytes(e->FieldPath) : "");
      if (e) events_.push_back({e->Index, e->Count, e->ElementSize, e->VisitPrefs});
    };
  }

  struct Range {
    ssize32 index, count, elementSize;
    TypeOps::VisitPrefsFn visitPrefs;
  };

  CSpace space_;
  CSpaceSwitch current_{&space_};
  RecordingHook hook_;
  std::vector<std::string> paths_;
  std::vector<Range> events_;
};

TEST_F(ModelMixinTest, DefaultsComeFromTheDeclaration) {
  ShapeObject s;
  EXPECT_EQ(s.GetName(), xstring("shape"));
  EXPECT_EQ(s.GetWhere_x(), 1.0);
  EXPECT_EQ(s.GetWhere_y(), 2.0);
  EXPECT_TRUE(s.GetVisible());
  EXPECT_EQ(s.GetValues().Count(), 0);
  EXPECT_EQ(s.GetCounter(), 3);
  HoverObject h;
  EXPECT_FALSE(h.GetIsMouseOver());
  EXPECT_EQ(h.GetHits(), 1);
}

// A cached sum over a point field: computed on first read, reported with
// the exact path of the sub-field (the dropped field keeps its index), and
// recomputed once after the change.
TEST_F(ModelMixinTest, CachedSumFollowsSubFieldWrites) {
  ShapeObject s;
  EXPECT_EQ(s.GetSum(), 3.0);
  EXPECT_EQ(s.sums, 1);
  EXPECT_EQ(s.GetSum(), 3.0);
  EXPECT_EQ(s.sums, 1);

  s.SetWhere_x(10);
  EXPECT_EQ(Events(), std::vector<std::string>{"BeforeAssign 2.0"});
  EXPECT_EQ(s.GetModel().Where.x, 10.0);
  EXPECT_EQ(s.GetSum(), 12.0);
  EXPECT_EQ(s.sums, 2);
  EXPECT_EQ(s.GetSum(), 12.0);
  EXPECT_EQ(s.sums, 2);

  // The whole field encloses both members the sum read.
  s.SetWhere({5, 6});
  EXPECT_EQ(s.GetSum(), 11.0);
  EXPECT_EQ(s.sums, 3);

  // Fields the sum never read leave it alone.
  s.SetName(xstring("other"));
  s.SetVisible(false);
  EXPECT_EQ(s.GetSum(), 11.0);
  EXPECT_EQ(s.sums, 3);
  // (A string with edits of its own is written as the edit that makes it.)
  EXPECT_EQ(Events(), (std::vector<std::string>{"BeforeAssign 2.0", "BeforeAssign 2", "BeforeVectorErase 0",
                                                "AfterVectorInsert 0", "BeforeAssign 4"}));
  EXPECT_FALSE(s.GetModel().Visible);
}

TEST_F(ModelMixinTest, NodesAreNamedByClassAndMember) {
  ShapeObject s;
  EXPECT_EQ(std::string(s._depnode_GetSum.GetDescription().CStr()), "Shape::GetSum()");
  EXPECT_EQ(std::string(s.Depnode_Label_.GetDescription().CStr()), "Shape::Label_");
  EXPECT_EQ(std::string(s.Depnode_redrawAgent_.GetDescription().CStr()), "Shape::redrawAgent_");
  EXPECT_EQ(std::string(s.Indepnode_Counter.GetDescription().CStr()), "Shape::Counter");
  EXPECT_TRUE(s._depnode_GetSum.CanEvict());
  EXPECT_FALSE(s.Depnode_redrawAgent_.CanEvict());
}

// A dependent member read by another node recomputes once after either of
// its inputs changes, and not while nothing is read.
TEST_F(ModelMixinTest, DependentMemberRecomputesOnceAfterAnInputChanges) {
  ShapeObject s;
  Cached reader([&] { (void)s.Label_(); });
  reader.Evaluate();
  EXPECT_EQ(s.Label_(), xstring("shape*"));
  EXPECT_EQ(s.labels, 1);

  s.SetName(xstring("box"));
  s.SetVisible(false);
  EXPECT_EQ(s.labels, 1);
  reader.Evaluate();
  reader.Evaluate();
  EXPECT_EQ(s.labels, 2);
  EXPECT_EQ(reader.recalculations, 2);
  EXPECT_EQ(s.Label_(), xstring("box"));
}

TEST_F(ModelMixinTest, AgentIsToldOfChangesAndStaysListed) {
  ShapeObject s;
  s.Depnode_redrawAgent_.Evaluate();
  EXPECT_EQ(s.redraws, 1);
  s.SetCounter(3);  // unchanged: nothing to tell
  EXPECT_EQ(s.agentInvalidations, 0);
  s.SetCounter(4);
  EXPECT_EQ(s.agentInvalidations, 1);
  s.Depnode_redrawAgent_.Evaluate();
  EXPECT_EQ(s.redraws, 2);
  // Trimming evicts the counter's node (telling the agent once more) but
  // keeps the agent.
  EXPECT_EQ(space_.GetDGSystem().TryEvict(0), 1);
  EXPECT_TRUE(s.Depnode_redrawAgent_.IsInLruList());
  EXPECT_FALSE(s.Indepnode_Counter.IsInLruList());
  EXPECT_EQ(s.agentInvalidations, 2);
}

TEST_F(ModelMixinTest, StringAndVectorEditsReportElementRanges) {
  ShapeObject s;
  Cached reader([&] { (void)s.GetValues(); });
  const int32 three[] = {7, 8, 9};
  s.InsertIntoValues(0, three, 3);
  reader.Evaluate();
  EXPECT_EQ(reader.recalculations, 1);

  s.EraseFromValues(0, 2);
  s.EraseFromValues(0, 0);  // nothing at all
  ASSERT_EQ(s.GetModel().Values.Count(), 1);
  EXPECT_EQ(s.GetModel().Values[0], 9);
  reader.Evaluate();
  EXPECT_EQ(reader.recalculations, 2);

  s.InsertIntoName(5, reinterpret_cast<const xchar*>("ly"), 2);
  s.EraseFromName(0, 1);
  EXPECT_EQ(s.GetName(), xstring("hapely"));

  EXPECT_EQ(Events(), (std::vector<std::string>{"AfterVectorInsert 3", "BeforeVectorErase 3", "AfterVectorInsert 0",
                                                "BeforeVectorErase 0"}));
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[0].index, 0);
  EXPECT_EQ(events_[0].count, 3);
  EXPECT_EQ(events_[0].elementSize, 4);
  EXPECT_EQ(events_[1].index, 0);
  EXPECT_EQ(events_[1].count, 2);
  EXPECT_EQ(events_[1].elementSize, 4);
  EXPECT_EQ(events_[2].index, 5);
  EXPECT_EQ(events_[2].count, 2);

  // A whole vector is written as the erasure and insertion that make it.
  xvector<int32> two;
  two.PushBack(1);
  two.PushBack(2);
  s.SetValues(two);
  EXPECT_EQ(s.GetModel().Values, two);
  EXPECT_EQ(hook_.calls.back(), "AfterVectorInsert");
  EXPECT_EQ(paths_.back(), "3");

  s.InsertIntoValues(2, three, 1);  // at the end
  ASSERT_EQ(s.GetModel().Values.Count(), 3);
  EXPECT_EQ(s.GetModel().Values[2], 7);
  EXPECT_THROW(s.EraseFromValues(0, 4), ProgrammingErrorException);
  EXPECT_THROW(s.InsertIntoValues(4, three, 1), ProgrammingErrorException);
  EXPECT_THROW(s.InsertIntoValues(-1, three, 1), ProgrammingErrorException);
}

// Array elements are steps of the path: a write of one element invalidates
// its readers and those of the whole array, not those of another element.
TEST_F(ModelMixinTest, ArrayElementsHaveTheirOwnPaths) {
  ShapeObject s;
  Cached one([&] { (void)s.GetSlotsAt(1); });
  Cached all([&] { (void)s.GetSlots(); });
  one.Evaluate();
  all.Evaluate();
  s.SetSlotsAt(2, 5);
  one.Evaluate();
  all.Evaluate();
  EXPECT_EQ(one.recalculations, 1);
  EXPECT_EQ(all.recalculations, 2);
  s.SetSlotsAt(1, 6);
  one.Evaluate();
  EXPECT_EQ(one.recalculations, 2);
  EXPECT_EQ(s.GetSlotsAt(1), 6);
  EXPECT_EQ(Events(), (std::vector<std::string>{"BeforeAssign 5.2", "BeforeAssign 5.1"}));
  EXPECT_THROW(s.SetSlotsAt(3, 0), ProgrammingErrorException);
  EXPECT_THROW((void)s.GetSlotsAt(-1), ProgrammingErrorException);
}

// Inserting a vector's own elements into it copies them first.
TEST_F(ModelMixinTest, InsertingOwnElements) {
  ShapeObject s;
  const int32 two[] = {1, 2};
  s.InsertIntoValues(0, two, 2);
  s.InsertIntoValues(1, s.GetModel().Values.begin(), 2);
  const xvector<int32>& v = s.GetModel().Values;
  ASSERT_EQ(v.Count(), 4);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 2);
  EXPECT_EQ(v[3], 2);
}

// Reads made only while a node is evaluated leave nodes in the space's
// index; the object's destructor discards them.
TEST_F(ModelMixinTest, ObservedObjectsLeaveTheIndexWhenDestroyed) {
  DgiNodeMap& index = space_.GetDGSystem().GetDgiNodeMap();
  {
    ShapeObject s;
    (void)s.GetWhere();
    EXPECT_EQ(index.GetNumObjects(), 0);
    Cached reader([&] { (void)s.GetWhere(); });
    reader.Evaluate();
    EXPECT_EQ(index.GetNumObjects(), 1);
    EXPECT_NE(index.FindFieldNode(P({2}), &s), nullptr);
    reader.Evict();
  }
  EXPECT_EQ(index.GetNumObjects(), 0);
}

// The generated paths agree with the reflected model: the node of a
// sub-field read names the fields along its path.
TEST_F(ModelMixinTest, PathsMatchTheReflectedModel) {
  ShapeObject s;
  Cached reader([&] { (void)s.GetWhere_x(); });
  reader.Evaluate();
  DGIndepNodeForModelField* node = space_.GetDGSystem().GetDgiNodeMap().FindFieldNode(P({2, 0}), &s);
  ASSERT_NE(node, nullptr);
  const std::string description = node->GetDescription().CStr();
  EXPECT_EQ(description.rfind("orvo::genmixin::ShapeObject:", 0), 0u) << description;
  EXPECT_EQ(description.substr(description.size() - 8), ".Where.x") << description;
}

// References are assigned and inserted through the functions that tell the
// hook about references.
TEST_F(ModelMixinTest, ReferenceFieldsUseTheReferenceWrites) {
  ShapeObject s;
  FakeRef field, value{7, nullptr};
  gen::AssignField(P({9}), &field, value, s.AsIObject());
  EXPECT_EQ(field.Id, 7u);
  xvector<FakeRef> refs;
  gen::InsertIntoVector(P({10}), &refs, 0, &value, 1, s.AsIObject());
  gen::EraseFromVector(P({10}), &refs, 0, 1, s.AsIObject());
  EXPECT_EQ(refs.Count(), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"BeforeAssign 9", "AfterAssign 9", "InsertIntoVector16 10",
                                                "EraseFromVector16 10"}));
  EXPECT_EQ(events_[0].visitPrefs, &VisitFakeRefs);
  EXPECT_EQ(events_[2].elementSize, 16);
}

// Transient fields report nothing to the hook; their readers are
// invalidated before a changed value is stored.
TEST_F(ModelMixinTest, TransientFieldsInvalidateWithoutTheHook) {
  HoverObject h;
  bool seen = false;
  Cached reader([&] { seen = h.GetIsMouseOver(); });
  reader.Evaluate();
  EXPECT_FALSE(seen);
  DataModelFieldMap& fields = space_.GetDGSystem().GetDataModelFieldMap();
  ASSERT_EQ(fields.GetCount(), 1);
  DGIndepNodeForDataModelField* node = fields.Find(&h.GetModel().IsMouseOver);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->GetDescription().CStr()), "HoverState::_model_.IsMouseOver");

  h.SetIsMouseOver(false);  // unchanged
  reader.Evaluate();
  EXPECT_EQ(reader.recalculations, 1);
  h.SetIsMouseOver(true);
  reader.Evaluate();
  EXPECT_EQ(reader.recalculations, 2);
  EXPECT_TRUE(seen);

  h.SetHits(5);  // never read: no node, only stored
  EXPECT_EQ(h.GetHits(), 5);
  EXPECT_EQ(fields.GetCount(), 1);
  EXPECT_TRUE(hook_.calls.empty());

  // Dropping the field nodes makes their readers stale.
  h.EvictModelFieldNodes();
  EXPECT_EQ(fields.GetCount(), 0);
  EXPECT_TRUE(reader.IsStale());
}

TEST(ModelMixinWithoutSpace, WritesStoreAndReadsRecordNothing) {
  ShapeObject s;
  s.SetWhere_y(4);
  EXPECT_EQ(s.GetWhere_y(), 4.0);
  HoverObject h;
  h.SetHits(2);
  EXPECT_EQ(h.GetHits(), 2);
}

}  // namespace
}  // namespace orvo::genmixin
