// The view factory registry: factories of views by name, lists of
// registries asked in turn, and the process-wide registry that the create
// functions of the standard controls resolve names against.
#include <map>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Trace.h"
#include "ovView/IView.h"
#include "ovView/gen/CreateViewFactoryList.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"
#include "ovView/gen/FindViewFactory.h"
#include "ovView/gen/IViewFactory.h"
#include "ovView/gen/IViewFactoryList.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"

namespace orvo {

namespace {

class ViewFactoryRegistry final : public IObjectBaseMixin<ViewFactoryRegistry> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ViewFactoryRegistry, IViewFactoryRegistry>(this, i);
  }
  // Registered factories live as long as the registry.
  void VisitObjects(IObjectVisitor& v) {
    for (const auto& entry : factories_) VisitPtr(v, entry.second);
  }

  // A factory registered again under a name replaces the earlier one.
  void Register(const xstring& name, ptr<IViewFactory> vf) { factories_[name] = vf; }
  ptr<IViewFactory> GetFactory(const xstring& name) {
    const auto it = factories_.lower_bound(name);
    if (it == factories_.end() || it->first != name) return nullptr;
    return it->second;
  }

 private:
  // Names in byte order, a shorter name before a longer one it begins.
  std::map<xstring, ptr<IViewFactory>> factories_;
};

class ViewFactoryList final : public IObjectBaseMixin<ViewFactoryList> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ViewFactoryList, IViewFactoryList>(this, i);
  }
  void VisitObjects(IObjectVisitor& v) { VisitPtrVector(v, registries_); }

  void Add(ptr<IViewFactoryRegistry> r) { registries_.push_back(r); }
  // The answer of the first registry, in the order added, that knows the
  // name.
  ptr<IViewFactory> GetFactory(const xstring& name) {
    for (const auto& r : registries_)
      if (const ptr<IViewFactory> f = r.GetFactory(name)) return f;
    return nullptr;
  }

 private:
  std::vector<ptr<IViewFactoryRegistry>> registries_;
};

// The process-wide registry, null until one is installed. GUI thread.
ptr<IViewFactoryRegistry> gTheRegistry;

template <class T, class I>
ptr<I> MakeRegistered() {
  T* object = new T;
  RegisterGcObject(object->AsIObject());
  return gen::InterfaceOf<I>(object);
}

}  // namespace

ptr<IViewFactoryRegistry> CreateViewFactoryRegistry() { return MakeRegistered<ViewFactoryRegistry, IViewFactoryRegistry>(); }

ptr<IViewFactoryList> CreateViewFactoryList() { return MakeRegistered<ViewFactoryList, IViewFactoryList>(); }

void SetTheViewFactoryRegistry(ptr<IViewFactoryRegistry> r) {
  if (r.Object == gTheRegistry.Object) return;
  // A registry that is replaced is no longer kept alive on its account.
  if (gTheRegistry) RemoveGcRoot(gTheRegistry);
  gTheRegistry = r;
  if (r) AddGcRoot(r);
}

ptr<IViewFactory> FindViewFactory(const xstring& name) {
  if (!gTheRegistry) {
    Tracer t;
    t << "FindViewFactory(\"" << name << "\") : no view factory registry is installed\n";
    return nullptr;
  }
  return gTheRegistry.GetFactory(name);
}

ptr<IView> CreateViewUsingTheViewFactoryRegistry(const xstring& name, const ReflectedInterface* ri, AnyInterface vm) {
  if (!gTheRegistry) {
    Tracer t;
    t << "CreateViewUsingTheViewFactoryRegistry(\"" << name << "\") : no view factory registry is installed\n";
    return nullptr;
  }
  const ptr<IViewFactory> f = gTheRegistry.GetFactory(name);
  if (!f) {
    Tracer t;
    t << "CreateViewUsingTheViewFactoryRegistry(\"" << name << "\") : no view factory has this name\n";
    return nullptr;
  }
  return f.CreateView(ri, vm);
}

}  // namespace orvo
