// Code generated from tests/GenInterfaces.ovd: interface tables, call
// wrappers and records, method and function stubs, functors, the lookup over
// a class's interfaces and the visit of its reference fields.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ValueTestUtil.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeByteCode.h"
#include "ovObject/tests/GenInterfaces.gen.h"
#include "ovObject/tests/GenInterfacesDisc.h"

namespace orvo::genif {

// The arguments 3 and 4 give exactly 5, so the test can compare the result without a tolerance.
float64 Hypot(float64 x, float64 y) { return std::sqrt(x * x + y * y); }
void Clear(xstring& text) { text = xstring(); }

// Order, text and archive form all use length alone. Two ropes with equal length are equivalent
// here even if their references differ, and those references are neither printed nor written.
bool operator<(const Rope& a, const Rope& b) { return a.length < b.length; }
void Print(TextWriter& w, const Rope& v) { gen::PrintField(w, v.length); }
void SerialiseValue(Archive& ar, const Rope& v) { gen::WriteField(ar, v.length); }
InputArchive DeserialiseValue(InputArchive in, Rope& v) { return gen::ReadField(in, v.length); }

float64 Size::Product() const { return w * h; }
// Both sides grow by the same amount: Size{3, 4} grown by 1 becomes {4, 5}.
void Size::Grow(float64 by) {
  w += by;
  h += by;
}

namespace {

// A framework class implementing two generated interfaces.
class Square : public IObjectBaseMixin<Square> {
 public:
  float64 side = 2;
  xstring name = xstring("sq");
  // One field for each form a reference can take here: a single pointer, a vector of pointers, and
  // a pair with no fixed interface.
  ptr<IObject> other;
  xvector<ptr<IObject>> others;
  AnyInterface loose;

  // Answers from the listed interfaces, so ICounter gives a null pair. IObject needs no entry of
  // its own in the list to be found.
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Square, IShape, INamedShape>(this, i);
  }
  // Has to name each reference field by hand; a target left out would be invisible to a visitor
  // such as the collector's. VisitObjectsReachesEveryReferenceField compares the exact sequence,
  // so the order of these calls matters too.
  void VisitObjects(IObjectVisitor& v) {
    gen::VisitField(v, other);
    gen::VisitField(v, others);
    gen::VisitField(v, loose);
  }

  float64 Area() const { return side * side; }
  void Scale(float64 factor) { side *= factor; }
  // Appends one "#" per digit, which shows that the integer argument arrived: "n" with 3 gives
  // "n###". Zero or a negative count returns the prefix alone.
  xstring Describe(const xstring& prefix, int32 digits) const {
    xstring out = prefix;
    for (int32 i = 0; i < digits; ++i) out += xstring("#");
    return out;
  }
  // Returns a reference, so an assignment made through the interface table changes this object's
  // own name.
  xstring& Name() { return name; }
};

using test::CollectingVisitor;

class GenInterfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOvObjectModule();
    // SetUp runs before each test, but the generated types are to be registered once per process,
    // hence the static flag. The object module is registered ahead of them.
    static bool registered = false;
    if (!registered) RegisterTypes_ovGenInterfaces();
    registered = true;
  }
};

// Copies n codes so that EXPECT_EQ can compare and print them. The length is not checked: n must
// not reach past the end of the type's code.
std::vector<octet> Code(const octet* code, size_t n) { return std::vector<octet>(code, code + n); }

// Table inheritance is what lets a derived interface's table stand in for its base's when a
// pointer is widened.
static_assert(std::is_base_of_v<IObject::Table, IShape::Table>);
static_assert(std::is_base_of_v<IShape::Table, INamedShape::Table>);
// 11 slots: 7 from IObject, 3 from IShape and 1 of INamedShape's own. A method added to any of the
// three changes this number and the base method counts checked below.
static_assert(sizeof(INamedShape::Table) == 11 * sizeof(void (*)()));
// ICounter does not derive from IObject, so its table holds its single method and nothing before
// it.
static_assert(sizeof(ICounter::Table) == sizeof(void (*)()));

