/*
 * Turns numeric, character and string fields of model objects into text and back, and builds the
 * edit boxes and sliders that edit them. Per-type operations write a value, parse text, convert a
 * slider position and store the result through the field's path and owner. Typed numbers are
 * parsed and range-checked before they are stored, while a slider's drag goes straight from
 * position to store. The creators register a model with the object space before wrapping it in a
 * view. The templates are defined here and instantiated at the end for a fixed set of types.
 */
#include "ovControls/editors/NumericFieldEditors.h"

#include <algorithm>
#include <cmath>
#include <ios>
#include <limits>
#include <ostream>
#include <type_traits>

#include "ovControls/editors/FieldEditBox.h"
#include "ovControls/editors/HBox.h"
#include "ovControls/gen/CreateEditBoxOnAssignableField.h"
#include "ovControls/gen/CreateHorizSliderCtrl.h"
#include "ovControls/gen/CreateVertSliderCtrl.h"
#include "ovUtils/NumberParsing.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Utf.h"

namespace orvo {

namespace {

// The largest double below 2^bits, and 2^bits, for the clamps of 64-bit
// conversions (2^63 and 2^64 themselves are out of range).
constexpr float64 kTwoTo63 = 9223372036854775808.0;
constexpr float64 kTwoTo64 = 18446744073709551616.0;

// A finite position clamped into [lo, hi] and truncated toward zero.
template <class T>
T TruncateInto(float64 v) {
  constexpr float64 lo = static_cast<float64>(std::numeric_limits<T>::min());
  // A 64-bit maximum has no exact float64 and rounds up to 2^63 or 2^64, one past what T holds.
  // The test below must therefore be >= and not >, or that value would reach the cast, whose
  // result is undefined out of range.
  constexpr float64 hi = static_cast<float64>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  // Only values strictly between the ends get here, so the cast just drops the fraction: for int8,
  // -3.9 gives -3, while 300.7 has already become 127.
  return static_cast<T>(v);
}

// Gives the integer parsers one shape for the per-type Parse functions. The parser's error text is
// dropped, so callers learn only whether the text was accepted.
template <class T, class Parse>
bool ParseWith(Parse parse, const xstring& text, T& v, int radix) {
  xstring error;
  return parse(text, v, error, radix);
}

}  // namespace

// ---- per type

#define ORVO_INTEGER_FIELD(T, Writer, Wide, Parser, Storer)                                       \
  void NumericField<T>::Write(TextWriter& w, T v) { w.Writer(static_cast<Wide>(v)); }              \
  bool NumericField<T>::Parse(const xstring& text, T& v, int radix) {                              \
    return ParseWith<T>(Parser, text, v, radix);                                                   \
  }                                                                                                \
  void NumericField<T>::Store(ptr<IObject> obj, const Path& path, T* field, T v) {                 \
    Storer(path, field, &v, obj);                                                                  \
  }                                                                                                \
  T NumericField<T>::FromPosition(float64 pos) { return TruncateInto<T>(pos); }

// 8-bit values widen to 32 bits (sign- or zero-extended) and print as int32.
ORVO_INTEGER_FIELD(int8, WriteInt32, int32, ParseInt8, AssignByteModelField)
ORVO_INTEGER_FIELD(uint8, WriteInt32, int32, ParseUInt8, AssignByteModelField)
ORVO_INTEGER_FIELD(int16, WriteInt16, int16, ParseInt16, Assign2ByteModelField)
ORVO_INTEGER_FIELD(uint16, WriteUInt16, uint16, ParseUInt16, Assign2ByteModelField)
ORVO_INTEGER_FIELD(int32, WriteInt32, int32, ParseInt32, Assign4ByteModelField)
ORVO_INTEGER_FIELD(uint32, WriteUInt32, uint32, ParseUInt32, Assign4ByteModelField)
#undef ORVO_INTEGER_FIELD

// Beyond the range a 64-bit text is refused, as a shorter type's is: the
// parsers' limit is not what was typed.
void NumericField<int64>::Write(TextWriter& w, int64 v) { w.WriteInt64(v); }
bool NumericField<int64>::Parse(const xstring& text, int64& v, int radix) {
  return ParseWith<int64>(ParseInt64, text, v, radix);
}
void NumericField<int64>::Store(ptr<IObject> obj, const Path& path, int64* field, int64 v) {
  Assign8ByteFieldByPath(path, field, &v, obj);
}
int64 NumericField<int64>::FromPosition(float64 pos) {
  // 2^63 - 1 is not a float64, so the test is against 2^63 itself. The next float64 below it is
  // 2^63 - 1024, which converts exactly.
  if (pos >= kTwoTo63) return std::numeric_limits<int64>::max();
  if (pos <= -kTwoTo63) return std::numeric_limits<int64>::min();
  return static_cast<int64>(pos);
}

void NumericField<uint64>::Write(TextWriter& w, uint64 v) { w.WriteUInt64(v); }
// A leading minus sign negates modulo 2^64.
bool NumericField<uint64>::Parse(const xstring& text, uint64& v, int radix) {
  return ParseWith<uint64>(ParseUInt64, text, v, radix);
}
void NumericField<uint64>::Store(ptr<IObject> obj, const Path& path, uint64* field, uint64 v) {
  Assign8ByteFieldByPath(path, field, &v, obj);
}
uint64 NumericField<uint64>::FromPosition(float64 pos) {
  if (pos >= kTwoTo64) return std::numeric_limits<uint64>::max();
  // A negative value of -1 or less has no defined conversion to an unsigned type, so everything up
  // to 0 is answered here before the cast.
  if (pos <= 0) return 0;
  return static_cast<uint64>(pos);
}

void NumericField<float32>::Write(TextWriter& w, float32 v) { w.WriteFloat32(v); }
// The radix is ignored, since a floating-point field is read as decimal whatever base the hints
// name. The text is read as a float64 and then narrowed, and v is left untouched when parsing
// fails.
bool NumericField<float32>::Parse(const xstring& text, float32& v, int) {
  float64 d;
  xstring error;
  if (!ParseFloat64(text, d, error)) return false;
  v = static_cast<float32>(d);
  return true;
}
void NumericField<float32>::Store(ptr<IObject> obj, const Path& path, float32* field, float32 v) {
  Assign4ByteModelField(path, field, &v, obj);
}
// The clamp and truncation of the integer types do not apply here. The position is only narrowed,
// so 0.5 stays 0.5.
float32 NumericField<float32>::FromPosition(float64 pos) { return static_cast<float32>(pos); }

void NumericField<float64>::Write(TextWriter& w, float64 v) { w.WriteFloat64(v); }
bool NumericField<float64>::Parse(const xstring& text, float64& v, int) {
  xstring error;
  return ParseFloat64(text, v, error);
}
void NumericField<float64>::Store(ptr<IObject> obj, const Path& path, float64* field, float64 v) {
  Assign8ByteModelField(path, field, &v, obj);
}
float64 NumericField<float64>::FromPosition(float64 pos) { return pos; }

// ---- hints

constexpr coord_t kPixelsPerChar = 8.0;

// Base 16 counts two digits a byte, so an int32 asks for 2 * 4 * 8 = 64 pixels. Otherwise, with
// Precision 2, Fixed, and a range of -5 to 1000, the count is 2 + 2, plus 3 for the divisions 1000
// to 100 to 10 to 1, plus 1 for the sign: 8 characters, again 64 pixels.
coord_t NumericTextWidth(const MetaDataParams& params, int bytes) {
  if (params.Base == 16) return 2 * bytes * kPixelsPerChar;
  int64 n = 2 + static_cast<int64>(params.Precision);
  if (params.Fixed) {
    float64 x = params.RangeMax;
    // Infinity needs its own case because dividing it by 10 leaves it infinite, and the loop below
    // would never end.
    if (std::isinf(x) && x > 0) {
      n += 20;
    } else {
      while (x >= 10) {
        x /= 10;
        ++n;
      }
    }
    if (params.RangeMin < 0) ++n;
  }
  return static_cast<coord_t>(n) * kPixelsPerChar;
}

template <class T>
coord_t NumericBoxWidth(const MetaDataParams& params) {
  const coord_t width = NumericTextWidth(params, static_cast<int>(sizeof(T)));
  if constexpr (!std::is_integral_v<T>) {
    return width;
  } else {
    // The range's ends inside T's (a range of no value: T's own ends).
    constexpr float64 lo = static_cast<float64>(std::numeric_limits<T>::min());
    constexpr float64 hi = static_cast<float64>(std::numeric_limits<T>::max());
    // Rounding inward, up for the low end and down for the high one, measures only integers the
    // range admits: 0.5 to 99.5 leaves 1 to 99. An end outside T's range falls back to T's own
    // end.
    const T least = params.RangeMin > lo ? TruncateInto<T>(std::ceil(params.RangeMin)) : std::numeric_limits<T>::min();
    const T most = params.RangeMax < hi ? TruncateInto<T>(std::floor(params.RangeMax)) : std::numeric_limits<T>::max();
    // Formatting the two ends is enough, since no integer between them has a longer text. For an
    // int32 without a range, in base 10 without extra flags, "-2147483648" has 11 characters, so
    // the box asks for at least 12 * 8 = 96 pixels.
    const ssize32 chars =
        std::max(FormatNumericField(params, least).Length(), FormatNumericField(params, most).Length());
    // One character more: the text box's margins take about that much of
    // the width asked for.
    return std::max(width, (chars + 1) * kPixelsPerChar);
  }
}

int NumericRadix(const MetaDataParams& params) {
  return params.Base == 8 || params.Base == 16 ? params.Base : 10;
}

bool InNumericRange(const MetaDataParams& params, float64 value) {
  return params.RangeMin <= value && value <= params.RangeMax;
}

template <class T>
xstring FormatNumericField(const MetaDataParams& params, T value) {
  StringTextWriter w;
  std::ostream& s = w.Stream();
  if (params.ShowBase) s.setf(std::ios::showbase);
  if (params.ShowPoint) s.setf(std::ios::showpoint);
  if (params.ShowPos) s.setf(std::ios::showpos);
  if (params.Uppercase) s.setf(std::ios::uppercase);
  if (params.Fixed) s.setf(std::ios::fixed, std::ios::floatfield);
  // The floatfield mask clears the fixed flag set just before, which is why scientific wins when
  // both hints are on. Swapping the two lines would reverse that.
  if (params.Scientific) s.setf(std::ios::scientific, std::ios::floatfield);
  w.SetBase(params.Base);
  w.SetPrecision(params.Precision);
  // The flags, base and precision must be on the writer before this call, because the text is
  // produced here.
  NumericField<T>::Write(w, value);
  return w.ToXString();
}

// CreateSliderOnNumericField checks the range hints, not the field's value. Under LogScale a field
// holding 0 therefore gives minus infinity and a negative one gives NaN.
float64 SliderPositionOfValue(const MetaDataParams& params, float64 value) {
  return params.LogScale ? std::log(value) : value;
}

// ---- strings and characters

void TextFieldConversion<xstring16>::Format(xstring& text, const xstring16& v) {
  Utf16ToUtf8(v.Data(), v.Length(), text);
}
bool TextFieldConversion<xstring16>::Parse(const xstring& text, xstring16& v) {
  v = MakeWideString(text);
  return true;
}

void TextFieldConversion<xchar>::Format(xstring& text, xchar v) {
  // The cast through signed char makes the result the same whether plain char is signed or not:
  // byte 0xE9 shows as -23.
  text = Int32ToXString(static_cast<int32>(static_cast<signed char>(v)));
}
bool TextFieldConversion<xchar>::Parse(const xstring& text, xchar& v) {
  // The length is in bytes, so a typed character that takes two bytes in UTF-8 is refused. Parsing
  // does not mirror Format: typing 7 stores the character '7', which then shows as its code, 55.
  if (text.Length() != 1) return false;
  v = text[0];
  return true;
}

void TextFieldConversion<xchar16>::Format(xstring& text, xchar16 v) { text = UInt16ToXString(static_cast<uint16>(v)); }
bool TextFieldConversion<xchar16>::Parse(const xstring& text, xchar16& v) {
  uint16 code;
  xstring error;
  // The text is the decimal code and not the character, so 65 stores 'A'.
  if (!ParseUInt16(text, code, error, 10)) return false;
  v = static_cast<xchar16>(code);
  return true;
}

// ---- creators

template <class T>
ptr<IView> CreateSliderOnNumericField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                      const Path& path, T* field) {
  // The logarithm of a range that reaches 0 or below is no range.
  if (params.LogScale && !(params.RangeMin > 0)) return {};
  // RegisterGcObject puts the new model under the object space's collector, so nothing here
  // deletes it.
  auto* model = new SliderOnAssignableNumericField<T>(gp, params, obj, path, field);
  RegisterGcObject(model->AsIObject());
  return params.Orientation == EOrientation::Vertical ? CreateVertSliderCtrl(model->AsModel())
                                                      : CreateHorizSliderCtrl(model->AsModel());
}

