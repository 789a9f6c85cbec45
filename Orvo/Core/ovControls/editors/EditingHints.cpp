#include "ovControls/editors/EditingHints.h"

#include <cstring>

#include "ovControls/gen/MetaDataParams.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

// Typedef chains longer than this are taken as a ring.
constexpr int kMaxTypedefHops = 256;

// What a keyword does with its arguments.
enum class EHintKind {
  Flag,     // no argument: true; a bool: its value; another kind: false; two or more: unchanged
  Integer,  // an int32: its value; another kind: -1
  Number,   // an int32 or a float64: its value; another kind: -1.0
  Word,     // sets its value whatever the arguments
  Range,    // two numbers: RangeMin, RangeMax
};

struct Keyword {
  const char* name;
  EHintKind kind;
  bool MetaDataParams::*flag = nullptr;
  int32 MetaDataParams::*integer = nullptr;
  float64 MetaDataParams::*number = nullptr;
};

// Tested in this order.
const Keyword kKeywords[] = {
    {"enabled", EHintKind::Flag, &MetaDataParams::Enabled},
    {"readonly", EHintKind::Flag, &MetaDataParams::ReadOnly},
    {"spin", EHintKind::Flag, &MetaDataParams::Spin},
    {"check", EHintKind::Flag, &MetaDataParams::Check},
    {"radio", EHintKind::Flag, &MetaDataParams::Radio},
    {"combo", EHintKind::Flag, &MetaDataParams::Combo},
    {"logscale", EHintKind::Flag, &MetaDataParams::LogScale},
    {"showbase", EHintKind::Flag, &MetaDataParams::ShowBase},
    {"showpoint", EHintKind::Flag, &MetaDataParams::ShowPoint},
    {"showpos", EHintKind::Flag, &MetaDataParams::ShowPos},
    {"uppercase", EHintKind::Flag, &MetaDataParams::Uppercase},
    {"fixed", EHintKind::Flag, &MetaDataParams::Fixed},
    {"scientific", EHintKind::Flag, &MetaDataParams::Scientific},
    {"textbox", EHintKind::Flag, &MetaDataParams::EnableTextBox},
    {"masked", EHintKind::Flag, &MetaDataParams::Masked},
    {"multiline", EHintKind::Flag, &MetaDataParams::Multiline},
    {"slider", EHintKind::Flag, &MetaDataParams::EnableSlider},
    {"numticks", EHintKind::Integer, nullptr, &MetaDataParams::NumTicks},
    {"base", EHintKind::Integer, nullptr, &MetaDataParams::Base},
    {"precision", EHintKind::Integer, nullptr, &MetaDataParams::Precision},
    {"quantise", EHintKind::Number, nullptr, nullptr, &MetaDataParams::Quantisation},
    {"min", EHintKind::Number, nullptr, nullptr, &MetaDataParams::RangeMin},
    {"max", EHintKind::Number, nullptr, nullptr, &MetaDataParams::RangeMax},
    {"maximagewidth", EHintKind::Number, nullptr, nullptr, &MetaDataParams::MaxImageWidth},
    {"maximageheight", EHintKind::Number, nullptr, nullptr, &MetaDataParams::MaxImageHeight},
    {"displayRGB", EHintKind::Flag, &MetaDataParams::DisplayRGB},
    {"displayHSL", EHintKind::Flag, &MetaDataParams::DisplayHSL},
    {"vertical", EHintKind::Word},
    {"horizontal", EHintKind::Word},
    {"hex", EHintKind::Word},
    {"dec", EHintKind::Word},
    {"oct", EHintKind::Word},
    {"range", EHintKind::Range},
};

// One argument of a functor: its code and, for the kinds keywords read, its
// value.
struct Argument {
  octet code = 0;
  bool b = false;
  int32 i = 0;
  float64 d = 0;

  bool AsFlag() const { return code == MDT_BOOL ? b : false; }
  int32 AsInteger() const { return code == MDT_INT32 ? i : -1; }
  float64 AsNumber() const {
    return code == MDT_INT32 ? static_cast<float64>(i) : code == MDT_FLOAT64 ? d : -1.0;
  }
};

void ApplyWord(MetaDataParams& p, const char* name) {
  if (std::strcmp(name, "vertical") == 0) p.Orientation = EOrientation::Vertical;
  else if (std::strcmp(name, "horizontal") == 0) p.Orientation = EOrientation::Horizontal;
  else if (std::strcmp(name, "hex") == 0) p.Base = 16;
  else if (std::strcmp(name, "dec") == 0) p.Base = 10;
  else if (std::strcmp(name, "oct") == 0) p.Base = 8;
}

