#include "ovUtils/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace orvo {

void SetThreadName(const char* name) {
  if (!name) return;
  constexpr size_t kMax = 15;  // the kernel's limit, without the terminator
  char cut[kMax + 1];
  size_t n = std::strlen(name);
  if (n > kMax) {
    n = kMax;
    // Do not leave half a UTF-8 character at the end.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(cut, name, n);
  cut[n] = 0;
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace orvo
