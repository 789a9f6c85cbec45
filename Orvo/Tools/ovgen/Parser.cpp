/*
 * Turns the text of a declaration file into a resolved and checked Module, and supplies the
 * helpers that strip a type expression or print it as C++. A recursive-descent parser walks a
 * token list with one forward cursor and adds declarations, version rows and mixins to the module
 * as it meets them. Type names stay plain spellings until the last statement is read; then one
 * pass binds them to declarations, checks them and works out an order for the definitions. An
 * import runs a nested parser to completion and enters its types in the importer's scope, with
 * options and files in progress shared through one session. Errors are thrown as DeclError with a
 * position, and the first one ends the parse.
 */
#include "Parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Lexer.h"

namespace orvo::ovgen {

namespace {

// Ties a type word of the declaration language to its byte code and its C++ name. The two names
// can differ: char8 is written xchar in C++.
struct Builtin {
  const char* name;
  ETypeByteCode code;
  const char* cpp;  // null when no field can hold it
};

// Searched in both directions: FindBuiltin goes from name to row, CppType from code to C++ name.
// The first match wins, so names and codes both have to stay unique.
constexpr Builtin kBuiltins[] = {
    {"void", FT_VOID, nullptr},          {"bool", FT_BOOL, "bool"},
    {"int8", FT_INT8, "int8"},           {"int16", FT_INT16, "int16"},
    {"int32", FT_INT32, "int32"},        {"int64", FT_INT64, "int64"},
    {"int128", FT_INT128, nullptr},      {"uint8", FT_UINT8, "uint8"},
    {"uint16", FT_UINT16, "uint16"},     {"uint32", FT_UINT32, "uint32"},
    {"uint64", FT_UINT64, "uint64"},     {"uint128", FT_UINT128, nullptr},
    {"float32", FT_FLOAT32, "float32"},  {"float64", FT_FLOAT64, "float64"},
    {"char8", FT_CHAR8, "xchar"},        {"char16", FT_CHAR16, "xchar16"},
    {"xstring", FT_STRING8, "xstring"},  {"xstring16", FT_STRING16, "xstring16"},
};

// A type word that takes arguments in angle brackets. ParseType gives the array and map rows kinds
// of their own and makes a Wrapper of the others.
struct Template {
  const char* name;
  ETypeByteCode code;
  int arity;  // 2 for map and array
};

// A new row makes the word a reserved type name (NewDecl) and lets ParseType accept it. CppType's
// default case then prints it as ::orvo::word<inner>, so a word with another C++ form needs its
// own case there; CheckHeld and Supports likewise fall back to judging the inner type.
constexpr Template kTemplates[] = {
    {"volatile", FT_VOLATILE, 1},       {"const", FT_CONST, 1},        {"assignable", FT_ASSIGNABLE, 1},
    {"movable", FT_MOVABLE, 1},         {"offsettable", FT_OFFSETTABLE, 1}, {"pointer", FT_POINTER, 1},
    {"reference", FT_REFERENCE, 1},     {"ptr", FT_INTERFACE_POINTER, 1}, {"openvariant", FT_OPEN_VARIANT, 1},
    {"pref", FT_PREF, 1},               {"cref", FT_CREF, 1},          {"xvector", FT_VECTOR, 1},
    {"xdeque", FT_DEQUE, 1},            {"xlist", FT_LIST, 1},         {"xset", FT_SET, 1},
    {"xbag", FT_BAG, 1},                {"DynArray", FT_DYNARRAY, 1},  {"array", FT_ARRAY, 2},
    {"map", FT_MAP, 2},
};

// The result points into the constant table, so nobody owns or frees it. Null means that the name
// is not a built-in, which ParseType and NewDecl use as a plain test.
const Builtin* FindBuiltin(const std::string& name) {
  for (const auto& b : kBuiltins)
    if (name == b.name) return &b;
  return nullptr;
}

const Template* FindTemplate(const std::string& name) {
  for (const auto& t : kTemplates)
    if (name == t.name) return &t;
  return nullptr;
}

// Words that ExpectIdent refuses as names. Option words such as holds, cached, values and equal
// are left out on purpose of use: the parser reads several of them through ExpectIdent, so adding
// one here would make its own syntax fail.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "module", "namespace", "include", "import", "depends", "version", "enum",
      "typedef", "struct", "model", "adt", "interface", "class", "extern", "ops",
      "custom", "added", "dropped", "disabled", "true", "false", "mixin", "function", "functor",
      "opaque", "variant"};
  return k;
}

// The reader used when the options bring none. Binary mode keeps the bytes as they are on disk. If
// the file cannot be opened, contents is left untouched and false is returned, which lets Import
// go on to the next directory with the same buffer.
bool ReadFromDisk(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  contents = ss.str();
  return true;
}

// State shared by a parse and the parses of its imports.
struct Session {
  // A copy, so that ParseModuleText can fill in a default reader without changing the caller's
  // options.
  ParseOptions options;
  // An imported file's path stays here only while that file is being parsed. It is taken out
  // afterwards, so two modules may import the same third one without this looking like a cycle.
  std::set<std::string> inProgress;  // import cycle detection
};

// Parses one file into one Module. The cursor only moves forward: alternatives are told apart by
// looking ahead, not by backing up.
class Parser {
 public:
  Parser(Session& session, std::string file, std::vector<Token> tokens, Module& module)
      : session_(session), file_(std::move(file)), toks_(std::move(tokens)), m_(module) {}

  // The checks wait until the loop is done because a type may be used above its declaration, for
  // example a field of struct B in a struct that stands before B.
  void ParseFile() {
    while (!AtEnd()) ParseStatement();
    if (m_.symbol.empty()) throw DeclError({file_, 1}, "missing 'module' statement");
    ResolveAndCheck();
  }

