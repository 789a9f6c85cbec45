// The declaration parser, its errors, and the byte codes and string tables
// it yields.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ByteCode.h"
#include "Emitter.h"
#include "Lexer.h"
#include "OvgenTestUtil.h"
#include "Parser.h"

namespace orvo::ovgen {
namespace {

// Runs declaration texts held in memory through the parser and checks the resulting module, the
// byte codes and string tables made from its fields, the emitted C++ and the error messages.
// Options stands in for the file system with a map of importable texts, and Parse uses its default
// map, so a test can import geom.ovd or store.ovd without touching the disk. Find and CodeOf look
// up a type or field by name and throw when it is absent, which fails the test at once. A
// StringTable numbers strings as codes are built, so the order of the calls that share one decides
// the indices expected.
const char* kGeom = R"(
module ovGeomTest "Orvo/Test/ovGeom";
namespace orvo;
model struct MPoint2d { float64 x, y; }
)";

// What persistent model classes need of the store's declaration.
const char* kStore = R"(
module ovStoreTest "Orvo/Test/ovStore";
namespace orvo;
interface IPersistable extern "Persistable.h";
)";

// The keys carry the include directory: an import of "geom.ovd" is looked up as dir/geom.ovd.
// Passing a map replaces both default files instead of adding to them, so a test that does so has
// to list all it imports.
ParseOptions Options(std::map<std::string, std::string> files = {{"dir/geom.ovd", kGeom},
                                                                  {"dir/store.ovd", kStore}}) {
  ParseOptions o;
  o.includeDirs = {"dir"};
  // The map is captured by value because the reader is called after this function has returned; a
  // reference to the parameter would dangle by then.
  o.readFile = [files](const std::string& path, std::string& out) {
    auto it = files.find(path);
    // Returning false is how the reader says that there is no such file; the import of nowhere.ovd
    // in the error table depends on it.
    if (it == files.end()) return false;
    out = it->second;
    return true;
  };
  return o;
}

// Both names show up in expected results: "sample.ovd" opens the error messages, and the directory
// of "sample/sample" appears in emitted includes such as sample/gen/MPoint.h.
std::unique_ptr<Module> Parse(const std::string& text) {
  return ParseModuleText("sample.ovd", text, "sample/sample", Options());
}

// The result refers into the module, so the caller must keep the module alive while using it. The
// name is the short one, without its namespace.
const TypeDecl& Find(const Module& m, const std::string& name) {
  for (const auto& t : m.types)
    if (t->name == name) return *t;
  throw std::runtime_error("no type " + name);
}

// Several tests depend on the order in here. Pos is field 4, Scale 6 and Old 7 of the twelve
// fields of Sample, and the order in which hints and named types first occur fixes the string
// table. The three versions are rows 0 to 2, each with one number in brackets for the single
// dependency.
const char* kSample = R"(// A sample module
module ovSample "Orvo/Test/ovSample";
namespace orvo::sample;
import "geom.ovd";
depends "Orvo/Test/ovGeom";
version "0.1" 2015-02-23 (0);
version "0.2" 2015-03-21 (0);
version "0.3" 2015-04-01 (-1);

enum EColour { Red, Green = 5, Blue, Hidden = -2 disabled }

typedef radiosity_t = float32 [range(0,1), fixed, precision(3)];

struct Point { float64 x, y; }

model struct Sample {
  xstring Name = "abc";
  int32 Count = 7 [range(-1,10000), slider(false)];
  bool Visible = true;
  xvector<int32> Values;
  MPoint2d Pos = {1, 2};
  EColour Colour = Blue;
  float64 Scale = 1.5 added 1;
  int32 Old dropped 2;
  map<int32, xvector<int64>> Table;
  array<float64, 3> Triple [hidden];
  assignable<radiosity_t> Light;
  xvector<[hidden] xvector<int32>> Nested [label("a b"), range(0.1,100)];
}
)";

using Bytes = std::vector<uint8_t>;

// Building a code may add names to the table passed in, so calling this for the same fields in
// another order gives other indices.
Bytes CodeOf(const TypeDecl& d, const std::string& field, StringTable& strings) {
  for (const auto& f : d.fields)
    if (f.name == field) return FieldCode(f, strings);
  throw std::runtime_error("no field " + field);
}

