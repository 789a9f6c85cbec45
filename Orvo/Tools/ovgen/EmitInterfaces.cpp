/*
 * Writes the C++ text for interfaces, functions and functors and for the methods and interfaces of
 * classes: the Header functions emit declarations, the Source functions the reflection records
 * behind them. For a record, SignatureCodes packs the signatures into one byte array, WriteCodes
 * prints it with the arrays pointing into it, and SignatureFields refers to those by name, so both
 * must get the same n and the same order of methods. SourceClassParts defines arrays that the
 * expression from WithClassParts names, so its output has to come first.
 */
#include "EmitInterfaces.h"

#include <vector>

#include "ByteCode.h"
#include "Emitter.h"
#include "Parser.h"

namespace orvo::ovgen {

namespace {

// Only the bare builtin counts. A pointer to void is a Wrapper around it and so is a real result
// with a code of its own.
bool IsVoid(const TypeExpr& t) { return t.kind == TypeExpr::Kind::Builtin && t.code == FT_VOID; }

// "Type name, Type name" of a signature, or the names alone.
std::string ParamList(const Method& m, const Speller& spell, bool types) {
  // Without arguments the answer is empty, so callers that put an object or context in front
  // decide themselves whether a comma is needed.
  std::string out;
  for (const auto& a : m.args) {
    if (!out.empty()) out += ", ";
    if (types) out += spell(ArgCppType(a.type)) + " ";
    out += a.name;
  }
  return out;
}

std::string Result(const Method& m, const Speller& spell) { return spell(ArgCppType(m.result)); }

// The pointer type of a slot or of a function: R (*)(void* self, A...).
std::string SlotType(const Method& m, const Speller& spell, const std::string& first) {
  // An empty first gives the type of a plain function. For one argument of type T, "void*" leads
  // to R (*)(void*, T) and "" to R (*)(T).
  std::string args = first;
  for (const auto& a : m.args) args += (args.empty() ? "" : ", ") + spell(ArgCppType(a.type));
  return Result(m, spell) + " (*)(" + args + ")";
}

// The byte codes of a group of signatures in one array: for each method its
// result (when not void), then its arguments. Offsets into the array are
// kept per method.
struct SignatureCodes {
  StringTable own;
  // Refers to own or to the table handed to the constructor. In the first case it points into this
  // object, so a copy would go on using the table of the original.
  StringTable& strings;
  Bytes bytes;
  struct Offsets {
    // -1 marks a void result, which has no code; 0 is a real offset.
    int result = -1;
    std::vector<size_t> args;
  };
  std::vector<Offsets> offsets;

