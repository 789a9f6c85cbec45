// The geometry value types: their records and type operations as the module
// registers them, their bytes, text and order, and the two geometry
// functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ovGeom/Geom2D.h"
#include "ovGeom/OvGeomModule.h"
#include "ovGeom/gen/Box2d.h"
#include "ovGeom/gen/Box2i.h"
#include "ovGeom/gen/Line2f.h"
#include "ovGeom/gen/Line2i.h"
#include "ovGeom/gen/MHomogTrans2d.h"
#include "ovGeom/gen/MLine2d.h"
#include "ovGeom/gen/MPoint2d.h"
#include "ovGeom/gen/MPoint2l.h"
#include "ovGeom/gen/Point2d.h"
#include "ovGeom/gen/Point2l.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovObject/Module.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;

// The tests look types up by name in the registry, so the module has to be registered before any
// of them runs. SetUp runs again for each test, which is harmless because only the first
// registration does anything.
class Geom : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOvGeomModule(); }
};

// Finds a type's operation table through its registered name, qualified with the namespace, so the
// tests reach a type as generic code would and not through its C++ functions.
const TypeOps& OpsOf(const char* name) {
  const ReflectedClass* rc = ReflectedClassRegistry::Find(name);
  EXPECT_NE(rc, nullptr) << name;
  return rc->Ops;
}

// Storage for one value of any type of the module, constructed and
// destroyed through its type operations.
class Slot {
 public:
  // The N operations take a stride and a count; a single value is a run of one whose stride is its
  // own size.
  explicit Slot(const TypeOps& ops) : ops_(ops) { ops_.ConstructN(bytes_, ops_.size, 1); }
  ~Slot() { ops_.DestructN(bytes_, ops_.size, 1); }
  void* get() { return bytes_; }

 private:
  // Held by reference: the table must outlive the slot, whose destructor still calls through it.
  const TypeOps& ops_;
  // A type put in a slot must fit in these 128 bytes and need an alignment of at most 16.
  alignas(16) unsigned char bytes_[128];
};

// The stored size is the sum of the fields with no padding: MHomogTrans2d takes 16 + 8 + 16 = 40
// bytes. Its printed default shows that a fresh scale is (1,1), not (0,0).
TEST_F(Geom, ModelStructsStoreTheirFieldsPackedAndPrintTheirDefaults) {
  struct Case {
    const char* name;
    size_t bytes;
    const char* printed;
  };
  const Case cases[] = {
      {"orvo::MPoint2d", 16, "MPoint2d(0,0)"},
      {"orvo::MPoint2f", 8, "MPoint2f(0,0)"},
      {"orvo::MPoint2i", 8, "MPoint2i(0,0)"},
      {"orvo::MPoint2l", 16, "MPoint2l(0,0)"},
      {"orvo::MBox2d", 32, "MBox2d(0,0,0,0)"},
      {"orvo::MBox2f", 16, "MBox2f(0,0,0,0)"},
      {"orvo::MBox2i", 16, "MBox2i(0,0,0,0)"},
      {"orvo::MLine2d", 32, "MLine2d(MPoint2d(0,0),MPoint2d(0,0))"},
      {"orvo::MLine2f", 16, "MLine2f(MPoint2f(0,0),MPoint2f(0,0))"},
      {"orvo::MLine2i", 16, "MLine2i(MPoint2i(0,0),MPoint2i(0,0))"},
      {"orvo::MHomogTrans2d", 40, "MHomogTrans2d(MPoint2d(0,0),0,MPoint2d(1,1))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeOps& ops = OpsOf(c.name);
    // Asserted rather than expected, because the steps below call through several of these
    // pointers and a null one would crash the test.
    ASSERT_TRUE(ops.Equal && ops.Less && ops.Print && ops.SerialiseN && ops.DeserialiseN && ops.LowerBound &&
                ops.UpperBound);
    EXPECT_EQ(ops.VisitObjects, nullptr);
    EXPECT_EQ(ops.VisitPrefs, nullptr);
    Slot v(ops);
    EXPECT_EQ(test::PrintedByOps(ops, v.get()), c.printed);
    EXPECT_EQ(test::SerialisedByOps(ops, v.get()).size(), c.bytes);

    // Any bytes read back write out the same (floats may come out as NaN,
    // so the bytes are compared rather than the values).
    Bytes stored(c.bytes);
    // The pattern runs 0x01, 0x12, ... 0x67 and repeats after 7 bytes. As 7 divides neither 4 nor
    // 8, neighbouring fields get different bytes, and a swap of two fields in only one direction
    // would show.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<octet>(0x11 * (i % 7) + 1);
    Slot read(ops);
    const InputArchive rest = ops.DeserialiseN(InputArchive(stored.data(), stored.size()), read.get(), ops.size, 1);
    EXPECT_TRUE(rest.AtEnd());
    EXPECT_EQ(test::SerialisedByOps(ops, read.get()), stored);
    // One byte short: the last field can't be completed, and the read must throw instead of
    // running past the end.
    EXPECT_THROW(ops.DeserialiseN(InputArchive(stored.data(), stored.size() - 1), read.get(), ops.size, 1),
                 EndOfStreamException);
  }
}

TEST_F(Geom, ALineIsItsFourCoordinatesInOrder) {
  const MLine2d line{{1, 2}, {3, 4}};
  // Little-endian IEEE doubles: 1.0 is 0x3FF0000000000000, so its two significant bytes, F0 3F,
  // come last.
  const Bytes expected = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F,   // p1.x 1.0
                          0, 0, 0, 0, 0, 0, 0x00, 0x40,   // p1.y 2.0
                          0, 0, 0, 0, 0, 0, 0x08, 0x40,   // p2.x 3.0
                          0, 0, 0, 0, 0, 0, 0x10, 0x40};  // p2.y 4.0
  EXPECT_EQ(test::Serialised(line), expected);
  EXPECT_TRUE(test::ReadBack<MLine2d>(expected) == line);
  EXPECT_EQ(test::Printed(line), "MLine2d(MPoint2d(1,2),MPoint2d(3,4))");
}

