// The multi-working-set session: two sessions whose connections' messages
// the test carries by hand, over stores holding working sets "A" and "B".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovOperation/tests/ArchiveBytes.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovWorkingSetIpc/MwsipcSession.h"
#include "ovWorkingSetIpc/gen/IMwsipcSessionHandler.h"
#include "ovWorkingSetIpc/tests/SessionTestUtil.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/SocketErrors.h"

namespace orvo::test {
namespace {

// Data1 carries the number and one byte of Data4 is fixed, so equal numbers give equal ids on both
// sides. The sessions match working sets by these ids, whatever slots they sit in.
TWorkingSetId Id(uint32 n) {
  TWorkingSetId id;
  id.Data1 = n;
  id.Data4[0] = 0x5A;
  return id;
}

// Hands out a machine for unknown ids when it has one, and records what it
// was told.
class RecordingHandler final : public IObjectBaseMixin<RecordingHandler> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<RecordingHandler, IMwsipcSessionHandler>(this, i);
  }
  // Answers whatever the test put in give. It is null by default, and the session then refuses the
  // peer's start with kErrBadCommand.
  WorkingSetMachine* OnReceiveUnmatchedWorkingSetId(const TWorkingSetId& wsid) {
    asked.push_back(wsid);
    return give;
  }
  // Only notes the pointer: the machines belong to the test's stores, so nothing may be freed
  // here.
  void ReleaseWorkingSetMachine(WorkingSetMachine* m) { released.push_back(m); }
  AnyInterface Pair() {
    const ptr<IMwsipcSessionHandler> p = gen::InterfaceOf<IMwsipcSessionHandler>(this);
    return AnyInterface{p.Object, p.Table};
  }

  WorkingSetMachine* give = nullptr;
  std::vector<TWorkingSetId> asked;
  std::vector<WorkingSetMachine*> released;
};

// One carried message, with the channel number already split off its front. On channels 1 and 2
// the first byte of body is therefore the sender's slot.
struct Sent {
  int side;  // 0 or 1: who sent it
  uint32 channel;
  Bytes body;  // after the channel id
};

class MwsipcSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOvWorkingSetIpcModule();
    sessiontest::RegisterTypes_ovSessionModel();
    // Two replicas of one data set, each holding a note in each working set.
    const std::vector<const char*> sets{"A", "B"};
    {
      // The inner block closes the seeding store before its file is copied below. Copying while it
      // was still open could miss what had not yet been written.
      SessionStore seed(dir_ / "0.lss", OM_CREATE_ALWAYS, true, false, sets);
      seed.Run([&] {
        sessiontest::SeedNote(*seed.Space(), *seed.Machine(0), "noteA");
        return sessiontest::SeedNote(*seed.Space(), *seed.Machine(1), "noteB");
      });
    }
    // A copy of the file, not a second seeding, gives both replicas the same data set id and the
    // same notes to start from.
    std::filesystem::copy_file(dir_ / "0.lss", dir_ / "1.lss");
    stores_[0] = std::make_unique<SessionStore>(dir_ / "0.lss", OM_OPEN_EXISTING, true, false, sets);
    stores_[1] = std::make_unique<SessionStore>(dir_ / "1.lss", OM_OPEN_EXISTING, false, true, sets);
    for (int i = 0; i < 2; ++i) sessions_[i] = AttachMwsipcSession(&connections_[i], MakeWsipcHeader(), handlers_[i].Pair());
  }
  // Frees the connections a test made for itself; those in connections_ are members and must not
  // be put into owned_.
  void TearDown() override {
    for (MultiplexedMsgConnection*& c : owned_) delete c;
  }

  // Set 0 is working set "A" with the note "noteA", set 1 is "B" with "noteB", on either side.
  WorkingSetMachine* M(int side, int set) { return stores_[side]->Machine(size_t(set)); }

  // Carries messages both ways until neither side has one; answers what
  // went, and stops at the first refused message (its result in `refused`).
  std::vector<Sent> Pump(int32* refused = nullptr) {
    std::vector<Sent> sent;
    // Each round takes at most one message from side 0 and then one from side 1, so while both
    // have some, the result alternates between them. The loop ends after a round in which both
    // were empty.
    for (bool any = true; any;) {
      any = false;
      for (int side = 0; side < 2; ++side) {
        const int32 n = connections_[side].GetNextMessageSize();
        // A negative size means that nothing waits; a size of 0 would still be carried as a
        // message.
        if (n < 0) continue;
        any = true;
        Bytes frame(size_t(n), 0);
        connections_[side].WriteMessage(frame.data(), n);
        uint32 channel = 0;
        // The decoder returns an archive placed after the channel number, so from its cursor to
        // its end lies the body alone.
        const InputArchive body = DecodeCompactUInt32(ArchiveOf(frame), channel);
        sent.push_back({side, channel, Bytes(body.GetCursor(), body.GetEnd())});
        // The receiver gets the whole frame, channel number included. The message was recorded
        // before this call, so a refused one is the last entry of the result.
        const int32 r = connections_[1 - side].OnMessage(frame.data(), n);
        if (r != 0) {
          if (refused != nullptr) *refused = r;
          return sent;
        }
      }
    }
    // Reached only when no message was refused. Tests set their variable to -1 first, so a 0 shows
    // that the exchange ran to its end.
    if (refused != nullptr) *refused = 0;
    return sent;
  }
  // The channels as the tests use them: 0 carries the handshake, 1 a start, 2 an end, and 4 the
  // traffic that edits cause.
  static size_t Count(const std::vector<Sent>& sent, int side, uint32 channel) {
    size_t n = 0;
    for (const Sent& s : sent) n += s.side == side && s.channel == channel;
    return n;
  }

  // Declared first and so destroyed last, after the stores whose files lie in it.
  TempDir dir_;
  std::unique_ptr<SessionStore> stores_[2];
  RecordingHandler handlers_[2];
  // The connections are destroyed before the stores (members in reverse).
  MultiplexedMsgConnection connections_[2];
  MwsipcSession* sessions_[2] = {};
  std::vector<MultiplexedMsgConnection*> owned_;
};

TEST_F(MwsipcSessionTest, BothSidesAddTheSameIdsAndMatchThemById) {
  // Different orders, so that the slots differ between the sides.
  sessions_[0]->AddWorkingSet(Id(1), M(0, 0));
  sessions_[0]->AddWorkingSet(Id(2), M(0, 1));
  sessions_[1]->AddWorkingSet(Id(2), M(1, 1));
  sessions_[1]->AddWorkingSet(Id(1), M(1, 0));
  int32 refused = -1;
  const std::vector<Sent> sent = Pump(&refused);
  EXPECT_EQ(refused, 0);
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(Count(sent, side, 0), 1u);
    EXPECT_EQ(Count(sent, side, 1), 2u) << "one start per working set";
    ASSERT_EQ(sessions_[side]->GetNumSlots(), 2u);
  }
  for (int side = 0; side < 2; ++side) {
    for (size_t slot = 0; slot < 2; ++slot) {
      const WorkingSetIpcState* s = sessions_[side]->GetState(slot);
      EXPECT_EQ(s->sendStatus, SS_Started);
      EXPECT_EQ(s->receiveStatus, RS_Started);
      EXPECT_TRUE(s->wanted);
      // The peer's slot of the same id.
      const WorkingSetIpcState* peer = sessions_[1 - side]->GetState(size_t(s->peerSlot));
      // Side 0 has Id(1) in slot 0 and side 1 has it in slot 1. From side 0's slot 0, peerSlot
      // must then be 1, and the state found there must point back to 0.
      EXPECT_EQ(peer->wsid, s->wsid);
      EXPECT_EQ(peer->peerSlot, int32(slot));
    }
  }
  EXPECT_EQ(sessions_[0]->GetState(0)->machine, M(0, 0));
  EXPECT_EQ(sessions_[1]->GetState(0)->machine, M(1, 1));
  // The start's layout: slot, id, data set id, SiteId, vector time.
  const Sent& start = sent[2];
  // The two handshakes are sent[0] and sent[1], so sent[2] is side 0's first start. It is for
  // Id(1), which was added first and has slot 0.
  ASSERT_EQ(start.channel, 1u);
  // Slot 0 takes one byte and the id 16, which makes 17; the data set id fills the next 16, up to
  // 33.
  EXPECT_EQ(Bytes(start.body.begin(), start.body.begin() + 17), Concat({{0}, RawBytesOf(Id(1))}));
  const Guid dataSet = stores_[0]->Run([&] { return M(0, 0)->GetDataSetId(); });
  EXPECT_EQ(Bytes(start.body.begin() + 17, start.body.begin() + 33), RawBytesOf(dataSet));
}

