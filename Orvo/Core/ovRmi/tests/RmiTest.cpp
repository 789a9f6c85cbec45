// The caller at its writer and reader sides and the skeleton at its
// connection, without a network; the factory registries; the module.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovRmi/OvRmiModule.h"
#include "ovRmi/Rmi.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovUtils/testing/Waits.h"
#include "tcp/SocketErrors.h"

namespace orvo::test {
namespace {

using Bytes = std::string;

// A stub of two methods: Ask writes 16 bytes and expects a 4-byte answer,
// Tell writes 20 bytes and expects none.
class TestStub final : public RmiStub {
 public:
  // The fixture checks that GetStub hands back this same Object pointer.
  AnyInterface GetInterface() override { return {this, nullptr}; }
  // Methods take channels 0 and 1, so the caller's marks go out on the next one, channel 2.
  int32 GetNumMethods() const override { return 2; }

  void Ask(int32 tag, int32& answer) {
    // The reader runs only when the reply arrives and writes through out, so answer must outlive
    // the wait for it. The stub hands r to BeginCall and never deletes it.
    auto* r = new RmiReturn;
    r->reader = [](InputArchive in, void* out) { return ReadInt32(in, *static_cast<int32*>(out)); };
    r->out = &answer;
    Archive& ar = channel_->BeginCall(0, r);
    ar.WriteInt32(tag);
    // The zeros pad the body to the fixed size: 4 + 4 + 8 = 16 bytes.
    ar.WriteInt32(0);
    ar.WriteInt64(0);
    channel_->EndCall();
  }
  void Tell(int32 tag) {
    // A null return record means that no reply is awaited, so this call never holds back a mark.
    // The body is 4 + 4 + 8 + 4 = 20 bytes.
    Archive& ar = channel_->BeginCall(1, nullptr);
    ar.WriteInt32(tag);
    ar.WriteInt32(0);
    ar.WriteInt64(0);
    ar.WriteInt32(0);
    channel_->EndCall();
  }
};

// Copies the value as it lies in memory, so it compares equal only to integers the archive wrote
// in the host's byte order.
Bytes Int(int32 v) { return Bytes(reinterpret_cast<const char*>(&v), 4); }

// A caller on a connection without a socket, driven at its two sides.
class CallerFixture : public ::testing::Test {
 protected:
  CallerFixture() {
    stub = new TestStub;
    connection = new MultiplexedMsgConnection;
    caller = RmiCaller::Attach(connection, stub);
  }
  ~CallerFixture() override {
    // The connection goes first; the caller stays usable until its owner lets go, which the tests
    // that read it after the connection's end rely on. Those tests set connection to null, which
    // makes this delete a no-op.
    delete connection;
    caller->ReleaseOwner();
  }

