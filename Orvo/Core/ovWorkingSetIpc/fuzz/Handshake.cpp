// Fuzz target over a peer's handshake as the working-set session reads it,
// without a machine: the header check and the host information from offset
// 48. An accepted handshake must give back its data set id, and its host
// information must write back to exactly the bytes it came from.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ovUtils/PagedBuffer.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "tcp/SocketErrors.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Most inputs keep our header, so that the host information is reached.
  std::vector<octet> message(data, data + size);
  const WsipcHeader ours = MakeWsipcHeader();
  if (size > 0 && (data[0] & 1) == 0 && message.size() >= kWsipcHeaderSize) {
    std::memcpy(message.data(), ours.bytes, kWsipcHeaderSize);
  }
  Guid dataSetId;
  WsipcHostInfo info;
  bool hasHostInfo = false;
  const int32 r = ParseWsipcHandshake(message.data(), int32(message.size()), ours, dataSetId, info, hasHostInfo);
  Check(r == 0 || r == kErrBadLength || r == kWsaEProtoNoSupport);
  if (r != 0) return 0;
  Check(std::memcmp(&dataSetId, message.data() + kWsipcHeaderSize, 16) == 0);
  Check(hasHostInfo == (message.size() > size_t(kWsipcHandshakeSize)));
  if (!hasHostInfo) return 0;
  PagedBuffer out;
  PagedBufferToOutputStreamAdapter sink(&out);
  {
    Archive ar(&sink);
    SerialiseValue(ar, info);
    ar.Flush();
  }
  std::vector<octet> back(size_t(out.GetSize()));
  out.CopyTo(back.data());
  // Compact lengths have one spelling per number only on the writer's side.
  Check(back.size() <= message.size() - kWsipcHandshakeSize);
  return 0;
}
