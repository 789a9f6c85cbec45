// The models behind the editors of single numeric, character and string
// fields of model objects:
//
// - Eboafm_numeric<T> (T: int8 ... uint64, float32, float64): the edit box's
//   conversion model of a numeric field under the field's hints. The value
//   shows in the hints' base (8, 10 or 16; integers only), with showbase,
//   showpoint, showpos, uppercase, fixed or scientific notation (scientific
//   wins) and precision, in the classic locale. Typed text is parsed whole
//   in the radix shown (leading blanks and a sign allowed, "0x" in base 16,
//   nothing after the number), refused outside the type's range (a 64-bit
//   one too) and then outside [RangeMin, RangeMax]; float32 is narrowed
//   before that check. 8-bit values show as 32-bit ones (a negative int8 in
//   base 16 is eight digits). The box is wide enough for the longest value
//   of an integer type that the range leaves.
// - Eboafm<T> (T: xstring, xstring16, xchar, xchar16): strings are assigned
//   whole (UTF-16 shown as UTF-8); a char8 field shows its code as a signed
//   decimal and takes back exactly one byte; a char16 field shows and takes
//   its code as an unsigned decimal.
// - SliderOnAssignableNumericField<T>: a slider's model over a numeric
//   field: the range of the hints (their natural logarithms under LogScale),
//   the field as the position, each drag written to the field truncated
//   toward zero after clamping into T's range.
//
// Every write goes through the field's owner and path with the assignment
// of the field's width, so that it is recorded, replicated and redraws every
// editor of the field. The models keep nothing of the value. GUI thread
// only, under the object-space lock of the window's event.
#pragma once

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#include "ovControls/ViewMixins.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/IEditBoxOnAssignableFieldModel.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/ISliderCtrlModel.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/Path.h"

namespace orvo {

// The operations of one numeric field type.
template <class T>
struct NumericField;

#define ORVO_NUMERIC_FIELD(T)                                                                       \
  template <>                                                                                       \
  struct NumericField<T> {                                                                          \
    static void Write(TextWriter& w, T v);                                                          \
    static bool Parse(const xstring& text, T& v, int radix);                                        \
    static void Store(ptr<IObject> obj, const Path& path, T* field, T v);                           \
    /* A slider position (finite) as T: clamped into T's range, truncated toward zero. */          \
    static T FromPosition(float64 pos);                                                             \
  };
ORVO_NUMERIC_FIELD(int8)
ORVO_NUMERIC_FIELD(uint8)
ORVO_NUMERIC_FIELD(int16)
ORVO_NUMERIC_FIELD(uint16)
ORVO_NUMERIC_FIELD(int32)
ORVO_NUMERIC_FIELD(uint32)
ORVO_NUMERIC_FIELD(int64)
ORVO_NUMERIC_FIELD(uint64)
ORVO_NUMERIC_FIELD(float32)
ORVO_NUMERIC_FIELD(float64)
#undef ORVO_NUMERIC_FIELD

// The width in pixels an edit box of a numeric field of `bytes` bytes asks
// for under the hints, 8 pixels a character: 2 per byte in base 16; else 2
// + Precision characters, and with Fixed one more per digit of RangeMax
// above the first (an infinite maximum counts 20) and one for a sign when
// RangeMin is below 0.
coord_t NumericTextWidth(const MetaDataParams& params, int bytes);

// The width an edit box of a field of type T asks for: NumericTextWidth,
// and for an integer type at least the text of the longest value the range
// hints leave it (without a range, T's ends: "-2147483648" for int32) as
// shown under the hints, at the same 8 pixels a character and one character
// more for the text box's margins.
template <class T>
coord_t NumericBoxWidth(const MetaDataParams& params);

// The value formatted under the hints (T's Write after the hints' flags,
// base and precision).
template <class T>
xstring FormatNumericField(const MetaDataParams& params, T value);

// The radix typed text is read in: the base shown (8, 10 or 16), else 10.
int NumericRadix(const MetaDataParams& params);

// Whether the value lies in [RangeMin, RangeMax] (a NaN never does).
bool InNumericRange(const MetaDataParams& params, float64 value);

// Called after every successful write of an edit box's model (may be empty).
using FieldChangedCallback = std::function<void()>;

template <class T>
class Eboafm_numeric final : public ViewModelBaseMixin<IObjectBaseMixin<Eboafm_numeric<T>>> {
 public:
  explicit Eboafm_numeric(const MetaDataParams& params, FieldChangedCallback changed = {})
      : params_(params), changed_(std::move(changed)) {}

