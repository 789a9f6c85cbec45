// Persistent model classes: what the parser makes of them, and the struct,
// mixin, class and record the emitter writes for them. (Their errors are in
// the parser's table.)
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ByteCode.h"
#include "Emitter.h"
#include "Lexer.h"
#include "OvgenTestUtil.h"
#include "Parser.h"

namespace orvo::ovgen {
namespace {

const char* kClassStore = R"(module ovPersistStore "Orvo/Core/ovPersistStore";
namespace orvo;
interface IPersistable extern "ovPersistStore/Persistable.h";
)";

std::unique_ptr<Module> ParseClasses(const std::string& text) {
  ParseOptions o;
  o.includeDirs = {"dir"};
  o.readFile = [](const std::string& path, std::string& out) {
    if (path != "dir/ovPersistStore/ovPersistStore.ovd") return false;
    out = kClassStore;
    return true;
  };
  return ParseModuleText("classes.ovd", text, "app/classes", o);
}

const char* kClassModule = R"(module ovApp "Orvo/App/ovApp";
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

TEST(OvgenModelClass, IsAPersistableClassWithItsOwnMixin) {
  auto m = ParseClasses(kClassModule);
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
  for (const char* piece : header) EXPECT_TRUE(Contains(out.AllTypeHeaders(), piece)) << piece;
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "kModelStructName"));
  const char* source[] = {
      "#include \"ovPersistStore/GeneratedPersistableRecords.h\"",
      "gen::ModelField(\"Name\", offsetof(MNode, _model_.Name), kCode_MNode + 0, 0, -1),",
      "gen::DroppedModelField(\"Old\", kCode_MNode + 10, 0, 1),",
      "gen::PersistentClassRecord<MNode, gen::kOpEqual | gen::kOpLess | gen::kOpPrint | gen::kOpSerialise>(\n"
      "      \"orvo::app::MNode\", fields, 3, kStrings_MNode, false);",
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

// References inside structs, a class over a struct of the module, a class
// with fewer operations and the replicate-on-demand flag.
const char* kImages = R"(module ovPic "Orvo/Core/ovPic";
namespace orvo;
import "ovPersistStore/ovPersistStore.ovd";
version "0.22" 2015-02-23;
model struct Size2 { int32 x, y; }
model struct Pic { assignable<Size2> Size; cref<Blob> Ref; }
model struct Pics { DynArray<Pic> Images; int32 Count; }
model struct Frame { Pics Inner; float64 Scale; }
model class Blob replicate_on_demand ops(equal, less, serialise) custom(equal, less) { xstring Bytes; }
model class Album { Frame Cover; }
model class PSize holds Size2;
model class Shot { Pic P; }
)";

