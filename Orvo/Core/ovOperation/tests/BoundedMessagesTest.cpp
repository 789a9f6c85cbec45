// Long deltas travel in messages within the writer's budget: each message
// ends at a cut of the sender's history and tells the peer that vector
// time, so that a connection lost between two messages loses nothing and a
// new one goes on from what the peer holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "DeltaSites.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorCutCursor.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovObject/CSpace.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovOperation/tests/ReplicaModel.gen.h"

namespace orvo::test {
namespace {

using namespace replicatest;

class BoundedMessagesTest : public DeltaSitesFixture {
 protected:
  // A holder shared by two replicas, into whose text A typed 5,000
  // keystrokes (both hold them), then 120,000 more, one a transaction (a
  // run each), that B lacks: a history B merges in batches.
  struct LongHistory {
    Replica& a;
    Replica& b;
    RHolder* ha;
    RHolder* hb;
  };
  LongHistory TypeALongHistory(uint64 seed);
  // One direction of a connection, its writer within the budget.
  struct Connection {
    Replica* from = nullptr;
    Replica* to = nullptr;
    DeltaRW* writer = nullptr;
    DeltaRW* reader = nullptr;
  };
  static Connection Connect(Replica& from, Replica& to, uint64 budget, int64 wholeBelow) {
    Connection c{&from, &to};
    const FullVectorTime fromTime = TimeOf(from), toTime = TimeOf(to);
    c.writer = Read(from, [&] {
      DeltaRW* rw = from.machine->CreateDeltaRW(AnyInterface{});
      rw->SetMessageBudget(budget, wholeBelow);
      rw->Init(toTime);
      return rw;
    });
    c.reader = Read(to, [&] {
      DeltaRW* rw = to.machine->CreateDeltaRW(AnyInterface{});
      rw->Init(fromTime);
      return rw;
    });
    return c;
  }
  static void Close(Connection& c) {
    Read(*c.from, [&] { c.writer->Close(); });
    Read(*c.to, [&] { c.reader->Close(); });
  }
  // The connection's next message, delivered; its size, 0 when none.
  static std::size_t SendOne(Connection& c) {
    bool wrote = false;
    const Bytes bytes = Read(*c.from, [&] { return WriteToBytes([&](Archive& ar) { wrote = c.writer->WriteNextDelta(ar); }); });
    if (!wrote) return 0;
    Read(*c.to, [&] {
      bool applied = false;
      EXPECT_TRUE(c.reader->DeserialiseNextDelta(ArchiveOf(bytes), applied).AtEnd());
    });
    return bytes.size();
  }
  // Every message of a new connection, each checked to be within the
  // budget; their count.
  static int32 SendAllWithin(Replica& from, Replica& to, uint64 budget) {
    Connection k = Connect(from, to, budget, DeltaRW::kDefaultWholeBelow);
    int32 messages = 0;
    for (std::size_t size; (size = SendOne(k)) != 0;) {
      ++messages;
      EXPECT_LE(size, budget) << "message " << messages;
    }
    Close(k);
    return messages;
  }

  // A holder's history of one field (kTextField, kNumbersField) as runs
  // naming their sites by SiteId: site numbers differ between replicas.
  static std::vector<std::string> HistoryOf(Replica& r, RHolder* h, uint32 field) {
    return Read(r, [&] {
      std::vector<std::string> out;
      auto& map = r.machine->GetCompOps().GetVectorOps().GetMap();
      const auto it = map.Find(FieldId(GetOid(h->AsIPersistable()), Path::MakeIndex(field)));
      if (it == map.end()) return out;
      const auto site = [&](int32 n) {
        SiteId id{};
        EXPECT_TRUE(r.machine->GetSiteIdMap().GetSiteId(n, id));
        return std::string(reinterpret_cast<const char*>(&id), sizeof id);
      };
      const auto number = [](int32 v) { return " " + std::to_string(v); };
      for (const InsertionRunValue& v : it.value().insertions.Values())
        out.push_back("+" + site(v.site) + number(v.gsn) + number(v.position) + number(v.count) + number(v.seq));
      for (const DeletionRunValue& v : it.value().deletions.Values())
        out.push_back("-" + site(v.site) + number(v.gsn) + number(v.position) + number(v.count));
      out.push_back("next" + number(it.value().insertions.NextSequenceNumber()));
      return out;
    });
  }
  static constexpr uint32 kTextField = 3, kNumbersField = 4;
  static GSN TimeSeenDuringOneMessage(Connection& c, Replica& a, Replica& b);

