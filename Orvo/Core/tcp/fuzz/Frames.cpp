// Fuzz target over the receive side of a connection: peer bytes, received in
// chunks, cut into frames by the reader (with a largest message of up to
// 64 KiB, a lower limit for the first frame, as before a handshake, and a
// budget for the room of large frames), and each message dispatched to the
// channels of a multiplexed connection. The frames must equal those of a
// plain reference split of the whole stream, each dispatch must match a
// reference decode of its channel id, the receive buffer must never grow
// beyond what the bytes received allow, the budget must hold exactly the
// buffer's room beyond its start (never more than its limit, nothing once
// the reader is gone), and a buffer grown past four times its start must
// shrink back once its frame is consumed.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovUtils/Archive.h"
#include "tcp/Framing.h"
#include "tcp/MultiplexedMsgConnection.h"
#include "tcp/SocketErrors.h"

using namespace orvo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Records what each channel range receives.
struct Reader final : IMessageReader {
  int32 first = 0;
  std::vector<std::pair<int32, std::string>> got;
  void Release() override {}
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override {
    got.emplace_back(channel + first, std::string(reinterpret_cast<const char*>(data), size_t(size)));
    return 0;
  }
};

// The frames of the whole stream, read plainly; stops at a bad length or an
// incomplete frame. The first frame's length is held to firstLimit.
std::vector<std::string> ReferenceFrames(const octet* data, size_t size, int32 maxMessage, int32 firstLimit,
                                         bool& bad) {
  std::vector<std::string> frames;
  bad = false;
  size_t pos = 0;
  while (size - pos >= 4) {
    int32 n;
    std::memcpy(&n, data + pos, 4);
    if (n < 0 || n > (frames.empty() ? firstLimit : maxMessage)) {
      bad = true;
      break;
    }
    if (size - pos - 4 < size_t(n)) break;
    frames.emplace_back(reinterpret_cast<const char*>(data + pos + 4), size_t(n));
    pos += 4 + size_t(n);
  }
  return frames;
}

// What the connection must answer for a payload with 5 channels registered:
// 0, or the error; `channel` and `rest` the dispatch.
int32 ReferenceDispatch(const std::string& payload, uint32& channel, std::string& rest) {
  if (payload.empty()) return kErrBadLength;
  const auto b0 = octet(payload[0]);
  const size_t len = b0 < 0x80 ? 1 : b0 < 0xC0 ? 2 : b0 < 0xE0 ? 3 : b0 < 0xF0 ? 4 : 5;
  if (payload.size() < len) return kErrBadLength;
  uint64 v = len == 5 ? 0 : uint64(b0 & (0xFF >> len));
  for (size_t i = 1; i < len; ++i) v = (v << 8) | octet(payload[i]);
  channel = uint32(v);
  if (int32(channel) < 0 || channel >= 5) return kErrBadCommand;
  rest = payload.substr(len);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  TcpMsgReaderSettings settings;
  settings.initialBufferSize = 4 + data[0] % 64;
  settings.maxReadSize = 1 + data[1] % 48;
  // Mostly small, sometimes up to 64 KiB: lengths a few bytes of input
  // announce, whose frames stay partial.
  settings.maxMessageSize = (data[2] & 0x80) != 0 ? int32(data[3]) << 8 | data[2] : data[2] % 200;
  const int64 budgetLimit = int64(data[4]) * 64;
  const int32 firstLimit = data[5] == 0 ? settings.maxMessageSize : std::min<int32>(data[5], settings.maxMessageSize);
  const uint8_t* stream = data + 6;
  const size_t length = size - 6;

  bool refBad;
  const std::vector<std::string> reference =
      ReferenceFrames(stream, length, settings.maxMessageSize, firstLimit, refBad);

  Reader r1, r2;  // released by the connection's end
  MultiplexedMsgConnection connection;
  r1.first = connection.RegisterReader(&r1, 3);
  r2.first = connection.RegisterReader(&r2, 2);

  FrameBudget budget(budgetLimit);
  std::vector<std::string> frames;
  std::vector<std::pair<int32, std::string>> expected;
  bool bad = false, overBudget = false;
  {
    FrameReader reader(settings, &budget);
    if (data[5] != 0) reader.SetMessageLimit(data[5]);
    const int64 start = reader.GetBufferSize();
    int64 bound = start;
    size_t pos = 0;
    size_t consumed = 0;  // bytes of the complete frames
    // Chunk sizes come from the stream's own bytes, so that the cuts vary.
    while (pos < length && !bad && !overBudget) {
      const size_t chunk =
          std::min<size_t>({length - pos, size_t(reader.ReceiveSize()), size_t(1 + stream[pos] % 23)});
      Check(chunk > 0);
      std::memcpy(reader.ReceivePosition(), stream + pos, chunk);
      reader.Received(int32(chunk));
      pos += chunk;
      bool afterMessage = false;
      for (;;) {
        const octet* msg;
        int32 n;
        const FrameReader::Parse p = reader.ParseNextFrame(msg, n);
        // The room taken from the budget is the buffer's beyond its start.
        Check(reader.GetBudgetTaken() == std::max<int64>(reader.GetBufferSize() - start, 0));
        Check(budget.GetUsed() == reader.GetBudgetTaken() && budget.GetUsed() <= budgetLimit);
        const size_t pending = pos - consumed;
        if (afterMessage && (p == FrameReader::Parse::Empty || (p == FrameReader::Parse::NeedMore && pending < 4))) {
          // A consumed frame's room went back: what is left (no whole
          // length yet) fits any buffer.
          Check(reader.GetBufferSize() <= FrameReader::kShrinkFactor * start);
        }
        if (p == FrameReader::Parse::Message) {
          if (frames.empty()) reader.ClearMessageLimit();  // as after a handshake
          const std::string payload(reinterpret_cast<const char*>(msg), size_t(n));
          frames.push_back(payload);
          consumed += 4 + size_t(n);
          uint32 channel = 0;
          std::string rest;
          const int32 want = ReferenceDispatch(payload, channel, rest);
          Check(connection.OnMessage(msg, n) == want);
          if (want == 0) expected.emplace_back(int32(channel), rest);
          afterMessage = true;
          continue;
        }
        if (p == FrameReader::Parse::BadSize) bad = true;
        if (p == FrameReader::Parse::OverBudget) overBudget = true;
        // The frame in progress may have grown the buffer, but only as far as
        // the bytes received of it allow, and never past its own size.
        if (pending >= 4) {
          int32 announced;
          std::memcpy(&announced, stream + consumed, 4);
          if (announced >= 0 && announced <= settings.maxMessageSize) {
            bound = std::max<int64>(bound, std::min<int64>(int64(announced) + 4, int64(pending) + settings.maxReadSize));
          }
        }
        Check(reader.GetBufferSize() <= bound);
        break;
      }
    }
  }
  Check(budget.GetUsed() == 0);
  Check(frames.size() <= reference.size());
  Check(std::equal(frames.begin(), frames.end(), reference.begin()));
  if (!bad && !overBudget) Check(frames.size() == reference.size());
  if (bad) Check(refBad && frames.size() == reference.size());
  // Each reader saw its own channels, in order.
  std::vector<std::pair<int32, std::string>> e1, e2;
  for (auto& e : expected) (e.first < 3 ? e1 : e2).push_back(e);
  Check(r1.got == e1 && r2.got == e2);
  return 0;
}
