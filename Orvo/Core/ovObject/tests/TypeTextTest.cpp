/*
 * Checks how type byte code is turned into readable text and how metadata in front of a type is
 * read by name. Names and strings are stored outside the code in a string table, and the code
 * refers to them by two-octet indices. The text tests build short codes and compare the whole
 * result. The reader tests share one longer list of hints, whose functors differ in argument count
 * and type so that each getter has both a match and a mismatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/ReflectionByteCode.h"

namespace orvo {
namespace {

// Expands to two initialisers, low octet first, so index 4 becomes 4, 0.
#define IDX(i) static_cast<octet>((i) & 0xFF), static_cast<octet>((i) >> 8)

const ConstStringZ kTextStrings[] = {"orvo::MPoint2d", "range", "hint", "precision", "slider", "label"};

// The result is copied by length into a std::string, which lets the tests compare it directly with
// literals.
std::string Text(const std::vector<octet>& code, TypeTextOptions options = {}) {
  xstring s = TypeByteCodeToXString(ReflectionByteCode(code.data(), kTextStrings), options);
  return std::string(s.Data(), s.Length());
}

TEST(TypeText, Forms) {
  struct Case {
    std::vector<octet> code;
    const char* text;
  };
  const Case cases[] = {
      {{FT_MAP, FT_INT32, FT_VECTOR, FT_INT64}, "map<int32,xvector<int64>>"},
      {{FT_VECTOR, FT_VECTOR, FT_INT32}, "xvector<xvector<int32> >"},
      {{FT_VECTOR, MDT_LIST_0, FT_PREF, FT_CLASS, IDX(0)}, "xvector<pref<orvo::MPoint2d> >"},
      {{FT_MAP, FT_CLASS, IDX(0), FT_STRING8}, "map<orvo::MPoint2d,string8>"},
      {{FT_CONST, FT_POINTER, FT_CHAR8}, "char8* const"},
      {{FT_REFERENCE, FT_CONST, FT_CLASS, IDX(0)}, "orvo::MPoint2d const&"},
      {{FT_VOLATILE, FT_ASSIGNABLE, FT_MOVABLE, FT_OFFSETTABLE, FT_UINT32}, "uint32 volatile"},
      {{FT_ARRAY, 3, 0, 0, 0, FT_FLOAT64}, "float64[3]"},
      {{MDT_LIST_1, MDT_FUNCTOR_0, IDX(2), FT_DYNARRAY, FT_UINT128}, "DynArray<uint128>"},
      {{FT_INTERFACE_POINTER, FT_INTERFACE, IDX(0)}, "ptr<orvo::MPoint2d>"},
      {{FT_SET, FT_STRING16}, "xset<string16>"},
  };
  // The cases fix details that are easy to change by accident. A space goes before the closing
  // bracket of xvector when the inner text ends in one, but not for map. Const and volatile follow
  // the type they qualify, other qualifiers leave no text, and metadata is left out by default.
  for (const Case& c : cases) EXPECT_EQ(Text(c.code), c.text);
}

TEST(TypeText, KindWordsAndMetaData) {
  TypeTextOptions kinds;
  kinds.KindWords = true;
  EXPECT_EQ(Text({FT_FUNCTION_PTR, IDX(0)}, kinds), "function orvo::MPoint2d");
  EXPECT_EQ(Text({FT_NOT_REFLECTED, IDX(0)}, kinds), "? orvo::MPoint2d");
  TypeTextOptions meta;
  meta.ShowMetaData = true;
  // The list holds two functors: range with the integers 0 and 100, and label with string index 4,
  // which is "slider".
  EXPECT_EQ(Text({MDT_LIST_2, MDT_FUNCTOR_2, IDX(1), MDT_INT32, 0, 0, 0, 0, MDT_INT32, 100, 0, 0, 0, MDT_FUNCTOR_1,
                  IDX(5), MDT_STRING, IDX(4), FT_INT32},
                 meta),
            "int32 : [range(0,100),label(\"slider\")]");
}

// [range(0,100), precision(2.5), slider(true), hint, label("orvo::MPoint2d")]
const std::vector<octet> kHints = {
    MDT_LIST_5,    MDT_FUNCTOR_2, IDX(1), MDT_INT32, 0, 0, 0, 0, MDT_INT32, 100, 0, 0, 0,
    MDT_FUNCTOR_1, IDX(3),        MDT_FLOAT64, 0, 0, 0, 0, 0, 0, 4, 0x40,
    MDT_FUNCTOR_1, IDX(4),        MDT_BOOL, 1,
    MDT_FUNCTOR_0, IDX(2),
    MDT_FUNCTOR_1, IDX(5),        MDT_STRING, IDX(0),
    FT_INT32,
};

TEST(MetaDataReader, Getters) {
  MetaData md = GetMetaData(ReflectionByteCode(kHints.data(), kTextStrings));
  EXPECT_TRUE(md.IsMoreMetaData());
  EXPECT_TRUE(md.IsNonemptyMetaDataList());
  xstring reason;
  float64 d = 0;
  EXPECT_TRUE(md.GetDouble("precision", d, reason));
  // The eight octets of the hint are the float64 2.5 with the low octet first.
  EXPECT_EQ(d, 2.5);
  bool b = false;
  EXPECT_TRUE(md.GetBool("slider", b, reason));
  EXPECT_TRUE(b);
  xstring s;
  EXPECT_TRUE(md.GetString("label", s, reason));
  EXPECT_EQ(std::string(s.Data(), s.Length()), "orvo::MPoint2d");
  EXPECT_EQ(md.GetString2("label").Length(), 14);
  // The hint functor has no argument, and this getter answers with an empty string where the
  // others return false and a reason.
  EXPECT_EQ(md.GetString2("hint").Length(), 0);
  bool exists = false;
  EXPECT_TRUE(md.ExistsFunctor0("hint", exists, reason));
  EXPECT_TRUE(exists);
  // True means the question could be answered; whether the functor exists is told by the flag
  // alone.
  EXPECT_TRUE(md.ExistsFunctor0("nothing", exists, reason));
  EXPECT_FALSE(exists);
}

TEST(MetaDataReader, Failures) {
  MetaData md = GetMetaData(ReflectionByteCode(kHints.data(), kTextStrings));
  struct Case {
    const char* name;
    const char* reason;
  };
  // GetInt wants exactly one argument, and it has to be an integer. Range has two and hint has
  // none, so both fail on arity, while slider has one of the wrong type.
  const Case cases[] = {
      {"range", "Functor 'range' has bad arity 2"},
      {"hint", "Functor 'hint' has bad arity 0"},
      {"slider", "Functor 'slider' has incompatible type"},
      {"missing", "Functor named 'missing' not found"},
  };
  for (const Case& c : cases) {
    xstring reason;
    int32 v = 0;
    EXPECT_FALSE(md.GetInt(c.name, v, reason)) << c.name;
    EXPECT_EQ(std::string(reason.Data(), reason.Length()), c.reason);
  }
  // Not at a list: nothing is found.
  xstring reason;
  int32 v;
  // The last octet of the hints is the type itself, so this reader starts behind the list and even
  // "range" can't be found.
  MetaData type = GetMetaData(ReflectionByteCode(&kHints.back(), kTextStrings));
  EXPECT_FALSE(type.IsMoreMetaData());
  EXPECT_FALSE(type.GetInt("range", v, reason));
}

}  // namespace
}  // namespace orvo
