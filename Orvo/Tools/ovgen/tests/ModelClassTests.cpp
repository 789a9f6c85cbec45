// Persistent model classes: what the parser makes of them, and the struct,
// mixin, class and record the emitter writes for them. (Their errors are in
// the parser's table.)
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
  const char* header[] = {
      "#include \"ovPersistStore/GeneratedPersistable.h\"",
      "#include \"ovPersistStore/Pref.h\"",
      "class MNode;\n",
      "struct MNode_model {\n  xstring Name{};\n  xvector<cref<MNode>> Children{};\n};",
      "class MNode_model_mixin : public Base {",
      "  MNode_model _model_;",
      "class MNode : public MNode_model_mixin<MNode, PersistableMixin<MNode, IObjectBaseMixin<MNode>>> {",
      "static constexpr bool kHoldsReferences = true;",
      "return gen::QueryInterface<MNode, IPersistable>(this, i);",
      "void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }",
  };
  for (const char* piece : header) EXPECT_TRUE(Contains(out.header, piece)) << piece;
  EXPECT_FALSE(Contains(out.header, "kModelStructName"));
  const char* source[] = {
      "#include \"ovPersistStore/GeneratedPersistableRecords.h\"",
      "gen::ModelField(\"Name\", offsetof(MNode, _model_.Name), kCode_MNode + 0, 0, -1),",
      "gen::DroppedModelField(\"Old\", kCode_MNode + 10, 0, 1),",
      "gen::PersistentClassRecord<MNode>(\n      \"orvo::app::MNode\", fields, 3, kStrings_MNode);",
      "  if (row >= 1) in = gen::ReadField(in, v.Children);\n"
      "  if (row < 1) in = gen::SkipField<int32>(in);",
      "void MNode::VisitObjects(IObjectVisitor& v) const\n{\n  gen::VisitField(v, _model_.Children);\n}",
      "void MNode::VisitPrefs(IPrefVisitor& v)\n{\n  gen::VisitPrefField(v, _model_.Children);\n}",
      "WriteVersionIndex(ar, GetModule_ovApp());\n  SerialiseModel(ar);",
      "return DeserialiseModel(ReadVersionIndex(in, GetModule_ovApp()));",
      "gen::PrintText(w, \"MNode(\");",
      "gen::Register(module, GetReflectedClass_MNode());",
  };
  for (const char* piece : source) EXPECT_TRUE(Contains(out.source, piece)) << piece;
}

}  // namespace
}  // namespace orvo::ovgen
