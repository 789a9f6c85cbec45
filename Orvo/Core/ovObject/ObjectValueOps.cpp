/*
 * Gives several runtime value types a printer and, for some of them, a binary form, as overloads
 * of common function names. Most forward to the type's own routines; each reader must consume
 * exactly what its writer produced.
 */
#include "ovObject/ObjectValueOps.h"

#include <cstring>

#include "ovObject/gen/Guid.h"
#include "ovObject/gen/HPTime.h"
#include "ovObject/gen/MGuid.h"
#include "ovObject/gen/ReflectionByteCode.h"
#include "ovObject/gen/ReflectionByteCodeValue.h"
#include "ovObject/gen/SubString16.h"
#include "ovObject/gen/SubString8.h"
#include "ovUtils/Archive.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

void Print(TextWriter& w, const Guid& v) {
  char text[kGuidTextLength + 1];
  FormatGuid(v, text);
  w.WriteUnformatted(text, kGuidTextLength);
}

void SerialiseValue(Archive& ar, const Guid& v) { ar.WriteBytes16(&v); }

InputArchive DeserialiseValue(InputArchive in, Guid& v) { return ReadBytes16(in, &v); }

void Print(TextWriter& w, const HPTime& v) {
  const xstring text = v.FormatTimeOfDay(3);
  w.WriteUnformatted(text.Data(), text.Length());
}

// The ticks are archived rather than the printed text, which holds only the time of day to the
// millisecond, so the value comes back exactly.
void SerialiseValue(Archive& ar, const HPTime& v) { ar.WriteInt64(v.m_ticks); }

InputArchive DeserialiseValue(InputArchive in, HPTime& v) { return ReadInt64(in, v.m_ticks); }

void Print(TextWriter& w, const SubString8& v) { w.WriteUnformatted(v.Begin, v.Length()); }

void Print(TextWriter& w, const SubString16& v) {
  w.Put('[');
  // Units are printed as numbers: "AB" gives [65,66], an empty string gives [], and a surrogate
  // pair shows as two numbers.
  for (ssize32 i = 0; i < v.Length(); ++i) {
    if (i) w.Put(',');
    w.WriteUInt16(static_cast<uint16>(v[i]));
  }
  w.Put(']');
}

void Print(TextWriter& w, const ReflectionByteCode& v) { WriteTypeByteCode(v, w); }

void Print(TextWriter& w, const ReflectionByteCodeValue& v) { v.Print(w); }

void SerialiseValue(Archive& ar, const ReflectionByteCodeValue& v) { v.Serialise(ar); }

InputArchive DeserialiseValue(InputArchive in, ReflectionByteCodeValue& v) { return v.Deserialise(in); }

// MGuid is generated; its printer is written here: "MGuid(" and the braced
// text form of its 16 bytes, then ")".
void Print(TextWriter& w, const MGuid& v) {
  // The bytes are copied into a Guid to reuse its printer. The assertion stops the build if the
  // generated type's size changes, since the copy would then read past it or miss part of it.
  static_assert(sizeof(MGuid) == sizeof(Guid));
  Guid g;
  std::memcpy(static_cast<void*>(&g), &v, sizeof g);
  w.WriteUnformatted("MGuid(", 6);
  Print(w, g);
  w.Put(')');
}

}  // namespace orvo