TEST(OvgenParser, ModuleHeaderAndRows) {
  auto m = Parse(kSample);
  EXPECT_EQ(m->symbol, "ovSample");
  EXPECT_EQ(m->name, "Orvo/Test/ovSample");
  EXPECT_EQ(m->cppNamespace, "orvo::sample");
  ASSERT_EQ(m->depends.size(), 1u);
  ASSERT_EQ(m->versions.size(), 3u);
  EXPECT_EQ(m->versions[0].text, "0.1");
  EXPECT_EQ(m->versions[0].date, 0x170207DFu);  // 2015 | 2 << 16 | 23 << 24
  // One entry, since the module has one depends statement; the value is signed, so -1 is kept as
  // written.
  EXPECT_EQ(m->versions[2].depRows, std::vector<int32_t>{-1});
  // The last of three rows, counted from 0.
  EXPECT_EQ(m->CurrentRow(), 2);

  const TypeDecl& e = Find(*m, "EColour");
  ASSERT_EQ(e.enumerators.size(), 4u);
  EXPECT_EQ(e.enumerators[1].value, 5);
  // Blue writes no value and takes the one before it plus one: Green is 5, so Blue is 6.
  EXPECT_EQ(e.enumerators[2].value, 6);
  EXPECT_EQ(e.enumerators[3].value, -2);
  EXPECT_FALSE(e.enumerators[3].enabled);

  const TypeDecl& s = Find(*m, "Sample");
  EXPECT_EQ(s.qualifiedName, "orvo::sample::Sample");
  // The count includes Old, which was dropped in row 2: a dropped field stays in the list, and
  // Present() tells it apart.
  ASSERT_EQ(s.fields.size(), 12u);
  EXPECT_EQ(s.fields[6].added, 1);
  EXPECT_EQ(s.fields[7].dropped, 2);
  EXPECT_FALSE(s.fields[7].Present());
  // Without an ops clause a model struct gets all four operations, whereas the plain struct Point
  // below gets only print.
  EXPECT_TRUE(s.ops.equal && s.ops.less && s.ops.print && s.ops.serialise);
  const TypeDecl& p = Find(*m, "Point");
  // The single declaration "float64 x, y" yields two fields.
  EXPECT_EQ(p.fields.size(), 2u);
  EXPECT_TRUE(p.ops.print);
  EXPECT_FALSE(p.ops.equal || p.ops.less || p.ops.serialise);
}

TEST(OvgenByteCode, FieldCodesAndStringTable) {
  auto m = Parse(kSample);
  const TypeDecl& s = Find(*m, "Sample");
  // One table serves all the cases, so a string met again reuses its index: Nested refers to range
  // as 0 and hidden as 4, the numbers that Count and Triple gave them.
  StringTable st;
  struct Case {
    const char* field;
    Bytes code;
  };
  // Built in field order, so string indices follow first use.
  const Case cases[] = {
      {"Name", {16}},
      {"Count", {226, 194, 0, 0, 162, 0xFF, 0xFF, 0xFF, 0xFF, 162, 0x10, 0x27, 0, 0, 193, 1, 0, 161, 0, 4}},
      {"Visible", {1}},
      {"Values", {68, 4}},
      {"Pos", {32, 2, 0}},
      {"Colour", {35, 3, 0}},
      {"Scale", {13}},
      {"Old", {4}},
      {"Table", {81, 4, 68, 5}},
      {"Triple", {225, 192, 4, 0, 80, 3, 0, 0, 0, 13}},
      {"Light", {50, 34, 5, 0}},
      {"Nested", {226, 193, 6, 0, 164, 7, 0, 194, 0, 0, 163, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F,
                  162, 100, 0, 0, 0, 68, 225, 192, 4, 0, 68, 4}},
  };
  // Take Count: 226 is 224 plus two hints, and 194 is 192 plus two arguments, followed by the
  // string index 0, low byte first. Each integer argument is 162 and four bytes, so 10000, or
  // 0x2710, is stored as 0x10, 0x27, 0, 0. Then 193 opens slider with its one argument, 161 for
  // false, and the closing 4 is int32 itself. The default of 7 leaves no trace in the code.
  for (const auto& c : cases) EXPECT_EQ(CodeOf(s, c.field, st), c.code) << c.field;
  const std::vector<std::string> names = {"range", "slider", "orvo::MPoint2d", "orvo::sample::EColour",
                                          "hidden", "orvo::sample::radiosity_t", "label", "a b"};
  // Hint names, qualified type names and string arguments such as "a b" share one numbering; field
  // names are not entered.
  EXPECT_EQ(st.Names(), names);
}

// A field of a typedef's type only names it, as Light does with 34 and an index; the hints are
// stored once, here. The first byte, 227, is 224 plus three hints, and the last, 12, is the
// underlying float32.
TEST(OvgenByteCode, TypedefCodeCarriesItsHints) {
  auto m = Parse(kSample);
  // A new table, so range, fixed and precision are numbered from 0 whatever other tests have
  // entered.
  StringTable st;
  const Bytes code = TypedefCode(Find(*m, "radiosity_t"), st);
  const Bytes expected = {227, 194, 0, 0, 162, 0, 0, 0, 0, 162, 1, 0, 0, 0, 192, 1, 0, 193, 2, 0, 162, 3, 0, 0, 0, 12};
  EXPECT_EQ(code, expected);
  EXPECT_EQ(st.Names(), (std::vector<std::string>{"range", "fixed", "precision"}));
}

TEST(OvgenByteCode, TemplateCodes) {
  const char* text = R"(
module m "m";
interface IThing extern "Thing.h";
adt Space extern "Space.h";
model struct S {
  pref<IThing> a;
  movable<xvector<xstring16>> b;
  const<char16> c;
  DynArray<uint8> d;
}
)";
  auto m = Parse(text);
  const TypeDecl& s = Find(*m, "S");
  StringTable st;
  EXPECT_EQ(CodeOf(s, "a", st), (Bytes{66, 33, 0, 0}));
  // Wrappers are written from the outside in: 51 for movable, 68 for xvector, 17 for xstring16.
  EXPECT_EQ(CodeOf(s, "b", st), (Bytes{51, 68, 17}));
  EXPECT_EQ(CodeOf(s, "c", st), (Bytes{49, 15}));
  EXPECT_EQ(CodeOf(s, "d", st), (Bytes{73, 7}));
  // Only the type that a field refers to by name is entered. Space is declared in the module but
  // no field of S uses it, and without a namespace statement IThing stands unqualified.
  EXPECT_EQ(st.Names(), std::vector<std::string>{"IThing"});
}

