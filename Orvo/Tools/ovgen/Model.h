// The generator's model of one declaration file: a module header, its
// version rows, and the reflected types it declares. The model knows only
// structure (names, order, rows, type expressions, hints); every behaviour of
// a field kind lives in the runtime templates the generated code calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ovObject/TypeByteCode.h"

namespace orvo::ovgen {

// A place in a declaration file, for messages of the form file:line.
struct SourcePos {
  std::string file;
  int line = 0;
};

// One argument of an editing hint, or one default value literal.
struct Literal {
  enum class Kind { Bool, Int, Float, String, Name, Braced };
  Kind kind = Kind::Int;
  bool boolValue = false;
  int64_t intValue = 0;
  double floatValue = 0;
  std::string text;               // String contents, Name, or the float as written
  std::vector<Literal> elements;  // Braced
};

// An editing hint such as range(0,100), slider(false) or hidden.
struct Hint {
  std::string name;
  std::vector<Literal> args;
  SourcePos pos;
};

struct TypeDecl;

// A type expression: a built-in scalar, a named declaration, or a template
// of the declaration language applied to inner types.
struct TypeExpr {
  enum class Kind {
    Builtin,   // code holds the scalar's byte code
    Named,     // decl points at the named declaration
    Wrapper,   // code: a qualifier, an indirection or a one-type template; inner[0]
    Array,     // count elements of inner[0]
    Map,       // inner[0] key, inner[1] value
  };
  Kind kind = Kind::Builtin;
  ETypeByteCode code = FT_VOID;
  std::string spelling;              // the name as written (builtins, templates)
  const TypeDecl* decl = nullptr;    // Named
  int32_t count = 0;                 // Array
  std::vector<TypeExpr> inner;
  std::vector<Hint> hints;           // a hint list standing before this type
  SourcePos pos;
};

struct Field {
  std::string name;
  TypeExpr type;
  std::vector<Hint> hints;           // hints written after the field name
  std::optional<Literal> defaultValue;
  int added = 0;                     // row the field first exists in
  int dropped = -1;                  // row it was dropped in, -1 while present
  // An enumeration field printed as its number instead of its enumerator's
  // name (`printed_as_number`).
  bool printedAsNumber = false;
  SourcePos pos;

  bool Present() const { return dropped < 0; }
};

// An argument of a method, global function or functor.
struct Param {
  std::string name;
  TypeExpr type;
  SourcePos pos;
};

// A method of an interface or class, or the signature of a global function
// or functor. A void result has code FT_VOID.
struct Method {
  std::string name;
  TypeExpr result;
  std::vector<Param> args;
  bool isConst = false;
  SourcePos pos;
};

struct Enumerator {
  std::string name;
  int32_t value = 0;
  bool enabled = true;
};

// Which type operations a struct's table carries beyond construct, copy,
// assign and destroy.
struct OpSet {
  bool equal = false;
  bool less = false;   // less also gives lower and upper bound
  bool print = false;
  bool serialise = false;  // serialise and deserialise
  bool lifetime = true;    // construct, copy, assign
  bool destroy = true;
};

struct TypeDecl {
  // A ModelClass is a persistent model class: a heap object (IObject,
  // IPersistable) whose fields live in a generated struct <name>_model. A
  // Variant holds one of its alternatives (its fields).
  enum class Kind { Enum, Typedef, Struct, ModelStruct, Adt, Interface, Function, Functor, Opaque, ModelClass, Variant };
  Kind kind = Kind::Struct;
  std::string name;          // simple name
  std::string qualifiedName; // reflection name, "orvo::Name"
  std::string cppName;       // C++ name, "::orvo::Name"
  std::string header;        // extern: header holding the hand-written C++ type
  bool isExtern = false;
  bool imported = false;     // declared by an imported module
  // A type of the module's own code: it has its record but the module does
  // not register it (`unregistered`).
  bool unregistered = false;
  // An opaque type of the global namespace (`opaque ::cairo_t ...`), such as
  // a C library's.
  bool global = false;
  std::string moduleSymbol;  // symbol of the declaring module
  std::string genHeader;     // generated header of the declaring module (all of it)
  std::string typeHeader;    // generated header of this declaration alone
  SourcePos pos;

  // Enum
  std::vector<Enumerator> enumerators;
  bool valuesWritten = false;  // some enumerator's value is written out
  // Typedef
  TypeExpr target;
  std::vector<Hint> hints;
  // Structs
  std::vector<Field> fields;
  OpSet ops;
  // Extern structs: value functions their C++ type has beyond the
  // operations of its table (`values(...)`), so that a struct holding one
  // can have them; the type's own record still lacks them.
  OpSet values{false, false, false, false, false, false};
  std::vector<std::string> custom;  // value functions written by hand
  // Model classes: the model struct of the module whose fields the class
  // holds as its model (`model class X holds S`), instead of a struct of
  // its own; its fields are copied here.
  std::string heldSpelling;
  const TypeDecl* held = nullptr;
  // Model classes: the class flag that has the replication engine fetch the
  // objects' contents on demand.
  bool replicateOnDemand = false;
  // Interfaces: own methods in slot order. Structs: reflected methods.
  // Functions and functors: their signature, one entry.
  std::vector<Method> methods;
  // Interfaces: the base interface. Classes: the interfaces they implement,
  // in order. Named as written; resolved to declarations.
  std::vector<TypeExpr> bases;