TEST_F(GenInterfaces, CallsThroughTheTableReachTheClass) {
  Square s;
  // Goes through the untyped query first; the typed pointer made from its result tests false if
  // the class lacks the interface.
  const ptr<IShape> shape = ptr<IShape>::FromAny(s.AsIObject().QueryInterface(IShape::GetReflectedInterface()));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape.Area(), 4.0);
  shape.Scale(1.5);
  EXPECT_EQ(s.side, 3.0);
  EXPECT_EQ(shape.Describe(xstring("n"), 3), xstring("n###"));
  // IObject's slots come first in a derived table.
  EXPECT_EQ(shape.GetSysState(), s.GetSysState());

  const ptr<INamedShape> named = shape.Query<INamedShape>();
  ASSERT_TRUE(named);
  named.Name() = xstring("renamed");
  EXPECT_EQ(s.name, xstring("renamed"));
  const ptr<IShape> widened = named;
  // The side is 3 after the scaling above, so the area is 9 through the base interface as well.
  EXPECT_EQ(widened.Area(), 9.0);
  // Widened to IObject, the pair keeps its longer table.
  const ptr<IObject> object = named;
  EXPECT_EQ(object.Object, &s);
  EXPECT_EQ(object.GetSysState(), s.GetSysState());
}

TEST_F(GenInterfaces, QueryOfUndeclaredInterfaceGivesNullPair) {
  Square s;
  // An interface the class does not declare is an ordinary outcome: the result is an empty pair,
  // not an exception.
  EXPECT_EQ(s.AsIObject().QueryInterface(ICounter::GetReflectedInterface()), AnyInterface{});
  EXPECT_EQ(s.AsIObject().QueryInterface(IObject::GetReflectedInterface()), AnyInterface(s.AsIObject()));
  // One table per interface and class.
  const void* table = &gen::kTable<IShape, Square>;
  // Compares addresses, not contents: the query must hand out this very table.
  EXPECT_EQ(s.AsIObject().QueryInterface(IShape::GetReflectedInterface()).Table, table);
}

TEST_F(GenInterfaces, InterfaceRecordsAreSlotOrdered) {
  const ReflectedInterface& shape = IShape::GetReflectedInterface();
  EXPECT_STREQ(shape.GetName(), "orvo::genif::IShape");
  ASSERT_EQ(shape.GetNumBaseInterfaces(), 1);
  EXPECT_STREQ(shape.GetBaseInterfaceName(0), "orvo::IObject");
  // Method indices count only the interface's own methods, while its table starts with the
  // inherited ones. Area is method 0 but slot 7, and Describe is method 2 but slot 9.
  EXPECT_EQ(shape.GetNumBaseMethods(), 7);
  ASSERT_EQ(shape.GetNumMethods(), 3);
  EXPECT_STREQ(shape.GetMethod(0).GetName(), "Area");
  EXPECT_TRUE(shape.GetMethod(0).IsConst());
  EXPECT_EQ(Code(shape.GetMethod(0).ReturnType, 1), (std::vector<octet>{FT_FLOAT64}));
  EXPECT_FALSE(shape.GetMethod(1).IsConst());
  // A void return is recorded as a null type code, so ReturnType must be tested before it is read.
  EXPECT_EQ(shape.GetMethod(1).ReturnType, nullptr);
  const ReflectedInterfaceMethod& describe = shape.GetMethod(2);
  ASSERT_EQ(describe.GetNumArgs(), 2);
  EXPECT_STREQ(describe.GetArg(0).GetName(), "prefix");
  // Type codes read from the outside in: a reference to a const string.
  EXPECT_EQ(Code(describe.GetArg(0).ByteCode, 3), (std::vector<octet>{FT_REFERENCE, FT_CONST, FT_STRING8}));
  EXPECT_EQ(Code(describe.GetArg(1).ByteCode, 1), (std::vector<octet>{FT_INT32}));

  // IShape's 7 inherited methods plus its own 3, which puts INamedShape's method in slot 10.
  EXPECT_EQ(INamedShape::GetReflectedInterface().GetNumBaseMethods(), 10);
  EXPECT_EQ(ICounter::GetReflectedInterface().GetNumBaseMethods(), 0);
  EXPECT_EQ(ICounter::GetReflectedInterface().GetNumBaseInterfaces(), 0);
  EXPECT_EQ(IMarker::GetReflectedInterface().GetNumMethods(), 0);

  // The registry returns the same record object, so records can be compared by address.
  EXPECT_EQ(ReflectedInterfaceRegistry::Find("orvo::genif::IShape"), &shape);
  EXPECT_TRUE(INamedShape::GetReflectedInterface().InheritsIObject());
  EXPECT_FALSE(ICounter::GetReflectedInterface().InheritsIObject());
}