TEST(OvgenParser, ErrorsNameFileAndLine) {
  struct Case {
    // A std::string and not a pointer, because many cases join kWithStore to a literal; a pointer
    // into that temporary would dangle once the table was built.
    std::string text;
    const char* error;
  };
  const std::string kWithStore = "module m \"m\";\nimport \"store.ovd\";\n";
  const Case cases[] = {
      {"module m \"m\";\nstruct S { int32 x; int32 x; }", "sample.ovd:2: field 'x' is already declared in 'S'"},
      {"module m \"m\";\n\nstruct S { Foo x; }", "sample.ovd:3: unknown type 'Foo'"},
      {"module m \"m\";\nmodel struct S {\n int32 x added 1; }", "sample.ovd:3: 'added' needs version rows in the module"},
      {"module m \"m\";\nversion \"a\" 2015-1-1;\nmodel struct S {\n int32 x added 1; }",
       "sample.ovd:4: added row 1 is not a version row (0 to 0)"},
      {"module m \"m\";\nversion \"a\" 2015-1-1;\nversion \"b\" 2015-1-2;\nmodel struct S {\n int32 x added 1 dropped 1; }",
       "sample.ovd:5: a field must be dropped in a row after the one it was added in"},
      {"module m \"m\";\ndepends \"x\";\nversion \"a\" 2015-1-1;", "sample.ovd:3: version \"a\" gives 0 dependency rows, the module has 1 dependencies"},
      {"module m \"m\";\nversion \"a\" 2015-13-1;", "sample.ovd:2: bad date"},
      {"module m \"m\";\nenum E { A, A }", "sample.ovd:2: enumerator 'A' is repeated"},
      {"module m \"m\";\nstruct S { int32 x }", "sample.ovd:2: expected ';' after field 'x' but found '}'"},
      {"module m \"m\";\nstruct S { bool b = 1; }", "sample.ovd:2: bad default: a bool takes true or false"},
      {"module m \"m\";\nstruct S { int8 b = 300; }", "sample.ovd:2: bad default: value out of the field's range"},
      {"module m \"m\";\nenum E { A }\nstruct S { E e = B; }", "sample.ovd:3: bad default: 'B' is not an enumerator of 'E'"},
      {"module m \"m\";\nstruct S { S inner; }", "sample.ovd:2: 'S' contains itself"},
      {"module m \"m\";\nstruct P { int32 x; }\nmodel struct S { P p; }", "sample.ovd:3: field 'p' of 'S' has no equality, which 'S' needs"},
      {"module m \"m\";\ntypedef A = B;\ntypedef B = A;", "sample.ovd:2: typedef 'A' refers to itself"},
      {"module m \"m\";\ninterface I extern \"i.h\";\nstruct S { I i; }", "sample.ovd:3: interface 'I' can only be held"},
      {"module m \"m\";\nstruct S { int32 x; } \n\"oops\"", "sample.ovd:3: expected a declaration but found string \"oops\""},
      {"module m \"m\";\nstruct S { xstring s = \"abc; }", "sample.ovd:2: unterminated string"},
      {"module m \"m\";\nimport \"nowhere.ovd\";", "sample.ovd:2: cannot find imported declaration \"nowhere.ovd\""},
      {"struct S { int32 x; }", "sample.ovd:1: missing 'module' statement"},
      {"module m \"m\";\nstruct int32 { }", "sample.ovd:2: 'int32' is a built-in type name"},
      {"module m \"m\";\nstruct S { int32 x dropped 0; }", "sample.ovd:2: only model structs and model classes have field rows"},
      {"module m \"m\";\nstruct S ops(less) { int32 x; }", "sample.ovd:2: 'less' needs 'equal'"},
      {"module m \"m\";\ninterface A extern \"a.h\";\ninterface B extern \"b.h\";\ninterface I : A, B { }",
       "sample.ovd:4: an interface has at most one base"},
      {"module m \"m\";\ninterface I {\n void F();\n int32 F(); }", "sample.ovd:4: method 'F' is already declared in 'I'"},
      {"module m \"m\";\ninterface I {\n void F(int32 a, bool a); }", "sample.ovd:3: argument 'a' is repeated"},
      {"module m \"m\";\nstruct T { int32 x; }\nstruct S : T { }", "sample.ovd:3: 'T' is not an interface"},
      {"module m \"m\";\nfunction void F();\nstruct S { F f; }", "sample.ovd:3: function 'F' is not a type"},
      {"module m \"m\";\nopaque O extern \"o.h\";\nstruct S { O o; }", "sample.ovd:3: 'O' is not reflected and cannot be held"},
      {"module m \"m\";\nfunction void F(void v);", "sample.ovd:2: type 'void' cannot be held"},
      {"module m \"m\";\ntypedef H = void;\nstruct S { H h; }", "sample.ovd:3: typedef 'H' names void and cannot be held"},
      {"module m \"m\";\ntypedef H = void;\nfunction H F();", "sample.ovd:3: typedef 'H' names void and cannot be held"},
      {"module m \"m\";\ninterface I {\n int32 Table(); }", "sample.ovd:3: 'Table' is taken by ptr<>"},
      {"module m \"m\";\nadt A extern \"a.h\" {\n void F();\n int32 x; }",
       "sample.ovd:4: abstract data type 'A' has no reflected fields, only methods"},
      {"module m \"m\";\nadt A {\n void F(); }", "sample.ovd:2: 'A' must be declared extern with its header"},
      {"module m \"m\";\ninterface I extern \"i.h\";\nmodel struct S custom(serialise) {\n ptr<I> p; }",
       "sample.ovd:4: field 'p' of 'S' has no order, which 'S' needs"},
      {"module m \"m\";\ntypedef T = xvector<S>;\nmodel struct S { xvector<T> v; }",
       "sample.ovd:2: definitions need each other: 'T' needs 'S' needs 'T'"},
      {"module m \"m\";\nmodel struct S {\n xvector<S> v; }", "sample.ovd:2: definitions need each other: 'S' needs 'S'"},
      {"module m \"m\";\nmodel class C { int32 x; }", "sample.ovd:2: model class 'C' needs IPersistable: import"},
      {kWithStore + "model class C extern \"c.h\" { }", "sample.ovd:3: model class 'C' is generated and cannot be extern"},
      {kWithStore + "interface I extern \"i.h\";\nmodel class C : I { }",
       "sample.ovd:4: a model class implements IObject and IPersistable only"},
      {kWithStore + "model class C ops(equal) { }", "sample.ovd:3: a model class is stored: its operations include"},
      {kWithStore + "model class C holds S;", "sample.ovd:3: model class 'C' can hold a model struct of this module"},
      {kWithStore + "model struct S { int32 x; }\nmodel class C holds S { int32 y; }",
       "sample.ovd:4: a model class that holds a struct has no fields of its own"},
      {kWithStore + "model class C {\n int32 F(); }", "sample.ovd:4: model class 'C' has no methods"},
      {kWithStore + "model class C { }\nmodel struct S { C c; }",
       "sample.ovd:4: model class 'C' can only be held through cref<> or pref<>"},
      {kWithStore + "model struct P { int32 x; }\nmodel class C { cref<P> p; }", "sample.ovd:4: cref<> takes a persistent class"},
      {kWithStore + "model class C { }\nmixin C;", "sample.ovd:4: model class 'C' has its mixin from the generator"},
      {kWithStore + "class C { }", "sample.ovd:3: a persistent class is declared as 'model class'"},
      {kWithStore + "model thing C { }", "sample.ovd:3: expected 'struct' or 'class' after 'model'"},
      {"module m \"m\";\nvariant V { }", "sample.ovd:2: variant 'V' has no alternatives"},
      {"module m \"m\";\nvariant V {\n int32 x = 1; }", "sample.ovd:3: alternative 'x' takes no default"},
      {"module m \"m\";\nmodel struct S { V v; }\nvariant V { S s; }", "sample.ovd:2: 'S' contains itself"},
      {"module m \"m\";\nstruct P { int32 x; }\nvariant V { P p; }", "sample.ovd:3: field 'p' of 'V' has no equality"},
      {kWithStore + "model struct S {\n openvariant<IPersistable> o; }",
       "sample.ovd:4: field 'o' of 'S' has no binary form, which 'S' needs"},
      {kWithStore + "version \"a\" 2015-1-1;\nversion \"b\" 2015-1-2;\nmodel class C {\n openvariant<IPersistable> o dropped 1; }",
       "sample.ovd:6: open variant field 'o' cannot be dropped"},
  };
  // Each text is parsed on its own, so no declaration carries over from one case to the next.
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      // Not fatal, so a text that is wrongly accepted does not hide the results of the cases after
      // it.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      // Matches at position 0 only. Several expected texts are just the beginning of a longer
      // message, and the file and line have to come first.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST(OvgenParser, ImportedTypesResolveAndCyclesAreCaught) {
  auto m = Parse(kSample);
  ASSERT_EQ(m->imports.size(), 1u);
  // The name of the generated header comes from the imported file, geom.ovd, and not from its
  // module symbol, ovGeomTest.
  EXPECT_EQ(m->imports[0]->GenHeader(), "geom.gen.h");
  const TypeDecl& s = Find(*m, "Sample");
  // Field 4 is Pos. Its type is declared in orvo while Sample is in orvo::sample; the C++ name
  // begins with :: and so means the same type from within any namespace.
  EXPECT_EQ(s.fields[4].type.decl->cppName, "::orvo::MPoint2d");

  // Each file imports the other. The text parsed below is named dir/a.ovd, the same path under
  // which the import in b.ovd is looked up, so the chain returns to the file it started from.
  auto cyclic = Options({{"dir/a.ovd", "module a \"a\"; import \"b.ovd\";"},
                         {"dir/b.ovd", "module b \"b\"; import \"a.ovd\";"}});
  try {
    ParseModuleText("dir/a.ovd", "module a \"a\"; import \"b.ovd\";", "a", cyclic);
    ADD_FAILURE() << "import cycle not found";
  } catch (const DeclError& e) {
    // Searches the whole message, since the test does not fix which file and line the cycle is
    // reported at.
    EXPECT_NE(std::string(e.what()).find("import cycle"), std::string::npos) << e.what();
  }
}

