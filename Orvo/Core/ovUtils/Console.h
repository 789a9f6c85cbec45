// Text to the process's standard output.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"

namespace orvo {

// Writes UTF-8 text to standard output, in chunks of at most 16384 bytes cut
// between characters. A chunk that is not valid UTF-8 is written with '?' in
// place of each of its non-ASCII bytes. Errors are ignored; nothing happens
// when standard output is closed.
void ConsoleWrite(const xchar* text, int64 n);
// The same on any file descriptor.
void ConsoleWriteToFd(int fd, const xchar* text, int64 n);

// An output stream onto the console.
class StdioOutputStream : public IOutputStream {
 public:
  void WriteStream(const void* bytes, ssize32 n) override { ConsoleWrite(static_cast<const xchar*>(bytes), n); }
  void Flush() override {}
};

}  // namespace orvo
