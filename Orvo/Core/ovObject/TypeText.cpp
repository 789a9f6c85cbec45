// The text form of type byte codes and the metadata readers.
#include <cstring>

#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// Indexed by the type code itself, so the order must follow the codes from 0: code 4 prints int32.
const char* const kBuiltinNames[] = {
    "void",   "bool",   "int8",    "int16",   "int32",   "int64", "int128", "uint8",   "uint16",
    "uint32", "uint64", "uint128", "float32", "float64", "char8", "char16", "string8", "string16",
};
// Indexed by the distance from FT_CLASS, so the order must match the named type codes.
const char* const kKindWords[] = {"class", "interface", "typedef", "enum", "functor", "variant", "function", "?"};
const char* const kTemplateWords[] = {"ptr",  "openvariant", "pref", "cref", "xvector",
                                      "xdeque", "xlist",     "xset", "xbag", "DynArray"};

void SkipMetaData(ReflectionByteCode& bc) {
  while (IsMetaDataCode(bc.ReadByte())) bc.ScanMetaDataItem();
}

// Writes one type and leaves bc just past it, which lets the map branch write key and value with
// two calls in a row. Leading metadata is skipped first and printed after the type, from a copy of
// the cursor taken at the start.
void WriteType(ReflectionByteCode& bc, TextWriter& w, const TypeTextOptions& options) {
  ReflectionByteCode metaData = bc;
  SkipMetaData(bc);
  ByteCodePtr metaDataEnd = bc.Cursor;
  octet c = bc.ReadByte();
  if (IsBuiltinTypeCode(c)) {
    bc.increment();
    w.WriteCStr(kBuiltinNames[c]);
  } else if (IsNamedTypeCode(c)) {
    if (options.KindWords) {
      w.WriteCStr(kKindWords[c - FT_CLASS]);
      w.Put(' ');
    }
    w.WriteCStr(bc.GetTypeName());
    // Steps over the code byte and the two bytes after it together, since this branch has not
    // incremented the cursor before.
    bc.Cursor += 3;
  } else if (IsQualifierCode(c) || c == FT_POINTER || c == FT_REFERENCE) {
    bc.increment();
    WriteType(bc, w, options);
    // Qualifiers follow what they apply to, so the text reads from the inside out: FT_CONST,
    // FT_POINTER, int32 gives "int32* const", while FT_POINTER, FT_CONST, int32 gives "int32
    // const*".
    if (c == FT_VOLATILE) w.WriteCStr(" volatile");
    if (c == FT_CONST) w.WriteCStr(" const");
    if (c == FT_POINTER) w.Put('*');
    if (c == FT_REFERENCE) w.Put('&');
  } else if (IsTemplateCode(c)) {
    bc.increment();
    w.WriteCStr(kTemplateWords[c - FT_INTERFACE_POINTER]);
    w.Put('<');
    // Looks ahead on a copy, so bc still stands before the argument's metadata. A template
    // argument gets a space after it, as in "xvector<xset<int32> >", which keeps the two closing
    // brackets apart.
    ReflectionByteCode inner = bc;
    SkipMetaData(inner);
    bool innerIsTemplate = IsTemplateCode(inner.ReadByte());
    WriteType(bc, w, options);
    if (innerIsTemplate) w.Put(' ');
    w.Put('>');
  } else if (c == FT_ARRAY) {
    bc.increment();
    // The count precedes the element type in the bytes but follows it in the text. An array of 2
    // arrays of 3 int32 therefore prints as "int32[3][2]", with the outermost count last.
    int32 count = bc.ReadInt32();
    WriteType(bc, w, options);
    w.Put('[');
    w.WriteInt32(count);
    w.Put(']');
  } else if (c == FT_MAP) {
    bc.increment();
    w.WriteCStr("map<");
    WriteType(bc, w, options);
    w.Put(',');
    WriteType(bc, w, options);
    w.Put('>');
  } else if (IsTemplateParamCode(c)) {
    bc.increment();
    w.Put('T');
    w.WriteInt32(c - FT_PARAM_0);
  } else {
    bc.ScanType();  // raises for a code outside the table
  }
  if (options.ShowMetaData && metaData.Cursor != metaDataEnd) {
    w.WriteCStr(" : ");
    // Stops only when the cursor lands exactly on metaDataEnd, so WriteMetaDataItem must advance
    // over each item exactly as far as ScanMetaDataItem does.
    for (bool first = true; metaData.Cursor != metaDataEnd; first = false) {
      if (!first) w.Put(' ');
      WriteMetaDataItem(metaData, w);
    }
  }
}

}  // namespace

// The type is taken by value, so the caller's cursor does not move.
void WriteTypeByteCode(ReflectionByteCode type, TextWriter& w, const TypeTextOptions& options) {
  WriteType(type, w, options);
}

xstring TypeByteCodeToXString(ReflectionByteCode type, const TypeTextOptions& options) {
  StringTextWriter w;
  WriteTypeByteCode(type, w, options);
  return w.ToXString();
}