TEST(OvgenEmitter, DroppedFieldsHaveNoStorageAndAreSkippedByRow) {
  const char* text = R"(
module ovSample "Orvo/Test/ovSample";
namespace orvo::sample;
version "0.1" 2015-02-23;
version "0.2" 2015-03-21;
version "0.3" 2015-04-01;
model struct S {
  int32 a;
  float64 b added 1;
  int32 gone dropped 2;
}
)";
  auto m = Parse(text);
  const Output out = Emit(*m);
  // The closing brace is part of the text, which proves that b is the last member of the struct.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "  int32 a{};\n  float64 b{};\n};"));
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "gone"));
  // Values are read in declaration order, each guarded by the row they were written in. Data of
  // row 0 holds a and gone, row 1 holds a, b and gone, and row 2 holds a and b. The skip must stay
  // even though the field has no storage, or whatever follows in old data would be read from the
  // wrong place.
  EXPECT_TRUE(Contains(out.source, "in = gen::ReadField(in, v.a);\n"
                                   "  if (row >= 1) in = gen::ReadField(in, v.b);\n"
                                   "  if (row < 2) in = gen::SkipField<int32>(in);"));
  // The codes of a struct's fields lie in one array: a and b take a byte each, so gone starts at
  // 2. The last two numbers are the rows it was added and dropped in.
  EXPECT_TRUE(Contains(out.source, "gen::DroppedModelField(\"gone\", kCode_S + 2, 0, 2)"));
  // The comparison functions have to leave the field out as well, as there is no member to
  // compare.
  EXPECT_FALSE(Contains(out.source, "a.gone"));
  // Packed as day, month and year from the top byte down: 1, 4 and 0x07DF, which is 2015. The
  // nullptr stands where dependency rows would go; this module has no depends statement.
  EXPECT_TRUE(Contains(out.source, "{\"0.3\", Date{0x010407DF} /* 2015-04-01 */, nullptr}"));
}