TEST_F(MwsipcSessionTest, EditsOfBothWorkingSetsOnBothSidesConverge) {
  for (int side = 0; side < 2; ++side) {
    sessions_[side]->AddWorkingSet(Id(1), M(side, 0));
    sessions_[side]->AddWorkingSet(Id(2), M(side, 1));
  }
  Pump();
  // The two switches last until the lambda returns, because EditNote runs outside Run; only the
  // search for the note goes through it.
  const auto edit = [&](int side, const char* note, uint32 seed) {
    SessionStore& s = *stores_[side];
    PSpaceSwitch p(s.Space());
    CSpaceSwitch c(s.Space()->GetCSpace());
    sessiontest::EditNote(s.Run([&] { return sessiontest::FindNote(*s.Space(), note); }), seed, 20);
  };
  const auto digest = [&](int side, const char* note) {
    SessionStore& s = *stores_[side];
    return s.Run([&] { return sessiontest::NoteDigest(sessiontest::FindNote(*s.Space(), note)); });
  };
  // All four edits are made before the next Pump, so each replica holds changes the other has not
  // seen and the messages have to be merged in both directions.
  edit(0, "noteA", 1);
  edit(1, "noteA", 2);
  edit(0, "noteB", 3);
  edit(1, "noteB", 4);
  int32 refused = -1;
  const std::vector<Sent> sent = Pump(&refused);
  EXPECT_EQ(refused, 0);
  EXPECT_GT(Count(sent, 0, 4), 0u);
  EXPECT_GT(Count(sent, 1, 4), 0u);
  EXPECT_EQ(digest(0, "noteA"), digest(1, "noteA"));
  EXPECT_EQ(digest(0, "noteB"), digest(1, "noteB"));
  // Guards the two comparisons above: a digest that came out the same for any note would pass them
  // without showing anything.
  EXPECT_NE(digest(0, "noteA"), digest(0, "noteB"));
}