TEST(OvgenModelClass, ReferencesInsideStructsHeldStructsAndClassOperations) {
  auto m = ParseClasses(kImages);
  const Output out = Emit(*m);
  const char* header[] = {
      // Structs that hold references anywhere visit them.
      "struct Pic {\n  Size2 Size{};\n  cref<Blob> Ref{};\n"
      "  // Hand the persistent references of the fields to the collector's and\n"
      "  // the store's visitors.\n  void VisitObjects(IObjectVisitor& v) const;\n  void VisitPrefs(IPrefVisitor& v);\n};",
      "  DynArray<Pic> Images{};",
      "struct Frame {\n  Pics Inner{};\n  float64 Scale{};\n  // Hand",
      // The fewest bytes of the binary form.
      "struct orvo::gen::MinStoredSize<::orvo::Pic> : std::integral_constant<std::size_t,\n"
      "    ::orvo::gen::MinStoredSize<::orvo::Size2>::value +\n    ::orvo::gen::MinStoredSize<::orvo::cref<::orvo::Blob>>::value> {};",
      // A class holding a struct with references visits it.
      "class Album : public Album_model_mixin<Album, PersistableMixin<Album, IObjectBaseMixin<Album>>> {\n public:\n"
      "  // Whether the fields hold persistent references.\n  static constexpr bool kHoldsReferences = true;",
      // The class over a struct of the module has the struct as its model.
      "class PSize_model_mixin : public Base {",
      "  ::orvo::Size2 _model_;",
      "class PSize : public PSize_model_mixin<PSize, PersistableMixin<PSize, IObjectBaseMixin<PSize>>> {",
      // Operations as declared.
      "bool operator==(const Blob& a, const Blob& b);\nbool operator<(const Blob& a, const Blob& b);\n"
      "const ReflectedClass& GetReflectedClass_Blob();",
  };
  for (const char* piece : header) EXPECT_TRUE(Contains(out.AllTypeHeaders(), piece)) << piece;
  // An assignable struct is written whole: no setters of its members.
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "SetP_Size_x"));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "void SetP_Size(const Size2& value)"));
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "void SetP_Ref(const cref<Blob>& value)"));
  // A held struct keeps its own value functions; the class has no struct of its own.
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "PSize_model {"));
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "void Print(TextWriter& w, const Blob& v);"));
  const char* source[] = {
      "#include \"ovPersistStore/GeneratedPersistableRecords.h\"",
      "void Pic::VisitObjects(IObjectVisitor& v) const\n{\n  gen::VisitField(v, Ref);\n}",
      "void Pics::VisitPrefs(IPrefVisitor& v)\n{\n  gen::VisitPrefField(v, Images);\n}",
      "void Frame::VisitObjects(IObjectVisitor& v) const\n{\n  gen::VisitField(v, Inner);\n}",
      "void Album::VisitPrefs(IPrefVisitor& v)\n{\n  gen::VisitPrefField(v, _model_.Cover);\n}",
      "gen::PersistentClassRecord<Blob, gen::kOpEqual | gen::kOpLess | gen::kOpSerialise>(\n"
      "      \"orvo::Blob\", fields, 1, nullptr, true);",
      "gen::ModelField(\"x\", offsetof(PSize, _model_.x), kCode_PSize + 0, 0, -1),",
      "gen::PersistentClassRecord<PSize, gen::kOpEqual | gen::kOpLess | gen::kOpPrint | gen::kOpSerialise>(\n"
      "      \"orvo::PSize\", fields, 2, nullptr, false);",
      "void Print(TextWriter& w, const PSize& v) { Print(w, v.GetModel()); }",
  };
  for (const char* piece : source) EXPECT_TRUE(Contains(out.source, piece)) << piece;
  // Hand-written equality and order of the class's fields; no printer.
  EXPECT_FALSE(Contains(out.source, "bool operator==(const Blob_model& a"));
  EXPECT_FALSE(Contains(out.source, "void Print(TextWriter& w, const Blob& v)"));
  // Each header includes what it holds; a class behind cref<> is declared
  // ahead instead, so that classes may refer to each other.
  const std::string pic = out.TypeHeader("Pic");
  EXPECT_TRUE(Contains(pic, "#include \"app/gen/Size2.h\"")) << pic;
  EXPECT_TRUE(Contains(pic, "namespace orvo {\n\nclass Blob;\n")) << pic;
  EXPECT_FALSE(Contains(pic, "gen/Blob.h")) << pic;
  EXPECT_TRUE(Contains(out.TypeHeader("PSize"), "#include \"app/gen/Size2.h\""));
  EXPECT_TRUE(Contains(out.TypeHeader("Album"), "#include \"app/gen/Frame.h\""));
  EXPECT_FALSE(Contains(out.TypeHeader("Album"), "app/gen/Pic.h"));
}

// Readers bound a count by the fewest bytes an element takes: a value of an
// old row lacks the fields added later and holds none of the dropped ones,
// and a hand-written form may be shorter than its fields (it keeps the
// bound of 1 byte).
TEST(OvgenModelClass, TheFewestStoredBytesCountTheFieldsOfEveryRowOnly) {
  auto m = ParseClasses(R"(module ovRows "Orvo/Core/ovRows";
namespace orvo;
version "0.1" 2015-01-01;
version "0.2" 2015-02-01;
model struct Grown { int32 a; float64 b added 1; int8 c dropped 1; }
model struct Packed custom(serialise) { int32 a; }
)");
  const Output out = Emit(*m);
  EXPECT_TRUE(Contains(out.AllTypeHeaders(), "struct orvo::gen::MinStoredSize<::orvo::Grown> : std::integral_constant<std::size_t,\n"
                                   "    ::orvo::gen::MinStoredSize<::orvo::int32>::value> {};"))
      << out.AllTypeHeaders();
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "MinStoredSize<::orvo::Packed>"));
}

