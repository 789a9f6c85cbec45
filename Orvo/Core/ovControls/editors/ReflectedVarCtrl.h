// The models of the reflected-value editors (ReflectedVarCtrl.cpp). Each
// keeps copies of what it was made with and no value of its own: it reads
// the field through the model read barrier of its object and path, and
// writes through the recorded model-field assignments of that object and
// path, so every editor of the field, here or at a peer, shows each change.
//
// - CheckBoxOnBoolFieldOfModel: the check box of a bool field; enabled as
//   the policy says; a click changes nothing under the ReadOnly hint, else
//   assigns the one byte.
#pragma once

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/ovControls.gen.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovUtils/Path.h"

namespace orvo {

class CheckBoxOnBoolFieldOfModel final
    : public CheckBoxModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<CheckBoxOnBoolFieldOfModel>>> {
 public:
  CheckBoxOnBoolFieldOfModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                             const Path& path, bool* field)
      : gp_(gp), params_(params), label_(label), obj_(obj), path_(path), field_(field) {}

  ptr<IBoolViewModel> AsBool() { return gen::InterfaceOf<IBoolViewModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<CheckBoxOnBoolFieldOfModel, IBoolViewModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v);

  bool IsEnabled();
  bool GetState();
  xstring GetLabel() { return label_; }
  void OnStateChanged(bool state);

 private:
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  xstring label_;
  ptr<IObject> obj_;
  Path path_;
  bool* field_;
};

}  // namespace orvo