TEST_F(MwsipcSessionTest, RemovingAStartedSetEndsItOnceAndFreesItsSlotForTheNextAdd) {
  for (int side = 0; side < 2; ++side) sessions_[side]->AddWorkingSet(Id(1), M(side, 0));
  Pump();
  TraceCapture trace;
  StringTextWriter w;
  // The expected trace line holds the state's address, so it has to be put together now; after the
  // Pump below GetState(0) is null.
  w << static_cast<const void*>(sessions_[0]->GetState(0))
    << " send status is SS_PendingEnd so sending MessageId MSGID_END_WORKING_SET\n";
  for (int side = 0; side < 2; ++side) sessions_[side]->RemoveWorkingSet(Id(1));
  const std::vector<Sent> sent = Pump();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].side, 0);
  EXPECT_EQ(sent[0].channel, 2u);
  EXPECT_EQ(sent[0].body, Bytes{0}) << "the slot alone";
  EXPECT_EQ(sent[1].side, 1) << "the peer ends too";
  EXPECT_EQ(sent[1].channel, 2u);
  const xstring line = w.ToXString();
  EXPECT_NE(trace.Text().find(std::string(line.begin(), line.end())), std::string::npos) << trace.Text();
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(sessions_[side]->GetState(0), nullptr) << "ended both ways: destroyed";
    EXPECT_EQ(stores_[side]->NumDeltaRWs(0), 0u);
    EXPECT_EQ(handlers_[side].released, std::vector<WorkingSetMachine*>{M(side, 0)});
  }

  // The next add takes the freed slot.
  for (int side = 0; side < 2; ++side) sessions_[side]->AddWorkingSet(Id(7), M(side, 1));
  int32 refused = -1;
  Pump(&refused);
  EXPECT_EQ(refused, 0);
  for (int side = 0; side < 2; ++side) {
    // Still one slot: Id(7) went into the freed slot 0 and did not add a second.
    EXPECT_EQ(sessions_[side]->GetNumSlots(), 1u);
    EXPECT_EQ(sessions_[side]->GetState(0)->wsid, Id(7));
    EXPECT_EQ(sessions_[side]->GetState(0)->receiveStatus, RS_Started);
    EXPECT_EQ(stores_[side]->NumDeltaRWs(1), 1u);
  }
}

TEST_F(MwsipcSessionTest, RemovingAndAddingAgainBeforeTheEndResetsTheState) {
  for (int side = 0; side < 2; ++side) sessions_[side]->AddWorkingSet(Id(1), M(side, 0));
  Pump();
  // Kept to compare after the exchange: the state must be reset in place, so the pointer has to
  // stay the same.
  WorkingSetIpcState* state = sessions_[0]->GetState(0);
  // Only side 0 removes and adds again. Side 1 wants the set throughout, yet must answer the end
  // with its own before both start anew.
  sessions_[0]->RemoveWorkingSet(Id(1));
  sessions_[0]->AddWorkingSet(Id(1), M(0, 0));
  int32 refused = -1;
  const std::vector<Sent> sent = Pump(&refused);
  EXPECT_EQ(refused, 0);
  // An end each way, then, both sides wanting it, a new start each way.
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(Count(sent, side, 2), 1u);
    EXPECT_EQ(Count(sent, side, 1), 1u);
    // Nothing is released, unlike after a plain removal, because both sides still want the set
    // when the ends have crossed.
    EXPECT_TRUE(handlers_[side].released.empty());
    EXPECT_EQ(stores_[side]->NumDeltaRWs(), 1u) << "the old one closed, a new one made";
  }
  EXPECT_EQ(sessions_[0]->GetState(0), state) << "the same state, reset";
  EXPECT_EQ(state->sendStatus, SS_Started);
  EXPECT_EQ(state->receiveStatus, RS_Started);
}

TEST_F(MwsipcSessionTest, AStartForAnUnknownIdGoesToTheHandler) {
  sessions_[0]->AddWorkingSet(Id(3), M(0, 1));
  int32 refused = -1;
  Pump(&refused);
  EXPECT_EQ(refused, kErrBadCommand) << "the handler has no machine to give";
  EXPECT_EQ(handlers_[1].asked, std::vector<TWorkingSetId>{Id(3)});
}

TEST_F(MwsipcSessionTest, AMachineFromTheHandlerIsServedAndReleasedAfterItsEnd) {
  handlers_[1].give = M(1, 1);
  sessions_[0]->AddWorkingSet(Id(3), M(0, 1));
  int32 refused = -1;
  std::vector<Sent> sent = Pump(&refused);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(Count(sent, 1, 1), 1u) << "served: it starts its side";
  ASSERT_NE(sessions_[1]->GetState(0), nullptr);
  // Side 1 never called AddWorkingSet for this id, so the state is served but not wanted. That is
  // why side 0's removal alone is enough to end and destroy it below.
  EXPECT_FALSE(sessions_[1]->GetState(0)->wanted);
  sessions_[0]->RemoveWorkingSet(Id(3));
  sent = Pump();
  EXPECT_EQ(Count(sent, 1, 2), 1u);
  EXPECT_EQ(sessions_[1]->GetState(0), nullptr);
  EXPECT_EQ(handlers_[1].released, std::vector<WorkingSetMachine*>{M(1, 1)});
}