// A variant is a struct over Variant<> with a variant record, registered as
// one; a model class reads its open variant field back through the field's
// interface.
TEST(OvgenEmitter, VariantsAndOpenVariants) {
  const char* text = R"(
module ovSample "Orvo/Test/ovSample";
namespace orvo::sample;
import "store.ovd";
model struct P { int32 x; }
variant V { int32 Number; xstring Word; P Spot; }
model class C {
  V Choice;
  openvariant<IPersistable> Any;
}
)";
  auto m = Parse(text);
  StringTable st;
  // These two calls share the table, so V is entered first as index 0 and IPersistable second as
  // index 1, as the bytes after the type codes show.
  EXPECT_EQ(CodeOf(Find(*m, "C"), "Choice", st), (Bytes{FT_VARIANT, 0, 0}));
  EXPECT_EQ(CodeOf(Find(*m, "C"), "Any", st), (Bytes{FT_OPEN_VARIANT, FT_INTERFACE, 1, 0}));
  EXPECT_EQ(st.Names(), (std::vector<std::string>{"orvo::sample::V", "orvo::IPersistable"}));
  const Output out = Emit(*m);
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "struct V : Variant<int32, xstring, P> {"));
  // Alternatives are numbered in declaration order from 0, so Word, the second, is set as 1.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "  void SetWord(const xstring& value) { Set<1>(value); }"));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "const ReflectedVariant& GetReflectedVariant_V();"));
  // C++ needs P complete before Variant<> can hold it. If P were missing, find would give npos and
  // the comparison would fail; that V is present has been checked above.
  EXPECT_LT(out.AllTypeHeaders().find("struct P {"), out.AllTypeHeaders().find("struct V :")) << "after the struct it holds";
  // Number and Word have codes of one byte each, so the code of Spot starts at 2. The offset is
  // not that of a member of its own, because the alternatives share the variant's storage.
  EXPECT_TRUE(Contains(out.source, "gen::Field(\"Spot\", V::StorageOffset(), kCode_V + 2)"));
  EXPECT_TRUE(Contains(out.source, "gen::Register(module, GetReflectedVariant_V());"));
  EXPECT_TRUE(Contains(out.source, "in = DeserialiseOpenVariant(in, v.Any, \"orvo::IPersistable\");"));
  EXPECT_TRUE(Contains(out.source, "gen::VisitField(v, _model_.Any);")) << "the collector reaches its object";
  // The store's reference visitor is not handed the open variant, though the collector's visitor
  // is.
  EXPECT_FALSE(Contains(out.source, "gen::VisitPrefField(v, _model_.Any)"));
}

