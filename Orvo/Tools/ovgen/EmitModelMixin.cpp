/*
 * Turns one MixinDecl into the text of a C++ class template that wraps a model struct with
 * getters, setters and dependency-graph nodes. The type helpers classify a field, and the
 * classification decides which accessors it gets: whole value, nested member, element, insertion
 * or erasure. MixinEmitter writes straight to the output stream, so the order of its calls is the
 * order of the generated class: construction and copying, field accessors, node members, then the
 * protected model and its owner helpers. Field names, path functions and node names are spelled in
 * several places of the output and have to agree. Spelling of types and runtime names is left to
 * the caller's MixinSpelling.
 */
#include "EmitModelMixin.h"

#include <vector>

#include "Emitter.h"
#include "Parser.h"

namespace orvo::ovgen {

namespace {

bool IsBuiltin(const TypeExpr& t, const char* spelling) {
  return t.kind == TypeExpr::Kind::Builtin && t.spelling == spelling;
}

// The fields of a struct that a field holds, when it is one (nested
// values get getters and setters of their own members).
// A field declared assignable<> (directly or through a typedef) is assigned
// as a whole and has none.
bool IsAssignable(const TypeExpr& t) {
  // Code 50 ends the search with yes. Typedefs and the other codes from 48 to 52 are looked
  // through, so a typedef of a wrapper around code 50 is still found. A Named type must already
  // have its decl resolved, since it is dereferenced here.
  if (t.kind == TypeExpr::Kind::Wrapper && t.code == 50) return true;
  if (t.kind == TypeExpr::Kind::Named && t.decl->kind == TypeDecl::Kind::Typedef) return IsAssignable(t.decl->target);
  if (t.kind == TypeExpr::Kind::Wrapper && t.code >= 48 && t.code <= 52) return IsAssignable(t.inner[0]);
  return false;
}

// Returns nullptr wherever the emitter must stop descending: an assignable value, an Adt, a type
// that is not struct-like, or a struct without listed fields. Callers treat nullptr as a leaf that
// has only whole-value accessors.
const TypeDecl* StructOf(const TypeExpr& t) {
  // Asked of the type as written, because the tests below look only at its underlying type.
  if (IsAssignable(t)) return nullptr;
  const TypeExpr& u = Underlying(t);
  if (u.kind != TypeExpr::Kind::Named || !u.decl->IsStructLike() || u.decl->kind == TypeDecl::Kind::Adt)
    return nullptr;
  return u.decl->fields.empty() ? nullptr : u.decl;
}

// Elements of fixed arrays are steps of a path; vectors change by
// insertion and erasure of elements.
const TypeExpr* ArrayElement(const TypeExpr& t) {
  const TypeExpr& u = Underlying(t);
  return u.kind == TypeExpr::Kind::Array ? &u.inner[0] : nullptr;
}

// Elements of DynArrays are steps of a path too; a read past the end gives
// the default element, a write there grows the array.
const TypeExpr* DynArrayElement(const TypeExpr& t) {
  const TypeExpr& u = Underlying(t);
  if (u.kind == TypeExpr::Kind::Wrapper && u.spelling == "DynArray") return &u.inner[0];
  return nullptr;
}

// Recognised by kind and spelling together, as for DynArray and xset, so the strings here must
// match the spelling the parser stores.
const TypeExpr* VectorElement(const TypeExpr& t) {
  const TypeExpr& u = Underlying(t);
  if (u.kind == TypeExpr::Kind::Wrapper && u.spelling == "xvector") return &u.inner[0];
  return nullptr;
}

const TypeExpr* SetElement(const TypeExpr& t) {
  const TypeExpr& u = Underlying(t);
  if (u.kind == TypeExpr::Kind::Wrapper && u.spelling == "xset") return &u.inner[0];
  return nullptr;
}

// Holds references to the declaration, the spelling functions and the stream, so it must not
// outlive them. mx.model has to be set, because the constructor dereferences it.
class MixinEmitter {
 public:
  MixinEmitter(const MixinDecl& mx, const MixinSpelling& spell, std::ostream& out)
      : mx_(mx), d_(*mx.model), sp_(spell), o_(out), cls_(d_.name + "_model_mixin"), model_(d_.ValueName()) {}

