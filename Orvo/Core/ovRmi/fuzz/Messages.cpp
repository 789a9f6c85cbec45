// Fuzz target over what a peer sends to remote method invocation: messages
// reaching a connection that carries a skeleton (calls and marks on channels
// 0 to 2, replies written on one channel) and a caller with some replies
// outstanding (reading replies on channel 3). Each message's result must
// match a plain model of the two (sizes of calls, marks and replies, the
// order of replies, the bound on replies the peer does not take), and every
// reply read must fill its call's argument.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovRmi/Rmi.h"
#include "tcp/SocketErrors.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int64 kMaxPendingReplyBytes = 64;

// Ask sends 16 bytes and expects 4 back; Tell sends 20 and expects nothing.
class FuzzStub final : public RmiStub {
 public:
  AnyInterface GetInterface() override { return {this, nullptr}; }
  int32 GetNumMethods() const override { return 2; }
  void Ask(int32& answer) {
    auto* r = new RmiReturn;
    r->reader = [](InputArchive in, void* out) { return ReadInt32(in, *static_cast<int32*>(out)); };
    r->out = &answer;
    Archive& ar = channel_->BeginCall(0, r);
    ar.WriteInt64(0);
    ar.WriteInt64(0);
    channel_->EndCall();
  }
};

int32 Ask(const AnyInterface&, InputArchive call, Archive& reply, bool& hasReply) {
  int32 a;
  int32 b;
  int64 c;
  if (!ReadInt64(ReadInt32(ReadInt32(call, a), b), c).AtEnd()) return kErrBadLength;
  reply.WriteInt32(a);
  hasReply = true;
  return 0;
}

int32 Tell(const AnyInterface&, InputArchive call, Archive&, bool&) {
  int64 a;
  int64 b;
  int32 c;
  if (!ReadInt32(ReadInt64(ReadInt64(call, a), b), c).AtEnd()) return kErrBadLength;
  return 0;
}

constexpr RmiSkeleton::Dispatch kDispatch[] = {&Ask, &Tell};

struct SkeletonFactory final : ISkeletonFactory {
  RmiSkeleton* CreateSkeleton(const AnyInterface& target) override { return new RmiSkeleton(target, kDispatch, 2); }
};
struct StubFactory final : IStubFactory {
  RmiStub* CreateStub() override { return new FuzzStub; }
};

SkeletonFactory gSkeletonFactory;
StubFactory gStubFactory;

// The channel id at the front of a payload, as the connection decodes it;
// false when the payload is too short for it.
bool DecodeChannel(const std::string& payload, uint32& channel, size_t& length) {
  if (payload.empty()) return false;
  const auto b0 = octet(payload[0]);
  length = b0 < 0x80 ? 1 : b0 < 0xC0 ? 2 : b0 < 0xE0 ? 3 : b0 < 0xF0 ? 4 : 5;
  if (payload.size() < length) return false;
  uint64 v = length == 5 ? 0 : uint64(b0 & (0xFF >> length));
  for (size_t i = 1; i < length; ++i) v = (v << 8) | octet(payload[i]);
  channel = uint32(v);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool registered = [] {
    StubFactoryRegistry::Instance().Register("fuzz::Service", &gStubFactory);
    SkeletonFactoryRegistry::Instance().Register("fuzz::Service", &gSkeletonFactory);
    return true;
  }();
  Check(registered);

  auto* connection = new MultiplexedMsgConnection;
  Check(AttachRmiSkeleton(connection, "fuzz::Service", AnyInterface{}, kMaxPendingReplyBytes));
  RmiCaller* caller = AttachRmiCaller(connection, "fuzz::Service");
  Check(caller != nullptr);
  auto* stub = static_cast<FuzzStub*>(caller->GetStub().Object);

  // The caller's calls waiting for replies, their answers in call order.
  const size_t calls = data[0] % 8;
  std::vector<int32> answers(calls, -1);
  for (int32& a : answers) stub->Ask(a);
  size_t repliesRead = 0;
  int64 pendingReplyBytes = 0;

  // Then messages: a byte of length (below 32, bit 7 asks for one message of
  // the connection's writer to be taken first), then the payload.
  size_t pos = 1;
  while (pos < size) {
    const uint8_t head = data[pos++];
    if ((head & 0x80) != 0 && pendingReplyBytes > 0) {
      const int32 n = connection->GetNextMessageSize();
      Check(n == 5);  // the reply's channel id, then 4 bytes
      std::string out(size_t(n), '\0');
      connection->WriteMessage(reinterpret_cast<octet*>(out.data()), n);
      Check(out[0] == 0);
      pendingReplyBytes -= 4;
    }
    const size_t length = std::min<size_t>(head % 32, size - pos);
    const std::string payload(reinterpret_cast<const char*>(data + pos), length);
    pos += length;

    int32 expected = 0;
    uint32 channel = 0;
    size_t idLength = 0;
    if (!DecodeChannel(payload, channel, idLength)) {
      expected = kErrBadLength;
    } else {
      const size_t body = payload.size() - idLength;
      switch (channel) {
        case 0:
          if (body != 16) {
            expected = kErrBadLength;
          } else if (pendingReplyBytes + 4 > kMaxPendingReplyBytes) {
            expected = kWsaENoBufs;
          } else {
            pendingReplyBytes += 4;
          }
          break;
        case 1:
          expected = body == 20 ? 0 : kErrBadLength;
          break;
        case 2:
          expected = body == 0 ? 0 : kErrBadLength;
          break;
        case 3:
          expected = repliesRead == calls ? kErrBadCommand : body == 4 ? 0 : kErrBadLength;
          break;
        default:
          expected = kErrBadCommand;
      }
    }
    const int32 result = connection->OnMessage(reinterpret_cast<const octet*>(payload.data()), int32(payload.size()));
    Check(result == expected);
    if (result != 0) break;  // reading ends on the connection
    if (channel == 3) {
      int32 value;
      std::memcpy(&value, payload.data() + idLength, 4);
      Check(answers[repliesRead++] == value);
    }
  }
  Check(caller->ReachedMark());  // no mark was made
  caller->ReleaseOwner();
  delete connection;
  return 0;
}