 private:
  // ---- token helpers
  const Token& Peek(size_t ahead = 0) const {
    // Looking past the end answers the last token, so lookahead needs no bounds check at the call.
    // This relies on a token list that is not empty and closes with an End token, the kind AtEnd
    // waits for.
    const size_t i = pos_ + ahead;
    return i < toks_.size() ? toks_[i] : toks_.back();
  }
  bool AtEnd() const { return Peek().kind == Token::Kind::End; }
  SourcePos Here() const { return {file_, Peek().line}; }
  [[noreturn]] void Fail(const std::string& msg) const { throw DeclError(Here(), msg); }
  [[noreturn]] void FailAt(const SourcePos& p, const std::string& msg) const {
    throw DeclError(p, msg);
  }
  std::string Describe(const Token& t) const {
    switch (t.kind) {
      case Token::Kind::End: return "end of file";
      case Token::Kind::String: return "string \"" + t.text + "\"";
      default: return "'" + t.text + "'";
    }
  }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Kind::Punct && Peek(ahead).text == p;
  }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Kind::Ident && Peek(ahead).text == w;
  }
  // Moves the cursor only on a match. Callers can therefore try several tokens in turn, and after
  // false the current token is still there for the next attempt or for an error message.
  bool Accept(const char* p) {
    if (IsPunct(p)) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AcceptWord(const char* w) {
    if (IsWord(w)) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(const char* p) {
    if (!Accept(p)) Fail(std::string("expected '") + p + "' but found " + Describe(Peek()));
  }
  std::string ExpectIdent(const char* what) {
    // Keywords reach the parser as Ident tokens like other words, hence the second test. Without
    // it, "struct enum {" would declare a type called enum.
    if (Peek().kind != Token::Kind::Ident || Keywords().count(Peek().text))
      Fail(std::string("expected ") + what + " but found " + Describe(Peek()));
    return toks_[pos_++].text;
  }
  std::string ExpectString(const char* what) {
    if (Peek().kind != Token::Kind::String)
      Fail(std::string("expected ") + what + " (a quoted string) but found " + Describe(Peek()));
    return toks_[pos_++].text;
  }
  int64_t ExpectInt(const char* what) {
    // The sign is a token of its own. ParseInt limits the magnitude to 0xFFFFFFFF, so negating the
    // int64 cannot overflow; narrower limits are up to the caller.
    bool negative = Accept("-");
    if (Peek().kind != Token::Kind::Int)
      Fail(std::string("expected ") + what + " but found " + Describe(Peek()));
    int64_t v = ParseInt(toks_[pos_++].text);
    return negative ? -v : v;
  }
  int64_t ParseInt(const std::string& text) const {
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would be taken for a failure of this one.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. Three things are refused below: a
    // number too big for 64 bits, trailing characters that strtoull did not consume, and a value
    // above 0xFFFFFFFF. The last limit also holds for defaults of 64-bit fields, since their
    // literals come through here too.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != 0 || v > 0xFFFFFFFFull)
      Fail("integer " + text + " is out of range");
    return static_cast<int64_t>(v);
  }

  // ---- statements
  void ParseStatement() {
    // Saved before the cursor moves, so that an error noticed late in a statement, such as a
    // duplicate name found after the body, still points at its first word.
    const SourcePos at = Here();
    if (Peek().kind != Token::Kind::Ident) Fail("expected a declaration but found " + Describe(Peek()));
    const std::string word = Peek().text;
    if (word == "module") {
      ++pos_;
      if (!m_.symbol.empty()) FailAt(at, "second 'module' statement");
      m_.symbol = ExpectIdent("the module's C++ name");
      m_.name = ExpectString("the module name");
      Expect(";");
    } else if (word == "namespace") {
      ++pos_;
      if (namespaceSeen_) FailAt(at, "second 'namespace' statement");
      if (!m_.types.empty()) FailAt(at, "'namespace' must come before the types");
      namespaceSeen_ = true;
      std::string ns = ExpectIdent("a namespace name");
      while (Accept("::")) ns += "::" + ExpectIdent("a namespace name");
      m_.cppNamespace = ns;
      Expect(";");
    } else if (word == "include") {
      ++pos_;
      m_.includes.push_back(ExpectString("a header name"));
      Expect(";");
    } else if (word == "import") {
      ++pos_;
      const std::string path = ExpectString("a declaration file");
      Expect(";");
      Import(path, at);
    } else if (word == "depends") {
      ++pos_;
      // ParseVersion compares the number of dependency rows with the dependencies known at that
      // moment. A dependency added later would leave the stored rows one entry short.
      if (!m_.versions.empty()) FailAt(at, "'depends' must come before the version rows");
      const std::string dep = ExpectString("a module name");
      for (const auto& d : m_.depends)
        if (d == dep) FailAt(at, "module \"" + dep + "\" is named twice");
      m_.depends.push_back(dep);
      Expect(";");
    } else if (word == "version") {
      ++pos_;
      ParseVersion(at);
    } else if (word == "enum") {
      ++pos_;
      ParseEnum(at);
    } else if (word == "typedef") {
      ++pos_;
      ParseTypedef(at);
    } else if (word == "struct" || word == "model") {
      ++pos_;
      const bool model = word == "model";
      if (model && AcceptWord("class")) {
        ParseStruct(at, TypeDecl::Kind::ModelClass);
      } else {
        if (model && !AcceptWord("struct")) Fail("expected 'struct' or 'class' after 'model'");
        ParseStruct(at, model ? TypeDecl::Kind::ModelStruct : TypeDecl::Kind::Struct);
      }
    } else if (word == "adt") {
      ++pos_;
      ParseStruct(at, TypeDecl::Kind::Adt);
    } else if (word == "variant") {
      ++pos_;
      ParseVariant(at);
    } else if (word == "interface") {
      ++pos_;
      ParseInterface(at);
    } else if (word == "function" || word == "functor") {
      ++pos_;
      auto d = std::make_unique<TypeDecl>();
      d->kind = word == "function" ? TypeDecl::Kind::Function : TypeDecl::Kind::Functor;
      d->pos = at;
      // A hand-written functor: functor extern "header" R F(args);
      if (d->kind == TypeDecl::Kind::Functor) ParseExtern(*d, false);
      // The name of a function or functor sits inside its signature, after the result type. These
      // two kinds therefore do not go through NewDecl and borrow the name of their one parsed
      // method.
      d->methods.push_back(ParseSignature(false));
      d->name = d->methods[0].name;
      AddDecl(std::move(d));
    } else if (word == "opaque") {
      ++pos_;
      // `opaque ::Name`: a type of the global namespace.
      const bool global = Accept("::");
      auto d = NewDecl(TypeDecl::Kind::Opaque, at);
      d->global = global;
      ParseExtern(*d, true);
      Expect(";");
      AddDecl(std::move(d));
    } else if (word == "mixin") {
      ++pos_;
      ParseMixin(at);
    } else if (word == "class") {
      Fail("a persistent class is declared as 'model class'");
    } else {
      Fail("unknown declaration '" + word + "'");
    }
  }

  // interface IName [extern "header"] [: Base] { methods } -- or ';' for
  // a name only (extern).
  void ParseInterface(const SourcePos& at) {
    // A base is kept by spelling only; ResolveAndCheck binds it later and insists that it is an
    // interface. It may therefore be declared further down in the file.
    auto d = NewDecl(TypeDecl::Kind::Interface, at);
    ParseExtern(*d, false);
    if (Accept(":")) {
      TypeExpr base;
      base.kind = TypeExpr::Kind::Named;
      base.pos = Here();
      base.spelling = ExpectIdent("a base interface");
      d->bases.push_back(std::move(base));
      if (IsPunct(",")) Fail("an interface has at most one base");
    }
    // Ending at ';' is open only to an extern interface without a base. Once a base is given the
    // braces are required, even if nothing stands between them.
    if (d->isExtern && d->bases.empty() && Accept(";")) {
      AddDecl(std::move(d));
      return;
    }
    Expect("{");
    while (!Accept("}")) {
      Method m = ParseSignature(true);
      // The call wrappers are members of ptr<>, beside these.
      for (const char* taken : {"Object", "Table", "TableType", "Interface", "IsNull", "FromAny", "Query", "S"})
        if (m.name == taken) FailAt(m.pos, "'" + m.name + "' is taken by ptr<> and cannot name a method");
      // Names alone are compared, so there is no overloading: a second Get with other arguments is
      // refused as well.
      for (const auto& o : d->methods)
        if (o.name == m.name) FailAt(m.pos, "method '" + m.name + "' is already declared in '" + d->name + "'");
      d->methods.push_back(std::move(m));
    }
    Accept(";");
    AddDecl(std::move(d));
  }

  // result Name(type arg, ...) [const];
  Method ParseSignature(bool allowConst) {
    // Reads the result type and name and leaves the rest to ParseSignatureRest. ParseFieldLine
    // enters at that second step, because it has read the type and name before it knows that it
    // faces a method.
    Method m;
    m.pos = Here();
    m.result = ParseType();
    m.name = ExpectIdent("a function name");
    ParseSignatureRest(m, allowConst);
    return m;
  }

  void ParseSignatureRest(Method& m, bool allowConst) {
    Expect("(");
    // Trying ')' first permits an empty list, while the loop insists on another argument after
    // each comma, so "(int32 a,)" is an error. Other lists in this parser follow the same pattern.
    if (!Accept(")")) {
      do {
        Param p;
        p.pos = Here();
        p.type = ParseType();
        p.name = ExpectIdent("an argument name");
        for (const auto& o : m.args)
          if (o.name == p.name) FailAt(p.pos, "argument '" + p.name + "' is repeated");
        m.args.push_back(std::move(p));
      } while (Accept(","));
      Expect(")");
    }
    // For functions and functors allowConst is false, so a trailing const is left in place and the
    // Expect below reports it.
    if (allowConst && AcceptWord("const")) m.isConst = true;
    Expect(";");
  }

  void ParseVersion(const SourcePos& at) {
    VersionRow row;
    row.pos = at;
    row.text = ExpectString("the version text");
    const int64_t year = ExpectInt("a date (year-month-day)");
    Expect("-");
    const int64_t month = ExpectInt("the month");
    Expect("-");
    const int64_t day = ExpectInt("the day");
    // ExpectInt accepts a minus sign, so a negative part gets this far and is stopped by the lower
    // bounds. The upper bounds keep each part within the bits it is given in row.date.
    if (year < 1 || year > 65535 || month < 1 || month > 12 || day < 1 || day > 31)
      FailAt(at, "bad date");
    // The year takes bits 0 to 15, the month bits 16 to 23 and the day bits 24 to 31. For 2024-3-5
    // that is 0x07E8 | 0x00030000 | 0x05000000 = 0x050307E8. Because the day is on top, comparing
    // two packed values as numbers does not compare the dates.
    row.date = static_cast<uint32_t>(year) | static_cast<uint32_t>(month) << 16 |
               static_cast<uint32_t>(day) << 24;
    if (Accept("(")) {
      if (!Accept(")")) {
        do {
          const int64_t r = ExpectInt("a dependency row (-1 for none)");
          if (r < -1 || r > 0x7FFFFFFF) FailAt(at, "bad dependency row");
          row.depRows.push_back(static_cast<int32_t>(r));
        } while (Accept(","));
        Expect(")");
      }
    }
    // A version without parentheses has an empty list, which fits only a module without
    // dependencies. With two 'depends' statements, each version needs two entries, and -1 fills a
    // place that has none.
    if (row.depRows.size() != m_.depends.size())
      FailAt(at, "version \"" + row.text + "\" gives " + std::to_string(row.depRows.size()) +
                     " dependency rows, the module has " + std::to_string(m_.depends.size()) +
                     " dependencies");
    Expect(";");
    m_.versions.push_back(std::move(row));
  }

  // Starts a declaration but does not register it; AddDecl does that when the body is complete.
  // Built-in and template names are refused because ParseType looks those up first, so a user type
  // of that name could not be reached.
  std::unique_ptr<TypeDecl> NewDecl(TypeDecl::Kind kind, const SourcePos& at) {
    auto d = std::make_unique<TypeDecl>();
    d->kind = kind;
    d->pos = at;
    d->name = ExpectIdent("a type name");
    if (FindBuiltin(d->name) || FindTemplate(d->name))
      FailAt(at, "'" + d->name + "' is a built-in type name");
    return d;
  }

  // Without the word extern nothing is changed and the type counts as one to be generated. With
  // it, the header string has to follow at once.
  void ParseExtern(TypeDecl& d, bool required) {
    if (AcceptWord("extern")) {
      d.isExtern = true;
      d.header = ExpectString("the header of the hand-written type");
    } else if (required) {
      Fail("'" + d.name + "' must be declared extern with its header");
    }
  }

  // Registers a finished declaration and takes ownership of it. The scope keeps a raw pointer to
  // the same object, which stays good while m_.types grows, since only the unique_ptr is moved and
  // not the declaration.
  void AddDecl(std::unique_ptr<TypeDecl> d) {
    if (m_.scope.count(d->name))
      FailAt(d->pos, "'" + d->name + "' is already declared");
    d->moduleSymbol = m_.symbol;
    m_.scope[d->name] = d.get();
    m_.types.push_back(std::move(d));
  }

  void ParseEnum(const SourcePos& at) {
    auto d = NewDecl(TypeDecl::Kind::Enum, at);
    ParseExtern(*d, false);
    Expect("{");
    // Kept in 64 bits so that counting on from the largest int32 does not overflow: after
    // 2147483647 the next value is 2147483648, which the range check then refuses if another
    // enumerator uses it.
    int64_t next = 0;
    std::set<std::string> names;
    while (!Accept("}")) {
      Enumerator e;
      const SourcePos epos = Here();
      e.name = ExpectIdent("an enumerator");
      if (!names.insert(e.name).second) FailAt(epos, "enumerator '" + e.name + "' is repeated");
      // An enumerator without a value continues from the one before, starting at 0. For "A, B = 5,
      // C" the values are 0, 5 and 6.
      int64_t v = next;
      if (Accept("=")) {
        v = ExpectInt("the enumerator's value");
        d->valuesWritten = true;
      }
      if (v < INT32_MIN || v > INT32_MAX) FailAt(epos, "enumerator value out of range");
      e.value = static_cast<int32_t>(v);
      next = v + 1;
      // The word is looked for after the value, so it is written "B = 5 disabled". The enumerator
      // stays in the list and still moves the count on.
      if (AcceptWord("disabled")) e.enabled = false;
      d->enumerators.push_back(e);
      // After a comma the loop tests for '}' again, so a trailing comma is allowed here, unlike in
      // argument lists.
      if (!Accept(",")) {
        Expect("}");
        break;
      }
    }
    Accept(";");
    if (d->enumerators.empty()) FailAt(at, "enum '" + d->name + "' has no enumerators");
    AddDecl(std::move(d));
  }

  void ParseTypedef(const SourcePos& at) {
    auto d = NewDecl(TypeDecl::Kind::Typedef, at);
    ParseExtern(*d, false);
    Expect("=");
    // Hints can stand in two places. Those in front of the target are read by ParseType and belong
    // to the target type; those after it belong to the typedef itself.
    d->target = ParseType();
    if (IsPunct("[")) d->hints = ParseHints();
    Expect(";");
    AddDecl(std::move(d));
  }

  // Reads the list of either 'ops' or 'custom'. An 'ops' list replaces the whole set at the end,
  // so operations that the kind has by default are lost unless they are named again; a 'custom'
  // list only collects names for ParseStruct to check.
  void ParseOpList(TypeDecl& d, bool custom) {
    Expect("(");
    OpSet ops;
    // Types other than adt keep lifetime and destroy even if the list is empty. An adt starts with
    // neither, and naming lifetime gives it both.
    ops.lifetime = d.kind != TypeDecl::Kind::Adt;
    ops.destroy = d.kind != TypeDecl::Kind::Adt;
    if (!Accept(")")) {
      do {
        const SourcePos p = Here();
        const std::string op = ExpectIdent("an operation");
        if (custom) {
          if (op != "equal" && op != "less" && op != "print" && op != "serialise")
            FailAt(p, "only equal, less, print and serialise can be written by hand, not '" + op + "'");
          d.custom.push_back(op);
          // In a do-while loop, continue jumps to the condition, so the comma is still consumed
          // before the next name is read.
          continue;
        }
        if (op == "equal") ops.equal = true;
        else if (op == "less") ops.less = true;
        else if (op == "print") ops.print = true;
        else if (op == "serialise") ops.serialise = true;
        else if (op == "destroy") ops.destroy = true;
        else if (op == "lifetime") ops.lifetime = ops.destroy = true;
        else FailAt(p, "unknown operation '" + op + "'");
      } while (Accept(","));
      Expect(")");
    }
    if (!custom) d.ops = ops;
  }

  // values(equal, less, print, serialise): what an extern struct's C++
  // offers beyond its table.
  void ParseValueFunctions(TypeDecl& d) {
    // Flags are only ever switched on here, so several 'values' lists add up, where a second 'ops'
    // list is an error. At least one name is required.
    Expect("(");
    do {
      const SourcePos p = Here();
      const std::string op = ExpectIdent("an operation");
      if (op == "equal") d.values.equal = true;
      else if (op == "less") d.values.less = true;
      else if (op == "print") d.values.print = true;
      else if (op == "serialise") d.values.serialise = true;
      else FailAt(p, "a value function is equal, less, print or serialise, not '" + op + "'");
    } while (Accept(","));
    Expect(")");
  }

  // Reads struct, model struct, model class and adt, which share one layout: name, extern,
  // interfaces, options in free order, then the body. The kind decides which of these parts are
  // open. Rules that depend on several options are checked after the option loop, and the
  // declaration is registered last.
  void ParseStruct(const SourcePos& at, TypeDecl::Kind kind) {
    const bool modelClass = kind == TypeDecl::Kind::ModelClass;
    auto d = NewDecl(kind, at);
    std::vector<NodeMember> nodes;  // of a model class's mixin
    // An adt has to be extern, so for that kind a missing header is an error here.
    ParseExtern(*d, kind == TypeDecl::Kind::Adt);
    if (modelClass && d->isExtern) FailAt(at, "model class '" + d->name + "' is generated and cannot be extern");
    if (modelClass && IsPunct(":")) Fail("a model class implements IObject and IPersistable only");
    if (kind != TypeDecl::Kind::Adt && Accept(":")) {
      // The interfaces that instances of the class implement, besides IObject.
      do {
        TypeExpr i;
        i.kind = TypeExpr::Kind::Named;
        i.pos = Here();
        i.spelling = ExpectIdent("an interface");
        for (const auto& o : d->bases)
          if (o.spelling == i.spelling) FailAt(i.pos, "interface '" + i.spelling + "' is named twice");
        d->bases.push_back(std::move(i));
      } while (Accept(","));
    }
    // These defaults must be set before the options are read, because an 'ops' list replaces them.
    // A model struct with "ops(equal)" ends up with equality but without less, print and
    // serialise.
    if (kind == TypeDecl::Kind::ModelStruct || modelClass) {
      d->ops.equal = d->ops.less = d->ops.print = d->ops.serialise = true;
    } else if (kind == TypeDecl::Kind::Struct) {
      d->ops.print = !d->isExtern;
    } else {
      d->ops.lifetime = d->ops.destroy = false;
    }
    bool opsSeen = false;
    // Runs until a word is not an option of this kind. Such a word is not reported here: 'holds'
    // on a plain struct leaves the loop and then fails at the demand for '{'.
    for (;;) {
      if (modelClass && IsWord("holds")) {
        ++pos_;
        if (!d->heldSpelling.empty()) Fail("second 'holds'");
        d->heldSpelling = ExpectIdent("the model struct the class holds");
      } else if (modelClass && IsWord("replicate_on_demand")) {
        ++pos_;
        d->replicateOnDemand = true;
      } else if (!modelClass && IsWord("unregistered")) {
        ++pos_;
        d->unregistered = true;
      } else if (IsWord("ops")) {
        if (opsSeen) Fail("second 'ops' list");
        ++pos_;
        ParseOpList(*d, false);
        opsSeen = true;
      } else if (d->isExtern && kind == TypeDecl::Kind::Struct && IsWord("values")) {
        ++pos_;
        ParseValueFunctions(*d);
      } else if (IsWord("custom")) {
        if (d->isExtern) Fail("an extern type's operations are all written by hand");
        ++pos_;
        ParseOpList(*d, true);
      } else {
        break;
      }
    }
    if (d->ops.less && !d->ops.equal) FailAt(at, "'less' needs 'equal' (the order tests equality)");
    if (modelClass && !d->ops.serialise) FailAt(at, "a model class is stored: its operations include 'serialise'");
    // This has to wait for the end of the loop, since 'custom' may be written before the 'ops'
    // list that decides which operations exist.
    for (const auto& c : d->custom) {
      const bool on = (c == "equal" && d->ops.equal) || (c == "less" && d->ops.less) ||
                      (c == "print" && d->ops.print) || (c == "serialise" && d->ops.serialise);
      if (!on) FailAt(at, "custom '" + c + "' names an operation the type does not have");
    }
    // A hand-written type may be declared by name alone. A body is still allowed, which then
    // describes its fields or methods.
    if ((kind == TypeDecl::Kind::Adt || d->isExtern) && Accept(";")) {
      AddDecl(std::move(d));
      return;
    }
    if (!d->heldSpelling.empty()) {
      // The struct's fields, defaults and value functions are the class's.
      if (!d->custom.empty()) FailAt(at, "a model class that holds a struct has the struct's value functions");
      // The fields are copied from the held struct in ResolveAndCheck, because that struct may be
      // declared further down.
      if (!Accept(";")) Fail("a model class that holds a struct has no fields of its own: expected ';'");
    } else {
      Expect("{");
      // In a model class the first word of a line is tested against the node member words before
      // it is read as a type. A field there cannot have a type called cached, dependent, agent or
      // indep.
      while (!Accept("}")) {
        // A model class's body may declare the node members of its mixin.
        if (modelClass && IsNodeMemberWord()) ParseNodeMember(nodes);
        else ParseFieldLine(*d);
      }
    }
    // An abstract data type is opaque: its body lists reflected methods only.
    if (kind == TypeDecl::Kind::Adt && !d->fields.empty())
      FailAt(d->fields[0].pos, "abstract data type '" + d->name + "' has no reflected fields, only methods");
    if (modelClass) {
      if (!d->methods.empty()) FailAt(d->methods[0].pos, "model class '" + d->name + "' has no methods");
      // Its objects implement IPersistable (and through it IObject).
      TypeExpr persistable;
      persistable.kind = TypeExpr::Kind::Named;
      persistable.pos = at;
      persistable.spelling = "IPersistable";
      // The ':' list was refused above for a model class, so this is its only base. It carries the
      // position of the class, which is where a failed lookup should point.
      d->bases.push_back(std::move(persistable));
      // Its fields and their getters and setters live in its model mixin.
      MixinDecl mx;
      // Added even if the body declared no node members, so each model class has one entry in
      // m_.mixins. The implicit flag is what lets ResolveAndCheck accept a model class, and not
      // only a model struct, as the model.
      mx.pos = at;
      mx.modelName = d->name;
      mx.implicit = true;
      mx.members = std::move(nodes);
      m_.mixins.push_back(std::move(mx));
    }
    Accept(";");
    AddDecl(std::move(d));
  }

  // variant V { T0 A; T1 B; ... }: one of the alternatives, each with all
  // the value operations.
  void ParseVariant(const SourcePos& at) {
    // Alternatives are read as ordinary field lines. The checks after the body then refuse what a
    // field line permits but an alternative may not have, namely a default or a method.
    auto d = NewDecl(TypeDecl::Kind::Variant, at);
    d->ops.equal = d->ops.less = d->ops.print = d->ops.serialise = true;
    Expect("{");
    while (!Accept("}")) ParseFieldLine(*d);
    Accept(";");
    if (d->fields.empty()) FailAt(at, "variant '" + d->name + "' has no alternatives");
    // The limit is 32767 alternatives, the largest value of a signed 16-bit number.
    if (d->fields.size() > 0x7FFF) FailAt(at, "variant '" + d->name + "' has too many alternatives");
    for (const auto& f : d->fields)
      if (f.defaultValue) FailAt(f.pos, "alternative '" + f.name + "' takes no default: a variant starts as its first");
    if (!d->methods.empty()) FailAt(d->methods[0].pos, "variant '" + d->name + "' has no methods");
    AddDecl(std::move(d));
  }

  // mixin [transient] X { cached T GetY(); dependent T Z_; agent A_; indep T W [= v]; }
  void ParseMixin(const SourcePos& at) {
    MixinDecl mx;
    mx.pos = at;
    mx.transient = AcceptWord("transient");
    // Only the name is kept; ResolveAndCheck finds the model, so a mixin may stand above it. The
    // form "mixin X;" is complete and yields a mixin without members.
    mx.modelName = ExpectIdent("the model struct of the mixin");
    if (Accept(";")) {
      m_.mixins.push_back(std::move(mx));
      return;
    }
    Expect("{");
    while (!Accept("}")) ParseNodeMember(mx.members);
    Accept(";");
    m_.mixins.push_back(std::move(mx));
  }

  bool IsNodeMemberWord() const {
    return IsWord("cached") || IsWord("dependent") || IsWord("agent") || IsWord("indep");
  }

  // cached [change_detecting] T GetY(); dependent [change_detecting] T Z_;
  // agent A_; indep T W [= v];
  void ParseNodeMember(std::vector<NodeMember>& members) {
    NodeMember n;
    n.pos = Here();
    // ExpectIdent lets these four words through because they are not in Keywords. ParseMixin calls
    // this for any line of its body, so other words do arrive and are refused below.
    const std::string kind = ExpectIdent("'cached', 'dependent', 'agent' or 'indep'");
    if (kind == "cached") n.kind = NodeMember::Kind::Cached;
    else if (kind == "dependent") n.kind = NodeMember::Kind::Dependent;
    else if (kind == "agent") n.kind = NodeMember::Kind::Agent;
    else if (kind == "indep") n.kind = NodeMember::Kind::Indep;
    else FailAt(n.pos, "expected 'cached', 'dependent', 'agent' or 'indep' but found '" + kind + "'");
    const bool computed = n.kind == NodeMember::Kind::Cached || n.kind == NodeMember::Kind::Dependent;
    if (computed && AcceptWord("change_detecting")) n.changeDetecting = true;
    // An agent is a name only. Its type stays unset, which is why ResolveAndCheck skips agents
    // before it resolves member types.
    if (n.kind != NodeMember::Kind::Agent) n.type = ParseType();
    n.name = ExpectIdent("a member name");
    if (n.kind == NodeMember::Kind::Cached) {
      Expect("(");
      Expect(")");
    }
    if (n.kind == NodeMember::Kind::Indep && Accept("=")) n.defaultValue = ParseLiteral(true);
    Expect(";");
    for (const auto& o : members)
      if (o.name == n.name) FailAt(n.pos, "member '" + n.name + "' is already declared");
    members.push_back(std::move(n));
  }

  // Reads one line of a body, which is either a method or one or more fields of the same type. Row
  // numbers are checked here at once, while types and defaults wait for ResolveAndCheck, when the
  // named types are known.
  void ParseFieldLine(TypeDecl& d) {
    const SourcePos at = Here();
    TypeExpr type = ParseType();
    // Methods and fields both start with a type and a name, so the token after the name decides:
    // "int32 Size(" begins a method, "int32 size," a list of fields.
    if (Peek().kind == Token::Kind::Ident && IsPunct("(", 1)) {
      Method m;
      m.pos = at;
      m.result = std::move(type);
      m.name = ExpectIdent("a method name");
      ParseSignatureRest(m, true);
      for (const auto& o : d.methods)
        if (o.name == m.name) FailAt(at, "method '" + m.name + "' is already declared in '" + d.name + "'");
      d.methods.push_back(std::move(m));
      return;
    }
    std::vector<std::string> names;
    do names.push_back(ExpectIdent("a field name"));
    while (Accept(","));
    // The options are read once and copied to each name in the line: "int32 a, b = 5;" gives both
    // fields the default 5.
    Field f;
    f.pos = at;
    f.type = std::move(type);
    bool addedSeen = false, droppedSeen = false, defaultSeen = false, hintsSeen = false;
    // Options may come in any order, but each one only once. A repeated option matches none of the
    // branches and ends in the error of the last one.
    while (!Accept(";")) {
      if (IsPunct("[") && !hintsSeen) {
        f.hints = ParseHints();
        hintsSeen = true;
      } else if (IsPunct("=") && !defaultSeen) {
        ++pos_;
        f.defaultValue = ParseLiteral(true);
        defaultSeen = true;
      } else if (IsWord("added") && !addedSeen) {
        ++pos_;
        f.added = static_cast<int>(ExpectInt("the row the field was added in"));
        addedSeen = true;
      } else if (IsWord("dropped") && !droppedSeen) {
        ++pos_;
        f.dropped = static_cast<int>(ExpectInt("the row the field was dropped in"));
        droppedSeen = true;
      } else if (IsWord("printed_as_number") && !f.printedAsNumber) {
        ++pos_;
        f.printedAsNumber = true;
      } else {
        Fail("expected ';' after field '" + names.back() + "' but found " + Describe(Peek()));
      }
    }
    if (d.kind != TypeDecl::Kind::ModelStruct && d.kind != TypeDecl::Kind::ModelClass &&
        (f.added != 0 || droppedSeen))
      FailAt(at, "only model structs and model classes have field rows");
    // Counts the rows read so far, so a field can refer only to version rows written above its
    // type.
    const int rows = static_cast<int>(m_.versions.size());
    auto checkRow = [&](int r, const char* what) {
      if (rows == 0) {
        // Row 0 is what a field has if 'added' is not written. Spelling it out says nothing new
        // and is accepted even in a module without versions.
        if (std::string(what) == "added" && r == 0) return;
        FailAt(at, std::string("'") + what + "' needs version rows in the module");
      }
      if (r < 0 || r >= rows)
        FailAt(at, std::string(what) + " row " + std::to_string(r) + " is not a version row (0 to " +
                       std::to_string(rows - 1) + ")");
    };
    if (addedSeen) checkRow(f.added, "added");
    if (droppedSeen) {
      checkRow(f.dropped, "dropped");
      // Without 'added' the field counts from row 0, so the earliest row it can be dropped in is
      // 1. With "added 2", "dropped 2" is refused and "dropped 3" passes.
      if (f.dropped <= f.added) FailAt(at, "a field must be dropped in a row after the one it was added in");
      if (f.defaultValue) FailAt(at, "a dropped field takes no default");
    }
    for (const auto& n : names) {
      // Fields are appended one by one, so this also catches a name repeated within the line, as
      // in "int32 a, a;".
      for (const auto& g : d.fields)
        if (g.name == n) FailAt(at, "field '" + n + "' is already declared in '" + d.name + "'");
      Field g = f;
      g.name = n;
      d.fields.push_back(std::move(g));
    }
  }

  // ---- type expressions
  TypeExpr ParseType() {
    // Calls itself for template arguments and builds a tree. "map<int32, array<bool, 4>>" becomes
    // a Map node with two inner nodes: the built-in int32, and an Array node with count 4 and bool
    // inside. Hints in brackets may precede a type at any depth and belong to that node.
    TypeExpr t;
    t.pos = Here();
    if (IsPunct("[")) t.hints = ParseHints();
    const std::string name = ExpectIdent("a type");
    t.spelling = name;
    if (const Template* tpl = FindTemplate(name)) {
      t.kind = tpl->code == FT_ARRAY ? TypeExpr::Kind::Array
               : tpl->code == FT_MAP ? TypeExpr::Kind::Map
                                     : TypeExpr::Kind::Wrapper;
      t.code = tpl->code;
      Expect("<");
      t.inner.push_back(ParseType());
      if (tpl->arity == 2) {
        Expect(",");
        // The second argument of an array is a number and goes into count, so an Array has one
        // inner node. Only a Map has two.
        if (t.kind == TypeExpr::Kind::Array) {
          const int64_t n = ExpectInt("the array's element count");
          if (n < 1 || n > 0x7FFFFFFF) FailAt(t.pos, "bad array element count");
          t.count = static_cast<int32_t>(n);
        } else {
          t.inner.push_back(ParseType());
        }
      }
      Expect(">");
      return t;
    }
    if (const Builtin* b = FindBuiltin(name)) {
      t.kind = TypeExpr::Kind::Builtin;
      t.code = b->code;
      return t;
    }
    t.kind = TypeExpr::Kind::Named;  // resolved once every declaration is known
    return t;
  }

  std::vector<Hint> ParseHints() {
    // Reads "[A, B(1, "x")]" into a list. Empty brackets give an empty list, and "B()" is the same
    // as "B".
    const SourcePos at = Here();
    Expect("[");
    std::vector<Hint> hints;
    if (!Accept("]")) {
      do {
        Hint h;
        h.pos = Here();
        if (Peek().kind != Token::Kind::Ident) Fail("expected a hint but found " + Describe(Peek()));
        // Taken directly instead of through ExpectIdent, so a hint may bear the name of a keyword.
        h.name = toks_[pos_++].text;
        if (Accept("(")) {
          if (!Accept(")")) {
            do h.args.push_back(ParseLiteral(false));
            while (Accept(","));
            Expect(")");
          }
        }
        if (h.args.size() > 31) FailAt(h.pos, "a hint takes at most 31 arguments");
        hints.push_back(std::move(h));
      } while (Accept(","));
      Expect("]");
    }
    if (hints.size() > 31) FailAt(at, "a hint list holds at most 31 hints");
    return hints;
  }

  // Reads one value without knowing what type it is for. With the flag false, for hint arguments,
  // neither braces nor names are accepted; with it true, for defaults, CheckDefault compares the
  // result with the type once types are resolved.
  Literal ParseLiteral(bool allowBracedAndNames) {
    Literal l;
    const SourcePos at = Here();
    if (allowBracedAndNames && Accept("{")) {
      l.kind = Literal::Kind::Braced;
      if (!Accept("}")) {
        do l.elements.push_back(ParseLiteral(true));
        while (Accept(","));
        Expect("}");
      }
      return l;
    }
    // Must come before the branch for names, because true and false are Ident tokens as well and
    // would otherwise be stored as enumerator names.
    if (AcceptWord("true") || AcceptWord("false")) {
      l.kind = Literal::Kind::Bool;
      // The cursor is already past the word, so the token behind it tells which of the two was
      // accepted.
      l.boolValue = toks_[pos_ - 1].text == "true";
      return l;
    }
    if (Peek().kind == Token::Kind::String) {
      l.kind = Literal::Kind::String;
      l.text = toks_[pos_++].text;
      return l;
    }
    if (allowBracedAndNames && Peek().kind == Token::Kind::Ident) {
      l.kind = Literal::Kind::Name;
      l.text = toks_[pos_++].text;
      return l;
    }
    const bool negative = Accept("-");
    if (Peek().kind == Token::Kind::Int) {
      l.kind = Literal::Kind::Int;
      const int64_t v = ParseInt(toks_[pos_++].text);
      l.intValue = negative ? -v : v;
      // Hint arguments have no type that could be checked later, so their range is settled here. A
      // default may be larger, and CheckDefault holds it against the range of its field.
      if (!allowBracedAndNames && (l.intValue < INT32_MIN || l.intValue > INT32_MAX))
        FailAt(at, "hint argument out of the int32 range");
      return l;
    }
    if (Peek().kind == Token::Kind::Float) {
      l.kind = Literal::Kind::Float;
      // The spelling is kept with its sign next to the converted value, so the number can be
      // written out again without rounding.
      l.text = (negative ? "-" : "") + toks_[pos_].text;
      l.floatValue = std::strtod(l.text.c_str(), nullptr);
      ++pos_;
      // strtod answers infinity for a number too large for a double, such as 1e999.
      if (!std::isfinite(l.floatValue)) FailAt(at, "number " + l.text + " is out of range");
      return l;
    }
    Fail("expected a value but found " + Describe(Peek()));
  }

  // ---- imports
  void Import(const std::string& path, const SourcePos& at) {
    std::string found, text;
    // Directories are tried in the order given and the first readable file wins, so a file in an
    // earlier directory hides one of the same name in a later one.
    for (const auto& dir : session_.options.includeDirs) {
      const std::string candidate = dir + "/" + path;
      if (session_.options.readFile(candidate, text)) {
        found = candidate;
        break;
      }
    }
    if (found.empty()) FailAt(at, "cannot find imported declaration \"" + path + "\"");
    // Tested before the nested parse starts; otherwise two files that import each other would
    // recurse without end.
    if (session_.inProgress.count(found)) FailAt(at, "import cycle through \"" + path + "\"");
    session_.inProgress.insert(found);
    auto imported = std::make_unique<Module>();
    imported->declPath = found;
    // The path as written in the import, without its extension: "a/Foo.ovd" becomes "a/Foo". The
    // directory where the file was found plays no part in it.
    imported->relPath = std::filesystem::path(path).replace_extension().generic_string();
    Parser sub(session_, found, Tokenise(found, text), *imported);
    // Runs the whole parse, checks included, before any name is taken over. The declarations
    // entered in the scope below are thus already resolved, and this module's checks can follow
    // them at once.
    sub.ParseFile();
    session_.inProgress.erase(found);
    // Only the types the file declares itself are entered. Those it imports in turn stay in its
    // own scope, so a module has to import each file whose types it names.
    for (auto& t : imported->types) {
      t->imported = true;
      if (m_.scope.count(t->name))
        FailAt(at, "'" + t->name + "' of \"" + path + "\" is already declared");
      m_.scope[t->name] = t.get();
    }
    // The module is kept alive here because the scope now holds raw pointers to its declarations.
    m_.imports.push_back(std::move(imported));
  }

  // ---- resolution and checks
  void ResolveAndCheck() {
    for (auto& d : m_.types) {
      // With namespace "orvo::demo", type Foo gets the qualified name "orvo::demo::Foo" and the
      // C++ name "::orvo::demo::Foo". An opaque type marked global skips the namespace, so "opaque
      // ::Bar" becomes "::Bar".
      d->qualifiedName = m_.cppNamespace.empty() || d->global ? d->name : m_.cppNamespace + "::" + d->name;
      d->cppName = "::" + d->qualifiedName;
      d->genHeader = m_.GenHeader();
      d->typeHeader = m_.TypeHeader(d->name);
      if (d->name == m_.Stem() + "_module")
        FailAt(d->pos, "'" + d->name + "' is the name of the module's own generated header");
    }
    for (auto& d : m_.types) {
      if (d->kind == TypeDecl::Kind::Typedef) Resolve(d->target);
      for (auto& f : d->fields) {
        Resolve(f.type);
        if (!f.printedAsNumber) continue;
        const TypeExpr& u = Underlying(f.type);
        if (u.kind != TypeExpr::Kind::Named || u.decl->kind != TypeDecl::Kind::Enum)
          FailAt(f.pos, "only an enumeration field can be printed as its number");
      }
      // Comes before the bases are resolved. The base IPersistable was added by ParseStruct and
      // not written by the user, so a bare "unknown type" error would be puzzling; this one names
      // the import that helps.
      if (d->kind == TypeDecl::Kind::ModelClass && !m_.scope.count("IPersistable"))
        FailAt(d->pos, "model class '" + d->name + "' needs IPersistable: import \"ovPersistStore/ovPersistStore.ovd\"");
      for (auto& b : d->bases) {
        Resolve(b);
        if (b.decl->kind != TypeDecl::Kind::Interface) FailAt(b.pos, "'" + b.spelling + "' is not an interface");
      }
      for (auto& m : d->methods) {
        Resolve(m.result);
        for (auto& a : m.args) Resolve(a.type);
      }
    }
    // A model class that holds a model struct takes its fields.
    for (auto& d : m_.types) {
      if (d->heldSpelling.empty()) continue;
      auto it = m_.scope.find(d->heldSpelling);
      // The struct has to be generated by this same module: an imported or extern one is refused,
      // and so is another model class.
      if (it == m_.scope.end() || it->second->imported || it->second->kind != TypeDecl::Kind::ModelStruct ||
          it->second->isExtern)
        FailAt(d->pos, "model class '" + d->name + "' can hold a model struct of this module, not '" +
                           d->heldSpelling + "'");
      d->held = it->second;
      // Copied after the struct's own fields were resolved, so the copies already point at their
      // declarations. From here on the class goes through the field checks like a type that
      // declared them itself.
      d->fields = d->held->fields;
    }
    for (auto& mx : m_.mixins) {
      auto it = m_.scope.find(mx.modelName);
      // Placed before the general test so that a hand-written mixin of a model class gets an
      // explanation that fits. The mixin that ParseStruct adds has the implicit flag and passes.
      if (!mx.implicit && it != m_.scope.end() && it->second->kind == TypeDecl::Kind::ModelClass)
        FailAt(mx.pos, "model class '" + mx.modelName + "' has its mixin from the generator");
      if (it == m_.scope.end() || it->second->imported ||
          (it->second->kind != TypeDecl::Kind::ModelStruct && !mx.implicit) || it->second->isExtern)
        FailAt(mx.pos, "a mixin needs a model struct of this module, not '" + mx.modelName + "'");
      mx.model = it->second;
      // Looks only at mixins that stand earlier in the list, so of two for the same model the
      // second is the one reported.
      for (const auto* o = m_.mixins.data(); o != &mx; ++o)
        if (o->modelName == mx.modelName) FailAt(mx.pos, "second mixin of '" + mx.modelName + "'");
      for (auto& n : mx.members) {
        if (n.kind == NodeMember::Kind::Agent) continue;
        Resolve(n.type);
        CheckHeld(n.type, n.pos);
        if (n.defaultValue) CheckDefault(n.type, *n.defaultValue, n.pos);
      }
    }
    for (auto& d : m_.types) {
      if (d->kind == TypeDecl::Kind::Typedef) CheckTypedefCycle(*d);
      for (const auto& m : d->methods) {
        CheckPassed(m.result, m.result.pos, true);
        for (const auto& a : m.args) CheckPassed(a.type, a.pos, false);
      }
    }
    for (auto& d : m_.types) {
      // A typedef of void is let through here as a handle type, though CheckHeld would refuse
      // void. A field that uses such a typedef is refused by CheckHeld itself.
      if (d->kind == TypeDecl::Kind::Typedef && !NamesVoid(*d)) CheckHeld(d->target, d->target.pos);
      if (!d->HasFields()) continue;
      CheckStructCycle(*d, {});
      for (auto& f : d->fields) {
        CheckHeld(f.type, f.pos);
        // A dropped field still occupies space in data stored under older rows and has to be
        // skipped when that is read, which is not done for the object behind an open variant.
        if (!f.Present() && IsOpenVariant(f.type))
          FailAt(f.pos, "open variant field '" + f.name + "' cannot be dropped: its stored object is not skipped");
        CheckOps(*d, f);
        if (f.defaultValue) CheckDefault(f.type, *f.defaultValue, f.pos);
      }
    }
    // Needs resolved types, since the dependencies between definitions are read from the decl
    // pointers that Resolve fills in.
    OrderDefinitions();
  }

  // ---- the order of the C++ definitions

  // The own types that d's C++ definition names, in the order it names
  // them. Hand-written and imported types come from included headers and
  // constrain nothing; a type may point to itself (an interface's methods
  // may take or answer interface pointers of their own interface).
  std::vector<const TypeDecl*> DefinitionNeeds(const TypeDecl& d) const {
    std::vector<const TypeDecl*> needs;
    if (d.held) needs.push_back(d.held);
    std::vector<const TypeExpr*> mentioned;
    // Dropped fields are left out, so a type used only by a dropped field does not affect the
    // order.
    for (const auto& f : d.fields)
      if (f.Present()) mentioned.push_back(&f.type);
    if (d.kind == TypeDecl::Kind::Typedef) mentioned.push_back(&d.target);
    for (const auto& b : d.bases) mentioned.push_back(&b);
    for (const auto& m : d.methods) {
      mentioned.push_back(&m.result);
      for (const auto& a : m.args) mentioned.push_back(&a.type);
    }
    // Walks a type expression and records the named types in it. The lambda gets itself as an
    // argument because it has no name of its own to call, and it states its return type because a
    // recursive call needs that type before it could be deduced.
    auto walk = [&](const TypeExpr& t, bool indirect, const auto& self) -> void {
      // Model classes are declared ahead of every definition: a reference
      // to one constrains nothing.
      if (t.kind == TypeExpr::Kind::Wrapper && t.code == FT_CREF) return;
      const bool address = t.kind == TypeExpr::Kind::Wrapper &&
                           (t.code == FT_POINTER || t.code == FT_REFERENCE || t.code == FT_INTERFACE_POINTER);
      for (const auto& i : t.inner) self(i, indirect || address, self);
      if (t.kind != TypeExpr::Kind::Named || t.decl->imported || t.decl->isExtern) return;
      // Only a pointer to the type itself is excused. A struct Node with a field "pointer<Node>"
      // passes, but with "xvector<Node>" it is listed as needing itself and OrderDefinitions
      // refuses it. Two structs that point to each other are refused too.
      if (t.decl == &d && indirect) return;
      for (const auto* n : needs)
        if (n == t.decl) return;
      needs.push_back(t.decl);
    };
    for (const TypeExpr* t : mentioned) walk(*t, false, walk);
    return needs;
  }

  // Declaration order, with each definition moved after the definitions it
  // needs; types that need each other cannot be written in C++ at all.
  void OrderDefinitions() {
    // Depth-first walk: path holds the definitions being visited and done those already placed. A
    // type is appended after the types it needs, so for A, B, C where A needs C the result is C,
    // A, B.
    std::set<const TypeDecl*> done;
    std::vector<const TypeDecl*> path;
    auto visit = [&](const TypeDecl& d, const auto& self) -> void {
      if (done.count(&d)) return;
      for (size_t i = 0; i < path.size(); ++i) {
        // Meeting a type that is still on the path closes a cycle, and the message lists it from
        // that type on. With A and B on the path and A met again, it reads: 'A' needs 'B' needs
        // 'A'.
        if (path[i] != &d) continue;
        std::string cycle;
        for (size_t j = i; j < path.size(); ++j) cycle += "'" + path[j]->name + "' needs ";
        FailAt(path[i]->pos, "definitions need each other: " + cycle + "'" + d.name + "'");
      }
      path.push_back(&d);
      for (const TypeDecl* n : DefinitionNeeds(d)) self(*n, self);
      path.pop_back();
      done.insert(&d);
      m_.definitionOrder.push_back(&d);
    };
    for (const auto& d : m_.types) visit(*d, visit);
  }

  // Binds names at any depth of a type expression, inner types first. Built-ins and templates
  // already have their code from ParseType, so only Named nodes are looked up, in a scope that
  // holds this module's types and those of its direct imports.
  void Resolve(TypeExpr& t) {
    for (auto& i : t.inner) Resolve(i);
    if (t.kind != TypeExpr::Kind::Named) return;
    auto it = m_.scope.find(t.spelling);
    if (it == m_.scope.end()) FailAt(t.pos, "unknown type '" + t.spelling + "'");
    t.decl = it->second;
    if (t.decl->kind == TypeDecl::Kind::Function) FailAt(t.pos, "function '" + t.spelling + "' is not a type");
    t.code = t.decl->kind == TypeDecl::Kind::Enum        ? FT_ENUM
             : t.decl->kind == TypeDecl::Kind::Functor   ? FT_FUNCTOR
             : t.decl->kind == TypeDecl::Kind::Opaque    ? FT_NOT_REFLECTED
             : t.decl->kind == TypeDecl::Kind::Typedef   ? FT_TYPEDEF
             : t.decl->kind == TypeDecl::Kind::Interface ? FT_INTERFACE
             : t.decl->kind == TypeDecl::Kind::Variant   ? FT_VARIANT
                                                         : FT_CLASS;
  }

  // Follows a chain of typedefs that name each other directly and stops at the first target that
  // is something else. For "typedef A = B" and "typedef B = A", starting from A, it goes to B and
  // then meets A again, which is already in seen.
  void CheckTypedefCycle(const TypeDecl& d) {
    std::set<const TypeDecl*> seen{&d};
    const TypeExpr* t = &d.target;
    while (t->kind == TypeExpr::Kind::Named && t->decl->kind == TypeDecl::Kind::Typedef) {
      if (!seen.insert(t->decl).second) FailAt(d.pos, "typedef '" + d.name + "' refers to itself");
      t = &t->decl->target;
    }
  }

  // A struct may not hold itself by value, directly or through other structs.
  void CheckStructCycle(const TypeDecl& d, std::vector<const TypeDecl*> path) {
    for (const auto* p : path)
      if (p == &d) FailAt(path.front()->pos, "'" + path.front()->name + "' contains itself");
    path.push_back(&d);
    for (const auto& f : d.fields) {
      // An explicit stack unwraps typedefs, arrays and qualifiers down to a struct or variant.
      // Other wrappers and maps are not entered, as they do not embed their element in the struct.
      std::vector<const TypeExpr*> stack{&f.type};
      while (!stack.empty()) {
        const TypeExpr* t = stack.back();
        stack.pop_back();
        if (t->kind == TypeExpr::Kind::Named) {
          if (t->decl->kind == TypeDecl::Kind::Typedef) stack.push_back(&t->decl->target);
          else if ((t->decl->IsStructLike() || t->decl->kind == TypeDecl::Kind::Variant) && !t->decl->imported)
            CheckStructCycle(*t->decl, path);
        } else if (t->kind == TypeExpr::Kind::Array ||
                   (t->kind == TypeExpr::Kind::Wrapper && IsQualifierCode(t->code))) {
          stack.push_back(&t->inner[0]);
        }
      }
    }
  }

  // Checks an argument or result type: what a field can hold, void as a
  // result, and anything behind a pointer or a reference.
  void CheckPassed(const TypeExpr& t, const SourcePos& at, bool result) {
    // Outer const and volatile are peeled off first, so "const<pointer<X>>" is treated as a
    // pointer. What is behind a pointer or reference is not examined.
    const TypeExpr* u = &t;
    while (u->kind == TypeExpr::Kind::Wrapper && (u->code == FT_VOLATILE || u->code == FT_CONST)) u = &u->inner[0];
    if (u->kind == TypeExpr::Kind::Wrapper && (u->code == FT_POINTER || u->code == FT_REFERENCE)) return;
    // The comparison with &t makes sure that nothing was peeled off: plain void is a valid result,
    // but "const<void>" goes on to CheckHeld and is refused.
    if (u->kind == TypeExpr::Kind::Builtin && u->code == FT_VOID && result && u == &t) return;
    if (u->kind == TypeExpr::Kind::Named && u->decl->kind == TypeDecl::Kind::Functor) return;
    if (u->kind == TypeExpr::Kind::Named && u->decl->kind == TypeDecl::Kind::Opaque) return;
    CheckHeld(*u, at);
  }

  // A typedef of void (directly or through typedefs): the type of a handle,
  // passed only behind a pointer.
  static bool NamesVoid(const TypeDecl& d) {
    const TypeExpr* t = &d.target;
    while (t->kind == TypeExpr::Kind::Named && t->decl->kind == TypeDecl::Kind::Typedef) t = &t->decl->target;
    return t->kind == TypeExpr::Kind::Builtin && t->code == FT_VOID;
  }

  // Checks that a type can be held by a field or named by a typedef.
  void CheckHeld(const TypeExpr& t, const SourcePos& at) {
    // Returns quietly if the type is acceptable and throws otherwise. Containers and qualifiers
    // are judged by their content, so "xvector<void>" fails on the void inside, while types behind
    // an address are left alone.
    switch (t.kind) {
      case TypeExpr::Kind::Builtin:
        if (t.code == FT_VOID || t.code == FT_INT128 || t.code == FT_UINT128)
          FailAt(at, "type '" + t.spelling + "' cannot be held by a field");
        return;
      case TypeExpr::Kind::Named:
        if (t.decl->kind == TypeDecl::Kind::Interface)
          FailAt(at, "interface '" + t.spelling + "' can only be held through pref<>, ptr<> or openvariant<>");
        if (t.decl->kind == TypeDecl::Kind::Adt)
          FailAt(at, "abstract data type '" + t.spelling + "' cannot be held by value");
        if (t.decl->kind == TypeDecl::Kind::Opaque)
          FailAt(at, "'" + t.spelling + "' is not reflected and cannot be held by a field");
        if (t.decl->kind == TypeDecl::Kind::ModelClass)
          FailAt(at, "model class '" + t.spelling + "' can only be held through cref<> or pref<>");
        if (t.decl->kind == TypeDecl::Kind::Typedef && NamesVoid(*t.decl))
          FailAt(at, "typedef '" + t.spelling + "' names void and cannot be held by a field");
        return;
      case TypeExpr::Kind::Wrapper:
        if (t.code == FT_POINTER || t.code == FT_REFERENCE) return;  // an address of anything
        if (t.code == FT_INTERFACE_POINTER || t.code == FT_OPEN_VARIANT || t.code == FT_PREF) {
          const TypeExpr& i = t.inner[0];
          // The argument must name the interface directly. A typedef of an interface is not looked
          // through here.
          if (i.kind != TypeExpr::Kind::Named || i.decl->kind != TypeDecl::Kind::Interface)
            FailAt(at, t.spelling + "<> takes an interface");
          return;
        }
        if (t.code == FT_CREF) {
          // A persistent class: a model class, or a hand-written one.
          const TypeExpr& i = t.inner[0];
          if (i.kind != TypeExpr::Kind::Named ||
              !(i.decl->kind == TypeDecl::Kind::ModelClass || (i.decl->IsStructLike() && i.decl->isExtern)))
            FailAt(at, "cref<> takes a persistent class");
          return;
        }
        CheckHeld(t.inner[0], at);
        return;
      case TypeExpr::Kind::Array:
        CheckHeld(t.inner[0], at);
        return;
      case TypeExpr::Kind::Map:
        CheckHeld(t.inner[0], at);
        CheckHeld(t.inner[1], at);
        return;
    }
  }

  enum class Op { Equal, Less, Print, Serialise };

  static const char* OpName(Op op) {
    switch (op) {
      case Op::Equal: return "equality";
      case Op::Less: return "order";
      case Op::Print: return "printer";
      case Op::Serialise: return "binary form";
    }
    return "";
  }

  // Whether values of a type have an operation, so that a struct holding a
  // field of that type can have it too.
  static bool Supports(const TypeExpr& t, Op op) {
    // Answers for one operation at a time and descends through typedefs, arrays and most wrappers
    // to the element that decides. Relies on resolved types.
    switch (t.kind) {
      case TypeExpr::Kind::Builtin:
        return true;
      case TypeExpr::Kind::Named: {
        const TypeDecl& d = *t.decl;
        if (d.kind == TypeDecl::Kind::Enum) return true;
        if (d.kind == TypeDecl::Kind::Typedef) return Supports(d.target, op);
        // Interfaces, opaque types and functors have no value operations, so a struct with such an
        // operation cannot have a field of these kinds unless the operation is custom.
        if (!d.IsStructLike() && d.kind != TypeDecl::Kind::Variant) return false;
        switch (op) {
          // Either source is enough: ops is the set in the type's table, while values names
          // functions that a hand-written struct offers in C++ beyond that table.
          case Op::Equal: return d.ops.equal || d.values.equal;
          case Op::Less: return d.ops.less || d.values.less;
          case Op::Print: return d.ops.print || d.values.print;
          case Op::Serialise: return d.ops.serialise || d.values.serialise;
        }
        return false;
      }
      case TypeExpr::Kind::Wrapper:
        if (t.code == 53 || t.code == 54) return op != Op::Serialise;  // raw addresses
        if (t.code == 64) return op == Op::Equal;  // interface pointers: identity only
        // Open variants compare and order by identity and print their
        // object; only a model class's own field has their binary form
        // (CheckOps).
        if (t.code == 65) return op != Op::Serialise;
        if (t.code == 66 || t.code == 67) return true;                 // persistent references
        if (t.code == FT_DYNARRAY) {
          // Elements without order make differences unordered, elements
          // without printer print nothing; a hand-written element's equality
          // is its C++ operator==, checked by the compiler.
          if (op == Op::Less || op == Op::Print) return true;
          const TypeExpr& e = t.inner[0];
          if (op == Op::Equal && e.kind == TypeExpr::Kind::Named && e.decl->isExtern) return true;
        }
        return Supports(t.inner[0], op);
      case TypeExpr::Kind::Array:
        return Supports(t.inner[0], op);
      case TypeExpr::Kind::Map:
        return true;
    }
    return false;
  }

  static bool IsOpenVariant(const TypeExpr& t) {
    const TypeExpr& u = Underlying(t);
    return u.kind == TypeExpr::Kind::Wrapper && u.code == FT_OPEN_VARIANT;
  }

  void CheckOps(const TypeDecl& d, const Field& f) {
    // The operations of an extern type are written by hand, so its fields are not asked to support
    // them.
    if (!f.Present() || d.isExtern) return;
    // A model class stores an open variant field with its object, read back
    // as a new object of a class that implements the field's interface.
    if (IsOpenVariant(f.type) && d.kind == TypeDecl::Kind::ModelClass) return;
    // Pairs each operation with whether the generated code needs it from the fields. A custom
    // operation is taken out, so a struct with "custom(serialise)" may hold a field that has no
    // binary form.
    const std::pair<bool, Op> needs[] = {{d.ops.equal && !d.IsCustom("equal"), Op::Equal},
                                         {d.ops.less && !d.IsCustom("less"), Op::Less},
                                         {d.ops.print && !d.IsCustom("print"), Op::Print},
                                         {d.ops.serialise && !d.IsCustom("serialise"), Op::Serialise}};
    for (const auto& [needed, op] : needs)
      if (needed && !Supports(f.type, op))
        FailAt(f.pos, "field '" + f.name + "' of '" + d.name + "' has no " + OpName(op) +
                          ", which '" + d.name + "' needs");
    if (f.dropped >= 0 && !Supports(f.type, Op::Serialise))
      FailAt(f.pos, "dropped field '" + f.name + "' must have a binary form to be skipped");
  }

  // Checks a parsed default against the resolved type of its field. Typedefs and qualifiers are
  // looked through first, and types that reach the end of the function, such as containers,
  // pointers and variants, take no default at all.
  void CheckDefault(const TypeExpr& t0, const Literal& v, const SourcePos& at) {
    const TypeExpr& t = Underlying(t0);
    // Leaves by exception, so the code after a call to bad can count on the condition it tested.
    auto bad = [&](const std::string& why) { FailAt(at, "bad default: " + why); };
    if (t.kind == TypeExpr::Kind::Builtin) {
      const ETypeByteCode c = t.code;
      if (c == FT_BOOL) {
        if (v.kind != Literal::Kind::Bool) bad("a bool takes true or false");
      } else if (c == FT_FLOAT32 || c == FT_FLOAT64) {
        if (v.kind != Literal::Kind::Int && v.kind != Literal::Kind::Float) bad("expected a number");
      } else if (c == FT_STRING8) {
        if (v.kind != Literal::Kind::String) bad("a string takes a quoted string");
      } else if (c == FT_STRING16) {
        bad("an xstring16 takes no default");
      } else {
        if (v.kind != Literal::Kind::Int) bad("expected an integer");
        struct Range { int64_t lo, hi; };
        const Range r = c == FT_INT8 ? Range{-128, 127} : c == FT_INT16 ? Range{-32768, 32767}
                      : c == FT_INT32 ? Range{INT32_MIN, INT32_MAX}
                      : c == FT_UINT8 || c == FT_CHAR8 ? Range{0, 255}
                      : c == FT_UINT16 || c == FT_CHAR16 ? Range{0, 65535}
                      : c == FT_UINT32 ? Range{0, 0xFFFFFFFFll}
                      : c == FT_INT64 ? Range{INT64_MIN, INT64_MAX} : Range{0, INT64_MAX};
        // Characters may be written as signed or unsigned, so char8 takes -128 to 255 in all: -1
        // returns here, 200 passes the range below and 256 fails.
        if (c == FT_CHAR8 && v.intValue < 0 && v.intValue >= -128) return;
        if (v.intValue < r.lo || v.intValue > r.hi) bad("value out of the field's range");
      }
      return;
    }
    if (t.kind == TypeExpr::Kind::Named) {
      const TypeDecl& d = *t.decl;
      if (d.kind == TypeDecl::Kind::Enum) {
        if (v.kind != Literal::Kind::Name) bad("an enum takes one of its enumerators");
        for (const auto& e : d.enumerators)
          if (e.name == v.text) return;
        bad("'" + v.text + "' is not an enumerator of '" + d.name + "'");
      }
      if (d.IsStructLike() && !d.isExtern) {
        if (v.kind != Literal::Kind::Braced) bad("a struct takes a braced list of field values");
        // Values are matched to the fields that are still present, in order. For fields a, b
        // (dropped) and c, the list {5, true} gives 5 to a and true to c. A shorter list is fine
        // and an empty one passes; a value left over after the last field is an error.
        size_t i = 0;
        for (const auto& f : d.fields) {
          if (!f.Present()) continue;
          if (i == v.elements.size()) break;
          CheckDefault(f.type, v.elements[i++], at);
        }
        if (i < v.elements.size()) bad("more values than '" + d.name + "' has fields");
        return;
      }
      if (d.IsStructLike()) {
        if (v.kind != Literal::Kind::Braced) bad("a struct takes a braced list");
        return;  // the C++ compiler checks a hand-written type's initialiser
      }
    }
    bad("fields of type '" + t.spelling + "' take no default");
  }

  // The same object for the nested parsers of imports, so a cycle that runs through several files
  // is noticed.
  Session& session_;
  std::string file_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  // Owned by the caller and filled in place. If the parse throws, it is left half built, and the
  // callers here discard it.
  Module& m_;
  bool namespaceSeen_ = false;
};

// Finds the path by which other files would import this one: its place below the first include
// directory that contains it, without extension. With directory /src, /src/a/Foo.ovd gives
// "a/Foo"; outside all directories only "Foo" remains.
std::string RelPathFor(const std::string& path, const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  // Both sides are made absolute and normalised, because lexically_relative compares path text
  // only and would be misled by "." or ".." parts. The weak form does not require the file to
  // exist.
  const fs::path p = fs::weakly_canonical(fs::absolute(path));
  for (const auto& dir : dirs) {
    const fs::path d = fs::weakly_canonical(fs::absolute(dir));
    const fs::path rel = p.lexically_relative(d);
    // An empty result means that no relative path can be formed, and a leading ".." that the file
    // lies outside this directory.
    if (!rel.empty() && *rel.begin() != "..")
      return fs::path(rel).replace_extension().generic_string();
  }
  return p.stem().generic_string();
}

}  // namespace

