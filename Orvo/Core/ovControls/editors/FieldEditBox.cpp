/*
 * Builds an edit box over a conversion model, registers it with the garbage collector and wraps it
 * in an edit-text control, for a value bound by object, path and address or one the model reaches
 * itself.
 */
#include "ovControls/editors/FieldEditBox.h"

#include "ovControls/gen/CreateEditBoxOnAssignableField.h"
#include "ovControls/gen/CreateEditBoxOnAssignableFieldx.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovObject/IObjectVisitor.h"

namespace orvo {

void EditBoxOnAssignableFieldObject::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, view_);
  VisitPtr(visitor, vm_);
  VisitPtr(visitor, gp_);
  // field_ is a bare address that is not visited; only its owner obj_ is.
  VisitPtr(visitor, obj_);
}

// The value is read through its owner's read barrier first, so that what
// shows it is redrawn when it changes.
void EditBoxOnAssignableFieldObject::FormatValue(xstring& text) {
  // Without an owner the barrier is skipped, and the value is still formatted from field_.
  if (obj_) ModelFieldReadBarrier(path_, obj_);
  vm_.SetTextFromField(text, field_);
}

void EditBoxOnAssignableFieldxObject::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, view_);
  VisitPtr(visitor, vm_);
}

ptr<IView> CreateEditBoxOnAssignableField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                          const Path& path, void* field, ptr<IEditBoxOnAssignableFieldModel> vm) {
  // gp may be null: the box then counts as enabled, and only params.ReadOnly makes it immutable.
  auto* box = new EditBoxOnAssignableFieldObject(gp, params, obj, path, field, vm);
  RegisterGcObject(box->AsIObject());
  return CreateEditTextCtrl(box->AsModel());
}

ptr<IView> CreateEditBoxOnAssignableFieldx(ptr<IEditBoxOnAssignableFieldModelx> vm) {
  auto* box = new EditBoxOnAssignableFieldxObject(vm);
  // Registered before the control receives its pointer; nothing here deletes the box.
  RegisterGcObject(box->AsIObject());
  return CreateEditTextCtrl(box->AsModel());
}

}  // namespace orvo