// Hand-written types with reflected parts: an abstract data type's methods
// get records and stubs over the C++ members, and a hand-written functor
// gets its record and a compile-time check of its function pointer.
TEST(OvgenEmitter, AbstractTypeMethodsAndExternFunctors) {
  const char* text = R"(
module m "m";
namespace orvo;
adt Space extern "Space.h" ops(destroy) {
  void Lock(int32 mode);
  int32 Count() const;
}
functor extern "Space.h" void SpaceFn(pointer<Space> space);
)";
  auto m = Parse(text);
  const TypeDecl& space = Find(*m, "Space");
  // Fatal, since the next line reads the second method.
  ASSERT_EQ(space.methods.size(), 2u);
  EXPECT_TRUE(space.methods[1].isConst);
  const TypeDecl& fn = Find(*m, "SpaceFn");
  EXPECT_TRUE(fn.isExtern);
  EXPECT_EQ(fn.header, "Space.h");

  const Output out = Emit(*m);
  // Both types are defined by Space.h; a second definition in the generated headers would clash
  // with it. Only the accessor for the functor's record is declared there.
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "struct Space"));
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "struct SpaceFn"));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "GetReflectedFunctor_SpaceFn();"));
  // The cast spells out the declared signature, so it picks the right overload, and the generated
  // code fails to compile if Space has no Lock of that form. For Count below, const is part of the
  // type.
  EXPECT_TRUE(Contains(out.source, "gen::kMethodStub<static_cast<void (Space::*)(int32)>(&Space::Lock)>"));
  EXPECT_TRUE(Contains(out.source, "static_cast<int32 (Space::*)() const>(&Space::Count)>"));
  EXPECT_TRUE(Contains(out.source, "gen::WithMethods("));
  // The function pointer expected of the hand-written functor takes a void* ahead of the declared
  // arguments.
  EXPECT_TRUE(Contains(out.source, "static_assert(std::is_same_v<decltype(SpaceFn::Function), void (*)(void*, Space*)>"));
  // Needed by the std::is_same_v in the check above.
  EXPECT_TRUE(Contains(out.source, "#include <type_traits>"));
}

// Types are registered in declaration order, which may name a type before
// the types its definition holds; the header defines each after them.
TEST(OvgenEmitter, DefinitionsFollowWhatTheyHoldAndRegistrationFollowsTheDeclaration) {
  const char* text = R"(
module m "m";
namespace orvo;
model struct MTrans { MPoint Translation; angle_t Rotation; MPoint Scale = {1, 1}; EKind Kind; }
struct Node { pointer<Node> next; int32 v; }
model struct MPoint { coord_t x, y; }
enum EKind { A, B }
typedef angle_t = float64;
typedef coord_t = float64;
interface IChain { ptr<IChain> Next(ptr<IChain> from, reference<const<MPoint>> at); }
)";
  auto m = Parse(text);
  std::vector<std::string> order;
  // Holds pointers to the declarations in the order their definitions are written, whereas
  // m->types keeps the order of the text.
  for (const TypeDecl* d : m->definitionOrder) order.push_back(d->name);
  // MTrans comes first in the text but holds an MPoint, which in turn holds coord_t, so those two
  // go before it, followed by angle_t and EKind. Node refers to itself only through a pointer,
  // which needs no complete type and so makes no cycle.
  EXPECT_EQ(order, (std::vector<std::string>{"coord_t", "MPoint", "angle_t", "EKind", "MTrans", "Node", "IChain"}));

  // Each declaration's header includes the headers of the declarations it
  // names and no other; the whole header includes them all in that order.
  const Output out = Emit(*m);
  // Only direct needs are listed. MTrans holds MPoint twice but includes it once, and it leaves
  // out coord_t, which arrives through MPoint.h. IChain needs MPoint for a method argument, and
  // its references to itself add nothing.
  const std::map<std::string, std::vector<std::string>> includes = {
      {"coord_t", {}},
      {"MPoint", {"sample/gen/coord_t.h"}},
      {"angle_t", {}},
      {"EKind", {}},
      {"MTrans", {"sample/gen/MPoint.h", "sample/gen/angle_t.h", "sample/gen/EKind.h"}},
      {"Node", {}},
      {"IChain", {"sample/gen/MPoint.h"}},
  };
  for (const auto& [name, expected] : includes) {
    const std::string h = out.TypeHeader(name);
    // An empty header would otherwise pass for the types that expect no includes.
    ASSERT_FALSE(h.empty()) << name;
    std::vector<std::string> own;
    // Collects the paths of the includes in order of appearance. The 10 skips the characters of
    // #include, the space and the opening quote, and the text up to the next quote is kept, for
    // example sample/gen/MPoint.h.
    for (size_t at = h.find("#include \"sample/gen/"); at != std::string::npos;
         at = h.find("#include \"sample/gen/", at + 1))
      own.push_back(h.substr(at + 10, h.find('"', at + 10) - at - 10));
    EXPECT_EQ(own, expected) << name << "\n" << h;
  }
  EXPECT_TRUE(Contains(out.TypeHeader("MTrans"), "struct MTrans {"));
  // Built as one block, so the test also fails if anything stands between the includes or if the
  // module header does not come first.
  std::string all = "#include \"sample/gen/sample_module.h\"\n";
  for (const char* n : {"coord_t", "MPoint", "angle_t", "EKind", "MTrans", "Node", "IChain"})
    all += "#include \"sample/gen/" + std::string(n) + ".h\"\n";
  EXPECT_TRUE(Contains(out.header, all)) << out.header;
  EXPECT_TRUE(Contains(out.moduleHeader, "XTarget& GetModule_m();\n"));
  EXPECT_TRUE(Contains(out.moduleHeader, "void RegisterTypes_m();\n"));
  const size_t reg = out.source.find("void RegisterTypes_m()");
  // Must be fatal: substr throws when given npos.
  ASSERT_NE(reg, std::string::npos);
  // Searching from the start of the function onwards keeps earlier text of the source from
  // matching. The order is that of the declarations, with MTrans ahead of the types it holds, not
  // that of definitionOrder.
  EXPECT_TRUE(Contains(out.source.substr(reg),
                       "gen::Register(module, GetReflectedClass_MTrans());\n"
                       "  gen::Register(module, GetReflectedClass_Node());\n"
                       "  gen::Register(module, GetReflectedClass_MPoint());\n"
                       "  gen::Register(module, GetReflectedEnum_EKind());\n"
                       "  gen::Register(module, GetReflectedTypedef_angle_t());\n"
                       "  gen::Register(module, GetReflectedTypedef_coord_t());\n"));
}