  struct Out {
    int32 channel, size;
    Bytes bytes;
  };
  // The writer's next message, or its size alone (-1) when it has none.
  Out Next() {
    IMessageWriter& w = *caller;
    // Channel starts at -9, which no method or mark uses, so a channel that was never filled in
    // can't pass for a real one.
    Out o{-9, 0, {}};
    o.size = w.GetNextMessageSize(o.channel);
    // Size 0 is a real message, a mark, and is still taken through WriteMessage; only a negative
    // size means there is none.
    if (o.size >= 0) {
      o.bytes.resize(size_t(o.size));
      w.WriteMessage(reinterpret_cast<octet*>(o.bytes.data()), o.size);
    }
    return o;
  }
  int32 Reply(const Bytes& b) {
    IMessageReader& r = *caller;
    return r.ReadMessage(reinterpret_cast<const octet*>(b.data()), int32(b.size()), 0);
  }
  TestStub* stub;
  MultiplexedMsgConnection* connection;
  RmiCaller* caller;
};

TEST_F(CallerFixture, CallsWaitForFlushThenComeOutInOrderAndRepliesFillTheirArguments) {
  EXPECT_EQ(caller->GetStub().Object, stub);
  int32 a = 0, b = 0;
  stub->Ask(1, a);
  stub->Ask(2, b);
  stub->Tell(3);
  EXPECT_EQ(Next().size, -1);
  // 16 + 16 + 20 bytes, all held back until the flush.
  EXPECT_EQ(caller->GetPendingBytes(), 52);
  caller->Flush();
  // A braced list is evaluated left to right, so m holds the messages in the order the writer gave
  // them; the fourth poll finds nothing.
  Out m[4] = {Next(), Next(), Next(), Next()};
  EXPECT_EQ(m[0].channel, 0);
  EXPECT_EQ(m[0].size, 16);
  EXPECT_EQ(m[0].bytes.substr(0, 4), Int(1));
  EXPECT_EQ(m[1].channel, 0);
  EXPECT_EQ(m[1].bytes.substr(0, 4), Int(2));
  EXPECT_EQ(m[2].channel, 1);
  EXPECT_EQ(m[2].size, 20);
  EXPECT_EQ(m[3].size, -1);

  caller->Mark();  // two replies outstanding
  EXPECT_FALSE(caller->ReachedMark());
  const Out mark = Next();
  EXPECT_EQ(mark.size, -1);  // a mark waits for a flush like any call
  caller->Flush();
  const Out flushedMark = Next();
  EXPECT_EQ(flushedMark.channel, 2);
  EXPECT_EQ(flushedMark.size, 0);

  // Replies carry no call number: the first one belongs to the oldest waiting Ask. The mark came
  // after both calls, so it is reached only with the second reply.
  EXPECT_EQ(Reply(Int(10)), 0);
  EXPECT_EQ(a, 10);
  EXPECT_FALSE(caller->ReachedMark());
  EXPECT_EQ(Reply(Int(20)), 0);
  EXPECT_EQ(b, 20);
  EXPECT_TRUE(caller->ReachedMark());
  // A reply with no call waiting for one.
  EXPECT_EQ(Reply(Int(30)), kErrBadCommand);

  // A reply of the wrong size ends reading (one cut short leaves the
  // argument alone).
  int32 c = 0, d = 0;
  stub->Ask(5, c);
  stub->Ask(6, d);
  // Three of the four bytes arrive, so the reader can't produce a value and c keeps its 0.
  EXPECT_EQ(Reply(Int(7).substr(0, 3)), kErrBadLength);
  EXPECT_EQ(c, 0);
  // Here the value is complete but a fifth byte is left over, which is refused as well.
  EXPECT_EQ(Reply(Int(8) + "x"), kErrBadLength);
}

TEST_F(CallerFixture, MarkWithNothingOutstandingIsReachedAtOnce) {
  // Tell awaits no reply, so the mark has nothing to wait for even though neither has been sent
  // yet.
  stub->Tell(1);
  caller->Mark();
  EXPECT_TRUE(caller->ReachedMark());
  caller->MarkAndWait();  // returns: no reply outstanding
  // No Flush was called here: MarkAndWait did it, and Tell comes out ahead of the marks.
  EXPECT_EQ(Next().channel, 1);
}

TEST_F(CallerFixture, PendingCallsAboveFourMebibytesAreFlushedByTheCallThatPassesIt) {
  int32 answer;
  const int32 calls = int32(RmiCaller::kFlushThreshold / 16);  // 262,144 calls of 16 bytes
  // All the calls may share one answer because no reply is ever delivered in this test.
  for (int32 i = 0; i < calls; ++i) stub->Ask(i, answer);
  // Exactly at the threshold nothing is flushed; only the next call goes past it.
  EXPECT_EQ(caller->GetPendingBytes(), RmiCaller::kFlushThreshold);
  EXPECT_EQ(Next().size, -1);
  stub->Ask(calls, answer);
  // The flush takes the call that triggered it too, so nothing stays pending.
  EXPECT_EQ(caller->GetPendingBytes(), 0);
  // Every call comes out, in order, and each chunk is freed once read.
  int32 n = 0;
  for (Out o = Next(); o.size >= 0; o = Next(), ++n) {
    int32 tag;
    std::memcpy(&tag, o.bytes.data(), 4);
    ASSERT_EQ(tag, n);
  }
  // Tags run from 0 to calls, which makes calls + 1 messages.
  EXPECT_EQ(n, calls + 1);
}

TEST_F(CallerFixture, TheConnectionsEndWakesAWaitWithStreamClosed) {
  int32 answer;
  // This unanswered call keeps the mark from being reached, so the waiter really blocks.
  stub->Ask(1, answer);
  std::atomic<bool> closed{false};
  // The exception has to be caught inside the thread; one that left it would terminate the
  // process.
  std::thread waiter([&] {
    try {
      caller->MarkAndWait();
    } catch (const StreamClosedException&) {
      closed = true;
    }
  });
  // The mark is sent once the waiter has flushed it.
  ASSERT_TRUE(WaitUntil([&] { return Next().size == 0 || closed; }));
  // The polls above have drained the 16-byte call and then the empty mark, so the waiter has
  // flushed by now and only the connection's end can release it.
  delete connection;
  connection = nullptr;
  waiter.join();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(caller->IsClosed());
  // Closing is lasting: later calls and waits throw instead of queueing or blocking.
  EXPECT_THROW(stub->Tell(2), StreamClosedException);
  EXPECT_THROW(caller->Wait(), StreamClosedException);
}

TEST_F(CallerFixture, TheHandlerHearsOfEachIdleWriterAndOfTheConnectionsEnd) {
  struct Handler final : IRmiCallerHandler {
    int idle = 0, closed = 0;
    void OnNothingToSend(RmiCaller*) override { ++idle; }
    void OnRmiCallerClosed(RmiCaller*) override { ++closed; }
  } h;
  caller->SetHandler(&h);
  stub->Tell(1);
  caller->Flush();
  EXPECT_EQ(Next().size, 20);
  // A poll that yields a message doesn't count as idle; each of the two empty polls below does.
  EXPECT_EQ(h.idle, 0);
  EXPECT_EQ(Next().size, -1);
  EXPECT_EQ(Next().size, -1);
  EXPECT_EQ(h.idle, 2);
  // Deleted inside the test body so that the closing notice arrives while h still exists; the
  // fixture's destructor runs after h is gone.
  delete connection;
  connection = nullptr;
  EXPECT_EQ(h.closed, 1);
}

// Whether a thread of this process sleeps in a futex wait: the caller's
// events are made anew at each reset, so their addresses are not known here.
bool IsBlocked(pid_t tid) { return IsBlockedOn(tid, nullptr, SIZE_MAX); }

TEST_F(CallerFixture, WaitProducerReturnsOnceTheWriterHasCopiedEveryByteAndAbortReleasesItForGood) {
  for (int32 i = 0; i < 3; ++i) stub->Tell(i);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    caller->WaitProducer(0);  // flushes what is pending first
    returned = true;
  });
  Out first;
  // Polls return -1 until the other thread has flushed, so this repeats until the first message
  // appears and keeps it in first.
  ASSERT_TRUE(WaitUntil([&] { return (first = Next()).size >= 0; }));
  EXPECT_EQ(first.size, 20);
  EXPECT_EQ(Next().size, 20);
  EXPECT_EQ(Next().size, 20);
  EXPECT_FALSE(returned);  // copied, but not yet accounted for
  // This empty poll is what accounts for the last copied bytes and lets the producer go; without
  // it the join would hang.
  EXPECT_EQ(Next().size, -1);
  producer.join();
  EXPECT_TRUE(returned);

