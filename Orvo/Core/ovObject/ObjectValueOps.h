// The value functions of the object runtime's hand-written reflected types,
// in the form that reflection through a declaration expects (the printer
// and the binary form of each; see GeneratedCode.h).
#pragma once

#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Guid.h"
#include "ovUtils/SubString.h"

namespace orvo {

class TextWriter;
class Archive;
class InputArchive;

// The braced text form; 16 raw bytes.
void Print(TextWriter& w, const Guid& v);
void SerialiseValue(Archive& ar, const Guid& v);
InputArchive DeserialiseValue(InputArchive in, Guid& v);

// The time of day with milliseconds ("undef" when unset); the ticks as 8
// bytes.
void Print(TextWriter& w, const HPTime& v);
void SerialiseValue(Archive& ar, const HPTime& v);
InputArchive DeserialiseValue(InputArchive in, HPTime& v);

// The characters as they are; UTF-16 units as "[" numbers separated by ","
// "]".
void Print(TextWriter& w, const SubString8& v);
void Print(TextWriter& w, const SubString16& v);

// The type's text form; a byte-code value is archived as its two byte
// strings.
void Print(TextWriter& w, const ReflectionByteCode& v);
void Print(TextWriter& w, const ReflectionByteCodeValue& v);
void SerialiseValue(Archive& ar, const ReflectionByteCodeValue& v);
InputArchive DeserialiseValue(InputArchive in, ReflectionByteCodeValue& v);

}  // namespace orvo