// Messages of a peer that the session refuses, against one with the
// handshake done and working set 1 started on the peer's slot 0.
TEST_F(MwsipcSessionTest, RefusedMessages) {
  for (int side = 0; side < 2; ++side) sessions_[side]->AddWorkingSet(Id(1), M(side, 0));
  Pump();
  MwsipcSession* s = sessions_[1];
  // Hands the body and channel straight to side 1's session, past the connection and its framing,
  // so a case can hold bytes that no session would send.
  const auto read = [&](int32 channel, const Bytes& b) { return s->ReadMessage(b.data(), int32(b.size()), channel); };
  const WsipcHeader ours = MakeWsipcHeader();
  const Bytes header(ours.bytes, ours.bytes + 32);
  struct Case {
    const char* name;
    int32 channel;
    Bytes bytes;
    int32 result;
  };
  // The cases run in order against one session, so a refusal must leave working set 1 started for
  // the next. In the slot case, 0xC1 0 0 is the three-byte compact form of 65536, one more than 16
  // bits can hold. The start without its id has 15 bytes where 16 are needed.
  const Case cases[] = {
      {"a second handshake", 0, header, kErrBadCommand},
      {"channel 5", 5, {0}, kErrBadCommand},
      {"no slot", 4, {}, kErrBadLength},
      {"a start without its id", 1, Concat({{1}, Bytes(15, 0)}), kErrBadLength},
      {"a peer slot of 65536", 1, Concat({{0xC1, 0, 0}, RawBytesOf(Id(1))}), kErrBadCommand},
      {"an unknown slot", 4, {5}, kErrBadCommand},
      {"a second start", 1, Concat({{0}, RawBytesOf(Id(1)), Bytes(33, 0)}), kErrBadCommand},
      {"an end with a body", 2, {0, 0}, kErrBadLength},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.channel, c.bytes), c.result) << c.name;

  // On a new pair of sessions: handshakes of other sizes, other channels first.
  auto* c1 = owned_.emplace_back(new MultiplexedMsgConnection);
  MwsipcSession* fresh = AttachMwsipcSession(c1, MakeWsipcHeader(), {});
  TraceCapture trace;
  Bytes longer = header;
  // The first 32 bytes are still a correct header, so only the size of 48 can be the cause of the
  // refusal.
  longer.resize(48);
  EXPECT_EQ(fresh->ReadMessage(longer.data(), 48, 0), kErrBadLength);
  EXPECT_NE(trace.Text().find(" Connection failed : bad payload size 48\n"), std::string::npos);
  // An empty body would otherwise be a bad length; kErrBadCommand shows that the missing handshake
  // is judged first.
  EXPECT_EQ(fresh->ReadMessage(header.data(), 0, 1), kErrBadCommand) << "before the handshake";
  const WsipcHeader other = MakeWsipcHeader("Else", 3);
  EXPECT_EQ(fresh->ReadMessage(other.bytes, 32, 0), kWsaEProtoNoSupport);
  EXPECT_NE(trace.Text().find(" Connection failed : bad protocol id [Else:3]\n"), std::string::npos);
  // The same session accepts a correct handshake after two refused ones, so a refusal does not
  // count as the handshake having been done.
  EXPECT_EQ(fresh->ReadMessage(header.data(), 32, 0), 0);
  const Bytes start = Concat({{0}, RawBytesOf(Id(4)), Bytes(33, 0)});
  // This start has its slot, id and 33 bytes more, and the handshake is done; what remains to
  // refuse is the id, with no handler to ask.
  EXPECT_EQ(fresh->ReadMessage(start.data(), int32(start.size()), 1), kErrBadCommand) << "an unknown id, no handler";
}

}  // namespace
}  // namespace orvo::test