TEST_F(Geom, PlainStructsPrintWithoutATypeNameAndAreNotComparedOrStored) {
  const Point2d p{1, 2};
  // 4000000000 is beyond the int32 range, so a coordinate narrowed to 32 bits on its way to the
  // text would be noticed.
  const Point2l pl{-3, 4000000000};
  const Box2d b{1.5, 2, 3, 4};
  const Box2i bi{-1, 0, 7, 8};
  const Line2i l{{1, 2}, {3, 4}};
  const Line2f lf{{0.5f, 2}, {3, 4}};
  struct Case {
    const char* name;
    const void* value;
    const char* printed;
  };
  const Case cases[] = {
      {"orvo::Point2d", &p, "(1,2)"},          {"orvo::Point2l", &pl, "(-3,4000000000)"},
      {"orvo::Box2d", &b, "(1.5,2,3,4)"},      {"orvo::Box2i", &bi, "(-1,0,7,8)"},
      {"orvo::Line2i", &l, "(1,2)-(3,4)"},     {"orvo::Line2f", &lf, "(0.5,2)-(3,4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeOps& ops = OpsOf(c.name);
    EXPECT_EQ(test::PrintedByOps(ops, c.value), c.printed);
    EXPECT_TRUE(ops.ConstructN && ops.CopyConstructN && ops.AssignN && ops.DestructN);
    // Point2d does have ==, < and SerialiseValue in C++; its record still leaves these operations
    // null, so generic code must check them before a call.
    EXPECT_TRUE(!ops.Equal && !ops.Less && !ops.SerialiseN && !ops.DeserialiseN && !ops.LowerBound);
  }
  // Types with no sample value above: a bracket at position 0 is enough to show that no type name
  // comes first.
  for (const char* name : {"orvo::Point2f", "orvo::Point2i", "orvo::Box2f", "orvo::Line2d"}) {
    Slot v(OpsOf(name));
    EXPECT_EQ(test::PrintedByOps(OpsOf(name), v.get()).find('('), 0u) << name;
  }
}

TEST_F(Geom, EqualityAndOrderFollowTheFieldsAsIEEENumbers) {
  const TypeOps& d = OpsOf("orvo::MPoint2d");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MPoint2d withNan{nan, 0}, other{1, 0};
  // A NaN makes a value unequal even to itself, and below it is neither less nor greater than
  // another. Code that sorts or searches such values can't rely on a total order.
  EXPECT_FALSE(d.Equal(&withNan, &withNan));
  EXPECT_FALSE(d.Less(&withNan, &withNan));
  EXPECT_FALSE(d.Less(&withNan, &other));
  EXPECT_FALSE(d.Less(&other, &withNan));
  // The two zeros differ in their sign bit yet compare equal, so Equal can't be a comparison of
  // bytes.
  const MPoint2d negZero{-0.0, 1}, posZero{0.0, 1};
  EXPECT_TRUE(d.Equal(&negZero, &posZero));

  const TypeOps& l = OpsOf("orvo::MPoint2l");
  // -1 before 0 shows that the comparison is signed; as an unsigned number it would be the
  // largest. Against `big` the x fields tie, and y decides.
  const MPoint2l minus{-1, 0}, zero{0, 0}, big{0, std::numeric_limits<int64>::max()};
  EXPECT_TRUE(l.Less(&minus, &zero));
  EXPECT_FALSE(l.Less(&zero, &minus));
  EXPECT_TRUE(l.Less(&zero, &big));

  const TypeOps& t = OpsOf("orvo::MHomogTrans2d");
  MHomogTrans2d a, b;
  b.Scale.x = 1.5;  // the earlier fields are equal, so the scale decides
  EXPECT_TRUE(t.Less(&a, &b));
  EXPECT_FALSE(t.Equal(&a, &b));
}

// A value that holds a plain point (the look of a control) compares,
// orders and stores it through its C++ functions: x, then y.
TEST_F(Geom, APlainPointHeldInAValueIsComparedOrderedAndStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In (0,9) against (1,0) x decides although y points the other way; y counts only on a tie, as
  // in (1,2) against (1,3). With (1,nan) the x fields tie and the NaN in y leaves both directions
  // false.
  const struct {
    Point2d a, b;
    bool equal, less, greater;
  } kCases[] = {
      {{1, 2}, {1, 2}, true, false, false},     {{1, 2}, {1, 3}, false, true, false},
      {{0, 9}, {1, 0}, false, true, false},     {{nan, 0}, {1, 0}, false, false, false},
      {{1, nan}, {1, 0}, false, false, false},  {{-0.0, 0}, {0.0, 0}, true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::Printed(c.a) + " " + test::Printed(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
    EXPECT_EQ(c.b < c.a, c.greater);
  }
  const test::Bytes bytes = test::Serialised(Point2d{1.5, -2});
  // 1.5 is 0x3FF8000000000000 and -2 is 0xC000000000000000, each written lowest byte first.
  EXPECT_EQ(bytes, test::Concat({test::Hex("000000000000F83F"), test::Hex("00000000000000C0")}));
  EXPECT_EQ(test::ReadBack<Point2d>(bytes), (Point2d{1.5, -2}));
  Point2d untouched{7, 7};
  // 12 bytes hold x and half of y: the first read succeeds and the second throws. The target must
  // keep (7,7), not take the new x.
  EXPECT_THROW(DeserialiseValue(InputArchive(bytes.data(), 12), untouched), EndOfStreamException);
  EXPECT_EQ(untouched, (Point2d{7, 7}));
}

TEST_F(Geom, BoundsBisectASortedArray) {
  const TypeOps& ops = OpsOf("orvo::MPoint2d");
  const MPoint2d sorted[] = {{1, 0}, {2, 0}, {2, 5}, {3, 0}};
  const MPoint2d key{2, 0};
  // The lower bound is the first element not less than the key, index 1; the upper bound is the
  // first one greater, index 2, since (2,5) follows (2,0) by its y. With a count of 0 both give 0.
  EXPECT_EQ(ops.LowerBound(sorted, sizeof(MPoint2d), 4, &key), 1);
  EXPECT_EQ(ops.UpperBound(sorted, sizeof(MPoint2d), 4, &key), 2);
  EXPECT_EQ(ops.LowerBound(sorted, sizeof(MPoint2d), 0, &key), 0);
  EXPECT_EQ(ops.UpperBound(sorted, sizeof(MPoint2d), 0, &key), 0);
  // A column of records: the stride steps over the rest of each record.
  struct Row {
    int32 tag;
    MPoint2d p;
  };
  // The base pointer is the first row's p, not the row. A search that stepped by the size of a
  // point would read tags as coordinates.
  const Row rows[] = {{9, {1, 0}}, {9, {2, 0}}, {9, {2, 5}}, {9, {3, 0}}};
  EXPECT_EQ(ops.UpperBound(&rows[0].p, sizeof(Row), 4, &key), 2);
}

TEST_F(Geom, DistanceToACubicBezier) {
  const Point2d p0{0, 0}, p1{1, 2}, p2{3, 2}, p3{4, 0};
  // The point is p0, where the first piece begins, so the result is exactly 0 and needs no
  // tolerance.
  EXPECT_EQ(DistSquaredToCubicBezier(0, 0, p0, p1, p2, p3), 0.0);
  // The curve's top lies at (2, 1.5); a point 2 above it is 4 away squared,
  // up to the flattening into 50 pieces.
  EXPECT_NEAR(DistSquaredToCubicBezier(2, 3.5, p0, p1, p2, p3), 4.0, 1e-9);
  // A straight curve along the x axis: the distance is the height.
  const Point2d a{0, 0}, b{1, 0}, c{2, 0}, d{3, 0};
  // Evenly spaced control points give x = 3t and y = 0, and 1.3 lies within the curve's span, so
  // only the height of 2 counts, squared. The tolerance covers rounding in the samples.
  EXPECT_NEAR(DistSquaredToCubicBezier(1.3, -2, a, b, c, d), 4.0, 1e-12);
  // Beyond the end the nearest sample is the last one, a hair past p3.
  EXPECT_NEAR(DistSquaredToCubicBezier(5, 0, a, b, c, d), 4.0, 1e-12);
  // All control points equal: every piece is degenerate, never a division.
  EXPECT_EQ(DistSquaredToCubicBezier(1, 1, a, a, a, a), 2.0);
}

TEST_F(Geom, ABoxGrowsToHoldEachPointItIncludes) {
  Box2d box = Box2d::Empty();
  EXPECT_TRUE(box.IsEmpty());
  EXPECT_FALSE(Box2d{}.IsEmpty()) << "a box of zero size holds its corner";
  struct Step {
    Point2d p;
    Box2d after;
  };
  // The steps build on one another. From (5,7,3,0), the point (2,9) moves x to 2 with w = 5 + 3 -
  // 2 = 6, which keeps the right edge at 8, and sets h = 9 - 7 = 2. The small whole numbers are
  // exact in float64, so the boxes can be compared with ==.
  const Step steps[] = {
      {{5, 7}, {5, 7, 0, 0}},      // the first point: a box of zero size
      {{5, 7}, {5, 7, 0, 0}},      // already held
      {{8, 7}, {5, 7, 3, 0}},      // to the right
      {{2, 9}, {2, 7, 6, 2}},      // left and below
      {{4, -1}, {2, -1, 6, 10}},   // above
      {{3, 3}, {2, -1, 6, 10}},    // inside
      {{8, 9}, {2, -1, 6, 10}},    // on the far corner
      {{-2, 20}, {-2, -1, 10, 21}},
  };
  for (const Step& s : steps) {
    box.Include(s.p);
    EXPECT_EQ(box, s.after) << s.p.x << "," << s.p.y;
  }
  EXPECT_FALSE(box.IsEmpty());
}

TEST_F(Geom, PointInPolygonByTheEvenOddRule) {
  const auto poly = test::Vec<Point2d>;
  const xvector<Point2d> square = poly({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  // At y = 0 two vertices lie on the line. Each is passed through and counts once: from x = 0.5
  // only the one at 2 is to the right, odd, so inside; from -3 both are, even, so outside.
  const xvector<Point2d> diamond = poly({{0, -2}, {2, 0}, {0, 2}, {-2, 0}});
  // No vertex lies off the line y = 1, so there is no side to start from and the answer is false,
  // even for a point on the boundary.
  const xvector<Point2d> flat = poly({{0, 1}, {5, 1}, {9, 1}});
  const xvector<Point2d> empty;
  // A square whose bottom rises to a peak at (2, 2) and falls back: the
  // boundary touches the line y = 2 there and turns back.
  const xvector<Point2d> vee = poly({{0, 0}, {2, 2}, {4, 0}, {4, 4}, {0, 4}});
  // `what` labels a failure, as the cases share one loop without a trace.
  struct Case {
    const char* what;
    const xvector<Point2d>* polygon;
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {"inside a square", &square, 1, 1, true},
      {"outside a square", &square, 5, 1, false},
      {"level with a diamond's vertex, outside", &diamond, -3, 0, false},
      {"level with a diamond's vertex, inside", &diamond, 0.5, 0, true},
      {"level with a diamond's vertex, beyond it", &diamond, 3, 0, false},
      {"every vertex on the point's line", &flat, 2, 1, false},
      {"empty", &empty, 0, 0, false},
      {"outside, level with a vertex that only touches the line", &vee, -1, 2, false},
      {"inside, left of a vertex that only touches the line", &vee, 1, 2, true},
      {"inside, right of a vertex that only touches the line", &vee, 3, 2, true},
      {"outside below the touching vertex", &vee, 2, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPointInPolygon(c.x, c.y, *c.polygon), c.inside) << c.what;
}

TEST_F(Geom, TheModuleRegistersOnceInItsDeclaredOrder) {
  XTarget& module = GetOvGeomModule();
  EXPECT_EQ(FindXTarget("Orvo/Core/ovGeom"), &module);
  const dsTarget& ds = module.GetdsTarget();
  // Module ovObject is registered ahead of this one in code; the target's own data lists no
  // dependency.
  EXPECT_EQ(ds.numDependencies, 0);
  ASSERT_EQ(ds.numVersions, 1);
  EXPECT_STREQ(ds.versions[0].version, "0.0");
  EXPECT_EQ(ds.versions[0].date, Date::Make(2015, 1, 1));

  std::vector<std::string> classes, typedefs;
  for (const ReflectedClass* c : module.GetClassRegistry()) classes.push_back(c->GetName());
  for (const ReflectedTypedef* t : module.GetTypedefRegistry()) typedefs.push_back(t->GetName());
  // Compared as a sequence, so a type added, removed or moved in the module's declaration must
  // change here too. The order isn't alphabetical: MHomogTrans2d comes before the MPoint2d that it
  // holds.
  const std::vector<std::string> expected = {
      "orvo::Box2d",    "orvo::Box2f",    "orvo::Box2i",    "orvo::MBox2d",  "orvo::MBox2f",  "orvo::MBox2i",
      "orvo::MHomogTrans2d", "orvo::Line2d", "orvo::Line2f", "orvo::Line2i",  "orvo::MLine2d", "orvo::MLine2f",
      "orvo::MLine2i",  "orvo::MPoint2d", "orvo::MPoint2f", "orvo::MPoint2i", "orvo::MPoint2l", "orvo::Point2d",
      "orvo::Point2f",  "orvo::Point2i",  "orvo::Point2l"};
  EXPECT_EQ(classes, expected);
  EXPECT_EQ(typedefs, (std::vector<std::string>{"orvo::coord_t", "orvo::radians_t"}));
  EXPECT_TRUE(GetReflectedClass_MPoint2d().IsModel());
  EXPECT_FALSE(GetReflectedClass_Point2d().IsModel());
  EXPECT_EQ(GetReflectedClass_Point2d().GetSize(), static_cast<ssize32>(sizeof(Point2d)));

  // SetUp has already registered the module, so this call is a repeat; a second registration would
  // make the lists longer than 21 classes and 2 typedefs.
  RegisterOvGeomModule();
  EXPECT_EQ(module.GetClassRegistry().size(), expected.size());
  EXPECT_EQ(module.GetTypedefRegistry().size(), 2u);
}

}  // namespace
}  // namespace orvo
