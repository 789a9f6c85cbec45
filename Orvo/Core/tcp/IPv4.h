// IPv4 addresses as text. Addresses are 32-bit words in network byte order:
// the first number of a dotted quad is the word's lowest byte.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;

// Four runs of decimal digits joined by single '.', each run non-empty; each
// number gives its low byte. False for any other text.
bool ParseIPv4(const char* text, uint32& address);
// A dotted quad, else the first IPv4 address the name resolves to; 0.0.0.0
// with the last socket error 11001 when it resolves to none.
uint32 ResolveIPv4Host(const char* text);
// The four bytes in decimal joined by '.', lowest byte first.
void WriteIPv4(TextWriter& w, uint32 address);

}  // namespace orvo
