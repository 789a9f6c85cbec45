// The editors of reflected values: the dispatch on a value's type byte
// code, and the check box, drop-down list and in-place string box it makes.
// The bool, enum, numeric, string, image and colour editors are made by
// direct calls; classes, pointees and arrays through the policy in force,
// which may take them over. Types without an editor, null pointers and
// references to nothing, and classes or enums named by a code but not
// registered, give a null view, which callers show as nothing.
#include "ovControls/editors/ReflectedVarCtrl.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ovControls/editors/EditingHints.h"
#include "ovControls/editors/NumericFieldEditors.h"
#include "ovControls/gen/CreateBoolVarCtrl.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateColourHSLACtrl.h"
#include "ovControls/gen/CreateColourHSLCtrl.h"
#include "ovControls/gen/CreateColourRGBACtrl.h"
#include "ovControls/gen/CreateColourRGBCtrl.h"
#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateDropDownListOnEnumFieldOfModel.h"
#include "ovControls/gen/CreateEditBoxOnVectorField_xstring.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateMImageCtrl.h"
#include "ovControls/gen/CreateReflectedArrayInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedClassInstanceCtrl.h"
#include "ovControls/gen/CreateReflectedVarCtrl.h"
#include "ovControls/gen/CreateViewOnAssignableField_float32.h"
#include "ovControls/gen/CreateViewOnAssignableField_float64.h"
#include "ovControls/gen/CreateViewOnAssignableField_int16.h"
#include "ovControls/gen/CreateViewOnAssignableField_int32.h"
#include "ovControls/gen/CreateViewOnAssignableField_int64.h"
#include "ovControls/gen/CreateViewOnAssignableField_int8.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint16.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint32.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint64.h"
#include "ovControls/gen/CreateViewOnAssignableField_uint8.h"
#include "ovModel/gen/ColourHSL.h"
#include "ovModel/gen/ColourHSLA.h"
#include "ovModel/gen/ColourRGB.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/MImage.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

// ---- check box

void CheckBoxOnBoolFieldOfModel::VisitObjects(IObjectVisitor& v) {
  // The two ptr members are reported to the visitor. field_ is a plain address and is not, so the
  // model relies on something else to keep the bool's storage in place.
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

bool CheckBoxOnBoolFieldOfModel::IsEnabled() { return gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_); }

bool CheckBoxOnBoolFieldOfModel::GetState() {
  // The barrier comes before the read, and runs only on a thread that has a CSpace; without one
  // the field is read directly.
  if (GetThreadCSpace() != nullptr) ModelFieldReadBarrier(path_, obj_);
  return *field_;
}

void CheckBoxOnBoolFieldOfModel::OnStateChanged(bool state) {
  // The hint has to be tested here, because IsEnabled just hands it to the policy and returns the
  // policy's answer.
  if (params_.ReadOnly) return;
  // The new value goes by the address of the parameter, which is valid only until this method
  // returns.
  AssignByteModelField(path_, field_, &state, obj_);
}

// ---- drop-down list

void DropDownListOnEnumFieldOfModel::VisitObjects(IObjectVisitor& v) {
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

bool DropDownListOnEnumFieldOfModel::IsEnabled() { return gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_); }

xstring DropDownListOnEnumFieldOfModel::GetOption(int64 i) {
  // The range is checked on the full int64 before the cast narrows it; otherwise 4294967296 would
  // become 0 and return the first enumerator's name.
  if (i < 0 || i >= re_.GetCount()) return xstring();
  return xstring(re_.GetString(static_cast<ssize32>(i)));
}

int64 DropDownListOnEnumFieldOfModel::GetSelectedOptionIndex() {
  if (GetThreadCSpace() != nullptr) ModelFieldReadBarrier(path_, obj_);
  return *field_;
}

void DropDownListOnEnumFieldOfModel::OnOptionSelected(int64 i) {
  if (params_.ReadOnly || i < 0 || i >= re_.GetCount()) return;
  // The assignment takes the address of a four-byte value, so the checked int64 is first narrowed
  // into a local; the address of i would point at eight bytes.
  const int32 position = static_cast<int32>(i);
  Assign4ByteModelField(path_, field_, &position, obj_);
}