template <class T>
ptr<IView> CreateViewOnNumericField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, T* field) {
  // Both start empty, and an empty result is returned when the hints allow neither editor.
  ptr<IView> box, slider;
  if (params.EnableTextBox) {
    auto* model = new Eboafm_numeric<T>(params);
    RegisterGcObject(model->AsIObject());
    box = CreateEditBoxOnAssignableField(gp, params, obj, path, field, model->AsModel());
  }
  // The largest float64 of either sign stands for an end that was not given. A slider needs both
  // ends, so a RangeMin of 0 alone yields no slider.
  const bool bounded = params.RangeMin != -std::numeric_limits<float64>::max() &&
                       params.RangeMax != std::numeric_limits<float64>::max();
  if (params.EnableSlider && bounded) slider = CreateSliderOnNumericField(gp, params, obj, path, field);
  // The slider can still be empty here, because a LogScale range that is not above 0 is turned
  // down by its creator. The edit box is then returned alone.
  if (box && slider) return CreateHBoxOf2Views(box, slider);
  return box ? box : slider;
}

template <class T>
ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj,
                                    const Path& path, T* field) {
  // Unlike the numeric model, this one takes no hints; params reach only the edit box.
  auto* model = new Eboafm<T>();
  RegisterGcObject(model->AsIObject());
  return CreateEditBoxOnAssignableField(gp, params, obj, path, field, model->AsModel());
}