// A typedef of void names a handle that is passed by pointer: declared
// after what passes it, registered where it is declared.
TEST(OvgenEmitter, ATypedefOfVoidIsAHandlePassedByPointer) {
  const char* text = R"(
module m "m";
namespace orvo;
interface ITree { pointer<Node> Root(); void Open(pointer<Node> n); }
typedef Node = void;
)";
  auto m = Parse(text);
  const Output out = Emit(*m);
  // The alias is emitted even though ITree uses Node before the text declares it.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "using Node = void;"));
  const size_t reg = out.source.find("void RegisterTypes_m()");
  ASSERT_NE(reg, std::string::npos);
  // Registration keeps the order of the text, so the interface comes before the handle type that
  // its methods pass.
  EXPECT_TRUE(Contains(out.source.substr(reg),
                       "gen::Register(module, ITree::GetReflectedInterface());\n"
                       "  gen::Register(module, GetReflectedTypedef_Node());\n"));
}

// An enumeration whose declaration writes its values keeps them in its
// record, positions or not; one that writes none takes its positions.
TEST(OvgenEmitter, WrittenEnumValuesStayInTheRecord) {
  const char* text = R"(
module m "m";
namespace orvo;
enum EJust { Left = 0, Centre = 1, Right = 2 }
enum EWeight { Thin = 100, Normal = 400 }
enum ESide { Left, Right }
)";
  const Output out = Emit(*Parse(text));
  // These values equal the positions 0, 1 and 2, yet the table is written because the declaration
  // spells them out.
  EXPECT_TRUE(Contains(out.source, "const int32 kValues_EJust[] = {0, 1, 2};"));
  EXPECT_TRUE(Contains(out.source, "gen::EnumRecord(\"orvo::EJust\", 3, kNames_EJust, kValues_EJust, nullptr)"));
  EXPECT_TRUE(Contains(out.source, "const int32 kValues_EWeight[] = {100, 400};"));
  EXPECT_FALSE(Contains(out.source, "kValues_ESide"));
  // The fourth argument is where EJust passes its value table; nullptr there means that the
  // enumerators are numbered by position.
  EXPECT_TRUE(Contains(out.source, "gen::EnumRecord(\"orvo::ESide\", 2, kNames_ESide, nullptr, nullptr)"));
  // Scoped, so that enumerations of one namespace may share enumerator names.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "enum class EJust : int32 {\n  Left = 0,"));
  // The C++ definition writes the value out even where the record has no table.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "enum class ESide : int32 {\n  Left = 0,"));
}

// A hand-written struct, such as an instance of a class template, is
// reflected by its declared fields; their widths are checked against it.
TEST(OvgenEmitter, ExternStructFieldsAreCheckedAgainstTheCpp) {
  const char* text = R"(
module m "m";
namespace orvo;
struct Point2d extern "Point2D.h" ops(print) { float64 x, y; }
struct Line2d extern "Point2D.h" ops(print) { Point2d p1, p2; }
)";
  const Output out = Emit(*Parse(text));
  // The emitted assertion compares the size of the real member with that of its declared type, so
  // a double that became a float in Point2D.h would stop the build.
  EXPECT_TRUE(Contains(out.source, "static_assert(sizeof(Point2d::x) == sizeof(float64), "
                                   "\"Point2d::x differs from its declaration\");"));
  // The same check applies to members whose type is itself a hand-written struct, with sizeof
  // naming the struct.
  EXPECT_TRUE(Contains(out.source, "static_assert(sizeof(Line2d::p2) == sizeof(Point2d), "));
  EXPECT_TRUE(Contains(out.source, "gen::Field(\"x\", offsetof(Point2d, x), kCode_Point2d + 0)"));
  // The declaration lists only print; the record adds the lifetime and destroy operations to it.
  EXPECT_TRUE(Contains(out.source, "gen::ClassRecord<Point2d, gen::kOpLifetime | gen::kOpDestroy | gen::kOpPrint>("));
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "struct Point2d {"));
  EXPECT_FALSE(Contains(out.source, "void Print("));  // the printer is hand-written
}

