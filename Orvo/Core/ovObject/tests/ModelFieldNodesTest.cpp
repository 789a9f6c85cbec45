/*
 * Checks that reading model fields during an evaluation makes nodes for them, and that writes and
 * evictions mark exactly the affected readers stale. Hand-written reflection records describe a
 * shape, and RegisterNodeClasses has to enter them in the registry before a path is followed. A
 * typical test builds a reader, evaluates it so that its read barriers fill the space's index,
 * then invalidates or evicts a path and looks at the stale flag. A stale reader must be evaluated
 * again before the next write can be judged. The last tests cover nodes keyed by a field's address
 * instead of its path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "TestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/DGNode.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelPathWalker.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Path.h"
#include "ovUtils/TraceLog.h"
#include "ovUtils/xvector.h"

namespace orvo {
namespace {

using test::Cached;
using test::kFloat64Code;
using test::kInt32Code;
using test::MakeModelClass;
using test::P;

// A small model: a shape whose fields live in an embedded model struct.
//   Pos: a point {x, y}; Corners: point[2]; Values: a dynamic array of
//   int32; Count: int32; Points: a map from int32 to point.
struct MPoint {
  float64 x = 0;
  float64 y = 0;
};

// A map field reached through its IXMap table; keys are serialised as four
// little-endian bytes.
struct PointMap {
  int32 keys[4] = {};
  MPoint values[4];
  int32 count = 0;

  // The arrays hold four entries and the count is not checked, so at most four calls are allowed.
  // Keys must be distinct, since a repeated key would add a second entry.
  void Put(int32 key, MPoint value) {
    keys[count] = key;
    values[count++] = value;
  }
  // Takes the key off the front of the archive and returns the rest, which is how the caller
  // learns where the key ends and the next path step begins. An absent key leaves payload null,
  // and no entry is inserted.
  static InputArchive Search(void* self, InputArchive key, void*& payload) {
    auto& m = *static_cast<PointMap*>(self);
    int32 k;
    key = ReadInt32(key, k);
    payload = nullptr;
    for (int32 i = 0; i < m.count; ++i)
      if (m.keys[i] == k) payload = &m.values[i];
    return key;
  }
  static const IXMap::Table kTable;
};
// Only the search slot is filled, because finding an entry by its key is the one map operation
// these tests need.
const IXMap::Table PointMap::kTable = {nullptr, &PointMap::Search, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const void* const kPointMapTables[] = {&PointMap::kTable};

struct ShapeModel {
  MPoint Pos;
  MPoint Corners[2];
  xvector<int32> Values;
  int32 Count = 0;
  PointMap Points;
};

const octet kPointCode[] = {FT_CLASS, 0, 0};
const octet kCornersCode[] = {FT_ARRAY, 2, 0, 0, 0, FT_CLASS, 0, 0};
const octet kValuesCode[] = {MDT_LIST_0, FT_DYNARRAY, FT_INT32};
const octet kPointsCode[] = {FT_MAP, FT_INT32, FT_CLASS, 0, 0};
// The one class name that the field codes above can refer to; kPointClass is registered under the
// same name.
const ConstStringZ kNodeStrings[] = {"dgtest::MPoint"};

const ReflectedModelField kPointFields[] = {
    {"x", offsetof(MPoint, x), kFloat64Code, 0, -1, nullptr},
    {"y", offsetof(MPoint, y), kFloat64Code, 0, -1, nullptr},
};
// A path step is an index into this table, so the order has to agree with the constants kPos to
// kPoints below. Points is the only field that needs a map table.
const ReflectedModelField kShapeModelFields[] = {
    {"Pos", offsetof(ShapeModel, Pos), kPointCode, 0, -1, nullptr},
    {"Corners", offsetof(ShapeModel, Corners), kCornersCode, 0, -1, nullptr},
    {"Values", offsetof(ShapeModel, Values), kValuesCode, 0, -1, nullptr},
    {"Count", offsetof(ShapeModel, Count), kInt32Code, 0, -1, nullptr},
    {"Points", offsetof(ShapeModel, Points), kPointsCode, 0, -1, kPointMapTables},
};

const ReflectedClass kPointClass =
    MakeModelClass("dgtest::MPoint", sizeof(MPoint), kPointFields, 2, RcfBit(RCF_MODEL), kNodeStrings);
// The count must equal the number of records in the field table, here 5, since the table is passed
// as a bare pointer.
const ReflectedClass kShapeModelClass =
    MakeModelClass("dgtest::ShapeModel", sizeof(ShapeModel), kShapeModelFields, 5, RcfBit(RCF_MODEL), kNodeStrings);

// GetReflectedClass is only declared here and defined below kShapeClass: the record needs
// sizeof(MShape), and the method needs the record's address.
class MShape : public IObjectBaseMixin<MShape> {
 public:
  const ReflectedClass* GetReflectedClass();
  ShapeModel model;
};

// Not const, because RegisterNodeClasses writes the offset later. The entry takes no step in a
// path: P({kPos}) on a shape leads straight to model.Pos.
ReflectedModelField kShapeEmbedded[] = {{"dgtest::ShapeModel", 0, nullptr, 0, -1, nullptr}};
// The field count is 0 although the table has an entry, since that entry describes the embedded
// model and not a field of the object.
ReflectedClass kShapeClass = MakeModelClass("dgtest::MShape", sizeof(MShape), kShapeEmbedded, 0,
                                            RcfBit(RCF_CLASS) | RcfBit(RCF_REFERENCES_MODEL), kNodeStrings);

const ReflectedClass* MShape::GetReflectedClass() { return &kShapeClass; }

// An object whose class is not reflected.
class Unreflected : public IObjectBaseMixin<Unreflected> {
 public:
  // Two members, so that b lies at a different offset from a; DataModelFieldNodesAreKeyedByAddress
  // expects that offset in a description.
  int32 a = 0;
  int32 b = 0;
};

void RegisterNodeClasses() {
  // The initialiser of the static runs once per process, so later tests do not insert the classes
  // again.
  static bool done = [] {
    ReflectedClassRegistry::Get().Insert(kPointClass.Name, &kPointClass);
    ReflectedClassRegistry::Get().Insert(kShapeModelClass.Name, &kShapeModelClass);
    ReflectedClassRegistry::Get().Insert(kShapeClass.Name, &kShapeClass);
    // The embedded model's offset inside the object is known only here.
    MShape probe;
    // The offset is measured on a live object as the distance from its start to the model, which
    // includes whatever the base class puts first. Paths walked before this assignment would start
    // at the wrong address.
    kShapeEmbedded[0].Offset =
        static_cast<ssize32>(reinterpret_cast<char*>(&probe.model) - reinterpret_cast<char*>(&probe));
    return true;
  }();
  (void)done;
}


// Paths inside a shape.
const uint32 kPos = 0, kCorners = 1, kValues = 2, kCount = 3, kPoints = 4;

// The path of an entry of Points, and of steps below it.
Path PointsEntry(int32 key, std::initializer_list<uint32> below) {
  // The key is not an index step but four raw bytes, the length that PointMap::Search reads.
  // PointsEntry(7, {0}) is thus the step kPoints, the bytes of 7, then step 0 for x.
  Path p = P({kPoints});
  p.Append(&key, 4);
  for (uint32 i : below) p.PushIndex(i);
  return p;
}

std::string HexAddress(const void* p) {
  // Two hexadecimal digits per byte and one place for the terminator. The number is padded with
  // zeros to full width, to match the addresses in node descriptions.
  char text[2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)), reinterpret_cast<uintptr_t>(p));
  return text;
}

class ModelFieldNodesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterNodeClasses(); }
  DgiNodeMap& Index() { return space_.GetDGSystem().GetDgiNodeMap(); }
  // A node that reads the given fields of the shape whenever it recalculates.
  std::unique_ptr<Cached> Reader(std::initializer_list<Path> paths) {
    // The paths are copied into a vector because the array behind an initializer_list ends with
    // the call, while the lambda runs at each evaluation. The lambda also keeps this, so a reader
    // must not outlive the fixture.
    std::vector<Path> copy(paths);
    return std::make_unique<Cached>([this, copy] {
      for (const Path& p : copy) ModelFieldReadBarrier(p, shape_.AsIObject());
    });
  }
  static bool Stale(const DGBaseNode& n) { return (n.GetFlags() & DGF_STALE) != 0; }

  MShape shape_;  // outlives the space that indexes its fields
  CSpace space_;
  // Declared last, as it takes the address of space_; it is therefore destroyed first, while the
  // space still exists.
  CSpaceSwitch current_{&space_};
};

TEST_F(ModelFieldNodesTest, WalkerFollowsFieldsArraysAndTheEmbeddedModel) {
  // One element makes index 0 valid and index 5 invalid, which gives the cases below one of each.
  shape_.model.Values.PushBack(7);
  auto* base = reinterpret_cast<octet*>(&shape_);
  struct Case {
    Path path;
    void* address;
    const char* text;
  } cases[] = {
      {P({kPos}), &shape_.model.Pos, ".Pos"},
      {P({kPos, 1}), &shape_.model.Pos.y, ".Pos.y"},
      {P({kCorners, 1, 0}), &shape_.model.Corners[1].x, ".Corners[1].x"},
      {P({kValues, 0}), shape_.model.Values.Data(), ".Values[0]"},
      {P({kValues, 5}), nullptr, ".Values[5]"},
      {P({kCount}), &shape_.model.Count, ".Count"},
  };
  for (const Case& c : cases) {
    ModelPathWalker w(c.path, kShapeClass, base);
    while (!w.AtEnd()) w.Next();
    EXPECT_EQ(w.GetFieldAddress(), c.address) << c.text;
    xstring text;
    AppendModelPathText(text, c.path, kShapeClass);
    EXPECT_TRUE(text.Equals(c.text)) << std::string(text.begin(), text.end());
  }
  EXPECT_EQ(shape_.model.Values.Count(), 1) << "walking never grows a dynamic array";
}

TEST_F(ModelFieldNodesTest, PathsThatDoNotMatchTheTypeAreRejected) {
  Path shortKey = P({kPoints});
  // Two bytes where the map reads four, so the key ends too early.
  shortKey.Append("\x07\x00", 2);
  // The others fail by type: there is no field 9, Corners has two elements, a point has two
  // fields, and nothing lies below an int32 or a float64.
  for (const Path& bad : {P({9}), P({kCorners, 2}), P({kCount, 0}), P({kPos, 2}), P({kPos, 0, 0}), shortKey}) {
    ModelPathWalker w(bad, kShapeClass, &shape_);
    EXPECT_ANY_THROW({ while (!w.AtEnd()) w.Next(); });
  }
  const Path entry7 = PointsEntry(7, {});
  // With no object the walker can still follow types, so the first step yields Points. The second
  // step needs the map itself to measure the key, and throws.
  ModelPathWalker noMap(entry7, kShapeClass, nullptr);
  EXPECT_EQ(noMap.Next().field->Name, std::string("Points"));
  EXPECT_THROW(noMap.Next(), ProgrammingErrorException) << "a key's length is known only to its map";

  // Paths written by peers reach Invalidate: a bad one changes nothing.
  shape_.model.Points.Put(7, {1, 2});
  auto entry = Reader({PointsEntry(7, {0})});
  entry->Evaluate();
  Index().Invalidate(shortKey, &shape_);
  Index().Invalidate(P({kPoints, 0x7F, 0x7F}), &shape_);
  EXPECT_FALSE(Stale(*entry));
  // Removes the node made for entry 7; otherwise the object count checked at the end would be 1
  // for a reason unrelated to the bad path.
  space_.EvictAllDgsNodes();

  Cached reader([&] { ModelFieldReadBarrier(P({kPos, 5}), shape_.AsIObject()); });
  // The error from the barrier leaves through Evaluate, so the reader gets no value based on a
  // path that was not tracked.
  EXPECT_ANY_THROW(reader.Evaluate());
  EXPECT_EQ(Index().GetNumObjects(), 0) << "nothing is made for a bad path";
}

// With no evaluation running there is no reader to connect, so the barrier returns without adding
// a node.
TEST_F(ModelFieldNodesTest, ReadingOutsideAnEvaluationMakesNothing) {
  ModelFieldReadBarrier(P({kPos}), shape_.AsIObject());
  EXPECT_EQ(Index().GetNumObjects(), 0);
}

TEST_F(ModelFieldNodesTest, WholeFieldNodeMovesUnderAVectorNodeWhenAPartIsRead) {
  auto whole = Reader({P({kPos})});
  whole->Evaluate();
  // Kept to compare later: when the tree is reshaped, this same node must survive, because the
  // reader of the whole field depends on it.
  DGIndepNodeForModelField* posNode = Index().FindFieldNode(P({kPos}), &shape_);
  ASSERT_NE(posNode, nullptr);

  auto part = Reader({P({kPos, 0})});
  part->Evaluate();
  auto* root = static_cast<VecDgiNode*>(Index().GetRoot(&shape_));
  ASSERT_EQ(root->kind, DgiNode::kVector);
  DgiNode* pos = root->children[kPos];
  ASSERT_EQ(pos->kind, DgiNode::kVector);
  // The vector node now takes the place of the field in the tree and holds the earlier node as its
  // whole, beside the children for x and y.
  EXPECT_EQ(static_cast<VecDgiNode*>(pos)->whole, posNode);
  EXPECT_EQ(Index().FindFieldNode(P({kPos}), &shape_), posNode);

  // Writing the part invalidates readers of the part and of the whole.
  Index().Invalidate(P({kPos, 0}), &shape_);
  EXPECT_TRUE(Stale(*whole));
  EXPECT_TRUE(Stale(*part));
  whole->Evaluate();
  part->Evaluate();

  // Writing another part leaves the first part's reader alone.
  Index().Invalidate(P({kPos, 1}), &shape_);
  // The whole contains y, so its reader goes stale, while the reader of x has nothing in common
  // with the write.
  EXPECT_TRUE(Stale(*whole));
  EXPECT_FALSE(Stale(*part));
  whole->Evaluate();

  // Writing the whole field invalidates the readers of its parts too.
  Index().Invalidate(P({kPos}), &shape_);
  EXPECT_TRUE(Stale(*whole));
  EXPECT_TRUE(Stale(*part));
}

TEST_F(ModelFieldNodesTest, WritesReachEnclosingAndNestedReadersOnly) {
  auto corner = Reader({P({kCorners, 1, 0})});
  auto count = Reader({P({kCount})});
  corner->Evaluate();
  count->Evaluate();

  struct Case {
    Path written;
    // The corner reader uses Corners[1].x. Writes to Corners[0].x and Corners[1].y are beside it
    // and leave it current; writes to the field itself, to Corners[1] or to Corners include it.
    bool cornerStale;
    bool countStale;
  } cases[] = {
      {P({kCorners, 0, 0}), false, false},
      {P({kCorners, 1, 1}), false, false},
      {P({kCorners, 1, 0}), true, false},
      {P({kCorners, 1}), true, false},
      {P({kCorners}), true, false},
      {P({kCount}), false, true},
      {P({kPos}), false, false},
  };
  for (const Case& c : cases) {
    Index().Invalidate(c.written, &shape_);
    EXPECT_EQ(Stale(*corner), c.cornerStale);
    EXPECT_EQ(Stale(*count), c.countStale);
    // Evaluating again clears the flags, so each case starts with two current readers and its
    // result does not depend on the cases before.
    corner->Evaluate();
    count->Evaluate();
  }
  space_.EvictAllDgsNodes();
  EXPECT_EQ(Index().GetNumObjects(), 0) << "the last eviction drops the whole tree";
}

TEST_F(ModelFieldNodesTest, ReadingBeyondTheEndOfADynamicArrayDoesNotGrowIt) {
  for (int32 v : {1, 2, 3}) shape_.model.Values.PushBack(v);
  auto reader = Reader({P({kValues, 5})});
  reader->Evaluate();
  EXPECT_EQ(shape_.model.Values.Count(), 3);
  // A node stands for a path, not for storage, so index 5 can be tracked in an array of three. A
  // later write there then reaches the reader that found nothing.
  ASSERT_NE(Index().FindFieldNode(P({kValues, 5}), &shape_), nullptr);
  Index().Invalidate(P({kValues, 5}), &shape_);
  EXPECT_TRUE(Stale(*reader));
}

TEST_F(ModelFieldNodesTest, MapEntriesAreFoundByTheirKeys) {
  shape_.model.Points.Put(7, {1, 2});
  shape_.model.Points.Put(9, {3, 4});
  const Path e7x = PointsEntry(7, {0}), e9 = PointsEntry(9, {}), absent = PointsEntry(5, {1});

  ModelPathWalker w(e7x, kShapeClass, &shape_);
  while (!w.AtEnd()) w.Next();
  // Key 7 was put first and so sits in slot 0; the path holds the key, never the slot.
  EXPECT_EQ(w.GetFieldAddress(), &shape_.model.Points.values[0].x);
  ModelPathWalker none(absent, kShapeClass, &shape_);
  while (!none.AtEnd()) none.Next();
  EXPECT_EQ(none.GetFieldAddress(), nullptr);
  xstring text;
  // The object is passed here because the length of a key can only be learned from its map. The
  // text shows a fixed "map key" in place of the key's value.
  AppendModelPathText(text, e7x, kShapeClass, &shape_);
  EXPECT_TRUE(text.Equals(".Points[map key].x"));

  auto r7x = Reader({e7x});
  auto r9 = Reader({e9});
  auto r5 = Reader({absent});
  for (auto* r : {r7x.get(), r9.get(), r5.get()}) r->Evaluate();
  EXPECT_EQ(shape_.model.Points.count, 2) << "reading an absent entry does not insert it";
  // Entries are keyed by bytes, so this level of the tree is a map node and not a vector of
  // numbered children.
  EXPECT_EQ(static_cast<VecDgiNode*>(Index().GetRoot(&shape_))->children[kPoints]->kind, DgiNode::kMap);
  EXPECT_TRUE(Index().FindFieldNode(e7x, &shape_)->GetDescription().Equals(
      ("dgtest::MShape:" + HexAddress(&shape_) + ".Points[map key].x").c_str()));

  struct Case {
    Path written;
    // The readers use entry 7's x, all of entry 9, and y of the absent entry 5. Writing y of entry
    // 7 therefore touches nobody, while writing y of entry 9 reaches the reader of that whole
    // entry.
    bool stale7x, stale9, stale5;
  } cases[] = {
      {PointsEntry(7, {1}), false, false, false},
      {e7x, true, false, false},
      {PointsEntry(9, {1}), false, true, false},
      {PointsEntry(5, {}), false, false, true},
      {PointsEntry(8, {}), false, false, false},
      {P({kPoints}), true, true, true},
  };
  for (const Case& c : cases) {
    Index().Invalidate(c.written, &shape_);
    EXPECT_EQ(Stale(*r7x), c.stale7x);
    EXPECT_EQ(Stale(*r9), c.stale9);
    EXPECT_EQ(Stale(*r5), c.stale5);
    for (auto* r : {r7x.get(), r9.get(), r5.get()}) r->Evaluate();
  }

  space_.EvictAllDgsNodes();
  EXPECT_EQ(Index().GetNumObjects(), 0);
}

TEST_F(ModelFieldNodesTest, InvalidatingAnObjectWithoutNodesDoesNothing) {
  Index().Invalidate(P({kPos}), &shape_);
  // The free function takes no index and finds the one of the current space, which the fixture has
  // selected.
  InvalidateModelField(P({kPos, 0}), &shape_);
  EXPECT_EQ(Index().GetNumObjects(), 0);
}

TEST_F(ModelFieldNodesTest, EvictingTheLastNodeOfAnObjectDropsItsEntry) {
  auto reader = Reader({P({kCorners, 1, 0}), P({kCount})});
  reader->Evaluate();
  EXPECT_EQ(Index().GetNumObjects(), 1);

  Index().FindFieldNode(P({kCount}), &shape_)->Evict();
  EXPECT_TRUE(Stale(*reader));
  // The node of the corner remains, so the object keeps its tree; only the slot of Count becomes
  // empty.
  EXPECT_EQ(Index().GetNumObjects(), 1);
  auto* root = static_cast<VecDgiNode*>(Index().GetRoot(&shape_));
  EXPECT_EQ(root->children[kCount], nullptr);

  Index().FindFieldNode(P({kCorners, 1, 0}), &shape_)->Evict();
  // The last field node has gone, and the emptied branches and the root go with it.
  EXPECT_EQ(Index().GetNumObjects(), 0);
  EXPECT_EQ(Index().GetRoot(&shape_), nullptr);
}

TEST_F(ModelFieldNodesTest, RetentionEvictsFieldNodesFromTheIndex) {
  auto reader = Reader({P({kPos, 0}), P({kPos, 1}), P({kCount})});
  reader->Evaluate();
  // Four nodes are listed: one for each of the three fields and the reader itself.
  EXPECT_EQ(space_.GetDGSystem().GetNumLruNodes(), 4);
  EXPECT_EQ(space_.TryEvictDgsNodes(0), 0);
  EXPECT_EQ(Index().GetNumObjects(), 0);
  EXPECT_TRUE(Stale(*reader));
  reader->Evaluate();
  // The stale reader runs its barriers again, which rebuilds the nodes that eviction removed.
  EXPECT_EQ(Index().GetNumObjects(), 1);
}

TEST_F(ModelFieldNodesTest, RemoveObjectEvictsEveryNode) {
  auto reader = Reader({P({kPos}), P({kPos, 0}), P({kCorners, 0, 1})});
  reader->Evaluate();
  const int32 listed = space_.GetDGSystem().GetNumLruNodes();
  RemoveObjectDgiNodes(&shape_);
  EXPECT_EQ(Index().GetNumObjects(), 0);
  EXPECT_TRUE(Stale(*reader));
  // Three field nodes leave the list: Pos, its part x and Corners[0].y. The reader stays listed
  // although it is stale.
  EXPECT_EQ(space_.GetDGSystem().GetNumLruNodes(), listed - 3);
  RemoveObjectDgiNodes(&shape_);  // nothing left to do
}

TEST_F(ModelFieldNodesTest, DescriptionsNameTheObjectAndTheFields) {
  auto reader = Reader({P({kCorners, 1, 0})});
  reader->Evaluate();
  xstring d = Index().FindFieldNode(P({kCorners, 1, 0}), &shape_)->GetDescription();
  EXPECT_EQ(std::string(d.begin(), d.end()), "dgtest::MShape:" + HexAddress(&shape_) + ".Corners[1].x");

  // With no reflected class there are no field types to check a path against, so step 1 is
  // accepted and the description starts with a question mark.
  Unreflected plain;
  Cached other([&] { ModelFieldReadBarrier(P({1}), plain.AsIObject()); });
  other.Evaluate();
  xstring p = Index().FindFieldNode(P({1}), &plain)->GetDescription();
  EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "[?]:");
  // The local object ends before the space does, so its nodes must be removed while its address is
  // still valid.
  RemoveObjectDgiNodes(&plain);
}

TEST_F(ModelFieldNodesTest, AnIndexDestroyedWithNodesLeftTracesTheirObjects) {
  // A separate index, not the one in the space, so that it can be destroyed while a node is still
  // in it.
  auto index = std::make_unique<DgiNodeMap>();
  Cached reader([&] { index->ReadBarrier(P({kCount}), shape_.AsIObject()); });
  reader.Evaluate();
  // Asked before the index goes, since the message can be expected only if the log was keeping
  // text at that moment.
  const bool traced = !TraceLog::Instance().IsDropping();
  index.reset();
  EXPECT_TRUE(Stale(reader)) << "a node that goes takes its readers' values with it";
  // The one node left in the list is the reader; the field node was taken out along with its
  // index.
  EXPECT_EQ(space_.GetDGSystem().GetNumLruNodes(), 1);
  if (traced) {
    xstring log = TraceLog::Instance().GetMemoryText();
    EXPECT_NE(std::string(log.begin(), log.end())
                  .find("ERROR: Object with indep nodes remaining : dgtest::MShape:" + HexAddress(&shape_) + "\n"),
              std::string::npos);
  }
}

TEST_F(ModelFieldNodesTest, ObjectsWithNodesStayReachable) {
  struct Recorder : IObjectVisitor {
    void Visit(void* object, const void*) override { seen.push_back(object); }
    // Evictable references are ignored, so an object counts as seen only if it is reported through
    // Visit.
    void VisitEvictable(AnyInterface&) override {}
    std::vector<void*> seen;
  } recorder;
  Unreflected transient;
  auto reader = Reader({P({kCount})});
  // The two readers cover both ways of tracking: shape_ is held through the path index, transient
  // through a node keyed by address.
  Cached other([&] { GetDataModelFieldIndepNode({&transient.a, transient.AsIObject(), "t.a"}).ReadBarrier(); });
  reader->Evaluate();
  other.Evaluate();
  ptr<IObject> system = space_.GetDGSystem().AsIObject();
  EXPECT_EQ(system.GetSysState()->Space, &space_);
  system.VisitObjects(recorder);
  EXPECT_NE(std::find(recorder.seen.begin(), recorder.seen.end(), &shape_), recorder.seen.end());
  EXPECT_NE(std::find(recorder.seen.begin(), recorder.seen.end(), &transient), recorder.seen.end());
  // The nodes refer to transient, a local that ends before the space, so they are evicted first.
  space_.EvictAllDgsNodes();
}

TEST_F(ModelFieldNodesTest, DataModelFieldNodesAreKeyedByAddress) {
  DataModelFieldKey named{&shape_.model.Count, shape_.AsIObject(), "Shape::_model_.Count"};
  // The find function only looks and gives null when there is no node; the get function below
  // makes one when needed.
  EXPECT_EQ(FindDataModelFieldIndepNode(named), nullptr);

  Cached reader([&] { GetDataModelFieldIndepNode(named).ReadBarrier(); });
  reader.Evaluate();
  DGIndepNodeForDataModelField* node = FindDataModelFieldIndepNode(named);
  ASSERT_NE(node, nullptr);
  // A second request with the same key returns the existing node, so readers of one address share
  // it.
  EXPECT_EQ(&GetDataModelFieldIndepNode(named), node);
  EXPECT_TRUE(node->GetDescription().Equals("Shape::_model_.Count"));

  // A setter invalidates the node when there is one.
  node->InvalidateDependents();
  EXPECT_TRUE(Stale(reader));

  // Invalidation left the node in the map; eviction is what removes it, and the count below falls
  // to 0.
  node->Evict();
  EXPECT_EQ(FindDataModelFieldIndepNode(named), nullptr);
  EXPECT_EQ(space_.GetDGSystem().GetDataModelFieldMap().GetCount(), 0);

  DataModelFieldKey byClass{&shape_.model.Count, shape_.AsIObject(), nullptr};
  // Without a name in the key, the text is built from the reflected class and the field found at
  // the address. The node is made here although no evaluation is running.
  EXPECT_TRUE(GetDataModelFieldIndepNode(byClass).GetDescription().Equals("dgtest::MShape::Count"));

  Unreflected plain;
  DataModelFieldKey byOffset{&plain.b, plain.AsIObject(), nullptr};
  xstring d = GetDataModelFieldIndepNode(byOffset).GetDescription();
  std::string text(d.begin(), d.end());
  EXPECT_EQ(text.substr(0, 4), "[?]:");
  // With neither name nor class the text ends in the field's distance from the object in bytes,
  // written in decimal.
  std::string offset = " + " + std::to_string(reinterpret_cast<char*>(&plain.b) - reinterpret_cast<char*>(&plain));
  EXPECT_TRUE(text.ends_with(offset)) << text;
}

}  // namespace
}  // namespace orvo