// The template's body is visible only in this source file, so other sources can link only against
// the types instantiated here.
template ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                             xstring*);
template ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                             xstring16*);
template ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                             xchar*);
template ptr<IView> CreateEditBoxOnTextField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                             xchar16*);

// Instantiates the templates for one type and defines its two named creators. T is pasted into
// their names, so it must be a single identifier: int8 gives CreateViewOnAssignableField_int8.
#define ORVO_FIELD_EDITORS(T)                                                                                    \
  template xstring FormatNumericField(const MetaDataParams&, T);                                                 \
  template coord_t NumericBoxWidth<T>(const MetaDataParams&);                                                    \
  template ptr<IView> CreateViewOnNumericField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>,            \
                                               const Path&, T*);                                                 \
  template ptr<IView> CreateSliderOnNumericField(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>,          \
                                                 const Path&, T*);                                               \
  ptr<IView> CreateViewOnAssignableField_##T(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, \
                                             const Path& path, T* field) {                                       \
    return CreateViewOnNumericField(gp, params, obj, path, field);                                               \
  }                                                                                                              \
  ptr<IView> CreateSliderOnAssignableField_##T(ptr<IGuiPolicy> gp, const MetaDataParams& params,                 \
                                               ptr<IObject> obj, const Path& path, T* field) {                   \
    return CreateSliderOnNumericField(gp, params, obj, path, field);                                             \
  }
// A new numeric type needs a line here as well as its own NumericField specialization, whose
// functions these instantiations call.
ORVO_FIELD_EDITORS(int8)
ORVO_FIELD_EDITORS(uint8)
ORVO_FIELD_EDITORS(int16)
ORVO_FIELD_EDITORS(uint16)
ORVO_FIELD_EDITORS(int32)
ORVO_FIELD_EDITORS(uint32)
ORVO_FIELD_EDITORS(int64)
ORVO_FIELD_EDITORS(uint64)
ORVO_FIELD_EDITORS(float32)
ORVO_FIELD_EDITORS(float64)
#undef ORVO_FIELD_EDITORS

}  // namespace orvo
