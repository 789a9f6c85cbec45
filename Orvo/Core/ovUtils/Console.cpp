/*
 * Cuts text into chunks, checks each as UTF-8 by itself and writes it unchanged or with question
 * marks, so a bad byte affects only its own chunk.
 */
#include "ovUtils/Console.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "ovUtils/Utf.h"

namespace orvo {

namespace {

constexpr int64 kChunk = 16384;

void WriteAll(int fd, const char* p, int64 n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // console errors are ignored
    // A write may accept fewer bytes than asked, so the loop resumes right after the accepted
    // part.
    p += w;
    n -= w;
  }
}

// A chunk end that does not split a UTF-8 sequence, when one lies within the
// last three bytes.
int64 ChunkEnd(const xchar* text, int64 begin, int64 n) {
  int64 end = std::min(n, begin + kChunk);
  if (end == n) return end;
  // Steps back over continuation bytes: in a first chunk, a three-byte character starting at 16383
  // moves the cut from 16384 to 16383.
  for (int64 e = end; e > end - 4 && e > begin; --e)
    if ((static_cast<unsigned char>(text[e]) & 0xC0) != 0x80) return e;
  // Four continuation bytes in a row cannot be valid UTF-8, so no character is split here.
  return end;
}

}  // namespace

void ConsoleWriteToFd(int fd, const xchar* text, int64 n) {
  if (fd < 0 || ::fcntl(fd, F_GETFL) == -1) return;
  for (int64 begin = 0; begin < n;) {
    int64 end = ChunkEnd(text, begin, n);
    ssize32 len = static_cast<ssize32>(end - begin);
    if (IsValidUtf8(text + begin, len)) {
      WriteAll(fd, text + begin, len);
    } else {
      char ascii[kChunk];
      for (ssize32 i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[begin + i]);
        ascii[i] = c < 0x80 ? static_cast<char>(c) : '?';
      }
      WriteAll(fd, ascii, len);
    }
    begin = end;
  }
}

void ConsoleWrite(const xchar* text, int64 n) { ConsoleWriteToFd(STDOUT_FILENO, text, n); }

}  // namespace orvo