TEST_F(GenInterfaces, ClassMethodStubsMatchDirectCalls) {
  const ReflectedClass& c = GetReflectedClass_Size();
  ASSERT_EQ(c.GetNumMethods(), 2);
  const ReflectedClassMethod& product = c.GetMethod(0);
  EXPECT_STREQ(product.GetName(), "Product");
  EXPECT_TRUE(product.IsConst());
  Size size{3, 4};
  float64 result = 0;
  // A stub takes the object, an array of argument addresses and the address for the result. The
  // array is null for a method without arguments, the result address for one that returns nothing.
  product.Stub(&size, nullptr, &result);
  EXPECT_EQ(result, size.Product());

  const ReflectedClassMethod& grow = c.GetMethod(1);
  ASSERT_EQ(grow.GetNumArgs(), 1);
  EXPECT_STREQ(grow.GetArg(0).GetName(), "by");
  float64 by = 1;
  void* args[] = {&by};
  grow.Stub(&size, args, nullptr);
  EXPECT_EQ(size.w, 4.0);
  EXPECT_EQ(size.h, 5.0);
}

TEST_F(GenInterfaces, GlobalFunctionsThroughTheirRecords) {
  const ReflectedGlobalFunction* hypot = ReflectedGlobalFunctionRegistry::Find("orvo::genif::Hypot");
  ASSERT_EQ(hypot, &GetReflectedGlobalFunction_Hypot());
  ASSERT_EQ(hypot->GetNumArgs(), 2);
  EXPECT_STREQ(hypot->GetArg(1).GetName(), "y");
  float64 x = 3, y = 4, result = 0;
  void* args[] = {&x, &y};
  // Same convention as a method stub, but without the object.
  hypot->Address(args, &result);
  EXPECT_EQ(result, 5.0);

  // A reference argument refers to the caller's value.
  const ReflectedGlobalFunction& clear = GetReflectedGlobalFunction_Clear();
  EXPECT_EQ(clear.ReturnType, nullptr);
  xstring text("abc");
  // The array holds the address of text itself. Were the stub to pass a copy, Clear would empty
  // that and text would stay "abc".
  void* clearArgs[] = {&text};
  clear.Address(clearArgs, nullptr);
  EXPECT_EQ(text, xstring());
}

TEST_F(GenInterfaces, FunctorsCallTheirFunctionWithTheirContext) {
  const ReflectedFunctor* accept = ReflectedFunctorRegistry::Find("orvo::genif::Accept");
  ASSERT_EQ(accept, &GetReflectedFunctor_Accept());
  ASSERT_EQ(accept->GetNumArgs(), 2);
  EXPECT_EQ(Code(accept->ReturnType, 1), (std::vector<octet>{FT_BOOL}));
  EXPECT_EQ(Code(accept->GetArg(1).ByteCode, 3), (std::vector<octet>{FT_POINTER, FT_CONST, FT_STRING8}));

  int32 limit = 10;
  // The lambda captures nothing, so it converts to a plain function pointer; its state comes
  // through the context. The functor holds only the address of limit, which must outlive it.
  const Accept below{&limit, [](void* context, int32 value, const xstring*) {
                       return value < *static_cast<int32*>(context);
                     }};
  EXPECT_TRUE(below(3, nullptr));
  EXPECT_FALSE(below(12, nullptr));
  // A functor without a function tests false, so callers can check for one before calling.
  EXPECT_FALSE(Accept{});
}

TEST_F(GenInterfaces, VisitObjectsReachesEveryReferenceField) {
  Square s, a, b, c, d;
  s.other = a.AsIObject();
  s.others.PushBack(b.AsIObject());
  s.others.PushBack(ptr<IObject>());
  s.others.PushBack(c.AsIObject());
  s.loose = d.AsIObject();
  CollectingVisitor v;
  s.AsIObject().VisitObjects(v);
  // The null element of the vector is reported too, in its place, so a visitor must accept null.
  EXPECT_EQ(v.seen, (std::vector<void*>{&a, &b, nullptr, &c, &d}));
}

}  // namespace

}  // namespace orvo::genif