  // Writes the whole class in one pass. For a model Foo the class is Foo_model_mixin<Final, Base>;
  // Final is the class that derives from it and supplies AsIObject and the node callbacks.
  void Run() {
    o_ << "// The model mixin of " << d_.name << ": the model as _model_, ";
    if (mx_.transient)
      o_ << "observed getters of its\n// transient fields and setters that invalidate their readers";
    else
      o_ << "observed getters and recording\n// setters of its fields";
    o_ << "; nodes computed by Final.\n";
    o_ << "template <class Final, class Base>\nclass " << cls_ << " : public Base {\n public:\n";
    o_ << "  using Base::Base;\n";
    // Needed because the copy constructor written below, deleted or not, would suppress the
    // implicit default constructor.
    o_ << "  " << cls_ << "() = default;\n";
    // Agent and independent nodes make the mixin non-copyable; with only cached and dependent
    // nodes it gets copy functions that rebind the nodes to the new object. Without nodes neither
    // branch writes anything.
    if (!mx_.members.empty() && !CopiesNodes()) {
      o_ << "  " << cls_ << "(const " << cls_ << "&) = delete;\n";
      o_ << "  " << cls_ << "& operator=(const " << cls_ << "&) = delete;\n";
    } else if (!mx_.members.empty()) {
      CopyFunctions();
    }
    Destructor();
    o_ << "\n  // The model itself, unobserved.\n";
    o_ << "  const " << model_ << "& GetModel() const { return _model_; }\n";
    if (d_.kind != TypeDecl::Kind::ModelClass) {
      // (A model class's own record lists the fields.)
      o_ << "  // The final class's reflected record of its embedded model: the model\n"
         << "  // struct's name and where _model_ lies in the object.\n";
      o_ << "  static constexpr const char* kModelStructName = " << CppString(d_.qualifiedName) << ";\n";
      // The offset is measured in bytes from the start of Final, not of the mixin, so it stays
      // right when the mixin is not the first base of Final.
      o_ << "  " << sp_.orvo("ssize32") << " GetModelOffset() const {\n"
         << "    return static_cast<" << sp_.orvo("ssize32") << ">(reinterpret_cast<const char*>(&_model_) -\n"
         << "                                  reinterpret_cast<const char*>(static_cast<const Final*>(this)));\n  }\n";
    }
    // The index counts dropped fields too, although nothing is written for them. If field 1 of
    // three is dropped, the third still has path step 2; renumbering would make its path name
    // another field.
    for (size_t i = 0; i < d_.fields.size(); ++i) {
      const Field& f = d_.fields[i];
      if (!f.Present()) continue;
      o_ << "\n  // " << f.name << ", field " << i << "\n";
      if (mx_.transient) TransientField(f);
      else PersistentField(f, i);
    }
    // Nodes are written before _model_, so they are also constructed before it. The initialiser
    // list in CopyFunctions follows the same order.
    for (const NodeMember& n : mx_.members) Member(n);
    o_ << "\n protected:\n";
    o_ << "  " << model_ << " _model_;\n\n";
    // The getters are const but AsIObject is called on a non-const Final, hence the const_cast.
    // The static_cast requires that Final derives from this mixin.
    o_ << "  " << sp_.orvo("ptr") << "<" << sp_.orvo("IObject") << "> ModelOwner() const {\n"
       << "    return const_cast<Final*>(static_cast<const Final*>(this))->AsIObject();\n  }\n";
    // Both helpers return before asking for the owner when nobody observes, which keeps a plain
    // read cheap. When a read is observed, the object is also noted in observed_, which the
    // destructor releases.
    if (!mx_.transient) {
      o_ << "  void ObserveModelField(const " << sp_.orvo("Path") << "& path) const {\n"
         << "    if (!" << sp_.gen("IsObserving") << "()) return;\n"
         << "    const auto owner = ModelOwner();\n"
         << "    " << sp_.gen("ObserveField") << "(path, owner);\n"
         << "    observed_.Note(owner.Object);\n  }\n";
      o_ << "  void ObserveModelElement(const " << sp_.orvo("Path") << "& path, " << sp_.orvo("ssize32")
         << " index) const {\n"
         << "    if (!" << sp_.gen("IsObserving") << "()) return;\n"
         << "    const auto owner = ModelOwner();\n"
         << "    " << sp_.gen("ObserveElement") << "(path, static_cast<" << sp_.orvo("uint32") << ">(index), owner);\n"
         << "    observed_.Note(owner.Object);\n  }\n";
    }
    if (!mx_.members.empty()) {
      // Pairs the mixin's address with a function that finds the owner when called, so the node
      // initialisers need not call AsIObject themselves. The void* is made from a pointer to the
      // mixin, and must be cast back to exactly that type.
      o_ << "  " << sp_.gen("NodeOwner") << " ModelNodeOwner() {\n"
         << "    return {this, [](void* m) { return static_cast<" << cls_ << "*>(m)->ModelOwner(); }};\n  }\n";
    }
    if (!mx_.transient) o_ << "\n private:\n";
    if (!mx_.transient) o_ << "  mutable " << sp_.gen("ObservedObject") << " observed_;\n";
    o_ << "};\n\n";
  }