  // Below its limit a producer does not wait.
  stub->Tell(9);
  // 20 bytes are unsent and the limit is 20, so equality counts as within the limit.
  caller->WaitProducer(20);

  // Aborted, waits end for good, whatever is unsent.
  tid = 0;
  returned = false;
  std::thread blocked([&] {
    // Published so that the test can see this very thread asleep before it aborts the wait; an
    // earlier abort would not show that a sleeper is woken.
    tid = ThreadId();
    caller->WaitProducer(0);
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return tid != 0 && IsBlocked(tid); }));
  caller->AbortWaitProducer();
  blocked.join();
  EXPECT_TRUE(returned);
  stub->Tell(10);
  // 20 more bytes are unsent against a limit of 0, and nobody polls the writer, so this returns
  // only because the abort still holds.
  caller->WaitProducer(0);
}

TEST(RmiChunkChain, BytesComeOutInOrderAcrossChunksAndReadChunksAreFreed) {
  RmiChunkChain chain;
  std::vector<octet> in(10000);
  // The cast wraps at 256: index 37 gives 259, stored as 3.
  for (size_t i = 0; i < in.size(); ++i) in[i] = octet(i * 7);
  chain.WriteStream(in.data(), 5000);
  std::vector<octet> out(10000);
  // Leaves 904 of the 5000 bytes unread.
  chain.Read(out.data(), 4096);
  EXPECT_EQ(chain.GetChunkCount(), 1);  // the first chunk, read whole, is freed
  chain.WriteStream(in.data() + 5000, 5000);
  // Takes the 904 old bytes and the 5000 new ones, 5904 in all, across a chunk boundary.
  chain.Read(out.data() + 4096, 10000 - 4096);
  EXPECT_EQ(out, in);
  EXPECT_EQ(chain.GetSize(), 0);
}