namespace orvo::genif {
namespace {

TEST_F(GenInterfaces, ClassRecordListsInterfacesAndCreates) {
  const ReflectedClass& c = GetReflectedClass_Disc();
  // Indices run over the indirect interfaces first, then the direct ones: 0 and 1 are inherited, 2
  // is INamedShape.
  ASSERT_EQ(c.GetNumIndirectInterfaces(), 2);
  ASSERT_EQ(c.GetNumDirectInterfaces(), 1);
  EXPECT_STREQ(c.GetInterfaceName(0), "orvo::genif::IShape");
  EXPECT_STREQ(c.GetInterfaceName(1), "orvo::IObject");
  EXPECT_STREQ(c.GetInterfaceName(2), "orvo::genif::INamedShape");
  ASSERT_TRUE(c.CanCreate());
  const ptr<IObject> made = AsIObject(c.CreateFn());
  ASSERT_TRUE(made);
  EXPECT_EQ(made.Table, c.IObjectTable);
  EXPECT_EQ(made.GetReflectedClass(), &c);
  // The test ends the object's life itself; the pointer going out of scope is not relied on to do
  // so.
  made.Destroy();
}

TEST_F(GenInterfaces, InterfaceCallAndMethodStubAgree) {
  Disc d;
  d.radius = 2;
  const ptr<IShape> shape = CheckedQueryInterface<IShape>(d.AsIObject());
  ASSERT_TRUE(shape);
  const ReflectedClass& c = GetReflectedClass_Disc();
  ASSERT_EQ(c.GetNumMethods(), 2);
  float64 viaStub = 0;
  c.GetMethod(0).Stub(&d, nullptr, &viaStub);
  // Disc's area is 3 * radius * radius: 12 for radius 2, and 3 once the stub has halved the radius
  // to 1.
  EXPECT_EQ(shape.Area(), 12.0);
  EXPECT_EQ(viaStub, shape.Area());

  float64 factor = 0.5;
  void* args[] = {&factor};
  c.GetMethod(1).Stub(&d, args, nullptr);
  EXPECT_EQ(shape.Area(), 3.0);

  const ptr<INamedShape> named = shape.Query<INamedShape>();
  ASSERT_TRUE(named);
  EXPECT_EQ(named.Describe(xstring("a "), 0), xstring("a disc"));
  EXPECT_EQ(d.AsIObject().QueryInterface(ICounter::GetReflectedInterface()), AnyInterface{});
  EXPECT_EQ(d.AsIObject().BindInterface(IShape::GetReflectedInterface()), AnyInterface(shape));
}

// Disc writes no VisitObjects of its own, so this exercises the one from its mixins: next first,
// then the ring in order.
TEST_F(GenInterfaces, GeneratedVisitReachesEveryReferenceField) {
  Disc d, a, b, c;
  d.next = CheckedQueryInterface<IShape>(a.AsIObject());
  d.ring.PushBack(b.AsIObject());
  d.ring.PushBack(c.AsIObject());
  CollectingVisitor v;
  d.AsIObject().VisitObjects(v);
  EXPECT_EQ(v.seen, (std::vector<void*>{&a, &b, &c}));
}

}  // namespace
}  // namespace orvo::genif