// Applies one keyword given its arity and its first two arguments. A keyword
// given fewer arguments than it reads leaves its fields unchanged.
void ApplyKeyword(MetaDataParams& p, const char* name, int arity, const Argument (&args)[2]) {
  for (const Keyword& k : kKeywords) {
    if (std::strcmp(name, k.name) != 0) continue;
    switch (k.kind) {
      case EHintKind::Flag:
        if (arity == 0) p.*k.flag = true;
        else if (arity == 1) p.*k.flag = args[0].AsFlag();
        break;
      case EHintKind::Integer:
        if (arity >= 1) p.*k.integer = args[0].AsInteger();
        break;
      case EHintKind::Number:
        if (arity >= 1) p.*k.number = args[0].AsNumber();
        break;
      case EHintKind::Word:
        ApplyWord(p, k.name);
        break;
      case EHintKind::Range:
        if (arity >= 2) {
          p.RangeMin = args[0].AsNumber();
          p.RangeMax = args[1].AsNumber();
        }
        break;
    }
    return;
  }
}

class HintParser {
 public:
  HintParser(MetaDataParams& params, ReflectionByteCode cursor, ByteCodePtr end)
      : p_(params), c_(cursor), end_(end) {}

  void Run() {
    for (int hops = 0;;) {
      const octet code = Peek();
      if (code == FT_TYPEDEF) {
        Need(3);
        c_.increment();
        const ReflectedTypedef* t = ReflectedTypedefRegistry::Find(Name());
        if (!t) return;
        if (++hops > kMaxTypedefHops) throw ProgrammingErrorException("Ring of typedefs in editing hints");
        c_ = ReflectionByteCode(t->ByteCode, t->Strings);
        end_ = nullptr;  // the typedef's own code, as the generator wrote it
      } else if (code >= MDT_LIST_0) {
        c_.increment();
        for (int n = code - MDT_LIST_0; n > 0; --n) Item();
      } else {
        return;
      }
    }
  }

 private:
  // Makes sure n more bytes stand before the end.
  void Need(ptrdiff_t n) const {
    if (end_ && end_ - c_.Cursor < n) throw DeserialisationException("Editing hints end inside an item");
  }
  octet Peek() const {
    Need(1);
    return c_.ReadByte();
  }
  // Reads a name index (the cursor past it) and answers the name.
  const char* Name() {
    const int16 index = c_.ReadInt16();
    if (index < 0 || !c_.Strings) throw DeserialisationException("Bad name index in editing hints");
    return c_.Strings[index];
  }

  // One item of a list: a functor is applied; anything else is skipped.
  void Item() {
    const octet code = Peek();
    if (code < MDT_FUNCTOR_0 || code >= MDT_LIST_0) {
      Skip();
      return;
    }
    Need(3);
    c_.increment();
    const char* name = Name();
    const int arity = code - MDT_FUNCTOR_0;
    Argument args[2];
    for (int a = 0; a < arity; ++a) {
      if (a < 2) args[a] = Look();
      Skip();
    }
    ApplyKeyword(p_, name, arity, args);
  }

  // The argument at the cursor; the cursor does not move.
  Argument Look() const {
    Argument a;
    ReflectionByteCode at = c_;
    a.code = Peek();
    at.increment();
    switch (a.code) {
      case MDT_BOOL: Need(2); a.b = at.ReadBool(); break;
      case MDT_INT32: Need(5); a.i = at.ReadInt32(); break;
      case MDT_FLOAT64: Need(9); a.d = at.ReadFloat64(); break;
      default: break;
    }
    return a;
  }

  // Skips one item with everything nested in it, by counting the items still
  // to pass (no recursion, however deep the nesting).
  void Skip() {
    for (int64 pending = 1; pending > 0; --pending) {
      const octet code = Peek();
      ptrdiff_t size = 1;
      if (code == MDT_FLAGS || code == MDT_INT32) size = 5;
      else if (code == MDT_BOOL) size = 2;
      else if (code == MDT_FLOAT64) size = 9;
      else if (code == MDT_STRING) size = 3;
      else if (code >= MDT_LIST_0) pending += code - MDT_LIST_0;
      else if (code >= MDT_FUNCTOR_0) size = 3, pending += code - MDT_FUNCTOR_0;
      else if (code < MDT_FLAGS) throw DeserialisationException("A type code inside editing hints");
      Need(size);
      c_.Cursor += size;
    }
  }

  MetaDataParams& p_;
  ReflectionByteCode c_;
  ByteCodePtr end_;
};

}  // namespace

void ParseMetaDataParams(MetaDataParams& params, ReflectionByteCode cursor) {
  HintParser(params, cursor, nullptr).Run();
}

void ParseMetaDataParams(MetaDataParams& params, ReflectionByteCode cursor, ByteCodePtr end) {
  HintParser(params, cursor, end).Run();
}

}  // namespace orvo
