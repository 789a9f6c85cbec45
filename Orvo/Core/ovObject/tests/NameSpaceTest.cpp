/*
 * Checks the tree behind "::"-separated names. Insert parses a path, makes the namespaces on the
 * way and files an element under the last identifier; the Find calls walk the same path back, and
 * two iterators list the elements and the child namespaces of one node. Each test builds its own
 * unnamed root, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/ReflectionRegistry.h"

namespace orvo {
namespace {

// Only the addresses are used: an element stores a pointer into this array and the tests compare
// pointers, so the ints are never read.
int gDescriptors[8];

TEST(NameSpace, InsertionErrors) {
  NameSpace root("");
  struct Case {
    const char* name;
    ENameSpaceError expected;
  };
  // The rows run in order against one root, so "orvo::A" must come before the row that nests B
  // under it and the row that repeats it. "a::b c" fails on the space: after the identifier b only
  // "::" or the end may follow.
  const Case cases[] = {
      {"a:b", NSE_COLON_EXPECTED},
      {"a::", NSE_IDENTIFIER_EXPECTED},
      {"", NSE_IDENTIFIER_EXPECTED},
      {"1a", NSE_IDENTIFIER_EXPECTED},
      {"a::b c", NSE_COLON_EXPECTED},
      {"::a", NSE_IDENTIFIER_EXPECTED},
      {"orvo::A", NSE_OK},
      {"orvo::A::B", NSE_OK},  // A is an element and a namespace
      {"orvo::A", NSE_NAME_ALREADY_IN_USE},
      {"_x9::y_", NSE_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(root.Insert(c.name, {NST_Class, &gDescriptors[0]}), c.expected) << c.name;

  // Failed insertions created nothing.
  EXPECT_EQ(root.FindChildNameSpace("a"), nullptr);
  NameSpace* orvo = root.FindChildNameSpace("orvo");
  ASSERT_NE(orvo, nullptr);
  EXPECT_EQ(orvo->FindElement("A").Type, NST_Class);
  ASSERT_NE(orvo->FindChildNameSpace("A"), nullptr);
  EXPECT_EQ(orvo->FindChildNameSpace("A")->GetName(), "A");
}

TEST(NameSpace, RepeatKeepsTheFirstElement) {
  NameSpace root("");
  EXPECT_EQ(root.Insert("n::X", {NST_Enum, &gDescriptors[1]}), NSE_OK);
  EXPECT_EQ(root.Insert("n::X", {NST_Class, &gDescriptors[2]}), NSE_NAME_ALREADY_IN_USE);
  NameSpaceElement e;
  EXPECT_EQ(root.FindElementWithRelativePath("n::X", e), NSE_OK);
  EXPECT_EQ(e.GetType(), NST_Enum);
  EXPECT_EQ(e.Descriptor, &gDescriptors[1]);
}

TEST(NameSpace, RelativePathLookup) {
  NameSpace root("");
  root.Insert("p::q::R", {NST_Typedef, &gDescriptors[3]});
  struct Case {
    const char* path;
    ENameSpaceError expected;
  };
  const Case cases[] = {
      {"p::q::R", NSE_OK},       {"p::q::S", NSE_NAME_NOT_FOUND}, {"p::x::R", NSE_NAME_NOT_FOUND},
      {"p::q", NSE_NAME_NOT_FOUND}, {"p::q::", NSE_IDENTIFIER_EXPECTED}, {"p:q", NSE_COLON_EXPECTED},
  };
  for (const Case& c : cases) {
    // Starts with a real descriptor, so the null check below proves that a failed lookup clears
    // the output instead of leaving it alone.
    NameSpaceElement e{NST_Class, &gDescriptors[0]};
    EXPECT_EQ(root.FindElementWithRelativePath(c.path, e), c.expected) << c.path;
    if (c.expected != NSE_OK) {
      EXPECT_EQ(e.Descriptor, nullptr) << c.path;
    }
  }
  EXPECT_EQ(root.FindElement("zz").Type, NST_Unknown);
  EXPECT_EQ(root.FindElement("zz").Descriptor, nullptr);
}

TEST(NameSpace, IteratorsWalkInUnsignedByteOrder) {
  NameSpace root("");
  // Inserted out of order on purpose. By byte value 'B' is 0x42, '_' is 0x5F and 'b' is 0x62, so
  // "a_" comes before "ab" and capitals come before small letters.
  for (const char* n : {"b", "B", "a", "ab", "a_", "A"}) root.Insert(n, {NST_Class, &gDescriptors[4]});
  for (const char* n : {"z::x", "m::x", "Z::x"}) root.Insert(n, {NST_Class, &gDescriptors[4]});
  std::vector<std::string> names;
  NameSpaceElementIterator* it = root.GetElementIterator();
  // A name is a Begin/End range, so it is copied by its bounds and not read as a terminated
  // string.
  for (; !it->AtEnd(); it->Next()) names.emplace_back(it->GetName().Begin, it->GetName().End);
  it->Close();
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a", "a_", "ab", "b"}));

  names.clear();
  ChildNameSpaceIterator* ci = root.GetChildNameSpaceIterator();
  for (; !ci->AtEnd(); ci->Next()) {
    names.emplace_back(ci->GetName().Begin, ci->GetName().End);
    EXPECT_EQ(ci->GetNameSpace()->GetName(), ci->GetName());
  }
  ci->Close();
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "m", "z"}));
}

}  // namespace
}  // namespace orvo