// Writes one item and leaves the cursor past it, calling itself for the elements of lists and the
// arguments of functors.
void WriteMetaDataItem(ReflectionByteCode& item, TextWriter& w) {
  octet c = item.ReadByte();
  item.increment();
  switch (c) {
    case MDT_FLAGS:
    case MDT_INT32:
      w.WriteInt32(item.ReadInt32());
      return;
    case MDT_BOOL:
      w.WriteBool(item.ReadBool());
      return;
    case MDT_FLOAT64:
      w.WriteFloat64(item.ReadFloat64());
      return;
    case MDT_STRING:
      w.Put('"');
      w.WriteCStr(item.ReadString());
      w.Put('"');
      return;
    default:
      break;
  }
  // The number of elements is part of the code: MDT_LIST_0 + 2 is followed by two items and prints
  // as "[a,b]". This test must come before the functor one, because list codes lie above the
  // functor codes and would pass that test too.
  if (c >= MDT_LIST_0) {
    w.Put('[');
    for (int i = 0; i < c - MDT_LIST_0; ++i) {
      if (i) w.Put(',');
      WriteMetaDataItem(item, w);
    }
    w.Put(']');
  } else if (c >= MDT_FUNCTOR_0) {
    w.WriteCStr(item.ReadString());
    int n = c - MDT_FUNCTOR_0;
    // A functor without arguments prints as its bare name, with no parentheses.
    if (n > 0) {
      w.Put('(');
      for (int i = 0; i < n; ++i) {
        if (i) w.Put(',');
        WriteMetaDataItem(item, w);
      }
      w.Put(')');
    }
  } else if (c < MDT_FLAGS) {
    // Moves back onto the code byte, which the scan has to read itself.
    --item.Cursor;
    item.ScanMetaDataItem();  // raises for a code that is not metadata
  }
  // The markers 165..191 print nothing.
}

// ---------------------------------------------------------------------------
// Metadata getters

namespace {

void SetReason(xstring& reason, const char* a, ConstStringZ name, const char* b) {
  reason = a;
  reason.Append(name, static_cast<ssize32>(std::strlen(name)));
  reason.Append(b, static_cast<ssize32>(std::strlen(b)));
}

}  // namespace

// Finds the functor and checks that it has exactly one argument of the given type code. On success
// at stands on the argument's value, just past its code, ready for the matching Read call. On
// failure errorReason says which check failed, and at must not be read.
bool MetaData::FindArgument(ConstStringZ name, octet code, MetaData& at, xstring& errorReason) const {
  at = *this;
  ssize32 arity = 0;
  if (!at.FindFunctor(name, arity)) {
    SetReason(errorReason, "Functor named '", name, "' not found");
    return false;
  }
  if (arity != 1) {
    SetReason(errorReason, "Functor '", name, "' has bad arity ");
    xstring digits = Int32ToXString(arity);
    errorReason.Append(digits.Data(), digits.Length());
    return false;
  }
  // The codes must match exactly and nothing is converted: an MDT_INT32 argument fails for
  // GetDouble.
  if (at.ReadByte() != code) {
    SetReason(errorReason, "Functor '", name, "' has incompatible type");
    return false;
  }
  at.increment();
  return true;
}

// A missing functor is a valid answer here: the result is true with exists false. False is
// returned only when the functor is present but takes arguments.
bool MetaData::ExistsFunctor0(ConstStringZ name, bool& exists, xstring& errorReason) const {
  MetaData at = *this;
  ssize32 arity = 0;
  exists = false;
  if (!at.FindFunctor(name, arity)) return true;
  if (arity != 0) {
    SetReason(errorReason, "Functor '", name, "' has bad arity ");
    xstring digits = Int32ToXString(arity);
    errorReason.Append(digits.Data(), digits.Length());
    return false;
  }
  exists = true;
  return true;
}

// Like the other typed getters below, leaves value untouched on failure, so a default set by the
// caller survives.
bool MetaData::GetBool(ConstStringZ name, bool& value, xstring& errorReason) const {
  MetaData at;
  if (!FindArgument(name, MDT_BOOL, at, errorReason)) return false;
  value = at.ReadBool();
  return true;
}

bool MetaData::GetInt(ConstStringZ name, int32& value, xstring& errorReason) const {
  MetaData at;
  if (!FindArgument(name, MDT_INT32, at, errorReason)) return false;
  value = at.ReadInt32();
  return true;
}

bool MetaData::GetDouble(ConstStringZ name, float64& value, xstring& errorReason) const {
  MetaData at;
  if (!FindArgument(name, MDT_FLOAT64, at, errorReason)) return false;
  value = at.ReadFloat64();
  return true;
}

bool MetaData::GetString(ConstStringZ name, xstring& value, xstring& errorReason) const {
  MetaData at;
  if (!FindArgument(name, MDT_STRING, at, errorReason)) return false;
  value = at.ReadString();
  return true;
}

// Drops the reason for a failure, so a missing functor, a wrong type and a stored empty string all
// look the same to the caller.
xstring MetaData::GetString2(ConstStringZ name) const {
  xstring value, reason;
  if (!GetString(name, value, reason)) value.Clear();
  return value;
}

}  // namespace orvo