 private:
  // Joins the steps for a braced list: {3, 0} becomes "3, 0".
  std::string Steps(const std::vector<size_t>& steps) const {
    std::string list;
    for (size_t s : steps) list += (list.empty() ? "" : ", ") + std::to_string(s);
    return list;
  }

  // A function-local constant path, made on first use.
  void PathFunction(const std::string& name, const std::string& steps) {
    // For the name Pos_X and steps "3, 0" this writes ModelPath_Pos_X(), returning a path built by
    // MakeIndices({3, 0}). The static lives until the program ends, so accessors can pass the
    // reference on freely.
    o_ << "  static const " << sp_.orvo("Path") << "& ModelPath_" << name << "() {\n"
       << "    static const " << sp_.orvo("Path") << " path = " << sp_.orvo("Path") << "::MakeIndices({" << steps
       << "});\n    return path;\n  }\n";
  }

  // A mixin whose node members are all computed ones can be copied: each
  // node of the copy starts from the source's (see DGCachedMember).
  bool CopiesNodes() const {
    // One agent or independent node is enough to say no; a mixin without nodes answers yes, which
    // is why Run also tests for members.
    for (const NodeMember& n : mx_.members)
      if (n.kind != NodeMember::Kind::Cached && n.kind != NodeMember::Kind::Dependent) return false;
    return true;
  }

  // A copy's nodes start dirty and stale from the source's values; an
  // assignment copies the model, and the nodes recalculate when next read.
  void CopyFunctions() {
    // Each node is given the new object's ModelNodeOwner(), not the source's, so its callbacks run
    // on the copy. observed_ is not listed and therefore starts out fresh.
    o_ << "  " << cls_ << "(const " << cls_ << "& o)\n      : Base(o)";
    for (const NodeMember& n : mx_.members) o_ << ", " << NodeName(n) << "(ModelNodeOwner(), o." << NodeName(n) << ")";
    o_ << ", _model_(o._model_) {}\n";
    // The model is assigned directly, not through the setters, so no AssignField call is made for
    // the fields; the Invalidate calls that follow tell the nodes that their input changed.
    o_ << "  " << cls_ << "& operator=(const " << cls_ << "& o) {\n    Base::operator=(o);\n    _model_ = o._model_;\n";
    for (const NodeMember& n : mx_.members) o_ << "    " << NodeName(n) << ".Invalidate();\n";
    o_ << "    return *this;\n  }\n";
  }

  // The evictions stand in the destructor's body because there the nodes, _model_ and observed_
  // all still exist; members are destroyed only after the body ends.
  void Destructor() {
    o_ << "  ~" << cls_ << "() {\n";
    for (const NodeMember& n : mx_.members) o_ << "    " << NodeName(n) << ".Evict();\n";
    if (mx_.transient) o_ << "    EvictModelFieldNodes();\n";
    else o_ << "    observed_.Release();\n";
    o_ << "  }\n";
    if (mx_.transient) {
      o_ << "  // Drops the nodes of the transient fields (their readers become stale),\n"
         << "  // as a view does when it is destroyed.\n";
      o_ << "  void EvictModelFieldNodes() {\n";
      // Transient nodes are identified by the address of the field inside _model_, so these must
      // be the same addresses that TransientField passes when observing and setting.
      for (const Field& f : d_.fields)
        if (f.Present()) o_ << "    " << sp_.gen("EvictTransientField") << "(&_model_." << f.name << ");\n";
      o_ << "  }\n";
    }
  }

