// A C-library file as a stream, a stream over a fixed caller-owned buffer,
// and two process helpers: reading a whole text file and an environment
// variable.
#pragma once

#include <cstdio>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"
#include "ovUtils/xstring.h"

namespace orvo {

// Open modes of File.
enum : int32 {
  kFileReadText = 0,    // "r"
  kFileWriteText = 1,   // "w": create or truncate
  kFileAppendText = 2,  // "a"
  kFileReadBinary = 3,  // "rb"
  kFileWriteBinary = 4, // "wb": create or truncate
  kFileAppendBinary = 5 // "ab"
};                      // any other mode opens as "r"

// Failures of writing raise FileException with the errno and the path.
class File : public IFile, public IOutputStream {
 public:
  File() = default;
  // Opens for binary writing, creating or truncating; raises FileException
  // when the file cannot be opened.
  explicit File(const char* path);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Closes the current file if any and opens path with a mode of the table
  // above (paths are UTF-8); returns whether it opened.
  bool Open(const char* path, int32 mode);
  bool IsOpen() const { return handle_ != nullptr; }
  int32 GetMode() const { return mode_; }
  const xstring& GetPath() const { return path_; }

  ssize32 ReadStream(void* buffer, ssize32 n) override;
  // The bytes written through this object since the last open.
  int64 GetLength() override { return written_; }
  int64 GetPosition() override;
  // The size of the open file on disk, or -1.
  int64 GetFileSize();
  void Seek(int64 position) override;
  // Closes the file; raises FileException when buffered writes fail to
  // reach it. The handle is released in every case.
  void Close() override;
  bool IsWriteMode() override { return mode_ != kFileReadText && mode_ != kFileReadBinary; }

  // Writes n bytes (nothing for n < 1); a short write raises FileException.
  void WriteStream(const void* bytes, ssize32 n) override;
  // Flushes the C library's buffer; raises FileException when that fails.
  void Flush() override;

 private:
  [[noreturn]] void ThrowError(int error) const;

  std::FILE* handle_ = nullptr;
  int32 mode_ = -1;
  xstring path_;
  int64 written_ = 0;
};

// Writes into a fixed buffer owned by the caller; a write that does not fit
// raises BufferOverflowException and writes nothing.
class BufferToOutputStreamAdapter : public IOutputStream {
 public:
  BufferToOutputStreamAdapter(void* buffer, ssize32 capacity)
      : cursor_(static_cast<octet*>(buffer)), free_(capacity) {}

  void WriteStream(const void* bytes, ssize32 n) override;
  void Flush() override {}
  ssize32 GetSpaceLeft() const { return free_; }
  ssize32 GetBytesWritten() const { return written_; }

 private:
  octet* cursor_;
  ssize32 written_ = 0;
  ssize32 free_;
};

// Reads a whole file in text mode into out, dropping every '\r'. False when
// it cannot be opened or read (out is then empty).
bool ReadTextFile(xstring& out, const char* path);

// The value of an environment variable; false when it is not set.
bool GetEnvVar(const char* name, xstring& out);

}  // namespace orvo
