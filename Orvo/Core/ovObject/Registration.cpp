/*
 * Publishes descriptors under their qualified names and answers one inheritance question from what
 * was published. Each typed entry point pairs a namespace kind with the matching module list and
 * hands both to one shared template. InheritsIObject resolves base names through the interface
 * registry, so its answer depends on which bases are registered by then.
 */
#include <cstring>

#include "ovObject/Module.h"
#include "ovObject/NsNode.h"
#include "ovObject/ReflectionRegistry.h"

namespace orvo {

namespace {

// Namespace first (its error stops everything), then the registry of the
// kind (the first descriptor of a name stays), then the module's list.
template <class T>
ENameSpaceError RegisterGlobally(const T* d, ENSType kind, XTarget* module, void (XTarget::*append)(const T*)) {
  // All kinds share one tree, so a class and an enum cannot both be entered as "a::b"; the second
  // gets NSE_NAME_ALREADY_IN_USE.
  if (ENameSpaceError e = GetTheRootNameSpace().Insert(d->Name, NameSpaceElement{kind, d}); e != NSE_OK) return e;
  ReflectionRegistry<T>::Get().Insert(d->Name, d);
  // With a null module the descriptor is still registered globally, just in no module's list.
  if (module) (module->*append)(d);
  return NSE_OK;
}

}  // namespace

ENameSpaceError RegisterReflectedInterfaceGlobally(const ReflectedInterface* d, XTarget* module) {
  return RegisterGlobally(d, NST_Interface, module, &XTarget::RegisterReflectedInterface);
}
ENameSpaceError RegisterReflectedClassGlobally(const ReflectedClass* d, XTarget* module) {
  return RegisterGlobally(d, NST_Class, module, &XTarget::RegisterReflectedClass);
}
ENameSpaceError RegisterReflectedVariantGlobally(const ReflectedVariant* d, XTarget* module) {
  return RegisterGlobally(d, NST_Variant, module, &XTarget::RegisterReflectedVariant);
}
ENameSpaceError RegisterReflectedEnumGlobally(const ReflectedEnum* d, XTarget* module) {
  return RegisterGlobally(d, NST_Enum, module, &XTarget::RegisterReflectedEnum);
}
ENameSpaceError RegisterReflectedFunctorGlobally(const ReflectedFunctor* d, XTarget* module) {
  return RegisterGlobally(d, NST_Functor, module, &XTarget::RegisterReflectedFunctor);
}
ENameSpaceError RegisterReflectedTypedefGlobally(const ReflectedTypedef* d, XTarget* module) {
  return RegisterGlobally(d, NST_Typedef, module, &XTarget::RegisterReflectedTypedef);
}
ENameSpaceError RegisterReflectedGlobalFunctionGlobally(const ReflectedGlobalFunction* d, XTarget* module) {
  return RegisterGlobally(d, NST_GlobalFunction, module, &XTarget::RegisterReflectedGlobalFunction);
}
ENameSpaceError RegisterReflectedGlobalVariableGlobally(const ReflectedGlobalVariable* d, XTarget* module) {
  return RegisterGlobally(d, NST_GlobalVariable, module, &XTarget::RegisterReflectedGlobalVariable);
}

void RegisterObjectPlumbingInterfaces(XTarget* module) {
  RegisterReflectedInterfaceGlobally(&IObject::GetReflectedInterface(), module);
  RegisterReflectedInterfaceGlobally(&INsNode::GetReflectedInterface(), module);
}

// Searches the bases depth first, which ends only if the base names form no cycle.
bool ReflectedInterface::InheritsIObject() const {
  const ReflectedInterface& object = IObject::GetReflectedInterface();
  if (this == &object) return true;
  for (ssize32 i = 0; i < NumBases; ++i) {
    // Comparing the name first recognises a direct IObject base even before IObject is registered.
    if (std::strcmp(BaseNames[i], object.Name) == 0) return true;
    // A base that is not registered is passed over, as if it did not inherit IObject.
    const ReflectedInterface* base = ReflectedInterfaceRegistry::Find(BaseNames[i]);
    if (base && base->InheritsIObject()) return true;
  }
  return false;
}

}  // namespace orvo
