// Texts of the runtime's strings and exceptions in the standard library's
// form, for the comparisons and messages of tests.
#pragma once

#include <cstddef>
#include <string>

#include "ovUtils/Exceptions.h"
#include "ovUtils/xstring.h"

namespace orvo::test {

inline std::string Str(const xstring& s) { return std::string(s.Data(), static_cast<std::size_t>(s.Length())); }

// The text an exception writes.
inline std::string TextOf(const IException& e) { return Str(ExceptionText(e)); }

}  // namespace orvo::test
