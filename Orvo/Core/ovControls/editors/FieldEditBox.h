// Field edit boxes: an edit-text control over a value that the user types
// anew and commits with Enter. The typed text stays apart from the value:
// the box's own model fields Text and Dirty hold it, written through the
// model-field writes so that the text control, which reads them through the
// dependency graph, redraws (the box is a framework object: the store's hook
// passes over its writes). While the box is clean it shows the value as its
// conversion model formats it, read through the value's read barrier, so
// that a change by any writer (another editor, a peer) shows at once.
// Typing makes it dirty; Enter converts the text and, when the conversion
// model accepts it, writes the value once and makes the box clean again.
// Text that is refused stays, dirty and shown invalid. Escape drops the
// typed text: the box is clean and shows the value again, untouched.
// Losing the focus neither commits nor reverts.
//
// - EditBoxOnAssignableFieldObject: bound to a field of a model object
//   (obj, path, address); the GUI policy says whether the field is enabled
//   and the hints whether it is read-only; its conversion model answers
//   IEditBoxOnAssignableFieldModel and writes through obj and path.
// - EditBoxOnAssignableFieldxObject: its conversion model answers
//   IEditBoxOnAssignableFieldModelx, reads and writes the value itself and
//   says whether it is enabled or read-only.
//
// GUI thread only, under the object-space lock of the window's event, so
// that the write of a commit is part of that event's batch.
#pragma once

#include <algorithm>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/EditBoxOnAssignableField.h"
#include "ovControls/gen/EditBoxOnAssignableFieldx.h"
#include "ovControls/gen/IEditBoxOnAssignableFieldModel.h"
#include "ovControls/gen/IEditBoxOnAssignableFieldModelx.h"
#include "ovControls/gen/IEditTextCtrlModel.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/Path.h"

namespace orvo {

// What both boxes share over their generated model level (Base, which holds
// Text and Dirty): the text shown, the edits, the commit. The concrete class
// gives FormatValue(xstring&) (the value into the text, read through the
// value's read barrier), StoreText(const xstring&) (the commit's write:
// true when written) and Converts(const xstring&).
template <class Final, class Base>
class FieldEditBoxMixin : public TextScrollingModelBaseMixin<Base> {
 public:
  void SetView(ptr<IView> view) { view_ = view; }
  bool IsDirty() { return this->GetDirty(); }

  // Dirty: the text as typed. Clean: the value formatted into Text when it
  // shows another text (not a model-field write: what the text box read of
  // it is the value's read, made by FormatValue), then Text.
  const xstring& AccessText() {
    if (!this->GetDirty()) {
      xstring formatted;
      Self().FormatValue(formatted);
      if (!(formatted == this->_model_.Text)) this->_model_.Text = formatted;
    }
    return this->GetText();
  }
  bool IsValid() { return Self().Converts(AccessText()); }

  // Writes the value when the text converts and is accepted, and the box
  // shows the value again; answers false so that Enter never becomes a
  // line break.
  bool OnEnter() {
    const xstring text = AccessText();
    if (Self().StoreText(text)) this->SetDirty(false);
    return false;
  }
  // Drops the typed text (the value is not written); false when there was
  // none.
  bool OnEscape() {
    if (!this->GetDirty()) return false;
    this->SetDirty(false);
    return true;
  }
  void InsertText(int64 i, const xchar* s, int64 n) {
    MakeDirty();
    const int64 at = std::clamp<int64>(i, 0, this->_model_.Text.Length());
    this->InsertIntoText(static_cast<ssize32>(at), s, static_cast<ssize32>(n));
  }
  void DeleteText(int64 i1, int64 i2) {
    MakeDirty();
    const int64 length = this->_model_.Text.Length();
    const int64 from = std::clamp<int64>(i1, 0, length);
    const int64 to = std::clamp<int64>(i2, from, length);
    this->EraseFromText(static_cast<ssize32>(from), static_cast<ssize32>(to));
  }

  // ---- IViewModel: the view's destruction drops the nodes of the box's
  // own fields.
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() { RemoveObjectDgiNodes(this->AsIObject().Object); }

 protected:
  Final& Self() { return static_cast<Final&>(*this); }
  void MakeDirty() {
    if (!this->_model_.Dirty) this->SetDirty(true);
  }

  ptr<IView> view_;
};

class EditBoxOnAssignableFieldObject final
    : public FieldEditBoxMixin<
          EditBoxOnAssignableFieldObject,
          EditBoxOnAssignableField_interface_mixin<
              EditBoxOnAssignableFieldObject,
              EditBoxOnAssignableField_model_mixin<EditBoxOnAssignableFieldObject,
                                                   IObjectBaseMixin<EditBoxOnAssignableFieldObject>>>> {
 public:
  EditBoxOnAssignableFieldObject(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                                 void* field, ptr<IEditBoxOnAssignableFieldModel> vm)
      : vm_(vm), gp_(gp), params_(params), obj_(obj), path_(path), field_(field) {}

  ptr<IEditTextCtrlModel> AsModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // ---- IEditTextCtrlModel beyond the shared answers
  bool IsCaretEnabled() { return IsFieldEnabled(); }
  bool IsMutable() { return IsFieldEnabled() && !params_.ReadOnly; }
  bool IsEnabled() { return IsFieldEnabled(); }
  coord_t GetSuggestedTextWidth() { return vm_.GetSuggestedTextWidth(); }
  ESizeCaps GetSizeCaps() { return vm_.GetSizeCaps(); }

  void FormatValue(xstring& text);
  bool StoreText(const xstring& text) { return vm_.SetFieldFromText(obj_, path_, field_, text); }
  bool Converts(const xstring& text) { return vm_.IsValidText(text); }

  const ptr<IEditBoxOnAssignableFieldModel>& ConversionModel() const { return vm_; }

 private:
  bool IsFieldEnabled() { return !gp_ || gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_); }

  ptr<IEditBoxOnAssignableFieldModel> vm_;
  ptr<IGuiPolicy> gp_;
  MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  void* field_;
};

class EditBoxOnAssignableFieldxObject final
    : public FieldEditBoxMixin<
          EditBoxOnAssignableFieldxObject,
          EditBoxOnAssignableFieldx_interface_mixin<
              EditBoxOnAssignableFieldxObject,
              EditBoxOnAssignableFieldx_model_mixin<EditBoxOnAssignableFieldxObject,
                                                    IObjectBaseMixin<EditBoxOnAssignableFieldxObject>>>> {
 public:
  explicit EditBoxOnAssignableFieldxObject(ptr<IEditBoxOnAssignableFieldModelx> vm) : vm_(vm) {}

  ptr<IEditTextCtrlModel> AsModel() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  bool IsCaretEnabled() { return true; }
  bool IsMutable() { return !vm_.IsReadOnly(); }
  bool IsEnabled() { return vm_.IsEnabled(); }
  coord_t GetSuggestedTextWidth() { return vm_.GetSuggestedTextWidth(); }
  ESizeCaps GetSizeCaps() { return vm_.GetSizeCaps(); }

  void FormatValue(xstring& text) { vm_.SetTextFromField(text); }
  bool StoreText(const xstring& text) { return vm_.SetFieldFromText(text); }
  bool Converts(const xstring& text) { return vm_.IsValidText(text); }

  const ptr<IEditBoxOnAssignableFieldModelx>& ConversionModel() const { return vm_; }

 private:
  ptr<IEditBoxOnAssignableFieldModelx> vm_;
};

}  // namespace orvo
