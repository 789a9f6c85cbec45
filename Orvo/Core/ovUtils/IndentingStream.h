// The standard output stream under every TextWriter: it batches text in a
// 4096-byte put area and writes it to an IOutputStream, indenting each line by
// a settable number of spaces.
#pragma once

#include <ostream>
#include <streambuf>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"

namespace orvo {

class IndentingOutputStreamAsStreambuf : public std::streambuf {
 public:
  static constexpr int kPutAreaSize = 4096;

  explicit IndentingOutputStreamAsStreambuf(IOutputStream* target);
  ~IndentingOutputStreamAsStreambuf() override;

  int32 GetIndentation() const { return indentation_; }
  void SetIndentation(int32 n) { indentation_ = n; }
  void AddIndentation(int32 n) { indentation_ += n; }
  IOutputStream* GetTarget() const { return target_; }

  // Writes [begin, end) to the target; with a positive indentation every line
  // start gets that many spaces just before its first char.
  void WriteIndented(const char* begin, const char* end);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void FlushPutArea();

  char putArea_[kPutAreaSize];
  bool flushOnDestroy_ = true;  // cleared while the put area is being written out
  int32 indentation_ = 0;
  bool atLineStart_ = true;
  IOutputStream* target_;
};

class IndentingOutputStreamToOStream : public std::ostream {
 public:
  // The stream formats in the classic "C" locale.
  explicit IndentingOutputStreamToOStream(IOutputStream* target);
  IndentingOutputStreamAsStreambuf& Buffer() { return buffer_; }

 private:
  IndentingOutputStreamAsStreambuf buffer_;
};

}  // namespace orvo
