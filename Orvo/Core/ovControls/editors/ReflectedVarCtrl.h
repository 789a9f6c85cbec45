// The models of the reflected-value editors (ReflectedVarCtrl.cpp). Each
// keeps copies of what it was made with and no value of its own: it reads
// the field through the model read barrier of its object and path, and
// writes through the recorded model-field assignments of that object and
// path, so every editor of the field, here or at a peer, shows each change.
//
// - CheckBoxOnBoolFieldOfModel: the check box of a bool field; enabled as
//   the policy says; a click changes nothing under the ReadOnly hint, else
//   assigns the one byte.
// - DropDownListOnEnumFieldOfModel: the drop-down list of an enum field: the
//   enumerators' names in declaration order; the field holds the chosen
//   option's position (four bytes). The stored value, which may come from a
//   peer, is handed over as it is: one that names no option selects
//   nothing, and no name past the enumerators is ever read.
// - EditBoxOnVectorOfCharFieldOfModel: a text box editing a string field in
//   place, each insertion and erasure one recorded string operation, so
//   that concurrent edits of the text merge character by character. The
//   field is one line unless its hints say multiline: only then does Enter
//   insert a line break (one line, Enter only ends the typing, which is
//   already in the field).
// The grids of class instances and fixed arrays are PropertyGrids.h.
#pragma once

#include <memory>
#include <utility>

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/gen/IBoolViewModel.h"
#include "ovControls/gen/IDropDownListModel.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"

namespace orvo {

// A new editor model registered with the thread's object space.
template <class Model, class... Args>
Model* MakeRegisteredEditorModel(Args&&... args) {
  auto made = std::make_unique<Model>(std::forward<Args>(args)...);
  RegisterGcObject(made->AsIObject());
  return made.release();
}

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

class DropDownListOnEnumFieldOfModel final
    : public DropDownListModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<DropDownListOnEnumFieldOfModel>>> {
 public:
  DropDownListOnEnumFieldOfModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                 const Path& path, const ReflectedEnum& re, int32* field)
      : gp_(gp), params_(params), obj_(obj), path_(path), re_(re), field_(field) {}

  ptr<IDropDownListModel> AsModel() { return gen::InterfaceOf<IDropDownListModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<DropDownListOnEnumFieldOfModel, IDropDownListModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v);

  bool IsEnabled();
  int64 GetNumOptions() { return re_.GetCount(); }
  // The name of enumerator i; empty for an i that names none.
  xstring GetOption(int64 i);
  int64 GetSelectedOptionIndex();
  // Nothing under ReadOnly, or for an i that names no option.
  void OnOptionSelected(int64 i);

 private:
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  const ReflectedEnum& re_;
  int32* field_;
};

class EditBoxOnVectorOfCharFieldOfModel final
    : public EditTextCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<EditBoxOnVectorOfCharFieldOfModel>>> {
 public:
  EditBoxOnVectorOfCharFieldOfModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, xstring* field)
      : gp_(gp), params_(params), obj_(obj), path_(path), field_(field) {}

  ptr<IEditTextCtrlModel> AsModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<EditBoxOnVectorOfCharFieldOfModel, IEditTextCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& v);

  bool IsEnabled();
  bool IsCaretEnabled() { return IsEnabled(); }
  bool IsMutable() { return IsEnabled() && !params_.ReadOnly; }
  bool OnEnter() { return params_.Multiline; }
  const xstring& AccessText();
  // Positions are clamped into the text; nothing under ReadOnly.
  void InsertText(int64 i, const xchar* s, int64 n);
  void DeleteText(int64 i1, int64 i2);

 private:
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  xstring* field_;
};

}  // namespace orvo
