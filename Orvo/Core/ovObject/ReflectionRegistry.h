// The process-wide registries of reflection descriptors and the namespace
// tree that holds every registered name.
//
// Modules register their descriptors once at start-up, dependencies first;
// nothing is ever removed. Registries and the tree are created on first use
// and live until the process ends.
#pragma once

#include "ovObject/Reflection.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/SubString.h"

namespace orvo {

class XTarget;

// An ordered map from qualified name to descriptor, one per kind of
// descriptor, guarded by its own mutex. Names order as unsigned bytes, a
// proper prefix first. The first descriptor registered under a name stays.
template <class T>
class ReflectionRegistry {
 public:
  // The registry of this kind, created on first use.
  static ReflectionRegistry& Get();

  // The descriptor registered under the name, or null.
  static const T* Find(SubString name) { return Get().Lookup(name); }

  const T* Lookup(SubString name) const;
  // Enters the descriptor unless the name is present; answers whether it did.
  bool Insert(SubString name, const T* descriptor);
  ssize32 Size() const;

 private:
  ReflectionRegistry();
  ~ReflectionRegistry() = default;  // never destroyed
  struct Impl;
  Impl* impl_;
};

using ReflectedInterfaceRegistry = ReflectionRegistry<ReflectedInterface>;
using ReflectedClassRegistry = ReflectionRegistry<ReflectedClass>;
using ReflectedVariantRegistry = ReflectionRegistry<ReflectedVariant>;
using ReflectedEnumRegistry = ReflectionRegistry<ReflectedEnum>;
using ReflectedFunctorRegistry = ReflectionRegistry<ReflectedFunctor>;
using ReflectedTypedefRegistry = ReflectionRegistry<ReflectedTypedef>;
using ReflectedGlobalFunctionRegistry = ReflectionRegistry<ReflectedGlobalFunction>;
using ReflectedGlobalVariableRegistry = ReflectionRegistry<ReflectedGlobalVariable>;

// The class registered under the name; raises ReflectedClassNotFoundException
// ("Reflected Class not found : " name) when there is none.
const ReflectedClass& FindReflectedClass(SubString name);

// ---------------------------------------------------------------------------
// The namespace tree

enum ENSType : int32 {
  NST_Unknown = 0,
  NST_Interface = 1,
  NST_Class = 2,
  NST_Variant = 3,
  NST_Enum = 4,
  NST_Functor = 5,
  NST_Typedef = 6,
  NST_GlobalFunction = 7,
  NST_GlobalVariable = 8,
};

enum ENameSpaceError : int32 {
  NSE_OK = 0,
  NSE_COLON_EXPECTED = 1,
  NSE_IDENTIFIER_EXPECTED = 2,
  NSE_NAME_ALREADY_IN_USE = 3,
  NSE_NAME_NOT_FOUND = 4,
  NSE_NOT_A_NAMESPACE = 5,
};

// A named entry of a namespace: the kind of descriptor and the descriptor.
struct NameSpaceElement {
  ENSType Type = NST_Unknown;
  const void* Descriptor = nullptr;

  ENSType GetType() const { return Type; }
  const ReflectedInterface* AsInterface() const { return static_cast<const ReflectedInterface*>(Descriptor); }
  const ReflectedClass* AsClass() const { return static_cast<const ReflectedClass*>(Descriptor); }
  const ReflectedVariant* AsVariant() const { return static_cast<const ReflectedVariant*>(Descriptor); }
  const ReflectedEnum* AsEnum() const { return static_cast<const ReflectedEnum*>(Descriptor); }
  const ReflectedFunctor* AsFunctor() const { return static_cast<const ReflectedFunctor*>(Descriptor); }
  const ReflectedTypedef* AsTypedef() const { return static_cast<const ReflectedTypedef*>(Descriptor); }
  const ReflectedGlobalFunction* AsGlobalFunction() const {
    return static_cast<const ReflectedGlobalFunction*>(Descriptor);
  }
  const ReflectedGlobalVariable* AsGlobalVariable() const {
    return static_cast<const ReflectedGlobalVariable*>(Descriptor);
  }
};

class NameSpace;

// Walks the elements of a namespace in name order. Close frees it.
class NameSpaceElementIterator {
 public:
  virtual bool AtEnd() const = 0;
  virtual void Next() = 0;
  virtual SubString GetName() const = 0;
  virtual NameSpaceElement GetElement() const = 0;
  virtual void Close() = 0;

 protected:
  virtual ~NameSpaceElementIterator() = default;
};

// Walks the child namespaces of a namespace in name order. Close frees it.
class ChildNameSpaceIterator {
 public:
  virtual bool AtEnd() const = 0;
  virtual void Next() = 0;
  virtual SubString GetName() const = 0;
  virtual NameSpace* GetNameSpace() const = 0;
  virtual void Close() = 0;

 protected:
  virtual ~ChildNameSpaceIterator() = default;
};

// A namespace: its elements and its child namespaces, kept in separate maps
// (so a name may be both an element and a namespace). The tree takes no lock:
// it is written only by module registration on the start-up thread.
class NameSpace {
 public:
  explicit NameSpace(SubString name);
  ~NameSpace();
  NameSpace(const NameSpace&) = delete;
  NameSpace& operator=(const NameSpace&) = delete;

  SubString GetName() const;
  // The element of that simple name, or {NST_Unknown, null}.
  NameSpaceElement FindElement(SubString name) const;
  // Follows a path "a::b::c" through child namespaces to an element.
  ENameSpaceError FindElementWithRelativePath(SubString path, NameSpaceElement& element) const;
  NameSpaceElementIterator* GetElementIterator() const;
  // The child namespace of that simple name, or null.
  NameSpace* FindChildNameSpace(SubString name) const;
  ChildNameSpaceIterator* GetChildNameSpaceIterator() const;

  // Enters a qualified name ("a::b::c"), creating the child namespaces on
  // the way; the last identifier becomes an element.
  ENameSpaceError Insert(SubString qualifiedName, NameSpaceElement element);

 private:
  struct Impl;
  Impl* impl_;
};

// The root namespace (empty name), created on first use.
NameSpace& GetTheRootNameSpace();

// ---------------------------------------------------------------------------
// Registration: enters the qualified name into the namespace tree (on failure
// answers the error and does nothing else), then into the registry of the
// kind (the first descriptor of a name stays), then into the module's list of
// the kind.

ENameSpaceError RegisterReflectedInterfaceGlobally(const ReflectedInterface* d, XTarget* module);
ENameSpaceError RegisterReflectedClassGlobally(const ReflectedClass* d, XTarget* module);
ENameSpaceError RegisterReflectedVariantGlobally(const ReflectedVariant* d, XTarget* module);
ENameSpaceError RegisterReflectedEnumGlobally(const ReflectedEnum* d, XTarget* module);
ENameSpaceError RegisterReflectedFunctorGlobally(const ReflectedFunctor* d, XTarget* module);
ENameSpaceError RegisterReflectedTypedefGlobally(const ReflectedTypedef* d, XTarget* module);
ENameSpaceError RegisterReflectedGlobalFunctionGlobally(const ReflectedGlobalFunction* d, XTarget* module);
ENameSpaceError RegisterReflectedGlobalVariableGlobally(const ReflectedGlobalVariable* d, XTarget* module);

// Registers the interfaces of the object plumbing that are written by hand
// (IObject, INsNode) with module ovObject.
void RegisterObjectPlumbingInterfaces(XTarget* module);

}  // namespace orvo