  explicit SignatureCodes(const std::vector<Method>& methods) : SignatureCodes(methods, nullptr) {}
  // With a shared table the names are added behind those already in it. Its owner must therefore
  // print the table only after this constructor has run, or the indices in the bytes would point
  // past the printed entries.
  SignatureCodes(const std::vector<Method>& methods, StringTable* shared) : strings(shared ? *shared : own) {
    for (const auto& m : methods) {
      Offsets o;
      // Offsets are taken before the append, so they point at the hints of a type where it has
      // some. A void method with two plain builtin arguments, as the first of the group, keeps
      // result at -1 and gets args {0, 1}, since each such type takes one byte.
      if (!IsVoid(m.result)) {
        o.result = static_cast<int>(bytes.size());
        AppendType(m.result, strings, bytes);
      }
      for (const auto& a : m.args) {
        o.args.push_back(bytes.size());
        AppendType(a.type, strings, bytes);
      }
      offsets.push_back(std::move(o));
    }
  }
};

// Writes the code array, the string table and one argument array per
// method; answers the string table's name or "nullptr".
std::string WriteCodes(const std::string& n, const std::vector<Method>& methods, const SignatureCodes& codes,
                       const Speller& spell, std::ostream& out, bool ownStrings = true) {
  // No bytes means that every method is void and without arguments. Nothing refers to kCode_ then,
  // and C++ has no empty array to write in its place.
  if (!codes.bytes.empty())
    out << "const " << spell("::orvo::octet") << " kCode_" << n << "[] = {" << ByteList(codes.bytes) << "};\n";
  std::string strings = "nullptr";
  // With ownStrings false the caller prints the table, and the "nullptr" answered here is not
  // meant for the record.
  if (ownStrings && !codes.strings.Names().empty()) {
    strings = "kStrings_" + n;
    out << "const char* const " << strings << "[] = {";
    for (size_t i = 0; i < codes.strings.Names().size(); ++i)
      out << (i ? ", " : "") << CppString(codes.strings.Names()[i]);
    out << "};\n";
  }
  for (size_t i = 0; i < methods.size(); ++i) {
    const Method& m = methods[i];
    // SignatureFields makes the same test and writes "nullptr" for the array left out here. The
    // two must agree, or the record would name an array that does not exist.
    if (m.args.empty()) continue;
    out << "const " << spell("::orvo::ReflectedArg") << " kArgs_" << n << "_" << m.name << "[] = {";
    for (size_t k = 0; k < m.args.size(); ++k)
      out << (k ? ", " : "") << "{" << CppString(m.args[k].name) << ", kCode_" << n << " + "
          << codes.offsets[i].args[k] << "}";
    out << "};\n";
  }
  return strings;
}

// "name, result code, args, count" of a method's record.
std::string SignatureFields(const std::string& n, const Method& m, const SignatureCodes::Offsets& o) {
  // A method Get of group I, with its result at offset 0 and no arguments, gives "Get", kCode_I +
  // 0, nullptr, 0.
  const std::string result = o.result < 0 ? "nullptr" : "kCode_" + n + " + " + std::to_string(o.result);
  const std::string args = m.args.empty() ? "nullptr" : "kArgs_" + n + "_" + m.name;
  return CppString(m.name) + ", " + result + ", " + args + ", " + std::to_string(m.args.size());
}

std::string Qualified(const TypeDecl& d) { return CppString(d.qualifiedName); }

// Whether a field holds object references: interface pointers, persistent
// references, or vectors of them.
bool HoldsReferences(const TypeExpr& t0) {
  const TypeExpr& t = Underlying(t0);
  if (t.kind != TypeExpr::Kind::Wrapper) return false;
  // The range test holds only as long as the codes between these two all stand for kinds of
  // reference; a code inserted among them would count as one. Vectors are followed to any depth,
  // while maps and arrays answer false.
  if (t.code >= FT_INTERFACE_POINTER && t.code <= FT_CREF) return true;
  return t.code == FT_VECTOR && HoldsReferences(t.inner[0]);
}

// The interfaces a class implements through the bases of its declared
// ones, each once, nearest first.
std::vector<const TypeDecl*> IndirectInterfaces(const TypeDecl& d) {
  // The declared interfaces are left out, since SourceClassParts lists them itself. With declared
  // A and B that both derive from R the answer is {R}; with declared A and R it is empty.
  std::vector<const TypeDecl*> out;
  auto known = [&](const TypeDecl* i) {
    for (const auto& b : d.bases)
      if (b.decl == i) return true;
    for (const auto* o : out)
      if (o == i) return true;
    return false;
  };
  for (const auto& b : d.bases)
    for (const TypeDecl* i = b.decl; !i->bases.empty();) {
      // Only the first base is followed, the same one HeaderInterface derives the table from. The
      // walk ends at an interface without bases.
      i = i->bases[0].decl;
      if (!known(i)) out.push_back(i);
    }
  return out;
}

}  // namespace

// Peels off the wrappers one by one and leaves any other type to CppType. Qualifiers are put
// behind what they apply to, which keeps nesting unambiguous: a pointer to a const T becomes "T
// const*", a const pointer to T becomes "T* const". The early test for void also makes a pointer
// to it come out as "void*".
std::string ArgCppType(const TypeExpr& t) {
  if (IsVoid(t)) return "void";
  if (t.kind != TypeExpr::Kind::Wrapper) return CppType(t);
  switch (t.code) {
    case FT_VOLATILE: return ArgCppType(t.inner[0]) + " volatile";
    case FT_CONST: return ArgCppType(t.inner[0]) + " const";
    // These wrappers do not show in the C++ type of an argument, but AppendType still writes them
    // into its byte code.
    case FT_ASSIGNABLE: case FT_MOVABLE: case FT_OFFSETTABLE: return ArgCppType(t.inner[0]);
    case FT_POINTER: return ArgCppType(t.inner[0]) + "*";
    case FT_REFERENCE: return ArgCppType(t.inner[0]) + "&";
    default: return CppType(t);
  }
}

// Answers for the header alone. An extern interface does not count because HeaderInterface writes
// nothing for it, while a struct-like type counts as soon as it has interfaces, for which
// HeaderClassInterfaces writes a mixin.
bool HeaderNeedsInterfaceRuntime(const TypeDecl& d) {
  if (d.kind == TypeDecl::Kind::Function || d.kind == TypeDecl::Kind::Functor) return true;  // their records
  return (d.kind == TypeDecl::Kind::Interface && !d.isExtern) || (d.IsStructLike() && !d.bases.empty());
}

bool NeedsInterfaceRuntime(const Module& m) {
  for (const auto& d : m.types) {
    if (HeaderNeedsInterfaceRuntime(*d)) return true;
    // An extern interface adds nothing to the header but still gets a record in the source once it
    // declares methods or a base.
    if (d->kind == TypeDecl::Kind::Interface && !RegisteredRecord(*d).empty()) return true;
    if (!d->methods.empty()) return true;
  }
  return false;
}

// ---- header

void HeaderInterface(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  if (d.isExtern) return;  // the hand-written struct declares its record getter
  const TypeDecl* base = d.bases.empty() ? nullptr : d.bases[0].decl;
  const std::string baseName = base ? spell(base->cppName) : "";
  out << "struct " << d.name << " {\n";
  out << "  using BaseInterface = " << (base ? baseName : "void") << ";\n\n";
  // The table.
  out << "  struct Table" << (base ? " : " + baseName + "::Table" : "") << " {\n";
  // One function pointer for each method, behind the slots inherited from the base table.
  // MakeTable below fills the slots by position, so both loops must keep the declared order.
  for (const auto& m : d.methods) {
    std::string args = "void* self";
    for (const auto& a : m.args) args += ", " + spell(ArgCppType(a.type)) + " " + a.name;
    out << "    " << Result(m, spell) << " (*" << m.name << ")(" << args << ");\n";
  }
  out << "  };\n\n";
  // The call wrappers mixed into ptr<>.
  out << "  template <class Self>\n  struct Calls" << (base ? " : " + baseName + "::template Calls<Self>" : "")
      << " {\n";
  for (const auto& m : d.methods) {
    // For a method Add with an argument a this is S().Table->Add(S().Object, a), so the Self that
    // mixes in Calls must have the members Table and Object. The wrappers are const even for
    // methods that are not, because a call changes the object and not the pointer to it.
    const std::string call = "S().Table->" + m.name + "(S().Object" + (m.args.empty() ? "" : ", ") +
                             ParamList(m, spell, false) + ")";
    out << "    " << Result(m, spell) << " " << m.name << "(" << ParamList(m, spell, true) << ") const { "
        << (IsVoid(m.result) ? "" : "return ") << call << "; }\n";
  }
  if (!d.methods.empty()) out << "\n";
  // Each level of Calls has its own S(), because the one in the base is private to it.
  out << "   private:\n    const Self& S() const { return static_cast<const Self&>(*this); }\n  };\n\n";
  // The thunks and the table of a class.
  out << "  // The slots of a class Final call its members of the same names.\n";
  // Covers only the methods declared here. Those of the base get their thunks from the base
  // interface when its part of the table is made.
  out << "  template <class Final>\n  struct Thunks {\n";
  for (const auto& m : d.methods) {
    std::string args = "void* self";
    for (const auto& a : m.args) args += ", " + spell(ArgCppType(a.type)) + " " + a.name;
    // The void pointer is cast straight to Final, so what is stored as the object must be the
    // address of the Final itself and not of one of its bases. For a const method the cast goes to
    // const Final, and a member that is not const then fails to compile.
    out << "    static " << Result(m, spell) << " " << m.name << "(" << args << ") { "
        << (IsVoid(m.result) ? "" : "return ") << "static_cast<" << (m.isConst ? "const " : "")
        << "Final*>(self)->" << m.name << "(" << ParamList(m, spell, false) << "); }\n";
  }
  out << "  };\n";
  out << "  template <class Final>\n  static constexpr Table MakeTable() {\n    return Table{";
  bool first = true;
  // The table is an aggregate whose base comes first in its initialiser, so the finished base
  // table has to stand before the slots added here: Table{base table, &Thunks<Final>::A,
  // &Thunks<Final>::B}. Without a base the first slot takes that place, and the flag keeps a comma
  // from leading.
  if (base) {
    out << spell("::orvo::gen::MakeTable") << "<" << baseName << ", Final>()";
    first = false;
  }
  for (const auto& m : d.methods) {
    out << (first ? "" : ", ") << "&Thunks<Final>::" << m.name;
    first = false;
  }
  out << "};\n  }\n\n";
  out << "  // The descriptor " << CppString(d.qualifiedName) << ".\n";
  out << "  static const " << spell("::orvo::ReflectedInterface") << "& GetReflectedInterface();\n};\n\n";
}

void HeaderFunction(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  // Needs a declaration with at least one method. The method's name is that of the C++ function,
  // while the name of the declaration goes into the getter.
  const Method& m = d.methods[0];
  out << "// Written by hand.\n";
  out << Result(m, spell) << " " << m.name << "(" << ParamList(m, spell, true) << ");\n";
  out << "const " << spell("::orvo::ReflectedGlobalFunction") << "& GetReflectedGlobalFunction_" << d.name
      << "();\n\n";
}

void HeaderFunctor(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  const Method& m = d.methods[0];
  // Only the getter is declared here, since the struct exists already; SourceFunctor checks the
  // type of its Function member.
  if (d.isExtern) {
    out << "// A function with its context, written by hand.\n";
    out << "const " << spell("::orvo::ReflectedFunctor") << "& GetReflectedFunctor_" << d.name << "();\n\n";
    return;
  }
  std::string args = "void* context";
  for (const auto& a : m.args) args += ", " + spell(ArgCppType(a.type)) + " " + a.name;
  out << "// A function with its context.\n";
  out << "struct " << d.name << " {\n";
  out << "  void* Context = nullptr;\n";
  out << "  " << Result(m, spell) << " (*Function)(" << args << ") = nullptr;\n\n";
  // The call passes Context ahead of the declared arguments and does not look at Function first,
  // so a caller that may hold an empty functor has to ask operator bool before.
  out << "  " << Result(m, spell) << " operator()(" << ParamList(m, spell, true) << ") const { "
      << (IsVoid(m.result) ? "" : "return ") << "Function(Context" << (m.args.empty() ? "" : ", ")
      << ParamList(m, spell, false) << "); }\n";
  out << "  explicit operator bool() const { return Function != nullptr; }\n";
  out << "};\n";
  out << "const " << spell("::orvo::ReflectedFunctor") << "& GetReflectedFunctor_" << d.name << "();\n\n";
}

void HeaderMethods(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  if (d.methods.empty()) return;
  // The indented lines belong inside the body of a class. SourceClassParts takes the address of
  // each of these members, so one left undefined shows up when the program is linked.
  out << "\n  // Written by hand.\n";
  for (const auto& m : d.methods)
    out << "  " << Result(m, spell) << " " << m.name << "(" << ParamList(m, spell, true) << ")"
        << (m.isConst ? " const" : "") << ";\n";
}

// ---- source

void SourceInterface(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  // The same test as in RegisteredRecord, which answers an empty text for such an interface.
  // Change both together, or a record would be registered that is not written here, or the
  // reverse.
  if (d.isExtern && d.methods.empty() && d.bases.empty()) return;
  const std::string& n = d.name;
  const std::string self = spell(d.cppName);
  const TypeDecl* base = d.bases.empty() ? nullptr : d.bases[0].decl;
  out << "// ---- " << n << "\n\n";
  if (d.isExtern) {
    // A hand-written table must have the declared slots, in order.
    for (const auto& m : d.methods)
      out << "static_assert(std::is_same_v<decltype(" << self << "::Table::" << m.name << "), "
          << SlotType(m, spell, "void*") << ">, " << CppString(n + "::" + m.name + " differs from its declaration")
          << ");\n";
    // The checks by name above do not notice a slot the declaration lacks; the count does. With a
    // base and three methods the table must have three slots more than the base table.
    out << "static_assert(" << spell("::orvo::gen::kSlotCount") << "<" << self << "::Table> == "
        << (base ? spell("::orvo::gen::kSlotCount") + "<" + spell(base->cppName) + "::Table> + " : "")
        << d.methods.size() << ", " << CppString(n + " has other slots than its declaration") << ");\n\n";
  }
  const SignatureCodes codes(d.methods);
  out << "namespace {\n";
  const std::string strings = WriteCodes(n, d.methods, codes, spell, out);
  if (!d.methods.empty()) {
    out << "const " << spell("::orvo::ReflectedInterfaceMethod") << " kMethods_" << n << "[] = {\n";
    for (size_t i = 0; i < d.methods.size(); ++i)
      out << "    " << spell("::orvo::gen::InterfaceMethod") << "(" << SignatureFields(n, d.methods[i], codes.offsets[i])
          << ", " << (d.methods[i].isConst ? "true" : "false") << "),\n";
    out << "};\n";
  }
  if (base) out << "const char* const kBases_" << n << "[] = {" << CppString(base->qualifiedName) << "};\n";
  out << "}  // namespace\n\n";
  out << "const " << spell("::orvo::ReflectedInterface") << "& " << self << "::GetReflectedInterface()\n{\n";
  // A static inside the getter is built at the first call, so records can refer to each other
  // across source files without depending on the order in which globals are initialised.
  out << "  static const " << spell("::orvo::ReflectedInterface") << " record = " << spell("::orvo::gen::InterfaceRecord")
      << "<" << self << ", " << (base ? spell(base->cppName) : "void") << ">(\n      " << Qualified(d) << ", "
      << (base ? "kBases_" + n : "nullptr") << ", " << (d.methods.empty() ? "nullptr" : "kMethods_" + n) << ", "
      << d.methods.size() << ", " << strings << ");\n";
  out << "  return record;\n}\n\n";
}

void SourceFunction(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  const std::string& n = d.name;
  const Method& m = d.methods[0];
  out << "// ---- " << n << "\n\n";
  const SignatureCodes codes(d.methods);
  out << "namespace {\n";
  const std::string strings = WriteCodes(n, d.methods, codes, spell, out);
  out << "}  // namespace\n\n";
  out << "const " << spell("::orvo::ReflectedGlobalFunction") << "& GetReflectedGlobalFunction_" << n << "()\n{\n";
  // The fields start with the quoted method name and ", ", which substr cuts off because the
  // qualified name already stands in front: for "Add" that is 5 + 2 characters. The static_cast
  // names the exact function type, so it picks the declared overload and fails to compile if the
  // hand-written function has another signature.
  out << "  static const " << spell("::orvo::ReflectedGlobalFunction") << " record = "
      << spell("::orvo::gen::GlobalFunctionRecord") << "(\n      " << Qualified(d) << ", "
      << SignatureFields(n, m, codes.offsets[0]).substr(CppString(m.name).size() + 2) << ", " << strings << ",\n      "
      << spell("::orvo::gen::kFunctionStub") << "<static_cast<" << SlotType(m, spell, "") << ">(&" << m.name
      << ")>);\n";
  out << "  return record;\n}\n\n";
}

void SourceFunctor(const TypeDecl& d, const Speller& spell, std::ostream& out) {
  const std::string& n = d.name;
  const Method& m = d.methods[0];
  out << "// ---- " << n << "\n\n";
  // Compares the whole pointer type, with the context as the leading void*, so a changed result,
  // argument or order stops the build.
  if (d.isExtern)
    out << "static_assert(std::is_same_v<decltype(" << spell(d.cppName) << "::Function), " << SlotType(m, spell, "void*")
        << ">,\n              " << CppString(n + "::Function differs from its declaration") << ");\n\n";
  const SignatureCodes codes(d.methods);
  out << "namespace {\n";
  const std::string strings = WriteCodes(n, d.methods, codes, spell, out);
  out << "}  // namespace\n\n";
  out << "const " << spell("::orvo::ReflectedFunctor") << "& GetReflectedFunctor_" << n << "()\n{\n";
  // The method name is cut off as in SourceFunction. No stub is passed, since the function to call
  // is held by each functor object and not fixed by the declaration.
  out << "  static const " << spell("::orvo::ReflectedFunctor") << " record = " << spell("::orvo::gen::FunctorRecord")
      << "(\n      " << Qualified(d) << ", " << SignatureFields(n, m, codes.offsets[0]).substr(CppString(m.name).size() + 2)
      << ", " << strings << ");\n";
  out << "  return record;\n}\n\n";
}

void SourceClassParts(const TypeDecl& d, StringTable& strings, const Speller& spell, std::ostream& out) {
  if (!d.bases.empty()) {
    out << "const char* const kInterfaces_" << d.name << "[] = {";
    bool first = true;
    // Indirect interfaces come first and the declared ones after them. For declared A and B that
    // both derive from R the array is {R, A, B}, and WithClassParts passes the counts 1 and 2 that
    // divide it.
    for (const TypeDecl* i : IndirectInterfaces(d)) {
      out << (first ? "" : ", ") << CppString(i->qualifiedName);
      first = false;
    }
    for (const auto& b : d.bases) {
      out << (first ? "" : ", ") << CppString(b.decl->qualifiedName);
      first = false;
    }
    out << "};\n";
  }
  if (d.methods.empty()) return;
  // The suffix keeps the code and argument arrays apart from arrays named after the class alone.
  // kMethods_ does without it, and WithClassParts relies on that name.
  const std::string n = d.name + "_m";
  const std::string self = spell(d.cppName);
  // Adds the names of the signatures to the caller's table, so that table must be printed after
  // this call. WriteCodes is told to leave it out for the same reason.
  const SignatureCodes codes(d.methods, &strings);
  WriteCodes(n, d.methods, codes, spell, out, false);
  out << "const " << spell("::orvo::ReflectedClassMethod") << " kMethods_" << d.name << "[] = {\n";
  for (size_t i = 0; i < d.methods.size(); ++i) {
    const Method& m = d.methods[i];
    std::string args;
    for (const auto& a : m.args) args += (args.empty() ? "" : ", ") + spell(ArgCppType(a.type));
    // The cast spells the full member pointer type, const included. It selects the declared
    // overload and makes a hand-written member with another signature fail to compile.
    out << "    " << spell("::orvo::gen::ClassMethod") << "(" << SignatureFields(n, m, codes.offsets[i]) << ", "
        << (m.isConst ? "true" : "false") << ",\n        " << spell("::orvo::gen::kMethodStub") << "<static_cast<"
        << Result(m, spell) << " (" << self << "::*)(" << args << ")" << (m.isConst ? " const" : "") << ">(&" << self
        << "::" << m.name << ")>),\n";
  }
  out << "};\n";
}

// Wraps the record expression from the inside out and returns it unchanged for a class with
// neither methods nor interfaces. A class C with two methods, one declared interface and no
// indirect ones gives WithInterfaces<C>(WithMethods(record, kMethods_C, 2), kInterfaces_C, 0, 1),
// with the names in the caller's spelling.
std::string WithClassParts(const TypeDecl& d, const Speller& spell, const std::string& record) {
  std::string out = record;
  if (!d.methods.empty())
    out = spell("::orvo::gen::WithMethods") + "(" + out + ", kMethods_" + d.name + ", " +
          std::to_string(d.methods.size()) + ")";
  if (!d.bases.empty())
    out = spell("::orvo::gen::WithInterfaces") + "<" + spell(d.cppName) + ">(" + out + ", kInterfaces_" + d.name +
          ", " + std::to_string(IndirectInterfaces(d).size()) + ", " + std::to_string(d.bases.size()) + ")";
  return out;
}

void HeaderClassInterfaces(const Module& module, const TypeDecl& d, const Speller& spell, std::ostream& out) {
  if (d.bases.empty()) return;
  // With a model mixin the fields are those of the mixin's model, and the
  // record of the objects' class is the final class's own.
  bool viaModel = false;
  for (const auto& mx : module.mixins) viaModel |= mx.model == &d;
  const std::string fieldOf = viaModel ? "self._model_." : "self.";
  const std::string& n = d.name;
  const std::string any = spell("::orvo::AnyInterface"), ri = spell("::orvo::ReflectedInterface");
  out << "// The object plumbing of " << n << " over its declared interfaces: mixed in\n";
  out << "// above IObjectBaseMixin, with Final the class of the objects.\n";
  out << "template <class Final, class Base>\nclass " << n << "_interface_mixin : public Base {\n public:\n";
  out << "  using Base::Base;\n\n";
  out << "  " << any << " QueryInterface(const " << ri << "& i) {\n    return " << spell("::orvo::gen::QueryInterface")
      << "<Final";
  // Only the declared interfaces are listed, in declared order; those they derive from do not
  // appear as arguments.
  for (const auto& b : d.bases) out << ", " << spell(b.decl->cppName);
  out << ">(static_cast<Final*>(this), i);\n  }\n";
  // Goes through Final and not through this mixin, so a QueryInterface that Final redefines is the
  // one called.
  out << "  " << any << " BindInterface(const " << ri
      << "& i) { return static_cast<Final*>(this)->QueryInterface(i); }\n";
  if (!viaModel)
    out << "  const " << spell("::orvo::ReflectedClass") << "* GetReflectedClass() { return &GetReflectedClass_" << n
        << "(); }\n";
  bool any_ = false;
  // VisitObjects is written only if a present field holds references. Otherwise the mixin declares
  // none, and a lookup goes on to Base.
  for (const auto& f : d.fields) any_ |= f.Present() && HoldsReferences(f.type);
  if (any_) {
    out << "  void VisitObjects(" << spell("::orvo::IObjectVisitor") << "& v) {\n";
    // The mixin has no fields of its own, so they are reached through Final: self.X, or
    // self._model_.X when a model holds them.
    out << "    Final& self = *static_cast<Final*>(this);\n";
    for (const auto& f : d.fields)
      if (f.Present() && HoldsReferences(f.type))
        out << "    " << spell("::orvo::gen::VisitField") << "(v, " << fieldOf << f.name << ");\n";
    out << "  }\n";
  }
  out << "};\n\n";
}

bool HasClassInterfaces(const Module& m) {
  // Interfaces have bases as well, so the kind is tested too; only struct-like types get the
  // mixin.
  for (const auto& d : m.types)
    if (d->IsStructLike() && !d->bases.empty()) return true;
  return false;
}

// Answers the expression that yields the record, or an empty text when there is none to register
// from here. The names are not qualified, so the expression has to stand where d.name can be
// found.
std::string RegisteredRecord(const TypeDecl& d) {
  switch (d.kind) {
    case TypeDecl::Kind::Interface:
      return d.isExtern && d.methods.empty() && d.bases.empty() ? "" : d.name + "::GetReflectedInterface()";
    case TypeDecl::Kind::Function: return "GetReflectedGlobalFunction_" + d.name + "()";
    case TypeDecl::Kind::Functor: return "GetReflectedFunctor_" + d.name + "()";
    default: return "";
  }
}

}  // namespace orvo::ovgen
