/*
 * Converts between dotted-quad text and address words, asking the system resolver only when the
 * text does not parse as a quad.
 */
#include "tcp/IPv4.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ovUtils/TextWriter.h"
#include "tcp/SocketErrors.h"

namespace orvo {

bool ParseIPv4(const char* text, uint32& address) {
  uint32 result = 0;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    // Masking after each digit keeps the number modulo 256, so long runs cannot overflow: "300"
    // goes 3, 30, 44.
    uint32 low = 0;
    while (*p >= '0' && *p <= '9') low = (low * 10 + uint32(*p++ - '0')) & 0xFF;
    result |= low << (8 * i);
  }
  if (*p != '\0') return false;
  // Stored only on success; a failed parse leaves the caller's value untouched.
  address = result;
  return true;
}

uint32 ResolveIPv4Host(const char* text) {
  uint32 address;
  if (ParseIPv4(text, address)) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &list) == 0) {
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
        // Copied out before the list that owns it is freed.
        address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(list);
        return address;
      }
    }
    ::freeaddrinfo(list);
  }
  SetLastSocketError(kWsaHostNotFound);
  return 0;
}

void WriteIPv4(TextWriter& w, uint32 address) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) w.Put('.');
    w.WriteUInt32((address >> (8 * i)) & 0xFF);
  }
}

}  // namespace orvo
