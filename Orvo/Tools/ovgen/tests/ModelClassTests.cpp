// Persistent model classes: what the parser accepts and rejects, and the
// struct, mixin, class and record the emitter writes for them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ByteCode.h"
#include "Emitter.h"
#include "Lexer.h"
#include "Parser.h"

namespace orvo::ovgen {
namespace {

const char* kStore = R"(module ovPersistStore "Orvo/Core/ovPersistStore";
namespace orvo;
interface IPersistable extern "ovPersistStore/Persistable.h";
)";

std::unique_ptr<Module> Parse(const std::string& text) {
  ParseOptions o;
  o.includeDirs = {"dir"};
  o.readFile = [](const std::string& path, std::string& out) {
    if (path != "dir/ovPersistStore/ovPersistStore.ovd") return false;
    out = kStore;
    return true;
  };
  return ParseModuleText("classes.ovd", text, "app/classes", o);
}

const char* kModule = R"(module ovApp "Orvo/App/ovApp";
namespace orvo::app;
import "ovPersistStore/ovPersistStore.ovd";
version "0.22" 2015-02-23;
version "0.23" 2015-03-21;
model class MNode {
  xstring Name;
  xvector<cref<MNode>> Children added 1 [hidden];
  int32 Old dropped 1;
}
model struct Mark { cref<MNode> Node; }
)";

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(OvgenModelClass, IsAPersistableClassWithItsOwnMixin) {
  auto m = Parse(kModule);
  const TypeDecl& node = *m->types[0];
  EXPECT_EQ(node.kind, TypeDecl::Kind::ModelClass);
  ASSERT_EQ(node.bases.size(), 1u);
  EXPECT_EQ(node.bases[0].decl->qualifiedName, "orvo::IPersistable");
  ASSERT_EQ(m->mixins.size(), 1u);
  EXPECT_EQ(m->mixins[0].model, &node);
  StringTable st;
  EXPECT_EQ(FieldCode(node.fields[1], st), (Bytes{224 + 1, 192, 0, 0, 68, 67, 32, 1, 0}));
  EXPECT_EQ(st.Names(), (std::vector<std::string>{"hidden", "orvo::app::MNode"}));

  const Output out = Emit(*m);
  const std::string& h = out.header;
  EXPECT_TRUE(Contains(h, "#include \"ovPersistStore/GeneratedPersistable.h\""));
  EXPECT_TRUE(Contains(h, "#include \"ovPersistStore/Pref.h\""));
  EXPECT_TRUE(Contains(h, "class MNode;\n"));
  EXPECT_TRUE(Contains(h, "struct MNode_model {\n  xstring Name{};\n  xvector<cref<MNode>> Children{};\n};"));
  EXPECT_TRUE(Contains(h, "class MNode_model_mixin : public Base {"));
  EXPECT_TRUE(Contains(h, "  MNode_model _model_;"));
  EXPECT_FALSE(Contains(h, "kModelStructName"));
  EXPECT_TRUE(Contains(h, "class MNode : public MNode_model_mixin<MNode, PersistableMixin<MNode, IObjectBaseMixin<MNode>>> {"));
  EXPECT_TRUE(Contains(h, "static constexpr bool kHoldsReferences = true;"));
  EXPECT_TRUE(Contains(h, "return gen::QueryInterface<MNode, IPersistable>(this, i);"));
  EXPECT_TRUE(Contains(h, "void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }"));

  const std::string& s = out.source;
  EXPECT_TRUE(Contains(s, "#include \"ovPersistStore/GeneratedPersistableRecords.h\""));
  EXPECT_TRUE(Contains(s, "gen::ModelField(\"Name\", offsetof(MNode, _model_.Name), kCode_MNode + 0, 0, -1),"));
  EXPECT_TRUE(Contains(s, "gen::DroppedModelField(\"Old\", kCode_MNode + 10, 0, 1),"));
  EXPECT_TRUE(Contains(s, "gen::PersistentClassRecord<MNode>(\n      \"orvo::app::MNode\", fields, 3, kStrings_MNode);"));
  EXPECT_TRUE(Contains(s, "  if (row >= 1) in = gen::ReadField(in, v.Children);\n"
                          "  if (row < 1) in = gen::SkipField<int32>(in);"));
  EXPECT_TRUE(Contains(s, "void MNode::VisitObjects(IObjectVisitor& v) const\n{\n  gen::VisitField(v, _model_.Children);\n}"));
  EXPECT_TRUE(Contains(s, "void MNode::VisitPrefs(IPrefVisitor& v)\n{\n  gen::VisitPrefField(v, _model_.Children);\n}"));
  EXPECT_TRUE(Contains(s, "WriteVersionIndex(ar, GetModule_ovApp());\n  SerialiseModel(ar);"));
  EXPECT_TRUE(Contains(s, "return DeserialiseModel(ReadVersionIndex(in, GetModule_ovApp()));"));
  EXPECT_TRUE(Contains(s, "gen::PrintText(w, \"MNode(\");"));
  EXPECT_TRUE(Contains(s, "gen::Register(module, GetReflectedClass_MNode());"));
}

TEST(OvgenModelClass, BadDeclarationsAreReported) {
  const std::string head = "module m \"m\";\nimport \"ovPersistStore/ovPersistStore.ovd\";\n";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"module m \"m\";\nmodel class C { int32 x; }", "classes.ovd:2: model class 'C' needs IPersistable: import"},
      {head + "model class C extern \"c.h\" { }", "classes.ovd:3: model class 'C' is generated and cannot be extern"},
      {head + "interface I extern \"i.h\";\nmodel class C : I { }",
       "classes.ovd:4: a model class implements IObject and IPersistable only"},
      {head + "model class C ops(equal) { }", "classes.ovd:3: a model class has every value operation"},
      {head + "model class C {\n int32 F(); }", "classes.ovd:4: model class 'C' has no methods"},
      {head + "model class C { }\nmodel struct S { C c; }",
       "classes.ovd:4: model class 'C' can only be held through cref<> or pref<>"},
      {head + "model struct P { int32 x; }\nmodel class C { cref<P> p; }", "classes.ovd:4: cref<> takes a persistent class"},
      {head + "model class C { }\nmixin C;", "classes.ovd:4: model class 'C' has its mixin from the generator"},
      {head + "class C { }", "classes.ovd:3: a persistent class is declared as 'model class'"},
      {head + "model thing C { }", "classes.ovd:3: expected 'struct' or 'class' after 'model'"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvo::ovgen