// A struct whose written fields all have a bounded form (scalars, enums,
// typedefs of them, such structs of the module; added fields too, dropped
// ones not) gets the bound and a PutValue of those fields in order; one
// holding a string, a container, a hand-written form or a struct without
// the bound gets neither.
TEST(OvgenModelClass, StructsOfBoundedFieldsArePutInLine) {
  auto m = ParseClasses(R"(module ovBits "Orvo/Core/ovBits";
namespace orvo;
version "0.1" 2015-01-01;
version "0.2" 2015-02-01;
enum ESide { Left, Right }
typedef radius_t = float32;
model struct Join { bool Right, Bottom; }
model struct Step { Join J; ESide S; radius_t R added 1; int8 Gone dropped 1; uint16 N; }
model struct Named { int32 n; xstring Name; }
model struct Many { DynArray<Join> All; }
model struct Packed custom(serialise) { int32 a; }
model struct HoldsPacked { Packed P; int32 b; }
)");
  const Output out = Emit(*m);
  const char* header[] = {
      "struct orvo::gen::MaxStoredSize<::orvo::Join> : std::integral_constant<std::size_t,\n"
      "    ::orvo::gen::MaxStoredSize<bool>::value +\n    ::orvo::gen::MaxStoredSize<bool>::value> {};",
      "inline octet* PutValue(octet* p, const Join& v) { return gen::PutFields(p, v.Right, v.Bottom); }",
      "inline octet* PutValue(octet* p, const Step& v) { return gen::PutFields(p, v.J, v.S, v.R, v.N); }",
  };
  for (const char* piece : header) EXPECT_TRUE(Contains(out.AllTypeHeaders(), piece)) << piece << "\n" << out.AllTypeHeaders();
  for (const char* name : {"Named", "Many", "Packed", "HoldsPacked"}) {
    EXPECT_FALSE(Contains(out.AllTypeHeaders(), std::string("MaxStoredSize<::orvo::") + name + ">")) << name;
    EXPECT_FALSE(Contains(out.AllTypeHeaders(), std::string("PutValue(octet* p, const ") + name + "&")) << name;
  }
}

// Node members declared in a class's body join its mixin; the class
// declares the functions that compute them, and a class whose nodes are all
// computed can be copied.
TEST(OvgenModelClass, NodeMembersOfAClass) {
  auto m = ParseClasses(R"(module ovUsers "Orvo/App/ovUsers";
namespace orvo;
import "ovPersistStore/ovPersistStore.ovd";
version "0.1" 2015-01-01;
model class Blob { xstring Bytes; }
model class User {
  cref<Blob> Icon;
  cached change_detecting ptr<IPersistable> GetIconPtr();
  dependent int32 Size_;
  xstring Name;
}
model class Watched { int32 N; agent redraw_; }
)");
  ASSERT_EQ(m->mixins.size(), 3u);
  const MixinDecl& user = m->mixins[1];
  EXPECT_EQ(user.model->name, "User");
  EXPECT_EQ(user.model->fields.size(), 2u) << "members are no fields";
  ASSERT_EQ(user.members.size(), 2u);
  EXPECT_EQ(user.members[0].kind, NodeMember::Kind::Cached);
  EXPECT_TRUE(user.members[0].changeDetecting);
  EXPECT_FALSE(user.members[1].changeDetecting);
  const Output out = Emit(*m);
  const char* header[] = {
      "gen::DGCachedMember<ptr<IPersistable>> _depnode_GetIconPtr{ModelNodeOwner(), \"User::GetIconPtr()\",\n"
      "      [](void* m) -> ptr<IPersistable> { return static_cast<Final&>(*static_cast<User_model_mixin*>(m))"
      ".Compute_GetIconPtr(); }, DGF_NO_STALE_PROPAGATION};",
      ".Compute_Size_(); }};",
      "  User_model_mixin(const User_model_mixin& o)\n      : Base(o), _depnode_GetIconPtr(ModelNodeOwner(), "
      "o._depnode_GetIconPtr), Depnode_Size_(ModelNodeOwner(), o.Depnode_Size_), _model_(o._model_) {}",
      "    _model_ = o._model_;\n    _depnode_GetIconPtr.Invalidate();\n    Depnode_Size_.Invalidate();\n",
      "  // The node members, computed by hand.\n  ptr<IPersistable> Compute_GetIconPtr();\n  int32 Compute_Size_();\n};",
      "  Watched_model_mixin(const Watched_model_mixin&) = delete;",
      "  bool Recalculate_redraw_();\n  void OnInvalidated_redraw_();\n};",
  };
  for (const char* piece : header) EXPECT_TRUE(Contains(out.AllTypeHeaders(), piece)) << piece;
  EXPECT_FALSE(Contains(out.AllTypeHeaders(), "Compute_Bytes")) << out.AllTypeHeaders();
}

}  // namespace
}  // namespace orvo::ovgen