namespace orvo::genif {
namespace {

TEST_F(GenInterfaces, CollectorFreesUnreachableGeneratedObjects) {
  // Declared before the space, so it is still there if the space destroys the surviving discs at
  // the end of the test and their destructors report to it.
  std::vector<const Disc*> freed;
  CSpace space;
  CSpaceSwitch current(&space);
  auto make = [&] {
    auto* d = new Disc;
    d->freed = &freed;
    space.RegisterGcObject(d->AsIObject());
    return d;
  };
  Disc* root = make();
  Disc* a = make();
  Disc* b = make();
  // lost2 is referenced by lost alone, so both must go in the same collection. The live part is
  // root, a and b.
  Disc* lost = make();
  Disc* lost2 = make();
  root->next = CheckedQueryInterface<IShape>(a->AsIObject());
  a->ring.PushBack(b->AsIObject());
  // Unreachable, though pointing into the reachable part.
  lost->next = CheckedQueryInterface<IShape>(root->AsIObject());
  lost->ring.PushBack(lost2->AsIObject());
  space.AddGcRoot(root->AsIObject());

  space.SynchronousGc();
  // The order of destruction is not part of the expectation, so both lists are sorted by address
  // before comparing.
  std::sort(freed.begin(), freed.end());
  std::vector<const Disc*> expected{lost, lost2};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(freed, expected);
  freed.clear();
  space.SynchronousGc();
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(space.GetNumObjects(), 3);
}

// A model struct's objects: the interface mixin over the model mixin.
class RopeObject final : public Rope_interface_mixin<RopeObject, Rope_model_mixin<RopeObject, IObjectBaseMixin<RopeObject>>> {
 public:
  float64 Area() const { return 0; }
  void Scale(float64 factor) { _model_.length *= factor; }
  xstring Describe(const xstring& prefix, int32) const { return prefix; }
  // Fills one single reference and one vector element, so the visit of the model has both forms to
  // find.
  void Link(ptr<IShape> end, ptr<IShape> knot) {
    _model_.end = end;
    _model_.knots.PushBack(knot);
  }
};

TEST_F(GenInterfaces, ModelObjectsImplementTheirStructsInterfaces) {
  RopeObject rope, end, knot;
  const ptr<IShape> shape = CheckedQueryInterface<IShape>(rope.AsIObject());
  shape.Scale(4);
  // The interface call changes the model held inside the object; length is 4 after scaling by 4,
  // so it started at 1.
  EXPECT_EQ(rope.GetModel().length, 4.0);
  EXPECT_EQ(rope.AsIObject().QueryInterface(INamedShape::GetReflectedInterface()), AnyInterface{});

  rope.Link(CheckedQueryInterface<IShape>(end.AsIObject()), CheckedQueryInterface<IShape>(knot.AsIObject()));
  CollectingVisitor v;
  rope.AsIObject().VisitObjects(v);
  EXPECT_EQ(v.seen, (std::vector<void*>{&end, &knot}));

  // The struct's record names the interfaces; its objects' class is another.
  const ReflectedClass& c = GetReflectedClass_Rope();
  ASSERT_EQ(c.GetNumInterfaces(), 2);
  EXPECT_STREQ(c.GetInterfaceName(1), "orvo::genif::IShape");
  // Without an object table or a create function, this record describes the struct's data and
  // cannot be used to make a RopeObject.
  EXPECT_EQ(c.IObjectTable, nullptr);
  EXPECT_FALSE(c.CanCreate());
}

// The container interfaces are hand-written; their records come from
// their declarations in ovObject.ovd.
TEST(GeneratedContainerInterfaces, RecordsAreRegisteredInSlotOrder) {
  // This test does not use the fixture, so it registers the module itself.
  RegisterOvObjectModule();
  struct Case {
    const char* name;
    ssize32 methods;
    const char* last;
  } cases[] = {{"orvo::IXMap", 8, "GetKeyType"},
               {"orvo::IXSet", 11, "GetKeyType"},
               {"orvo::IKeyType", 3, "SkipVariable"},
               {"orvo::IBiDirIterator", 4, "Prev"}};
  for (const auto& c : cases) {
    const ReflectedInterface* i = ReflectedInterfaceRegistry::Find(c.name);
    ASSERT_NE(i, nullptr) << c.name;
    EXPECT_EQ(i->GetNumBaseMethods(), 0) << c.name;
    ASSERT_EQ(i->GetNumMethods(), c.methods) << c.name;
    // The count and the last name together pin the end of the table: for IXMap, method 7 of 8 must
    // be GetKeyType.
    EXPECT_STREQ(i->GetMethod(c.methods - 1).GetName(), c.last) << c.name;
  }
  EXPECT_EQ(ReflectedInterfaceRegistry::Find("orvo::IXMap"), &IXMap::GetReflectedInterface());
  // Search (InputArchive key, void*& payload): an unreflected type by value,
  // a reference to a pointer.
  const ReflectedInterfaceMethod& search = IXMap::GetReflectedInterface().GetMethod(1);
  ASSERT_EQ(search.GetNumArgs(), 2);
  // A type without reflection still gets a code, so the method keeps its place in the record.
  EXPECT_EQ(search.ReturnType[0], FT_NOT_REFLECTED);
  EXPECT_EQ(Code(search.GetArg(1).ByteCode, 3), (std::vector<octet>{FT_REFERENCE, FT_POINTER, FT_VOID}));
}

}  // namespace
}  // namespace orvo::genif