  bool IsStructLike() const {
    return kind == Kind::Struct || kind == Kind::ModelStruct || kind == Kind::Adt;
  }
  // Types whose declarations list fields: the struct-like ones, model
  // classes and variants (their alternatives).
  bool HasFields() const { return IsStructLike() || kind == Kind::ModelClass || kind == Kind::Variant; }
  // The C++ struct that holds the fields: the type itself, or for a model
  // class the struct its model mixin holds.
  std::string ValueName() const {
    if (kind != Kind::ModelClass) return name;
    return held ? held->cppName : name + "_model";
  }
  bool IsCustom(const std::string& fn) const {
    for (const auto& c : custom)
      if (c == fn) return true;
    return false;
  }
};

// A member of a model mixin that is a dependency-graph node of its own.
struct NodeMember {
  enum class Kind {
    Cached,     // cached method "T GetX()": node _depnode_GetX
    Dependent,  // dependent member "T X_": node Depnode_X_
    Agent,      // agent "X_": node Depnode_X_, never evicted
    Indep,      // independent member "T X": node Indepnode_X
  };
  Kind kind = Kind::Cached;
  // A cached or dependent node whose readers recalculate only when its own
  // recalculation reports a change.
  bool changeDetecting = false;
  std::string name;
  TypeExpr type;                      // absent for agents
  std::optional<Literal> defaultValue;  // independent members
  SourcePos pos;
};

// The model mixin X_model_mixin<Final, Base> of a model struct X: the
// struct as the mixin's model, observed getters and recording setters of
// its fields (or, for a transient model, setters that only invalidate), and
// the mixin's node members.
struct MixinDecl {
  const struct TypeDecl* model = nullptr;
  std::string modelName;
  bool transient = false;
  // The mixin of a model class, made by the generator.
  bool implicit = false;
  std::vector<NodeMember> members;
  SourcePos pos;
};

struct VersionRow {
  std::string text;      // "0.22"
  uint32_t date = 0;     // packed: year low 16 bits, month, day top 8 bits
  std::vector<int32_t> depRows;  // one per dependency, -1 for none
  SourcePos pos;
};

struct Module {
  std::string symbol;        // C++ identifier stem, "ovObject"
  std::string name;          // module name, "Orvo/Core/ovObject"
  std::string cppNamespace;  // "orvo" or "orvo::sample"; may be empty
  std::string declPath;      // path of the declaration as given
  std::string relPath;       // declaration path below its include root, without extension
  std::vector<std::string> includes;
  std::vector<std::string> depends;
  std::vector<VersionRow> versions;
  std::vector<std::unique_ptr<TypeDecl>> types;     // own, in declaration order
  // The own types in the order of their C++ definitions: declaration order,
  // except that each follows the own types its definition names.
  std::vector<const TypeDecl*> definitionOrder;
  std::vector<MixinDecl> mixins;                    // in declaration order
  std::vector<std::unique_ptr<Module>> imports;      // parsed imports, names only
  std::map<std::string, const TypeDecl*> scope;      // simple name -> declaration

  // The whole module's header, which includes the module header and every
  // declaration's own header; the source; the list of the headers.
  std::string GenHeader() const { return relPath + ".gen.h"; }
  std::string GenSource() const { return relPath + ".gen.cpp"; }
  std::string GenList() const { return relPath + ".gen.list"; }
  // The folder of the declarations' own headers, beside the declaration
  // file: <dir>/gen.
  std::string GenDir() const {
    const size_t slash = relPath.rfind('/');
    return slash == std::string::npos ? "gen" : relPath.substr(0, slash) + "/gen";
  }
  // The header of the module object and the registration of its types.
  std::string ModuleHeader() const { return GenDir() + "/" + Stem() + "_module.h"; }
  // The header of one declaration's C++.
  std::string TypeHeader(const std::string& name) const { return GenDir() + "/" + name + ".h"; }
  // The declaration file's name without folder or extension.
  std::string Stem() const {
    const size_t slash = relPath.rfind('/');
    return slash == std::string::npos ? relPath : relPath.substr(slash + 1);
  }
  // The newest row, written in front of persistent objects; 0 without rows.
  int CurrentRow() const { return versions.empty() ? 0 : int(versions.size()) - 1; }
};

}  // namespace orvo::ovgen
