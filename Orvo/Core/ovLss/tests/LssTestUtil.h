// Helpers shared by the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ovLss/RAS.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/Strings.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {

// The segments of most tests: small, so that a few writes fill one.
inline constexpr int32 kSegSize = 0x4000;

// Version `version` of the bytes of element `key`, n of them.
inline std::string ElementBytes(uint32 key, int32 version, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (key * 7 + static_cast<uint32>(version) * 13 + i) % 26);
  return s;
}

// The message of the ExceptionBase-derived exception E that f raises, or a
// description of what happened instead.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return Str(e.GetMessage());
  } catch (const IException& e) {
    return "other IException: " + Str(ExceptionText(e));
  }
  return "no exception";
}

// The error number of the FileException that f raises, or -1.
template <class F>
int FileErrorOf(F&& f) {
  try {
    f();
  } catch (const FileException& e) {
    return e.GetCode();
  }
  return -1;
}

}  // namespace orvo::test