  // Writes the whole-value accessors first, then the extras the field's type allows. All of them
  // share ModelPath_<name>; element functions pass the index separately, and nested members get
  // longer paths of their own.
  void PersistentField(const Field& f, size_t index) {
    const std::string t = sp_.type(f.type);
    const std::string& n = f.name;
    const std::string field = "&_model_." + n;
    PathFunction(n, Steps({index}));
    o_ << "  const " << t << "& Get" << n << "() const {\n    ObserveModelField(ModelPath_" << n
       << "());\n    return _model_." << n << ";\n  }\n";
    // A string or vector that changes by insertion and erasure takes a whole
    // value as those edits; one declared assignable<> only ever whole.
    const bool assignable = IsAssignable(f.type);
    // An xstring or xvector field is set through AssignEditedField, for instance, while an int or
    // an assignable<> xvector is set through AssignField.
    const bool edited = !assignable && (VectorElement(f.type) || IsBuiltin(Underlying(f.type), "xstring"));
    o_ << "  void Set" << n << "(const " << t << "& value) { " << sp_.gen(edited ? "AssignEditedField" : "AssignField")
       << "(ModelPath_" << n << "(), " << field << ", value, ModelOwner()); }\n";
    // Writes nothing unless the field holds a struct that StructOf accepts.
    SubFields(f.type, n, "_model_." + n, {index});
    if (const TypeExpr* e = ArrayElement(f.type)) {
      const std::string et = sp_.type(*e);
      const std::string ss = sp_.orvo("ssize32");
      // The index is checked before it is observed and used, since both later steps convert it to
      // an unsigned type, where -1 would turn into a huge position.
      o_ << "  const " << et << "& Get" << n << "At(" << ss << " i) const {\n"
         << "    " << sp_.gen("CheckElementIndex") << "(i, static_cast<" << ss << ">(_model_." << n << ".size()), "
         << CppString("Get" + n + "At: index outside the array") << ");\n"
         << "    ObserveModelElement(ModelPath_" << n << "(), i);\n"
         << "    return _model_." << n << "[static_cast<std::size_t>(i)];\n  }\n";
      o_ << "  void Set" << n << "At(" << ss << " i, const " << et << "& value) {\n    " << sp_.gen("AssignElement")
         << "(ModelPath_" << n << "(), " << field << ", i, value, ModelOwner());\n  }\n";
    }
    if (const TypeExpr* e = DynArrayElement(f.type)) {
      const std::string et = sp_.type(*e);
      const std::string ss = sp_.orvo("ssize32");
      // The limit is a constant and not the array's size, because reading past the end is allowed
      // and AtOrDefault answers it. The element is observed even when it does not exist yet, so
      // the reader is registered for that index.
      o_ << "  const " << et << "& Get" << n << "At(" << ss << " i) const {\n"
         << "    " << sp_.gen("CheckElementIndex") << "(i, 0x7fffffff, "
         << CppString("Get" + n + "At: negative index") << ");\n"
         << "    ObserveModelElement(ModelPath_" << n << "(), i);\n"
         << "    return _model_." << n << ".AtOrDefault(i);\n  }\n";
      o_ << "  void Set" << n << "At(" << ss << " i, const " << et << "& value) {\n    "
         << sp_.gen("AssignDynArrayElement") << "(ModelPath_" << n << "(), " << field << ", i, value, ModelOwner());\n  }\n";
      // Each member of a struct element alone (path [i, k, j]), so that
      // concurrent writes of two members of one element both hold.
      if (const TypeDecl* s = StructOf(*e)) {
        // As with the model's own fields, j counts dropped members. For field Items with a member
        // Count at index 2 this writes SetItemsAt_Count, which passes i, 2 and a pointer to that
        // member.
        for (size_t j = 0; j < s->fields.size(); ++j) {
          const Field& g = s->fields[j];
          if (!g.Present()) continue;
          o_ << "  void Set" << n << "At_" << g.name << "(" << ss << " i, const " << sp_.type(g.type)
             << "& value) {\n    " << sp_.gen("AssignDynArrayElementMember") << "(ModelPath_" << n << "(), " << field
             << ", i, " << j << ", &" << et << "::" << g.name << ", value, ModelOwner());\n  }\n";
        }
      }
    }
    // An assignable<> vector gets no insertion or erasure, so that it can only be replaced as a
    // whole.
    if (const TypeExpr* e = assignable ? nullptr : VectorElement(f.type)) {
      const std::string et = sp_.type(*e);
      const std::string ss = sp_.orvo("ssize32");
      o_ << "  void InsertInto" << n << "(" << ss << " index, const " << et << "* source, " << ss
         << " count) {\n    " << sp_.gen("InsertIntoVector") << "(ModelPath_" << n << "(), " << field
         << ", index, source, count, ModelOwner());\n  }\n";
      o_ << "  void EraseFrom" << n << "(" << ss << " first, " << ss << " count) {\n    "
         << sp_.gen("EraseFromVector") << "(ModelPath_" << n << "(), " << field
         << ", first, count, ModelOwner());\n  }\n";
    }
    // Set edits name a key instead of a position, and pass on the bool that the runtime function
    // returns.
    if (const TypeExpr* e = SetElement(f.type)) {
      const std::string et = sp_.type(*e);
      o_ << "  bool InsertInto" << n << "(const " << et << "& key) {\n    return " << sp_.gen("InsertIntoSetField")
         << "(ModelPath_" << n << "(), " << field << ", key, ModelOwner());\n  }\n";
      o_ << "  bool EraseFrom" << n << "(const " << et << "& key) {\n    return " << sp_.gen("EraseFromSetField")
         << "(ModelPath_" << n << "(), " << field << ", key, ModelOwner());\n  }\n";
    }
    if (!assignable && IsBuiltin(Underlying(f.type), "xstring")) {
      const std::string ss = sp_.orvo("ssize32");
      o_ << "  void InsertInto" << n << "(" << ss << " pos, const " << sp_.orvo("xchar") << "* bytes, " << ss
         << " count) {\n    " << sp_.gen("InsertIntoString") << "(ModelPath_" << n << "(), " << field
         << ", pos, bytes, count, ModelOwner());\n  }\n";
      // Takes two positions, from and to, unlike the vector's erasure, which takes a first index
      // and a count.
      o_ << "  void EraseFrom" << n << "(" << ss << " from, " << ss << " to) {\n    " << sp_.gen("EraseFromString")
         << "(ModelPath_" << n << "(), " << field << ", from, to, ModelOwner());\n  }\n";
    }
  }

