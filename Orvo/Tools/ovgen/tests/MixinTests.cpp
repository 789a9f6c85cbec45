// Declarations of model mixins: what the parser accepts and rejects, and
// the paths, setters and node members the emitter writes for them.
#include <gtest/gtest.h>

#include <string>

#include "Emitter.h"
#include "Lexer.h"
#include "OvgenTestUtil.h"
#include "Parser.h"

namespace orvo::ovgen {
namespace {

// Feeds short declaration texts to the parser and checks the mixins it records, the C++ text
// emitted for them and the start of each error message. ParseMixins supplies a file reader that
// fails for every path, so a text here has to declare all it uses and cannot import. The first two
// tests share kMixinModule, and the path numbers expected of it follow from the order of its
// fields; the error test brings its own texts.
std::unique_ptr<Module> ParseMixins(const std::string& text) {
  ParseOptions o;
  o.readFile = [](const std::string&, std::string&) { return false; };
  return ParseModuleText("mixins.ovd", text, "sample/mixins", o);
}

// Positions count from 0, so in Shape Where is 1, Slots 4, Box 5 and Frames 6, while in Frame
// Corner is 1, behind Gone. Inserting or moving a field changes the path literals expected below.
const char* kMixinModule = R"(module m "m";
namespace orvo::mx;
version "0.1" 2015-02-23;
version "0.2" 2015-03-21;
model struct Point { float64 x, y; }
model struct Frame { int32 Gone dropped 1; Point Corner; }
model struct Shape {
  int32 Gone dropped 1;
  Point Where;
  xvector<float32> Weights;
  xstring Name;
  array<int32, 4> Slots;
  Frame Box;
  DynArray<Frame> Frames;
}
mixin Shape {
  cached float64 GetArea();
  dependent xstring Text_;
  agent paint_;
  indep int32 Level = 2;
}
model struct Hover { bool Over; }
mixin transient Hover;
)";

TEST(OvgenMixin, MembersAndFlagsAreRead) {
  auto m = ParseMixins(kMixinModule);
  // Fatal on a wrong count, because the lines after it index into the vector.
  ASSERT_EQ(m->mixins.size(), 2u);
  const MixinDecl& shape = m->mixins[0];
  EXPECT_EQ(shape.model->name, "Shape");
  EXPECT_FALSE(shape.transient);
  ASSERT_EQ(shape.members.size(), 4u);
  EXPECT_EQ(shape.members[0].kind, NodeMember::Kind::Cached);
  EXPECT_EQ(shape.members[1].kind, NodeMember::Kind::Dependent);
  EXPECT_EQ(shape.members[2].kind, NodeMember::Kind::Agent);
  EXPECT_EQ(shape.members[3].kind, NodeMember::Kind::Indep);
  // Hover's mixin ends in a semicolon instead of a body, which gives an empty member list and no
  // error.
  EXPECT_TRUE(m->mixins[1].transient);
  EXPECT_TRUE(m->mixins[1].members.empty());
}

// Paths count every declared field, the dropped one included.
TEST(OvgenMixin, PathsUseDeclarationIndices) {
  // The parsed module is a temporary that ends with this statement; the checks read the text kept
  // in h.
  const std::string h = Emit(*ParseMixins(kMixinModule)).AllTypeHeaders();
  EXPECT_TRUE(Contains(h, "#include \"ovObject/ModelMixin.h\""));
  EXPECT_TRUE(Contains(h, "template <class Final, class Base>\nclass Shape_model_mixin : public Base {"));
  EXPECT_FALSE(Contains(h, "GetGone"));
  EXPECT_TRUE(Contains(h, "Path::MakeIndices({1});\n    return path;\n  }\n  const Point& GetWhere() const"));
  // Where is field 1 of Shape and y is field 1 of Point, hence {1, 1}.
  EXPECT_TRUE(Contains(h, "Path::MakeIndices({1, 1});\n    return path;\n  }\n  const float64& GetWhere_y() const"));
  EXPECT_TRUE(Contains(h, "void SetWhere_x(const float64& value) {\n    gen::AssignField(ModelPath_Where_x(), "
                          "&_model_.Where.x, value, ModelOwner());"));
  // One index for each level: Box is 5, Corner 1 and x 0.
  EXPECT_TRUE(Contains(h, "Path::MakeIndices({5, 1, 0});\n    return path;\n  }\n  const float64& GetBox_Corner_x() const"));
  EXPECT_TRUE(Contains(h, "void SetBox_Corner_y(const float64& value) {\n    gen::AssignField(ModelPath_Box_Corner_y(), "
                          "&_model_.Box.Corner.y, value, ModelOwner());"));
  EXPECT_TRUE(Contains(h, "void InsertIntoWeights(ssize32 index, const float32* source, ssize32 count)"));
  EXPECT_TRUE(Contains(h, "void EraseFromName(ssize32 from, ssize32 to)"));
  // Setting one slot passes the path of the whole array, with i as a separate argument, so the
  // path holds no element index.
  EXPECT_TRUE(Contains(h, "void SetSlotsAt(ssize32 i, const int32& value) {\n    gen::AssignElement(ModelPath_Slots(), "
                          "&_model_.Slots, i, value, ModelOwner());"));
  EXPECT_TRUE(Contains(h, "Path::MakeIndices({4});\n    return path;\n  }\n  const std::array<int32, 4>& GetSlots()"));
  // A member of a DynArray's struct element is written alone, by its
  // declared index (the dropped member counted, and given no setter).
  EXPECT_TRUE(Contains(h, "void SetFramesAt_Corner(ssize32 i, const Point& value) {\n    "
                          "gen::AssignDynArrayElementMember(ModelPath_Frames(), &_model_.Frames, i, 1, &Frame::Corner, "
                          "value, ModelOwner());"));
  EXPECT_FALSE(Contains(h, "SetFramesAt_Gone"));
  // The node of a cached member is prefixed _depnode_ and its label ends in brackets; the
  // dependent and agent members below get Depnode_ and a label without them.
  EXPECT_TRUE(Contains(h, "gen::DGCachedMember<float64> _depnode_GetArea{ModelNodeOwner(), \"Shape::GetArea()\""));
  EXPECT_TRUE(Contains(h, ".Compute_GetArea(); }};"));
  EXPECT_TRUE(Contains(h, "gen::DGCachedMember<xstring> Depnode_Text_{ModelNodeOwner(), \"Shape::Text_\""));
  EXPECT_TRUE(Contains(h, "gen::DGAgentMember Depnode_paint_{ModelNodeOwner(), \"Shape::paint_\""));
  // The default written in the declaration, 2, becomes the last constructor argument of the node.
  EXPECT_TRUE(Contains(h, "gen::DGIndepMember<int32> Indepnode_Level{ModelNodeOwner(), \"Shape::Level\", 2};"));
  // Fields of a transient mixin are observed and set by address and have no ModelPath_ argument,
  // unlike the AssignField calls expected for Shape.
  EXPECT_TRUE(Contains(h, "gen::ObserveTransientField(&_model_.Over, ModelOwner(), \"Hover::_model_.Over\");"));
  EXPECT_TRUE(Contains(h, "void SetOver(const bool& value) { gen::SetTransientField(&_model_.Over, value"));
}

TEST(OvgenMixin, BadDeclarationsAreReported) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"module m \"m\";\nstruct P { int32 x; }\nmixin P;", "mixins.ovd:3: a mixin needs a model struct of this module, not 'P'"},
      {"module m \"m\";\nmixin Q;", "mixins.ovd:2: a mixin needs a model struct of this module, not 'Q'"},
      {"module m \"m\";\nmodel struct S { int32 x; }\nmixin S;\nmixin S;", "mixins.ovd:4: second mixin of 'S'"},
      {"module m \"m\";\nmodel struct S { int32 x; }\nmixin S { lazy int32 y; }",
       "mixins.ovd:3: expected 'cached', 'dependent', 'agent' or 'indep' but found 'lazy'"},
      {"module m \"m\";\nmodel struct S { int32 x; }\nmixin S { cached int32 GetY; }", "mixins.ovd:3: expected '('"},
      {"module m \"m\";\nmodel struct S { int32 x; }\nmixin S { agent a_; agent a_; }",
       "mixins.ovd:3: member 'a_' is already declared"},
      {"module m \"m\";\nmodel struct S { int32 x; }\nmixin S { indep Nowhere n; }", "mixins.ovd:3: unknown type 'Nowhere'"},
  };
  for (const auto& c : cases) {
    try {
      ParseMixins(c.text);
      // Reached only when the parser accepted the text. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // the message may go on after the expected part, but must open with the file and line.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvo::ovgen
