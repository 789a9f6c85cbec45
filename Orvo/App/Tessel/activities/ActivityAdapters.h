// How a model class that the application does not own gets the interfaces
// IActivity and IDecorator: an implementation is a struct naming the class
// as Model and answering each operation by a static function that takes the
// object first; its table calls those functions, and the class's IObject
// slots are the class's own. Registering the adapter makes the interface
// obtainable from any object of the class (ovObject/InterfaceAdapters.h).
#pragma once

#include "Tessel/gen/IActivity.h"
#include "Tessel/gen/IDecorator.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/InterfaceAdapters.h"

namespace orvo {

template <class Impl>
struct ActivityThunks {
  using Model = typename Impl::Model;
  static Model& Of(void* self) { return *static_cast<Model*>(self); }
  static bool HasChildActivities(void* self) { return Impl::HasChildActivities(Of(self)); }
  static void GetChildActivities(void* self, Activity& a, xvector<Activity*>& children) {
    Impl::GetChildActivities(Of(self), a, children);
  }
  static bool EnableChatOverlay(void* self, Activity& a) { return Impl::EnableChatOverlay(Of(self), a); }
  static ptr<IObject> CreateActivityMgr(void* self, Activity& a) { return Impl::CreateActivityMgr(Of(self), a); }
  static ptr<IView> CreateView(void* self, Activity& a) { return Impl::CreateView(Of(self), a); }
  static int64 GetNumStabs(void* self, Activity& a) { return Impl::GetNumStabs(Of(self), a); }
  static xstring GetStabName(void* self, Activity& a, int64 i) { return Impl::GetStabName(Of(self), a, i); }
  static ptr<IView> CreateStabView(void* self, Activity& a, int64 i) { return Impl::CreateStabView(Of(self), a, i); }
  static ptr<IView> CreateActionsMenu(void* self, Activity& a) { return Impl::CreateActionsMenu(Of(self), a); }
};

// The IActivity table of an implementation.
template <class Impl>
inline constexpr IActivity::Table kActivityTable = {
    gen::MakeTable<IObject, typename Impl::Model>(), &ActivityThunks<Impl>::HasChildActivities,
    &ActivityThunks<Impl>::GetChildActivities,       &ActivityThunks<Impl>::EnableChatOverlay,
    &ActivityThunks<Impl>::CreateActivityMgr,        &ActivityThunks<Impl>::CreateView,
    &ActivityThunks<Impl>::GetNumStabs,              &ActivityThunks<Impl>::GetStabName,
    &ActivityThunks<Impl>::CreateStabView,           &ActivityThunks<Impl>::CreateActionsMenu};

// The object's IActivity through the implementation.
template <class Impl>
ptr<IActivity> ActivityOf(typename Impl::Model* object) {
  return ptr<IActivity>(object, &kActivityTable<Impl>);
}

// Registers the implementation as the IActivity adapter of its model class;
// false when the class already has one.
template <class Impl>
bool RegisterActivityAdapter() {
  return RegisterInterfaceAdapter(&Impl::Model::InitReflectedClass(), &IActivity::GetReflectedInterface(),
                                  [](void* object) { return AnyInterface{object, &kActivityTable<Impl>}; });
}

template <class Impl>
struct DecoratorThunks {
  using Model = typename Impl::Model;
  static Model& Of(void* self) { return *static_cast<Model*>(self); }
  static ptr<IView> CreateDecoratorView(void* self, ptr<IView> child) {
    return Impl::CreateDecoratorView(Of(self), child);
  }
  static xstring GetName(void* self) { return Impl::GetName(Of(self)); }
  static ptr<IView> CreateSettingsView(void* self) { return Impl::CreateSettingsView(Of(self)); }
};

// The IDecorator table of an implementation.
template <class Impl>
inline constexpr IDecorator::Table kDecoratorTable = {gen::MakeTable<IObject, typename Impl::Model>(),
                                                      &DecoratorThunks<Impl>::CreateDecoratorView,
                                                      &DecoratorThunks<Impl>::GetName,
                                                      &DecoratorThunks<Impl>::CreateSettingsView};

// Registers the implementation as the IDecorator adapter of its model
// class; false when the class already has one.
template <class Impl>
bool RegisterDecoratorAdapter() {
  return RegisterInterfaceAdapter(&Impl::Model::InitReflectedClass(), &IDecorator::GetReflectedInterface(),
                                  [](void* object) { return AnyInterface{object, &kDecoratorTable<Impl>}; });
}

}  // namespace orvo