  ptr<IEditBoxOnAssignableFieldModel> AsModel() { return gen::InterfaceOf<IEditBoxOnAssignableFieldModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Eboafm_numeric, IEditBoxOnAssignableFieldModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  coord_t GetSuggestedTextWidth() { return NumericBoxWidth<T>(params_); }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  void SetTextFromField(xstring& text, const void* field) {
    text = FormatNumericField(params_, *static_cast<const T*>(field));
  }
  bool SetFieldFromText(ptr<IObject> obj, const Path& path, void* field, const xstring& text) {
    T value;
    if (!Convert(text, value)) return false;
    NumericField<T>::Store(obj, path, static_cast<T*>(field), value);
    if (changed_) changed_();
    return true;
  }
  bool IsValidText(const xstring& text) {
    T value;
    return Convert(text, value);
  }

  const MetaDataParams& Params() const { return params_; }

 private:
  bool Convert(const xstring& text, T& value) {
    return NumericField<T>::Parse(text, value, NumericRadix(params_)) &&
           InNumericRange(params_, static_cast<float64>(value));
  }

  const MetaDataParams params_;
  FieldChangedCallback changed_;
};

// The string and character models.
template <class T>
struct TextFieldConversion;
template <>
struct TextFieldConversion<xstring> {
  static void Format(xstring& text, const xstring& v) { text = v; }
  static bool Parse(const xstring& text, xstring& v) {
    v = text;
    return true;
  }
  static void Store(ptr<IObject> obj, const Path& path, xstring* field, const xstring& v) {
    AssignStringModelField(path, field, v, obj);
  }
};
template <>
struct TextFieldConversion<xstring16> {
  static void Format(xstring& text, const xstring16& v);
  static bool Parse(const xstring& text, xstring16& v);
  static void Store(ptr<IObject> obj, const Path& path, xstring16* field, const xstring16& v) {
    AssignString16ModelField(path, field, v, obj);
  }
};
template <>
struct TextFieldConversion<xchar> {
  static void Format(xstring& text, xchar v);
  static bool Parse(const xstring& text, xchar& v);
  static void Store(ptr<IObject> obj, const Path& path, xchar* field, xchar v) {
    AssignByteModelField(path, field, &v, obj);
  }
};
template <>
struct TextFieldConversion<xchar16> {
  static void Format(xstring& text, xchar16 v);
  static bool Parse(const xstring& text, xchar16& v);
  static void Store(ptr<IObject> obj, const Path& path, xchar16* field, xchar16 v) {
    Assign2ByteModelField(path, field, &v, obj);
  }
};

template <class T>
class Eboafm final : public ViewModelBaseMixin<IObjectBaseMixin<Eboafm<T>>> {
 public:
  explicit Eboafm(FieldChangedCallback changed = {}) : changed_(std::move(changed)) {}

  ptr<IEditBoxOnAssignableFieldModel> AsModel() { return gen::InterfaceOf<IEditBoxOnAssignableFieldModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Eboafm, IEditBoxOnAssignableFieldModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  coord_t GetSuggestedTextWidth() { return -1; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
  void SetTextFromField(xstring& text, const void* field) {
    TextFieldConversion<T>::Format(text, *static_cast<const T*>(field));
  }
  bool SetFieldFromText(ptr<IObject> obj, const Path& path, void* field, const xstring& text) {
    T value{};
    if (!TextFieldConversion<T>::Parse(text, value)) return false;
    TextFieldConversion<T>::Store(obj, path, static_cast<T*>(field), value);
    if (changed_) changed_();
    return true;
  }
  bool IsValidText(const xstring& text) {
    T value{};
    return TextFieldConversion<T>::Parse(text, value);
  }

 private:
  FieldChangedCallback changed_;
};

// The slider's value of a field value: the value (unsigned types as
// unsigned), its natural logarithm under LogScale.
float64 SliderPositionOfValue(const MetaDataParams& params, float64 value);

template <class T>
class SliderOnAssignableNumericField final
    : public SliderCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<SliderOnAssignableNumericField<T>>>> {
 public:
  SliderOnAssignableNumericField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                                 T* field)
      : gp_(gp), params_(params), obj_(obj), path_(path), field_(field) {}

  ptr<ISliderCtrlModel> AsModel() { return gen::InterfaceOf<ISliderCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SliderOnAssignableNumericField, ISliderCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, gp_);
    VisitPtr(visitor, obj_);
  }

  bool IsEnabled() { return !gp_ || gp_.IsFieldEnabled(gp_, params_, obj_, path_, field_); }
  bool IsMutable() { return IsEnabled() && !params_.ReadOnly; }
  int64 NumTicks() { return params_.NumTicks; }
  float64 TickPos(int64 i) {
    const float64 v = (params_.RangeMax - params_.RangeMin) * static_cast<float64>(i) /
                          static_cast<float64>(params_.NumTicks - 1) +
                      params_.RangeMin;
    return params_.LogScale ? std::log(v) : v;
  }
  float64 RangeMin() { return params_.LogScale ? std::log(params_.RangeMin) : params_.RangeMin; }
  float64 RangeMax() { return params_.LogScale ? std::log(params_.RangeMax) : params_.RangeMax; }
  float64 Pos() {
    if (obj_) ModelFieldReadBarrier(path_, obj_);
    return SliderPositionOfValue(params_, static_cast<float64>(*field_));
  }
  // Nothing when the hints disable the field or make it read-only (the
  // policy is not asked), or for a position that is not a number.
  void OnDragSliderCtrl(float64 pos) {
    if (!params_.Enabled || params_.ReadOnly) return;
    const float64 value = params_.LogScale ? std::exp(pos) : pos;
    if (std::isnan(value)) return;
    NumericField<T>::Store(obj_, path_, field_, NumericField<T>::FromPosition(value));
  }

 private:
  ptr<IGuiPolicy> gp_;
  const MetaDataParams params_;
  ptr<IObject> obj_;
  Path path_;
  T* field_;
};

// A numeric field's editor by the hints: an edit box (EnableTextBox), a
// slider (EnableSlider and both ends of the range given), both side by side,
// or none; and the slider alone (horizontal or vertical by Orientation;
// none under LogScale with a RangeMin that is not above 0).
template <class T>
ptr<IView> CreateViewOnNumericField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, T* field);
template <class T>
ptr<IView> CreateSliderOnNumericField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                      const Path& path, T* field);

// An edit box over an Eboafm model of the string or character field.
template <class T>
ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, T* field);

}  // namespace orvo