// Entry point for text already in memory. The reader in the options is still needed for imports.
// The returned module owns its declarations and imported modules, so pointers taken from it last
// only as long as it does.
std::unique_ptr<Module> ParseModuleText(const std::string& file, const std::string& text,
                                        const std::string& relPath, const ParseOptions& options) {
  Session session{options, {}};
  if (!session.options.readFile) session.options.readFile = ReadFromDisk;
  auto m = std::make_unique<Module>();
  m->declPath = file;
  m->relPath = relPath;
  // The file counts as in progress from the start, so an import that leads back to this path is
  // reported as a cycle.
  session.inProgress.insert(file);
  Parser p(session, file, Tokenise(file, text), *m);
  p.ParseFile();
  return m;
}

std::unique_ptr<Module> ParseModuleFile(const std::string& path, const ParseOptions& options) {
  std::string text;
  auto read = options.readFile ? options.readFile : ReadFromDisk;
  if (!read(path, text)) throw DeclError({path, 0}, "cannot read the declaration file");
  return ParseModuleText(path, text, RelPathFor(path, options.includeDirs), options);
}

// Strips typedefs and qualifier wrappers, in any mixture, until something else is found. It needs
// resolved types, and the reference it returns points into the given expression or into the target
// of a typedef, so it lives no longer than those.
const TypeExpr& Underlying(const TypeExpr& type) {
  const TypeExpr* t = &type;
  for (;;) {
    if (t->kind == TypeExpr::Kind::Named && t->decl->kind == TypeDecl::Kind::Typedef)
      t = &t->decl->target;
    else if (t->kind == TypeExpr::Kind::Wrapper && IsQualifierCode(t->code))
      t = &t->inner[0];
    else
      return *t;
  }
}

