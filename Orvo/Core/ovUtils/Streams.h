// Byte-stream interfaces through which archives, text writers, files and the
// store move bytes.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IInputStream {
 public:
  virtual ~IInputStream() = default;
  // Reads up to n bytes into buffer; returns how many were read, 0 at the end.
  virtual ssize32 ReadStream(void* buffer, ssize32 n) = 0;
};

class ISeekableInputStream : public IInputStream {
 public:
  virtual int64 GetLength() = 0;
  virtual int64 GetPosition() = 0;
  // Moves to a position counted from the start.
  virtual void Seek(int64 position) = 0;
};

class IFile : public ISeekableInputStream {
 public:
  virtual void Close() = 0;
  virtual bool IsWriteMode() = 0;
};

class IOutputStream {
 public:
  virtual ~IOutputStream() = default;
  virtual void WriteStream(const void* bytes, ssize32 n) = 0;
  virtual void Flush() = 0;
};

// Streams whose end is marked by closing them (the store's serial elements).
class ICloseableInputStream : public IInputStream {
 public:
  virtual void Close() = 0;
};

class ICloseableOutputStream : public IOutputStream {
 public:
  virtual void Close() = 0;
};

// Copies `in` to `out` in chunks of 8192 bytes until a read returns 0;
// returns the number of bytes copied.
int64 CopyStream(IOutputStream& out, IInputStream& in);

}  // namespace orvo
