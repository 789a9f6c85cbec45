// Helpers shared by the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ovLss/RAS.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {

inline std::string Str(const xstring& s) { return std::string(s.begin(), s.end()); }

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