  static std::string TextOf(Replica& r, RHolder* h) {
    return Read(r, [&] {
      const xstring& t = h->GetText();
      return std::string(t.begin(), t.end());
    });
  }
  // The holder's numbers, and the tags below 16.
  static std::vector<int32> NumbersOf(Replica& r, RHolder* h) {
    return Read(r, [&] { return std::vector<int32>(h->GetNumbers().begin(), h->GetNumbers().end()); });
  }
  static std::vector<int32> TagsOf(Replica& r, RHolder* h) {
    return Read(r, [&] {
      std::vector<int32> tags;
      for (int32 k = 0; k < 16; ++k)
        if (h->GetTags().Contains(k)) tags.push_back(k);
      return tags;
    });
  }
};

// n keystrokes into the holder's text, `per` to a transaction: typing at a
// cursor that mostly moves on and now and then jumps back a little or
// erases what it passed, as a long edit made offline does.
void Type(Replica& r, RHolder* h, int32 n, int32 per, uint64 seed) {
  std::mt19937_64 random(seed);
  int32 cursor = Read(r, [&] { return h->GetText().Length(); });
  for (int32 done = 0; done < n;) {
    Edit(r, [&] {
      for (int32 i = 0; i < per && done < n; ++i, ++done) {
        const int32 length = h->GetText().Length();
        const uint64 draw = random() % 64;
        if (draw == 0) cursor = std::max(0, length - static_cast<int32>(random() % 1000));
        if (draw < 4 && cursor > 0) {
          h->EraseFromText(cursor - 1, cursor);
          --cursor;
          continue;
        }
        const char c = static_cast<char>('a' + random() % 26);
        h->InsertIntoText(cursor++, &c, 1);
      }
    });
  }
}

BoundedMessagesTest::LongHistory BoundedMessagesTest::TypeALongHistory(uint64 seed) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Type(a, ha, 5'000, 100, seed);
  FullDuplexSync(a.machine, b.machine);
  Type(a, ha, 120'000, 1, seed + 1);
  return {a, b, ha, hb};
}

// Runs f on a thread of its own the first time a received change is told
// to the vector listeners, and returns to the teller only once that thread
// waits for the space's lock, which the teller holds.
class OnFirstReceivedChange : public IObjectBaseMixin<OnFirstReceivedChange> {
 public:
  OnFirstReceivedChange(CSpace* space, std::function<void()> f) : space_(space), f_(std::move(f)) {
    GetVectorFieldListeners().Add(AnyInterface{this, &kTable});
  }
  ~OnFirstReceivedChange() {
    GetVectorFieldListeners().Remove(AnyInterface{this, &kTable});
    if (thread_.joinable()) thread_.join();
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  static void OnChange(void* p, bool local, ptr<IObject>, const Path&, FieldAddress, ssize32, ssize32) {
    auto& self = *static_cast<OnFirstReceivedChange*>(p);
    if (local || self.thread_.joinable()) return;
    self.thread_ = std::thread(self.f_);
    while (!self.space_->HasWaiters()) std::this_thread::yield();
  }
  static constexpr IVectorFieldNotifications::Table kTable{kIObjectTable, &OnChange, &OnChange};

  CSpace* space_;
  std::function<void()> f_;
  std::thread thread_;
};

// The time of A's operations that a thread let into B once B's first
// received change is told sees, while the connection's next message
// carries A's history to B.
GSN BoundedMessagesTest::TimeSeenDuringOneMessage(Connection& c, Replica& a, Replica& b) {
  const SiteId siteA = SiteOf(a);
  GSN seen = 0;
  OnFirstReceivedChange reader(b.space->GetCSpace(), [&] {
    Edit(b, [&] {
      FullVectorTime t;
      b.machine->GetVectorTime(t);
      seen = t.Get(siteA);
    });
  });
  EXPECT_GT(SendOne(c), std::size_t{256} << 10);  // long enough to go in batches
  reader.Join();
  return seen;
}

// A long history merged by a replica that holds its object lets the
// replica's other threads in between bounded batches: a thread that asks
// for the lock while the merge has begun gets it before the merge ends,
// sees a time that covers part of the history, and types; its keystroke is
// concurrent with the rest of the history, and both replicas end with one
// text and one time.
TEST_F(BoundedMessagesTest, ALongMergeLetsWaitingThreadsInBetweenItsBatches) {
  auto [a, b, ha, hb] = TypeALongHistory(4);
  const SiteId siteA = SiteOf(a);
  const GSN before = TimeOf(b).Get(siteA), after = TimeOf(a).Get(siteA);
  GSN seen = 0;  // of A's operations, by the thread let in
  Connection c = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  {
    OnFirstReceivedChange typist(b.space->GetCSpace(), [&] {
      Edit(b, [&] {
        FullVectorTime t;
        b.machine->GetVectorTime(t);
        seen = t.Get(siteA);
        hb->InsertIntoText(0, "!", 1);
      });
    });
    EXPECT_GT(SendOne(c), std::size_t{256} << 10);  // one message, long enough to go in batches
    typist.Join();
  }
  EXPECT_EQ(SendOne(c), 0u);
  Close(c);
  EXPECT_GT(seen, before);
  EXPECT_LT(seen, after);
  FullDuplexSync(a.machine, b.machine);
  const std::string text = TextOf(b, hb);
  EXPECT_EQ(TextOf(a, ha), text);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find('!'), std::string::npos);
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// While a pause is asked of the replica's space (as the store's writer
// asks when its catch-up fell behind the batches), a long merge applies no
// batch: it waits, without the lock, between two batches, and goes on once
// the pause ends, to the sender's text and time.
TEST_F(BoundedMessagesTest, ALongMergeWaitsBetweenItsBatchesWhileAPauseIsAsked) {
  auto [a, b, ha, hb] = TypeALongHistory(6);
  const SiteId siteA = SiteOf(a);
  const GSN after = TimeOf(a).Get(siteA);
  CSpace* space = b.space->GetCSpace();
  const auto seen = [&] { return TimeOf(b).Get(siteA); };
  GSN asked = 0, waited = 0;  // A's time at B when the pause was asked, and once the merge waited
  std::atomic<bool> merged{false};  // (a merge that does not wait ends first)
  Connection c = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  {
    OnFirstReceivedChange pauser(space, [&] {
      space->AskPause();
      asked = seen();
      while (space->GetPausedThreads() == 0 && !merged) std::this_thread::yield();
      waited = seen();
      space->EndPause();
    });
    EXPECT_GT(SendOne(c), std::size_t{256} << 10);  // one message, long enough to go in batches
    merged = true;
    pauser.Join();
  }
  EXPECT_EQ(SendOne(c), 0u);
  Close(c);
  EXPECT_LT(asked, after) << "the pause was asked during the merge";
  EXPECT_EQ(waited, asked) << "no batch was applied while the pause was asked";
  EXPECT_FALSE(space->IsPauseAsked());
  EXPECT_EQ(TimeOf(b).Get(siteA), after);
  EXPECT_EQ(TextOf(a, ha), TextOf(b, hb));
}

// A long history merged by a replica whose text holds nothing is taken
// whole: its runs are made into lists while the lock is let go, and the
// text takes them in one step, so a thread let in once the first change is
// told sees all of the sender's time. The replica ends with the sender's
// text and history, as one that took the history in bounded messages (the
// first into the empty text, the rest cut at rising cuts) does.
TEST_F(BoundedMessagesTest, ALongHistoryMergedIntoAnEmptyTextGoesWholeAndEndsAsBoundedMessagesLeaveIt) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  Replica& c = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  RHolder* hc = ShareHolder(a, ha, c);
  Type(a, ha, 120'000, 1, 7);  // one transaction a keystroke: a run each
  Connection k = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  EXPECT_EQ(TimeSeenDuringOneMessage(k, a, b), TimeOf(a).Get(SiteOf(a)));
  EXPECT_EQ(SendOne(k), 0u);
  Close(k);
  EXPECT_GE(SendAllWithin(a, c, 384 << 10), 3);  // each long enough to go in batches
  const std::string text = TextOf(a, ha);
  EXPECT_EQ(TextOf(b, hb), text);
  EXPECT_EQ(TextOf(c, hc), text);
  const std::vector<std::string> history = HistoryOf(a, ha, kTextField);
  EXPECT_GT(history.size(), 100'000u);
  EXPECT_EQ(HistoryOf(b, hb, kTextField), history);
  EXPECT_EQ(HistoryOf(c, hc, kTextField), history);
  EXPECT_EQ(TimeOf(b), TimeOf(a));
  EXPECT_EQ(TimeOf(c), TimeOf(a));
}

// A message whose records go to a text that holds nothing and to numbers
// that hold elements is cut at rising cuts as a whole: a thread let in once
// the first change is told sees a time inside the history, and both fields
// end as the sender's.
TEST_F(BoundedMessagesTest, AnEmptyTextBesideAFieldThatHoldsElementsGoesInBatches) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Edit(a, [&] {
    const int32 v[] = {1, 2, 3};
    ha->InsertIntoNumbers(0, v, 3);
  });
  FullDuplexSync(a.machine, b.machine);
  const GSN before = TimeOf(b).Get(SiteOf(a));
  for (int32 i = 0; i < 40; ++i) {
    Type(a, ha, 3'000, 1, 100 + static_cast<uint64>(i));
    Edit(a, [&] { ha->InsertIntoNumbers(1, &i, 1); });
  }
  const GSN after = TimeOf(a).Get(SiteOf(a));
  Connection k = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  const GSN seen = TimeSeenDuringOneMessage(k, a, b);
  EXPECT_EQ(SendOne(k), 0u);
  Close(k);
  EXPECT_GT(seen, before);
  EXPECT_LT(seen, after);
  EXPECT_EQ(TextOf(b, hb), TextOf(a, ha));
  EXPECT_EQ(NumbersOf(b, hb), NumbersOf(a, ha));
  EXPECT_EQ(HistoryOf(b, hb, kTextField), HistoryOf(a, ha, kTextField));
  EXPECT_EQ(HistoryOf(b, hb, kNumbersField), HistoryOf(a, ha, kNumbersField));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// n transactions of the working-set peer program's mix, each one edit drawn
// from the seed: with assignments, an assignment of Count or Title;
// otherwise, or else, an insertion of one to four elements or an erasure of
// one to three at a random place of Text or Numbers. Erasures at random
// places make deletion runs whose GSNs are in no order along the list.
void EditMix(Replica& r, RHolder* h, int32 n, uint64 seed, bool assignments) {
  std::mt19937_64 random(seed);
  for (int32 i = 0; i < n; ++i) {
    test::Edit(r, [&] {
      const uint64 kind = random() % (assignments ? 4 : 2) + (assignments ? 0 : 2);
      const bool erase = random() % 3 == 0;
      if (kind == 0) {
        h->SetCount(static_cast<int32>(random() % 1000));
      } else if (kind == 1) {
        h->SetTitle(xstring(std::to_string(random() % 100000).c_str()));
      } else if (kind == 2) {
        const int32 size = h->GetText().Length();
        if (erase && size > 0) {
          const int32 from = static_cast<int32>(random() % static_cast<uint64>(size));
          h->EraseFromText(from, from + 1 + static_cast<int32>(random() % std::min<uint64>(3, size - from)));
        } else {
          const std::string w(1 + random() % 4, static_cast<char>('a' + random() % 26));
          h->InsertIntoText(static_cast<int32>(random() % static_cast<uint64>(size + 1)), w.data(),
                            static_cast<ssize32>(w.size()));
        }
      } else {
        const int32 size = static_cast<int32>(h->GetNumbers().Count());
        if (erase && size > 0) {
          const int32 from = static_cast<int32>(random() % static_cast<uint64>(size));
          h->EraseFromNumbers(from, 1 + static_cast<int32>(random() % std::min<uint64>(3, size - from)));
        } else {
          const int32 v[] = {i, i + 1, i + 2};
          h->InsertIntoNumbers(static_cast<int32>(random() % static_cast<uint64>(size + 1)), v,
                               1 + static_cast<ssize32>(random() % 3));
        }
      }
    });
  }
}

// A long history of the peer program's mix (assignments of Count and Title
// beside the runs of Text and Numbers, and a counter) goes in batches too: a
// thread let in once the first change is told sees a time inside the
// history. That thread relays B's changes to D meanwhile: D is told the
// assignments with the first batch, whose time covers most of them, and
// ends with A's values. B and D end as C, which took the same history in
// messages under the size that goes in batches, each merged whole, ends:
// the same values, histories and times.
TEST_F(BoundedMessagesTest, AHistoryOfAssignmentsBesideVectorRunsGoesInBatchesAndEndsAsMessagesMergedWhole) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  Replica& c = AddReplica();
  Replica& d = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  RHolder* hc = ShareHolder(a, ha, c);
  RHolder* hd = ShareHolder(a, ha, d);
  EditMix(a, ha, 2'000, 1, true);
  FullDuplexSync(a.machine, b.machine);
  FullDuplexSync(a.machine, c.machine);
  FullDuplexSync(b.machine, d.machine);
  const GSN before = TimeOf(b).Get(SiteOf(a));
  // Offline at A: the mix, a counter, then edits of the vectors alone (so
  // that the first batch's time covers the assignments), and a title last.
  EditMix(a, ha, 8'000, 2, true);
  Offset(a, ha, 11, 5);
  EditMix(a, ha, 50'000, 3, false);
  Edit(a, [&] { ha->SetTitle(xstring("last")); });
  const GSN after = TimeOf(a).Get(SiteOf(a));

  Connection toD = Connect(b, d, 16 << 20, DeltaRW::kDefaultWholeBelow);
  while (SendOne(toD) != 0) {
  }
  Connection k = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  GSN seen = 0;
  {
    OnFirstReceivedChange relay(b.space->GetCSpace(), [&] {
      seen = Read(b, [&] {
        FullVectorTime t;
        b.machine->GetVectorTime(t);
        return t.Get(SiteOf(a));
      });
      while (SendOne(toD) != 0) {
      }
    });
    EXPECT_GT(SendOne(k), std::size_t{256} << 10);  // one message, long enough to go in batches
    relay.Join();
  }
  EXPECT_EQ(SendOne(k), 0u);
  Close(k);
  while (SendOne(toD) != 0) {
  }
  Close(toD);
  EXPECT_GT(seen, before);
  EXPECT_LT(seen, after);
  EXPECT_GE(SendAllWithin(a, c, 128 << 10), 3);  // each under the size that goes in batches

  const auto values = [](Replica& r, RHolder* h) {
    return Read(r, [&] {
      const xstring& title = h->GetTitle();
      return std::to_string(h->GetCount()) + " " + std::string(title.begin(), title.end()) + " " +
             std::to_string(h->GetTotal());
    });
  };
  EXPECT_NE(values(a, ha).find(" last 5"), std::string::npos);
  for (auto [r, h] : {std::pair{&b, hb}, std::pair{&c, hc}, std::pair{&d, hd}}) {
    SCOPED_TRACE(r == &b ? "B" : r == &c ? "C" : "D");
    EXPECT_EQ(values(*r, h), values(a, ha));
    EXPECT_EQ(TextOf(*r, h), TextOf(a, ha));
    EXPECT_EQ(NumbersOf(*r, h), NumbersOf(a, ha));
    EXPECT_EQ(HistoryOf(*r, h, kTextField), HistoryOf(c, hc, kTextField));
    EXPECT_EQ(HistoryOf(*r, h, kNumbersField), HistoryOf(c, hc, kNumbersField));
    EXPECT_EQ(TimeOf(*r), TimeOf(a));
  }
}

// A long history of edits at scattered places (a node each) merged by a
// replica whose text and numbers hold nothing goes in batches all the same:
// taking its lists whole would hold the lock for as long as moving every
// node takes. A thread let in once the first change is told sees a time
// inside the history, and the replica ends as the sender.
TEST_F(BoundedMessagesTest, AHistoryOfScatteredEditsMergedIntoEmptyFieldsGoesInBatches) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const GSN before = TimeOf(b).Get(SiteOf(a));
  EditMix(a, ha, 60'000, 4, false);
  Connection k = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  const GSN seen = TimeSeenDuringOneMessage(k, a, b);
  EXPECT_GT(seen, before);
  EXPECT_LT(seen, TimeOf(a).Get(SiteOf(a)));
  EXPECT_EQ(SendOne(k), 0u);
  Close(k);
  EXPECT_EQ(TextOf(b, hb), TextOf(a, ha));
  EXPECT_EQ(NumbersOf(b, hb), NumbersOf(a, ha));
  EXPECT_EQ(HistoryOf(b, hb, kTextField), HistoryOf(a, ha, kTextField));
  EXPECT_EQ(HistoryOf(b, hb, kNumbersField), HistoryOf(a, ha, kNumbersField));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// Between two batches of a long merge the store's writer may store what
// the batches changed and a collection evict it: the merge finds the
// histories again after each letting go of the lock, and ends as a merge
// in one piece does.
TEST_F(BoundedMessagesTest, ALongMergeGoesOnAfterItsHistoriesAreStoredAndEvictedBetweenBatches) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Read(b, [&] { b.space->GetCSpace()->AddGcRoot(hb->AsIObject()); });
  Type(a, ha, 5'000, 100, 6);
  FullDuplexSync(a.machine, b.machine);
  Type(a, ha, 120'000, 1, 7);
  Connection c = Connect(a, b, 16 << 20, DeltaRW::kDefaultWholeBelow);
  CSpace* space = b.space->GetCSpace();
  {
    OnFirstReceivedChange storeAndCollect(space, [&] {
      b.space->WriteDirtyObjectsToLss(false);
      space->SetEvictionThreshold(0);
      space->SynchronousGc();
    });
    EXPECT_GT(SendOne(c), std::size_t{256} << 10);
    storeAndCollect.Join();
  }
  EXPECT_EQ(SendOne(c), 0u);
  Close(c);
  EXPECT_EQ(TextOf(b, hb), TextOf(a, ha));
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// Two million keystrokes made at A while B was away reach B in messages of
// at most 256 KiB, each but the last of a connection filling seven eighths
// of that at least; the connection is lost after the third and opened
// again, A types on (its writer's cursors then no longer hold) and B types
// while the history arrives: both end with one text and one vector time.
TEST_F(BoundedMessagesTest, TwoMillionEditsMadeOfflineArriveInBoundedMessagesAndConverge) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Type(a, ha, 2'000'000, 100, 1);
  constexpr uint64 kBudget = 256 << 10;
  Connection c = Connect(a, b, kBudget, DeltaRW::kDefaultWholeBelow);
  int32 messages = 0, underFilled = 0;
  for (std::size_t size; (size = SendOne(c)) != 0;) {
    ++messages;
    EXPECT_LE(size, kBudget) << "message " << messages;
    underFilled += size < kBudget / 8 * 7 ? 1 : 0;
    if (messages == 3) {
      Close(c);
      c = Connect(a, b, kBudget, DeltaRW::kDefaultWholeBelow);
    }
    if (messages == 4) Type(a, ha, 300, 30, 9);
    if (messages == 5) Type(b, hb, 500, 50, 2);
  }
  Close(c);
  EXPECT_GE(messages, 8);
  EXPECT_LE(underFilled, 1);  // the last
  FullDuplexSync(a.machine, b.machine);
  EXPECT_EQ(TextOf(a, ha), TextOf(b, hb));
  EXPECT_EQ(TimeOf(a), TimeOf(b));
  EXPECT_GT(TextOf(a, ha).size(), 1'000'000u);
}

// Keystrokes typed after a long delta's first message, the rest of it few
// enough transactions to go whole: that message is written from the
// histories as they are now, not from the cursors the first message made
// (whose history ended before the keystrokes), and the peer ends with them.
TEST_F(BoundedMessagesTest, KeystrokesTypedWhileALongDeltaIsUnderWayArriveWithItsRest) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Type(a, ha, 10'000, 1, 4);  // a run each: cursors are made for its text
  constexpr uint64 kBudget = 64 << 10;
  Connection c = Connect(a, b, kBudget, 6'000);
  ASSERT_GT(SendOne(c), kBudget / 2);
  ASSERT_NE(TimeOf(b).Get(SiteOf(a)), TimeOf(a).Get(SiteOf(a))) << "the first message ends at a cut";
  Type(a, ha, 20, 1, 5);
  int32 messages = 0;
  while (SendOne(c) != 0) ++messages;
  Close(c);
  EXPECT_EQ(messages, 1) << "the rest goes whole";
  EXPECT_EQ(TextOf(b, hb), TextOf(a, ha));
  EXPECT_EQ(HistoryOf(b, hb, kTextField), HistoryOf(a, ha, kTextField));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// A history typed before a restart, when no cut of it is left in memory:
// the peer lacks one site's transactions only, which the writer cuts where
// the budget falls; a relay restarted after taking them forwards them the
// same way.
TEST_F(BoundedMessagesTest, AHistoryMadeBeforeARestartTravelsInBoundedMessagesAndIsRelayedSo) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  Replica& c = AddReplica();
  RHolder* ha = NewHolder(a);
  ShareHolder(a, ha, b);
  RHolder* hc = ShareHolder(a, ha, c);
  Type(a, ha, 30'000, 50, 3);
  const std::string typed = TextOf(a, ha);
  constexpr uint64 kBudget = 8 << 10;
  RestartReplica(a, false);
  EXPECT_GE(SendAllWithin(a, b, kBudget), 4);
  RestartReplica(b, false);
  EXPECT_GE(SendAllWithin(b, c, kBudget), 4);
  EXPECT_EQ(TextOf(c, hc), typed);
  EXPECT_EQ(TimeOf(c), TimeOf(a));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// A history two sites made together before a restart, taking turns, so
// that each one's transactions depend on the other's: the peer lacks the
// transactions of both, and the writer ends its messages within the budget
// at the cuts kept with the history.
TEST_F(BoundedMessagesTest, AHistoryOfTwoSitesMadeBeforeARestartTravelsInBoundedMessages) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  Replica& c = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  RHolder* hc = ShareHolder(a, ha, c);
  for (int32 round = 0; round < 12; ++round) {
    Type(a, ha, 1000, 50, 10 + static_cast<uint64>(round));
    Type(b, hb, 1000, 50, 40 + static_cast<uint64>(round));
    FullDuplexSync(a.machine, b.machine);
  }
  const std::string typed = TextOf(a, ha);
  RestartReplica(a, false);
  EXPECT_GE(SendAllWithin(a, c, 8 << 10), 4);
  EXPECT_EQ(TextOf(c, hc), typed);
  EXPECT_EQ(TimeOf(c), TimeOf(a));
}

// Erases n elements at `at` from the holder's text, numbers and points.
void EraseAllKinds(RHolder* h, int32 at, int32 n) {
  h->EraseFromText(at, at + n);
  h->EraseFromNumbers(at, n);
  h->EraseFromPoints(at, n);
}

// One transaction at the holder, the same edit of its text, numbers and
// points (elements of one and of four bytes, and elements written through
// their byte code): mostly a keystroke at a cursor that moves on (runs of
// one element, kept as unit nodes), now and then a block pasted elsewhere,
// two blocks in one transaction (two runs of one stamp), an erasure of what
// earlier transactions wrote, or a jump back and a backspace. With
// keystroke, a keystroke at the cursor.
void EditAllKinds(RHolder* h, std::mt19937_64& random, int32& cursor, bool keystroke = false) {
  const auto insert = [&](int32 at, int32 n) {
    std::string s;
    for (int32 i = 0; i < n; ++i) s += static_cast<char>('a' + random() % 26);
    h->InsertIntoText(at, s.data(), n);
    const std::vector<int32> numbers(s.begin(), s.end());
    h->InsertIntoNumbers(at, numbers.data(), n);
    std::vector<RPoint> points;
    for (const char c : s) points.push_back(RPoint{c, -c});
    h->InsertIntoPoints(at, points.data(), n);
  };
  const auto anywhere = [&] { return static_cast<int32>(random() % (h->GetText().Length() + 1)); };
  cursor = std::min(cursor, h->GetText().Length());
  const uint64 draw = keystroke ? 0 : random() % 16;
  if (draw < 10) {
    insert(cursor++, 1);
  } else if (draw < 12) {
    insert(anywhere(), 2 + static_cast<int32>(random() % 5));
  } else if (draw == 12) {
    insert(anywhere(), 3);
    insert(anywhere(), 2);
  } else if (draw < 15) {
    const int32 n = std::min(h->GetText().Length(), 1 + static_cast<int32>(random() % 4));
    if (n > 0) EraseAllKinds(h, static_cast<int32>(random() % (h->GetText().Length() - n + 1)), n);
  } else {
    cursor = std::max(0, cursor - static_cast<int32>(random() % 8));
    if (cursor > 0) EraseAllKinds(h, --cursor, 1);
  }
}

// The holder's fields of every vector kind (text, numbers, points).
std::set<FieldId> VectorFieldsOf(RHolder* h) {
  const OID oid = GetOid(h->AsIPersistable());
  return {FieldId(oid, Path::MakeIndex(3)), FieldId(oid, Path::MakeIndex(4)), FieldId(oid, Path::MakeIndex(5))};
}

// The vector section of a message from r to a peer that holds what known
// covers, ending at the cut upto (null: the whole delta): written from the
// cursors given, or straight from the histories (null); with fresh caches
// each.
Bytes CutSection(Replica& r, RHolder* h, const VectorTime& known, const VectorTime* upto, VectorCutCursors* cursors) {
  return Read(r, [&] {
    DeltaWriterCaches caches;
    OidHighWriter oidHighs(&r.machine->GetOidSpaceMap());
    PendingSends pending;
    pending.vectors = VectorFieldsOf(h);
    return WriteToBytes([&](Archive& ar) {
      DeltaSectionWriter w{ar, caches, oidHighs, r.machine->GetSiteIdMap(), known, pending, upto, 0, cursors};
      WriteVectorSection(w, r.machine->GetCompOps().GetVectorOps(), r.machine->GetCompOps().GetOidOps());
    });
  });
}

std::vector<uint64> EstimateOf(Replica& r, RHolder* h, const VectorTime& known, std::span<const VectorTime> ends,
                               VectorCutCursors* cursors) {
  return Read(r, [&] {
    std::vector<uint64> perEnd;
    EstimateVectorSection(VectorFieldsOf(h), r.machine->GetCompOps().GetVectorOps(), known, ends, perEnd, cursors);
    return perEnd;
  });
}

VectorTime LocalTimeOf(Replica& r) {
  return Read(r, [&] { return r.machine->GetCompOps().time; });
}

// The records of a long delta's messages taken from the writer's cursors
// are the bytes written straight from the histories, and so are the
// estimates of what each end takes: for a history of one site and one of
// two sites taking turns (the peer lacking both), every kind of element,
// messages cut at every transaction (inside unit nodes, between nodes, at
// pastes and erasures) and at every fourth and 25th, each tried first at a
// later cut as the writer's search for an end does; and the whole delta's
// record at each step. A cursor made before the history changed no longer
// holds once the times it was made for are not the writer's: the writer
// drops it.
TEST_F(BoundedMessagesTest, CutRecordsFromTheCursorsAreTheBytesWrittenFromTheHistories) {
  struct Case {
    const char* what;
    bool twoSites;
  };
  for (const Case& c : {Case{"one site", false}, Case{"two sites taking turns", true}}) {
    SCOPED_TRACE(c.what);
    Replica& a = AddReplica();
    Replica& b = AddReplica();
    Replica& peer = AddReplica();
    RHolder* ha = NewHolder(a);
    RHolder* hb = ShareHolder(a, ha, b);
    ShareHolder(a, ha, peer);
    const VectorTime known0 = LocalTimeOf(a);
    std::mt19937_64 random(c.twoSites ? 21 : 20);
    int32 cursorA = 0, cursorB = 0;
    std::vector<VectorTime> cuts;  // A's times after each of its transactions and syncs
    const auto editA = [&](bool keystroke) {
      Edit(a, [&] { EditAllKinds(ha, random, cursorA, keystroke); });
      cuts.push_back(LocalTimeOf(a));
    };
    for (int32 round = 0; round < 6; ++round) {
      for (int32 i = 0; i < 100; ++i) editA(false);
      if (!c.twoSites) continue;
      if (round % 2 == 0) {
        for (int32 i = 0; i < 100; ++i) Edit(b, [&] { EditAllKinds(hb, random, cursorB); });
        FullDuplexSync(a.machine, b.machine);
        cuts.push_back(LocalTimeOf(a));
        continue;
      }
      // B erases some of what A typed last, and A types on at its cursor:
      // B's deletions lie inside the runs of one node of A's, whose later
      // part a cut between them leaves beyond it.
      FullDuplexSync(a.machine, b.machine);
      cursorA = std::max(cursorA, 8);
      for (int32 i = 0; i < 5; ++i) Edit(b, [&] { EraseAllKinds(hb, cursorA - 2 - 2 * i, 1); });
      FullDuplexSync(a.machine, b.machine);
      cuts.push_back(LocalTimeOf(a));
      cursorA -= 5;
      editA(true);
    }
    const VectorTime current = cuts.back();
    for (const std::size_t step : {1, 4, 25}) {
      SCOPED_TRACE("every " + std::to_string(step));
      VectorCutCursors cursors(0);
      cursors.KeepFor(current, known0);
      VectorTime known = known0;
      for (std::size_t i = step - 1; i < cuts.size(); i += step) {
        SCOPED_TRACE("cut " + std::to_string(i));
        const std::size_t later = std::min(i + 5 * step, cuts.size() - 1);
        const std::span<const VectorTime> ends(cuts.data() + i, later - i + 1);
        ASSERT_EQ(EstimateOf(a, ha, known, ends, &cursors), EstimateOf(a, ha, known, ends, nullptr));
        ASSERT_EQ(CutSection(a, ha, known, &cuts[later], &cursors), CutSection(a, ha, known, &cuts[later], nullptr));
        ASSERT_EQ(CutSection(a, ha, known, &cuts[i], &cursors), CutSection(a, ha, known, &cuts[i], nullptr));
        ASSERT_EQ(CutSection(a, ha, known, nullptr, &cursors), CutSection(a, ha, known, nullptr, nullptr));
        known = cuts[i];
      }
      Read(a, [&] {
        const auto it = a.machine->GetCompOps().GetVectorOps().GetMap().Find(*VectorFieldsOf(ha).begin());
        EXPECT_NE(cursors.For(it.key(), it.value(), known, &current, 1), nullptr) << "the records came from a cursor";
        EXPECT_NE(cursors.ForWhole(it.key(), known), nullptr) << "the whole delta's record came from a cursor";
      });
    }
    if (c.twoSites) continue;

    // Cursors kept for a time that runs of the history pass (as when a site
    // holds operations its time does not cover) leave the whole delta's
    // record, which carries those runs too, to the history.
    const VectorTime& middle = cuts[cuts.size() / 2];
    {
      VectorCutCursors behind(0);
      behind.KeepFor(middle, known0);
      ASSERT_EQ(CutSection(a, ha, known0, &middle, &behind), CutSection(a, ha, known0, &middle, nullptr));
      EXPECT_EQ(CutSection(a, ha, known0, nullptr, &behind), CutSection(a, ha, known0, nullptr, nullptr));
    }

    // A's own edit at the front of the text after a cursor was made: the
    // values of the records that follow lie one element further on.
    VectorCutCursors cursors(0);
    cursors.KeepFor(current, known0);
    ASSERT_EQ(CutSection(a, ha, known0, &middle, &cursors), CutSection(a, ha, known0, &middle, nullptr));
    Edit(a, [&] {
      ha->InsertIntoText(0, "!", 1);
      const int32 one = '!';
      ha->InsertIntoNumbers(0, &one, 1);
      const RPoint point{'!', -'!'};
      ha->InsertIntoPoints(0, &point, 1);
    });
    const Bytes straight = CutSection(a, ha, middle, &current, nullptr);
    EXPECT_NE(CutSection(a, ha, middle, &current, &cursors), straight) << "a cursor kept past the edit";
    cursors.KeepFor(LocalTimeOf(a), known0);
    EXPECT_EQ(CutSection(a, ha, middle, &current, &cursors), straight);
    CloseReplicas();
  }
}

// Twelve transactions, each touching fields of every kind: values, texts
// and numbers with erasures of earlier elements, counters, set members.
void EditEveryKind(Replica& a, RHolder* ha) {
  for (int32 i = 0; i < 12; ++i) {
    Edit(a, [&] {
      ha->SetCount(i);
      ha->InsertIntoText(ha->GetText().Length() / 2, "xy", 2);
      if (i % 3 == 2) ha->EraseFromText(0, 3);
      const int32 v[] = {i, -i};
      ha->InsertIntoNumbers(0, v, 2);
      if (i % 4 == 3) ha->EraseFromNumbers(1, 2);
      i % 2 ? ha->InsertIntoTags(i) : ha->EraseFromTags(i - 2);
      OffsetField(ha->AsIObject(), 11, i);
    });
  }
}

// Every message of a delta cut at each cut carries the records of all
// kinds as they stood there: values, texts and numbers whose elements a
// later transaction erased, counters, set members. The peer ends equal.
TEST_F(BoundedMessagesTest, MessagesCutAtEveryTransactionCarryEachRecordAsItStoodThere) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  EditEveryKind(a, ha);
  // A budget of one byte: every message ends at the first cut above the
  // last.
  Connection c = Connect(a, b, 1, 0);
  int32 messages = 0;
  while (SendOne(c) != 0) ++messages;
  Close(c);
  EXPECT_EQ(messages, 12);
  EXPECT_EQ(TextOf(b, hb), TextOf(a, ha));
  EXPECT_EQ(NumbersOf(b, hb), NumbersOf(a, ha));
  EXPECT_EQ(Read(b, [&] { return hb->GetCount(); }), 11);
  EXPECT_EQ(Read(b, [&] { return hb->GetTotal(); }), 66);
  EXPECT_EQ(TagsOf(b, hb), TagsOf(a, ha));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// A budget that holds the largest transaction holds every message to its
// last byte, the ends of its sections included: budgets swept byte by byte
// from that transaction's message to the whole delta's.
TEST_F(BoundedMessagesTest, EveryMessageStaysWithinItsBudgetToTheLastByte) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  ShareHolder(a, ha, b);
  const FullVectorTime peer = TimeOf(b);
  EditEveryKind(a, ha);
  // The messages a new connection to a peer at that time would send.
  const auto sizes = [&](uint64 budget) {
    return Read(a, [&] {
      DeltaRW* rw = a.machine->CreateDeltaRW(AnyInterface{});
      rw->SetMessageBudget(budget, 0);
      rw->Init(peer);
      std::vector<std::size_t> out;
      for (bool wrote = true; wrote;) {
        const Bytes bytes = WriteToBytes([&](Archive& ar) { wrote = rw->WriteNextDelta(ar); });
        if (wrote) out.push_back(bytes.size());
      }
      rw->Close();
      return out;
    });
  };
  const std::vector<std::size_t> single = sizes(1);
  ASSERT_EQ(single.size(), 12u);
  const std::size_t largest = *std::max_element(single.begin(), single.end());
  const std::vector<std::size_t> whole = sizes(0);
  ASSERT_EQ(whole.size(), 1u);
  for (uint64 budget = largest; budget <= whole[0]; ++budget) {
    for (const std::size_t size : sizes(budget)) ASSERT_LE(size, budget);
  }
}

}  // namespace
}  // namespace orvo::test
