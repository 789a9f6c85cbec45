// Models of the controls' tests, shared by the unit and the window tests.
//
// TestChoice answers both two-state model interfaces (IBoolViewModel and
// IRadioButtonModel) over model fields of its own: its state, whether it is
// enabled and its label are read through the model read barrier and written
// through the model-field writes, as an application's generated model does,
// so that a view that read them redraws when they change and a write inside
// a transaction reaches the operation hook. It logs every call a view makes
// of it, and by default stores the state a click asks for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/CreateBoolVarCtrl.h"
#include "ovControls/gen/CreateDropDownListOnEnumFieldOfModel.h"
#include "ovControls/gen/CreateEditBoxOnVectorField_xstring.h"
#include "ovControls/gen/CreateReflectedArrayInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedClassInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedVarCtrl.h"
#include "ovControls/gen/IBoolViewModel.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/IRadioButtonModel.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"

namespace orvo::test {

// The editors of a GUI policy that makes none (a test policy's base).
template <class Base>
class NoEditorsGuiPolicyMixin : public Base {
 public:
  ptr<IView> CreateBoolVarCtrl(ptr<IGuiPolicy>, const MetaDataParams&, const xstring&, ptr<IObject>, const Path&, bool*) {
    return {};
  }
  ptr<IView> CreateDropDownListOnEnumFieldOfModel(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                                  const ReflectedEnum&, int32*) {
    return {};
  }
  ptr<IView> CreateEditBoxOnVectorField_xstring(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                                xstring*) {
    return {};
  }
  ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                              const ReflectedClass&, void*) {
    return {};
  }
  ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                              const ReflectionByteCode&, int64, void*) {
    return {};
  }
  ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                    const ReflectionByteCode&, void*) {
    return {};
  }
};

class TestChoice final : public ViewModelBaseMixin<IObjectBaseMixin<TestChoice>> {
 public:
  // A new model registered with the thread's object space.
  static TestChoice* Make(const std::string& label, bool state = false, bool enabled = true) {
    auto* m = new TestChoice;
    m->state_ = state;
    m->enabled_ = enabled;
    m->label_ = xstring(label.c_str());
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestChoice() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<IBoolViewModel> AsBool() { return gen::InterfaceOf<IBoolViewModel>(this); }
  ptr<IRadioButtonModel> AsRadio() { return gen::InterfaceOf<IRadioButtonModel>(this); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestChoice, IBoolViewModel, IRadioButtonModel>(this, i);
  }

  // ---- the two-state model interfaces
  bool IsEnabled() {
    Observe(0);
    return enabled_;
  }
  bool GetState() {
    Observe(1);
    return state_;
  }
  xstring GetLabel() {
    Observe(2);
    return label_;
  }
  void OnStateChanged(bool newState) {
    calls.push_back(newState ? "OnStateChanged(true)" : "OnStateChanged(false)");
    if (storesChanges) SetState(newState);
  }

  // ---- IViewModel
  void OnLinkViewModel() { Call("OnLinkViewModel"); }
  void OnUnlinkViewModel() { Call("OnUnlinkViewModel"); }
  void OnCreateViewModel() { Call("OnCreateViewModel"); }
  void OnDestroyViewModel() { Call("OnDestroyViewModel"); }

  // The model's own writes of its fields.
  void SetEnabled(bool v) { gen::AssignField(PathOf(0), &enabled_, v, AsIObject()); }
  void SetState(bool v) { gen::AssignField(PathOf(1), &state_, v, AsIObject()); }
  void SetLabel(const std::string& v) { gen::AssignField(PathOf(2), &label_, xstring(v.c_str()), AsIObject()); }

  std::vector<std::string> calls;
  bool storesChanges = true;
  // Called at each IViewModel call, after it is logged.
  std::function<void(const std::string&)> onCall;

  // The OnStateChanged calls logged so far.
  std::vector<std::string> StateChanges() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("OnStateChanged", 0) == 0) out.push_back(c);
    return out;
  }

 private:
  static const Path& PathOf(int field) {
    static const Path paths[] = {Path::MakeIndices({0}), Path::MakeIndices({1}), Path::MakeIndices({2})};
    return paths[field];
  }
  void Call(const std::string& name) {
    calls.push_back(name);
    if (onCall) onCall(name);
  }
  void Observe(int field) {
    if (gen::IsObserving()) gen::ObserveField(PathOf(field), AsIObject());
  }

  bool enabled_ = true;
  bool state_ = false;
  xstring label_;
};

}  // namespace orvo::test