// ---- the skeleton

struct Calls {
  std::vector<std::pair<int32, int32>> seen;  // (method, tag)
  // Makes Ask throw after its size check; Tell ignores it.
  bool fail = false;
};

int32 Ask(const AnyInterface& target, InputArchive call, Archive& reply, bool& hasReply) {
  auto& calls = *static_cast<Calls*>(target.Object);
  int32 tag, pad1;
  int64 pad2;
  // The innermost read runs first, so the fields come as tag, pad1, pad2. The check stands before
  // any effect, so a refused call leaves no entry in seen.
  if (!ReadInt64(ReadInt32(ReadInt32(call, tag), pad1), pad2).AtEnd()) return kErrBadLength;
  if (calls.fail) throw DeserialisationException("refused");
  calls.seen.emplace_back(0, tag);
  // Ten times the tag, so a reply can be traced to its call: tag 3 answers 30.
  reply.WriteInt32(tag * 10);
  // Tell leaves this unset, and no message goes back for it.
  hasReply = true;
  return 0;
}

int32 Tell(const AnyInterface& target, InputArchive call, Archive&, bool&) {
  int32 tag, pad1, pad3;
  int64 pad2;
  if (!ReadInt32(ReadInt64(ReadInt32(ReadInt32(call, tag), pad1), pad2), pad3).AtEnd()) return kErrBadLength;
  static_cast<Calls*>(target.Object)->seen.emplace_back(1, tag);
  return 0;
}

// The index is both method number and channel. With two entries, channel 2 takes marks and channel
// 3 is refused.
constexpr RmiSkeleton::Dispatch kTestDispatch[] = {&Ask, &Tell};

struct TestSkeletonFactory final : ISkeletonFactory {
  RmiSkeleton* CreateSkeleton(const AnyInterface& target) override { return new RmiSkeleton(target, kTestDispatch, 2); }
};
struct TestStubFactory final : IStubFactory {
  RmiStub* CreateStub() override { return new TestStub; }
};

// The registry keeps the pointer it is given, as Find shows, so the factories live at namespace
// scope.
TestSkeletonFactory gSkeletonFactory;
TestStubFactory gStubFactory;

// Several tests call this. A name already taken makes Register return false and changes nothing,
// so the results can be ignored.
void RegisterTestFactories() {
  StubFactoryRegistry::Instance().Register("test::Service", &gStubFactory);
  SkeletonFactoryRegistry::Instance().Register("test::Service", &gSkeletonFactory);
}

Bytes Call(uint32 channel, int32 tag, size_t size) {
  Bytes b(1 + size, '\0');
  // One byte is enough for the id, since compact integers below 0x80 are a single byte. The rest
  // of the body stays zero.
  b[0] = char(channel);
  if (size >= 4) std::memcpy(b.data() + 1, &tag, 4);
  return b;
}

int32 Deliver(MultiplexedMsgConnection& c, const Bytes& payload) {
  return c.OnMessage(reinterpret_cast<const octet*>(payload.data()), int32(payload.size()));
}

// The connection's next message (channel id included), or "" when none.
Bytes Sent(MultiplexedMsgConnection& c) {
  const int32 n = c.GetNextMessageSize();
  if (n < 0) return "";
  Bytes out(size_t(n), '\0');
  c.WriteMessage(reinterpret_cast<octet*>(out.data()), n);
  return out;
}