// ---- in-place string box

void EditBoxOnVectorOfCharFieldOfModel::VisitObjects(IObjectVisitor& v) {
  VisitPtr(v, gp_);
  VisitPtr(v, obj_);
}

bool EditBoxOnVectorOfCharFieldOfModel::IsEnabled() {
  return gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_);
}

// Returns a reference to the field itself, so later edits show through it, and it is valid only as
// long as the field is.
const xstring& EditBoxOnVectorOfCharFieldOfModel::AccessText() {
  if (GetThreadCSpace() != nullptr) ModelFieldReadBarrier(path_, obj_);
  return *field_;
}

void EditBoxOnVectorOfCharFieldOfModel::InsertText(int64 i, const xchar* s, int64 n) {
  if (params_.ReadOnly || n <= 0) return;
  const int64 length = field_->Length();
  // Comparing with the room left avoids overflowing a sum. An insertion that doesn't fit is
  // dropped whole, not cut short: at length 2147483640 there is room for 7 more, so n = 8 changes
  // nothing.
  if (n > std::numeric_limits<ssize32>::max() - length) return;
  // In a text of length 5, position 9 appends at 5 and position -1 inserts at 0.
  const int64 at = std::clamp<int64>(i, 0, length);
  InsertIntoStringModelField(path_, field_, static_cast<ssize32>(at), s, static_cast<ssize32>(n), obj_);
}

void EditBoxOnVectorOfCharFieldOfModel::DeleteText(int64 i1, int64 i2) {
  if (params_.ReadOnly) return;
  const int64 length = field_->Length();
  const int64 from = std::clamp<int64>(i1, 0, length);
  // Using from as the lower bound turns a reversed range into an empty one. With length 5, (2, 9)
  // erases 2 to 5, while (4, 1) gives from = 4 and to = 4 and erases nothing. from is clamped
  // first, so the bounds here are in order, as std::clamp requires.
  const int64 to = std::clamp<int64>(i2, from, length);
  // Leaves before an empty erasure could be passed on as an operation.
  if (from == to) return;
  EraseFromStringModelField(path_, field_, static_cast<ssize32>(from), static_cast<ssize32>(to), obj_);
}

// ---- the dispatch