// Writes a resolved type as fully qualified C++. "xvector<array<int32, 4>>" becomes
// "::orvo::xvector<std::array<::orvo::int32, 4>>". Named types use cppName, which ResolveAndCheck
// fills in, so this cannot be called on a type that is only parsed.
std::string CppType(const TypeExpr& t) {
  switch (t.kind) {
    case TypeExpr::Kind::Builtin:
      // The search is by code, since the C++ name can differ from the spelling. bool is a C++
      // keyword and gets no namespace; rows without a C++ name fall through to void.
      for (const auto& b : kBuiltins)
        if (b.code == t.code && b.cpp) return std::string(t.code == FT_BOOL ? "" : "::orvo::") + b.cpp;
      return "void";
    case TypeExpr::Kind::Named:
      return t.decl->cppName;
    case TypeExpr::Kind::Array:
      return "std::array<" + CppType(t.inner[0]) + ", " + std::to_string(t.count) + ">";
    case TypeExpr::Kind::Map:
      return "::orvo::map<" + CppType(t.inner[0]) + ", " + CppType(t.inner[1]) + ">";
    case TypeExpr::Kind::Wrapper:
      break;
  }
  const std::string inner = CppType(t.inner[0]);
  switch (t.code) {
    // Qualifiers matter to the reflected type but not to the C++ one, so "const<int32>" is printed
    // like int32.
    case FT_VOLATILE: case FT_CONST: case FT_ASSIGNABLE: case FT_MOVABLE: case FT_OFFSETTABLE: return inner;
    case FT_POINTER: case FT_REFERENCE: return inner + "*";  // a held reference is kept as an address
    case FT_INTERFACE_POINTER: return "::orvo::ptr<" + inner + ">";
    // The interface does not appear in the C++ type: open variants of different interfaces are all
    // printed the same.
    case FT_OPEN_VARIANT: return "::orvo::AnyInterface";
    case FT_PREF: return "::orvo::pref<" + inner + ">";
    case FT_CREF: return "::orvo::cref<" + inner + ">";
    case FT_DYNARRAY: return "::orvo::DynArray<" + inner + ">";
    // Covers the containers whose C++ template bears the same name as the word in the declaration,
    // such as xlist and xset.
    default: return "::orvo::" + t.spelling + "<" + inner + ">";
  }
}

}  // namespace orvo::ovgen