  // Getters and setters of the members of a nested value, at every depth
  // (path [i, j, k...]), named by the fields along the path.
  void SubFields(const TypeExpr& type, const std::string& name, const std::string& access,
                 const std::vector<size_t>& steps) {
    // The recursion ends where StructOf gives nullptr. Arrays, vectors and strings inside a nested
    // struct get only the whole-value pair, set through AssignField, without element or insertion
    // functions.
    const TypeDecl* s = StructOf(type);
    if (!s) return;
    for (size_t j = 0; j < s->fields.size(); ++j) {
      const Field& g = s->fields[j];
      if (!g.Present()) continue;
      const std::string sub = name + "_" + g.name;
      const std::string st = sp_.type(g.type);
      const std::string member = access + "." + g.name;
      // Each member extends its own copy of the steps, so siblings do not see each other's. Member
      // X at index 0 of field Pos at index 3 gives path {3, 0}, GetPos_X and the access
      // _model_.Pos.X.
      std::vector<size_t> path = steps;
      path.push_back(j);
      PathFunction(sub, Steps(path));
      o_ << "  const " << st << "& Get" << sub << "() const {\n    ObserveModelField(ModelPath_" << sub
         << "());\n    return " << member << ";\n  }\n";
      o_ << "  void Set" << sub << "(const " << st << "& value) {\n    " << sp_.gen("AssignField") << "(ModelPath_"
         << sub << "(), &" << member << ", value, ModelOwner());\n  }\n";
      SubFields(g.type, sub, member, path);
    }
  }

