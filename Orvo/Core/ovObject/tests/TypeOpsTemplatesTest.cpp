/*
 * Checks the operation tables that templates build from a C++ type and a helper struct. Bounds are
 * searched over values placed a stride apart, slots stay null where the helper offers nothing, and
 * construction, copying and destruction are followed through a count of live instances. The
 * lifecycle test works on raw buffers, so each value it constructs has to be destroyed through the
 * same table.
 */
#include "ovObject/TypeOpsTemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo {
namespace {

struct IntOps {
  static bool Equal(int32 a, int32 b) { return a == b; }
  static bool Less(int32 a, int32 b) { return a < b; }
};

// Counts live instances, so construction and destruction can be checked.
struct Tracked {
  // Constructors raise it and the destructor lowers it. Assignment creates no instance and leaves
  // it alone.
  static inline int live = 0;
  std::string text = "default";
  Tracked() { ++live; }
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};
// Deliberately empty: with no Equal or Less to offer, the comparison and bound slots of its table
// stay null.
struct TrackedOps {};

// A record whose second member is one column of a record array.
struct Record {
  int64 pad;
  int32 key;
};

TEST(TypeOpsTemplates, BoundsOverAStridedColumn) {
  const TypeOps ops = MakeTypeOps<int32, IntOps>();
  Record records[] = {{0, 1}, {0, 3}, {0, 3}, {0, 5}};
  const void* column = &records[0].key;
  // The search steps by whole records while it reads only the key, starting from the first
  // record's key.
  const ssize32 stride = sizeof(Record);
  struct Case {
    int32 key;
    ssize32 n, lower, upper;
  };
  // For key 3 in 1, 3, 3, 5 the lower bound is 1, the first entry not less, and the upper bound is
  // 3, the first greater one. A count of zero or less comes back unchanged as both bounds, as -2
  // does.
  for (Case c : {Case{3, 4, 1, 3}, Case{6, 4, 4, 4}, Case{0, 4, 0, 0}, Case{1, 4, 0, 1}, Case{5, 4, 3, 4},
                 Case{3, 0, 0, 0}, Case{3, -2, -2, -2}}) {
    EXPECT_EQ(ops.LowerBound(column, stride, c.n, &c.key), c.lower) << c.key << " n=" << c.n;
    EXPECT_EQ(ops.UpperBound(column, stride, c.n, &c.key), c.upper) << c.key << " n=" << c.n;
  }
}

TEST(TypeOpsTemplates, SlotsFollowWhatTheTypeOffers) {
  const TypeOps ints = MakeTypeOps<int32, IntOps>();
  EXPECT_EQ(ints.size, 4);
  EXPECT_NE(ints.Equal, nullptr);
  EXPECT_NE(ints.Less, nullptr);
  EXPECT_EQ(ints.Print, nullptr);
  EXPECT_EQ(ints.SerialiseN, nullptr);
  EXPECT_EQ(ints.VisitObjects, nullptr);
  for (const void* r : ints.reserved) EXPECT_EQ(r, nullptr);

  const TypeOps tracked = MakeTypeOps<Tracked, TrackedOps>();
  EXPECT_EQ(tracked.size, int32(sizeof(Tracked)));
  EXPECT_EQ(tracked.Equal, nullptr);
  EXPECT_EQ(tracked.Less, nullptr);
  EXPECT_EQ(tracked.LowerBound, nullptr);
  // Construction and destruction come from the type itself, so they are present even with an empty
  // helper.
  EXPECT_NE(tracked.ConstructN, nullptr);
  EXPECT_NE(tracked.DestructN, nullptr);
}

TEST(TypeOpsTemplates, LifecycleOverStridedValuesAndNullArrays) {
  const TypeOps ops = MakeTypeOps<Tracked, TrackedOps>();
  // The stride is twice the size, so three values occupy slots 0, 2 and 4 of the six in each
  // buffer.
  constexpr ssize32 stride = 2 * sizeof(Tracked);  // every other slot
  alignas(Tracked) unsigned char a[3 * stride];
  alignas(Tracked) unsigned char b[3 * stride];
  auto at = [&](unsigned char* base, int i) { return reinterpret_cast<Tracked*>(base + i * stride); };

  ops.ConstructN(a, stride, 3);
  EXPECT_EQ(Tracked::live, 3);
  at(a, 1)->text = "one";
  ops.CopyConstructN(b, stride, a, stride, 3);
  EXPECT_EQ(Tracked::live, 6);
  EXPECT_EQ(at(b, 1)->text, "one");

  at(b, 2)->text = "two";
  // The destination comes first. Both arrays already hold live values, so this must assign and not
  // construct, or the count would be wrong at the end.
  ops.AssignN(a, stride, b, stride, 3);
  EXPECT_EQ(at(a, 2)->text, "two");
  ops.AssignN(a, stride, a, stride, 3);  // onto itself: unchanged
  EXPECT_EQ(at(a, 1)->text, "one");

  // A null array address is skipped, whatever the count.
  ops.ConstructN(nullptr, stride, 3);
  ops.CopyConstructN(nullptr, stride, a, stride, 3);
  ops.CopyConstructN(b, stride, nullptr, stride, 3);
  ops.AssignN(nullptr, stride, a, stride, 3);
  ops.DestructN(nullptr, stride, 3);
  // Still 3 in each buffer: a null on either side, destination or source, constructs and destroys
  // nothing.
  EXPECT_EQ(Tracked::live, 6);

  ops.DestructN(a, stride, 3);
  ops.DestructN(b, stride, 3);
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
}  // namespace orvo