namespace {

// Whether the interface is IObject or derives from it (a ring of bases, or
// one deeper than any declaration writes, is taken as no).
bool DerivesFromIObject(const ReflectedInterface& ri, int depth = 0) {
  // The match is by name and comes before the depth test, so an interface at depth 32 is still
  // compared, but its bases are not looked up.
  if (std::strcmp(ri.GetName(), "orvo::IObject") == 0) return true;
  if (depth >= 32) return false;
  for (ssize32 b = 0; b < ri.GetNumBaseInterfaces(); ++b) {
    const ReflectedInterface* base = ReflectedInterfaceRegistry::Find(ri.GetBaseInterfaceName(b));
    // A base that isn't registered is passed over, and the remaining bases can still give a yes.
    if (base != nullptr && DerivesFromIObject(*base, depth + 1)) return true;
  }
  return false;
}

// The grid of an object's own class, shown through the policy: obj is the
// object, the path empty, the data the object itself.
ptr<IView> ObjectGrid(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> object,
                      const ReflectedClass* rc) {
  // Both are tested here, so a caller may pass a null object or the null class of a failed lookup.
  if (!object || rc == nullptr) return {};
  return gp.CreateReflectedClassInstanceCtrl(gp, params, object, Path(), *rc, object.Object);
}

ptr<IView> ClassEditor(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                       const ReflectedClass* rc, void* field) {
  if (rc == nullptr) return {};
  // Classes are told apart by the address of their descriptor, so the special editors appear only
  // if the type code yields the very descriptor these getters return. That match is also what
  // justifies each cast of field. Any other class goes to the policy.
  if (rc == &GetReflectedClass_MImage())
    return CreateMImageCtrl(gp, params, xstring(), obj, path, *static_cast<MImage*>(field));
  if (rc == &GetReflectedClass_ColourRGB())
    return CreateColourRGBCtrl(gp, params, xstring(), obj, path, static_cast<ColourRGB*>(field));
  if (rc == &GetReflectedClass_ColourRGBA())
    return CreateColourRGBACtrl(gp, params, xstring(), obj, path, static_cast<ColourRGBA*>(field));
  if (rc == &GetReflectedClass_ColourHSL())
    return CreateColourHSLCtrl(gp, params, xstring(), obj, path, static_cast<ColourHSL*>(field));
  if (rc == &GetReflectedClass_ColourHSLA())
    return CreateColourHSLACtrl(gp, params, xstring(), obj, path, static_cast<ColourHSLA*>(field));
  return gp.CreateReflectedClassInstanceCtrl(gp, params, obj, path, *rc, field);
}

}  // namespace

ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& defaultParams, ptr<IObject> obj,
                                  const Path& path, const ReflectionByteCode& rbc, void* field) {
  // The caller's hints are the starting point, and ParseMetaDataParams then works on them with the
  // value's own code. It is given rbc, which still stands at its start, whereas type is a copy
  // that the next steps move forward.
  MetaDataParams params = defaultParams;
  ParseMetaDataParams(params, rbc);
  ReflectionByteCode type = rbc;
  const uint32 qualifiers = type.AdvanceToUnderlyingType2();
  const bool assignable = (qualifiers & QualifierBit(EByteCodeQualifier::Assignable)) != 0;
  // field is untyped, so this byte alone decides how its storage is read; a code that doesn't
  // match the storage would make the casts below wrong. For example, a pointer to an int32 first
  // takes the FT_POINTER case, which moves type on and asks the policy again, and that request can
  // then arrive here as FT_INT32.
  switch (type.ReadType()) {
    case FT_BOOL:
      return CreateBoolVarCtrl(gp, params, xstring(), obj, path, static_cast<bool*>(field));
    case FT_INT8:
      return CreateViewOnAssignableField_int8(gp, params, obj, path, static_cast<int8*>(field));
    case FT_INT16:
      return CreateViewOnAssignableField_int16(gp, params, obj, path, static_cast<int16*>(field));
    case FT_INT32:
      return CreateViewOnAssignableField_int32(gp, params, obj, path, static_cast<int32*>(field));
    case FT_INT64:
      return CreateViewOnAssignableField_int64(gp, params, obj, path, static_cast<int64*>(field));
    case FT_UINT8:
      return CreateViewOnAssignableField_uint8(gp, params, obj, path, static_cast<uint8*>(field));
    case FT_UINT16:
      return CreateViewOnAssignableField_uint16(gp, params, obj, path, static_cast<uint16*>(field));
    case FT_UINT32:
      return CreateViewOnAssignableField_uint32(gp, params, obj, path, static_cast<uint32*>(field));
    case FT_UINT64:
      return CreateViewOnAssignableField_uint64(gp, params, obj, path, static_cast<uint64*>(field));
    case FT_FLOAT32:
      return CreateViewOnAssignableField_float32(gp, params, obj, path, static_cast<float32*>(field));
    case FT_FLOAT64:
      return CreateViewOnAssignableField_float64(gp, params, obj, path, static_cast<float64*>(field));
    case FT_CHAR8:
      return CreateEditBoxOnTextField(gp, params, obj, path, static_cast<xchar*>(field));
    case FT_CHAR16:
      return CreateEditBoxOnTextField(gp, params, obj, path, static_cast<xchar16*>(field));
    case FT_STRING8:
      // An assignable string goes to the text-field editor, any other to the in-place box, which
      // edits by separate insertions and erasures.
      if (assignable) return CreateEditBoxOnTextField(gp, params, obj, path, static_cast<xstring*>(field));
      return CreateEditBoxOnVectorField_xstring(gp, params, obj, path, static_cast<xstring*>(field));
    case FT_STRING16:
      // The in-place box handles xstring only, so a 16-bit string that isn't assignable gets a
      // null view.
      if (assignable) return CreateEditBoxOnTextField(gp, params, obj, path, static_cast<xstring16*>(field));
      return {};
    case FT_CLASS:
      return ClassEditor(gp, params, obj, path, type.GetReflectedClass(), field);
    case FT_ENUM: {
      const ReflectedEnum* re = type.GetReflectedEnum();
      if (re == nullptr) return {};
      // Without the Combo hint the enum is edited as its plain int32, through the same editor as
      // FT_INT32.
      if (params.Combo)
        return CreateDropDownListOnEnumFieldOfModel(gp, params, obj, path, *re, static_cast<int32*>(field));
      return CreateViewOnAssignableField_int32(gp, params, obj, path, static_cast<int32*>(field));
    }
    case FT_POINTER:
    case FT_REFERENCE: {
      // References are read like pointers, as a stored address. It is followed once, when the
      // editor is made, so an editor already made stays on the old pointee if the field is pointed
      // elsewhere.
      void* pointee = *static_cast<void**>(field);
      if (pointee == nullptr) return {};
      type.increment();
      // The path leads to the pointer field, not to what it points at, so the pointee's editor
      // starts with no object and an empty path. The hints do carry over.
      return gp.CreateReflectedVarCtrl(gp, params, ptr<IObject>(), Path(), type, pointee);
    }
    case FT_INTERFACE_POINTER: {
      type.increment();
      type.AdvanceToUnderlyingType();
      if (type.ReadType() != FT_INTERFACE) return {};
      const ReflectedInterface* ri = type.GetReflectedInterface();
      // The declared interface must pass before the field is read as an AnyInterface; one that
      // doesn't lead to IObject gives a null view.
      if (ri == nullptr || !DerivesFromIObject(*ri)) return {};
      const ptr<IObject> object = AsIObject(*static_cast<const AnyInterface*>(field));
      // The rows come from the class of the object itself, not from the declared interface, so a
      // field declared with a base interface shows what the actual object has. The object is
      // tested first because it is asked for its class while the arguments are evaluated.
      return object ? ObjectGrid(gp, params, object, object.GetReflectedClass()) : ptr<IView>();
    }
    case FT_PREF: {
      const ptr<IObject> object = AsIObject(static_cast<const PrefBase*>(field)->GetCachedObject());
      return object ? ObjectGrid(gp, params, object, object.GetReflectedClass()) : ptr<IView>();
    }
    case FT_CREF: {
      type.increment();
      type.AdvanceToUnderlyingType();
      if (type.ReadType() != FT_CLASS) return {};
      const ptr<IObject> object = AsIObject(static_cast<const PrefBase*>(field)->GetCachedObject());
      // Here the class comes from the type code and not from the object, so a null object needs no
      // test before the call; ObjectGrid makes it.
      return ObjectGrid(gp, params, object, type.GetReflectedClass());
    }
    case FT_ARRAY: {
      type.increment();
      // Reading the count also moves type on to the element's code, so it must be done before type
      // is passed on. For an array of three int32 the grid receives 3 and the code of int32.
      const int32 count = type.ReadInt32();
      // Elements lie inside the field, so unlike a pointee they keep the object and the path,
      // which the grid extends by the element index.
      return gp.CreateReflectedArrayInstanceCtrl(gp, params, obj, path, type, count, field);
    }
    default:
      return {};
  }
}

ptr<IView> CreateBoolVarCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                             const Path& path, bool* field) {
  // The model is registered with the thread's object space before its raw pointer comes back, so
  // nothing here deletes it.
  return CreateCheckBox(MakeRegisteredEditorModel<CheckBoxOnBoolFieldOfModel>(gp, params, label, obj, path, field)
                            ->AsBool());
}

ptr<IView> CreateDropDownListOnEnumFieldOfModel(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                                const Path& path, const ReflectedEnum& re, int32* field) {
  // The model holds re by reference and asks it for names whenever the list does, so the enum
  // descriptor must outlive the list.
  return CreateDropDownList(
      MakeRegisteredEditorModel<DropDownListOnEnumFieldOfModel>(gp, params, obj, path, re, field)->AsModel());
}

ptr<IView> CreateEditBoxOnVectorField_xstring(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                              const Path& path, xstring* field) {
  // The model is given the string's address, not its text, so the xstring object must stay where
  // it is for as long as the box is in use.
  return CreateEditTextCtrl(
      MakeRegisteredEditorModel<EditBoxOnVectorOfCharFieldOfModel>(gp, params, obj, path, field)->AsModel());
}

}  // namespace orvo