  // Uses no path: the runtime is handed the field's address, the owner and, for reads, a
  // description such as "Foo::_model_.Width".
  void TransientField(const Field& f) {
    const std::string t = sp_.type(f.type);
    const std::string& n = f.name;
    o_ << "  const " << t << "& Get" << n << "() const {\n    " << sp_.gen("ObserveTransientField") << "(&_model_."
       << n << ", ModelOwner(), " << CppString(d_.name + "::_model_." + n) << ");\n    return _model_." << n
       << ";\n  }\n";
    o_ << "  void Set" << n << "(const " << t << "& value) { " << sp_.gen("SetTransientField") << "(&_model_."
       << n << ", value, ModelOwner()); }\n";
  }

  // The copy functions, the destructor and Member all name nodes through here, so they stay in
  // step. A cached GetTotal gives _depnode_GetTotal, a dependent Total_ gives Depnode_Total_.
  static std::string NodeName(const NodeMember& n) {
    switch (n.kind) {
      case NodeMember::Kind::Cached: return "_depnode_" + n.name;
      case NodeMember::Kind::Indep: return "Indepnode_" + n.name;
      case NodeMember::Kind::Dependent:
      case NodeMember::Kind::Agent: break;
    }
    return "Depnode_" + n.name;
  }

  // The text expects a lambda parameter named m. It goes from void* to the mixin first and only
  // then to Final; a direct cast to Final would give a wrong address when the mixin is not at its
  // start.
  std::string Self() const { return "static_cast<Final&>(*static_cast<" + cls_ + "*>(m))"; }

  void Member(const NodeMember& n) {
    const std::string node = NodeName(n);
    const std::string description =
        d_.name + "::" + n.name + (n.kind == NodeMember::Kind::Cached ? "()" : "");
    o_ << "\n  // " << description << "\n";
    switch (n.kind) {
      case NodeMember::Kind::Cached:
      // The getter has the node member's own name, without a prefix. Final must define
      // Compute_<name>, accessible to the mixin, with a result that converts to the node's type.
      case NodeMember::Kind::Dependent: {
        const std::string t = sp_.type(n.type);
        o_ << "  " << t << " const& " << n.name << "() { return " << node << ".Get(); }\n";
        o_ << "  " << sp_.gen("DGCachedMember") << "<" << t << "> " << node << "{ModelNodeOwner(), "
           << CppString(description) << ",\n      [](void* m) -> " << t << " { return " << Self() << ".Compute_"
           << n.name << "(); }";
        if (n.changeDetecting) o_ << ", " << sp_.orvo("DGF_NO_STALE_PROPAGATION");
        o_ << "};\n";
        break;
      }
      // An agent has no value and so no getter. Final supplies two functions: Recalculate_<name>,
      // whose result is passed on to the node, and OnInvalidated_<name>.
      case NodeMember::Kind::Agent:
        o_ << "  " << sp_.gen("DGAgentMember") << " " << node << "{ModelNodeOwner(), " << CppString(description)
           << ",\n      [](void* m) { return " << Self() << ".Recalculate_" << n.name << "(); },\n"
           << "      [](void* m) { " << Self() << ".OnInvalidated_" << n.name << "(); }};\n";
        break;
      case NodeMember::Kind::Indep: {
        const std::string t = sp_.type(n.type);
        o_ << "  " << t << " const& Get" << n.name << "() { return " << node << ".Get(); }\n";
        o_ << "  void Set" << n.name << "(" << t << " const& value) { " << node << ".Set(value); }\n";
        o_ << "  " << sp_.gen("DGIndepMember") << "<" << t << "> " << node << "{ModelNodeOwner(), "
           << CppString(description);
        // Without a declared default the argument is left out, and the initial value is up to
        // DGIndepMember.
        if (n.defaultValue) o_ << ", " << sp_.value(n.type, *n.defaultValue);
        o_ << "};\n";
        break;
      }
    }
  }

  // cls_ and model_ are computed from d_, so d_ must stay declared before them: members are
  // initialised in order of declaration.
  const MixinDecl& mx_;
  const TypeDecl& d_;
  const MixinSpelling& sp_;
  std::ostream& o_;
  const std::string cls_;
  const std::string model_;  // the C++ struct held as _model_
};

}  // namespace

// The spelling functions type, orvo and gen must be set, as calling an empty std::function throws;
// value is called only for independent members with a default.
void EmitModelMixin(const MixinDecl& mixin, const MixinSpelling& spell, std::ostream& out) {
  MixinEmitter(mixin, spell, out).Run();
}

}  // namespace orvo::ovgen
