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

// A random-access store that forwards to one the test keeps, so that the
// test can look at what the store wrote after the store has gone.
class BorrowedRAS final : public IRAS {
 public:
  explicit BorrowedRAS(IRAS& inner) : inner_(inner) {}
  void Close() override {}
  void Read(void* b, int64 o, int32 n) override { inner_.Read(b, o, n); }
  void Write(const void* b, int64 o, int32 n) override { inner_.Write(b, o, n); }
  int64 GetSize() override { return inner_.GetSize(); }
  void SetSize(int64 s) override { inner_.SetSize(s); }
  void DisableWrites() override { inner_.DisableWrites(); }
  void Sync() override { inner_.Sync(); }

 private:
  IRAS& inner_;
};

}  // namespace orvo::test
