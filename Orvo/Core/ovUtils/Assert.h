// Assertions that report and let the program go on: some reports follow
// damaged stored data, which must not stop the program.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Traces a blank line and "<file>(<line>):   ****  Assertion failure :
// ovAssert(<expression>)"; returns true.
bool ReportAssertionFailure(const char* expression, const char* file, int32 line);

// For scope guards that must not see an exception: reports the expression
// "false" at Orvo/Core/ovUtils/NoThrow and aborts the process.
[[noreturn]] void AbortOnEscapingException(int32 line);

}  // namespace orvo

#define ovAssert(expr) \
  (static_cast<bool>(expr) ? void(0) : void(::orvo::ReportAssertionFailure(#expr, __FILE__, __LINE__)))