TEST(RmiSkeleton, ServesCallsInOrderAndRefusesCallsOfTheWrongSize) {
  RegisterTestFactories();
  Calls calls;
  struct Case {
    const char* name;
    Bytes payload;
    int32 result;
  };
  const Case cases[] = {
      {"a call with a reply", Call(0, 5, 16), 0},
      {"a call without one", Call(1, 6, 20), 0},
      {"a mark", Call(2, 0, 0), 0},
      {"another call with a reply", Call(0, 7, 16), 0},
      {"a call one byte short", Call(0, 8, 15), kErrBadLength},
      {"a call one byte long", Call(1, 9, 21), kErrBadLength},
      {"a mark with a byte", Call(2, 0, 1), kErrBadLength},
      {"a channel past the mark's", Call(3, 0, 0), kErrBadCommand},
  };
  // Each case gets a fresh connection, because an error ends reading on the one it hits; calls is
  // shared and collects what was served.
  for (const Case& t : cases) {
    MultiplexedMsgConnection c;
    ASSERT_TRUE(AttachRmiSkeleton(&c, "test::Service", AnyInterface{&calls, nullptr}));
    EXPECT_EQ(Deliver(c, t.payload), t.result) << t.name;
  }
  MultiplexedMsgConnection c;
  ASSERT_TRUE(AttachRmiSkeleton(&c, "test::Service", AnyInterface{&calls, nullptr}));
  EXPECT_EQ(Deliver(c, Call(0, 1, 16)), 0);
  EXPECT_EQ(Deliver(c, Call(1, 2, 20)), 0);
  EXPECT_EQ(Deliver(c, Call(0, 3, 16)), 0);
  // Each reply is the channel byte 0 and then the value. The Tell in between adds nothing, so 10
  // is followed directly by 30.
  EXPECT_EQ(Sent(c), Bytes(1, '\0') + Int(10));
  EXPECT_EQ(Sent(c), Bytes(1, '\0') + Int(30));
  EXPECT_EQ(Sent(c), "");
  // The first three entries come from the cases above, the last three from this connection; none
  // of the refused calls appears.
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int32, int32>>{{0, 5}, {1, 6}, {0, 7}, {0, 1}, {1, 2}, {0, 3}}));
  EXPECT_FALSE(AttachRmiSkeleton(&c, "test::Unknown", AnyInterface{&calls, nullptr}));
}

TEST(RmiSkeleton, ATargetThatRaisesEndsReadingWith11AndTheTraceSaysWhy) {
  RegisterTestFactories();
  TraceCapture trace;
  Calls calls;
  calls.fail = true;
  MultiplexedMsgConnection c;
  ASSERT_TRUE(AttachRmiSkeleton(&c, "test::Service", AnyInterface{&calls, nullptr}));
  // The exception doesn't leave OnMessage: it becomes this result, and its text goes to the trace.
  EXPECT_EQ(Deliver(c, Call(0, 1, 16)), kErrBadFormat);
  EXPECT_NE(trace.Text().find(" : Error: refused\n"), std::string::npos) << trace.Text();
}

TEST(RmiSkeleton, RepliesThePeerDoesNotTakeAreBounded) {
  RegisterTestFactories();
  Calls calls;
  MultiplexedMsgConnection c;
  // A bound of 12 bytes holds three 4-byte replies; a fourth would make 16.
  ASSERT_TRUE(AttachRmiSkeleton(&c, "test::Service", AnyInterface{&calls, nullptr}, 12));
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(Deliver(c, Call(0, i, 16)), 0);
  EXPECT_EQ(Deliver(c, Call(0, 3, 16)), kWsaENoBufs);
  // Taking one reply brings the total down to 8, so the next one fits exactly.
  EXPECT_NE(Sent(c), "");
  EXPECT_EQ(Deliver(c, Call(0, 4, 16)), 0);  // room again
}

TEST(RmiFactoryRegistry, NamesAreTakenOnceAndUnregisteredNamesAreNotFound) {
  TestStubFactory other;
  StubFactoryRegistry& r = StubFactoryRegistry::Instance();
  EXPECT_TRUE(r.Register("test::Registry", &gStubFactory));
  EXPECT_FALSE(r.Register("test::Registry", &other));
  EXPECT_EQ(r.Find("test::Registry"), &gStubFactory);
  // The registry is shared by the whole process, so the name is given back.
  r.Unregister("test::Registry");
  EXPECT_EQ(r.Find("test::Registry"), nullptr);
  MultiplexedMsgConnection c;
  EXPECT_EQ(AttachRmiCaller(&c, "test::Registry"), nullptr);
}

TEST(OvRmiModule, RegistersRmiCallerWithItsNineMethodsOnce) {
  RegisterOvRmiModule();
  // Registered twice on purpose: the count of nine below shows that the second call adds nothing.
  RegisterOvRmiModule();
  const ReflectedClass& c = FindReflectedClass("orvo::RmiCaller");
  const char* const expected[] = {"SetHandler", "Mark",  "Wait",  "MarkAndWait", "ReachedMark",
                                  "GetStub",    "Flush", "AbortWaitProducer", "WaitProducer"};
  // An assertion that stops the test, since the loop indexes Methods up to 8.
  ASSERT_EQ(c.NumMethods, 9);
  for (int32 i = 0; i < 9; ++i) EXPECT_STREQ(c.Methods[i].Name, expected[i]);
}

}  // namespace
}  // namespace orvo::test