// Types of a module's own code: a state record that is not registered
// with the module (its record exists), an enumeration field printed as its
// number, and an opaque type of a C library (global namespace).
TEST(OvgenEmitter, UnregisteredTypesNumericEnumFieldsAndGlobalOpaqueTypes) {
  const char* text = R"(
module m "m";
namespace orvo;
opaque ::cairo_t extern "cairo.h";
enum EWrap { Word, Char }
model struct Look { EWrap Wrap printed_as_number; EWrap Other; }
model struct State unregistered { bool Over; }
function void Paint(pointer<cairo_t> cr);
)";
  const auto m = Parse(text);
  // Declared with a leading ::, the name stays global instead of gaining the module's orvo. It is
  // looked up without the ::.
  EXPECT_EQ(Find(*m, "cairo_t").cppName, "::cairo_t");
  EXPECT_TRUE(Find(*m, "State").unregistered);
  const Output out = Emit(*m);
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "void Paint(::cairo_t* cr);")) << out.AllTypeHeaders();
  // The cast makes the printer see a plain integer. The flag belongs to the field and not to the
  // enumeration: Other has the same type and is passed without a cast.
  EXPECT_TRUE(Contains(out.source, "gen::PrintField(w, static_cast<int32>(v.Wrap));"));
  EXPECT_TRUE(Contains(out.source, "gen::PrintField(w, v.Other);"));
  EXPECT_TRUE(Contains(out.source, "const ReflectedClass& GetReflectedClass_State()"));
  // Cuts the source down to the registration function and what follows it. The accessor for the
  // record of State stands elsewhere in the source, so searching the whole text would find its
  // name.
  const std::string registration = out.source.substr(out.source.find("void RegisterTypes_m()"));
  EXPECT_TRUE(Contains(registration, "GetReflectedClass_Look()"));
  EXPECT_FALSE(Contains(registration, "GetReflectedClass_State()"));

  // In the second case the parser does not take the word unregistered after the name of a model
  // class, so it asks for the opening brace instead.
  const std::pair<const char*, const char*> errors[] = {
      {"module m \"m\";\nmodel struct S {\n int32 n printed_as_number; }",
       "sample.ovd:3: only an enumeration field can be printed as its number"},
      {"module m \"m\";\nmodel class C unregistered { int32 n; }", "sample.ovd:2: expected '{'"},
  };
  for (const auto& [source, error] : errors) {
    try {
      Parse(source);
      ADD_FAILURE() << "no error for " << source;
    } catch (const DeclError& e) {
      // The expected text may stand anywhere in the message here, unlike in the error table above,
      // where it has to come first.
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

// A hand-written struct whose table lacks operations that its C++ has can
// still be held by a value that needs them; mixins' node members bring the
// headers of their values' types, and a pointer value stays a pointer.
TEST(OvgenEmitter, ValueFunctionsOfExternStructsAndNodeValues) {
  const char* text = R"(
module m "m";
namespace orvo;
opaque ::cairo_t extern "cairo.h";
struct Pt extern "Pt.h" ops(print) values(equal, less, serialise) { float64 x, y; }
model struct Look { Pt Offset; }
model struct Maker { Look Params; }
mixin Maker { dependent pointer<cairo_t> context_; }
)";
  const Output out = Emit(*Parse(text));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "#include \"cairo.h\""));
  // The accessor returns a reference to a const pointer; the object pointed to is not const.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "::cairo_t* const& context_() {"));
  // The values clause lets Look hold a Pt but adds nothing to the record, which has print alone
  // beside the lifetime and destroy operations.
  EXPECT_TRUE(Contains(out.source, "gen::ClassRecord<Pt, gen::kOpLifetime | gen::kOpDestroy | gen::kOpPrint>("));

  try {
    Parse("module m \"m\";\nstruct Pt extern \"Pt.h\" ops(print) { float64 x, y; }\nmodel struct Look { Pt Offset; }");
    ADD_FAILURE() << "a look of a point without equality was accepted";
  } catch (const DeclError& e) {
    EXPECT_NE(std::string(e.what()).find("sample.ovd:3: field 'Offset' of 'Look' has no equality"), std::string::npos)
        << e.what();
  }
}

TEST(OvgenEmitter, NamesOutsideTheFrameworkNamespaceAreQualified) {
  // After C++ has read this literal, the declaration's default is q followed by an escaped quote.
  // The parser has to undo that escape and the emitter has to write it again, so the same
  // characters come back in the header.
  const char* text = "module app \"App\";\nnamespace app;\nmodel struct S { int32 a; xstring s = \"q\\\"\"; }\n";
  const Output out = Emit(*Parse(text));
  // Built-in types live in orvo while this module is in app, so an unqualified int32 would not be
  // found there. The :: in front keeps a nested namespace of the same name from being picked.
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "::orvo::int32 a{};"));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "::orvo::xstring s = ::orvo::xstring(\"q\\\"\");"));
  // With this alias the generated source can go on writing gen:: although its own namespace is not
  // inside orvo.
  EXPECT_TRUE(Contains(out.source, "namespace gen = ::orvo::gen;"));
}

}  // namespace
}  // namespace orvo::ovgen
