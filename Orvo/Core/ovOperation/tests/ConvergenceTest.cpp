// Replicas converge whatever happens between them: 3 to 5 sites edit shared
// holders at random while deltas cross links (a star whose hub relays, or a
// mesh) whose messages wait in FIFO queues, links are cut (queued messages
// lost) and healed by a new handshake, and sites restart as after a crash.
// Once every link is healed and nothing is left to send, every site prints
// the same graph, holds the same vector time, and every counter holds the
// sum of all offsets made to it. One seed drives a run; a failure prints
// the seed and the run's steps.
//
// Sites go offline now and then for a long run of edits, and writers keep
// their messages within a small budget: long deltas travel in several
// messages, each ending at a cut of the sender's history.
//
// In some meshes one site, which edits nothing, lacks a holder that the
// others share and edit: it holds back every record of it, and its time
// never covers one, while it takes and relays the rest; the other sites
// converge among themselves all the same, and the counters of the holders
// it has hold every offset there too.
//
// By hand, more and longer runs: ORVO_CONVERGENCE_SEEDS (default 20) and
// ORVO_CONVERGENCE_STEPS (default 300).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <locale>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/OperationCallBacks.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/OidToFieldIdMap.h"
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovOperation/tests/RootEntries.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/Strings.h"

namespace orvo::test {
namespace {

using namespace replicatest;

int FromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  const long n = std::strtol(v, nullptr, 10);
  return n > 0 && n < 1000000 ? static_cast<int>(n) : fallback;
}

int SeedCount() { return FromEnvironment("ORVO_CONVERGENCE_SEEDS", 20); }
int StepCount() { return FromEnvironment("ORVO_CONVERGENCE_STEPS", 300); }

// Holders every site shares, and the steps after which nothing may remain to
// send once all links are up.
constexpr int kHolders = 2;
constexpr int kSettleRounds = 2000;
// Objects in the generator: items placed, moved, removed and their weights
// assigned; new items created into their places, and edits of an item's
// name. Without creations the items placed are ones every site shares from
// the start. How many items a site may hold before it stops creating more.
constexpr bool kObjectEdits = true;
constexpr bool kCreations = true;
constexpr bool kItemNameEdits = true;
constexpr int32 kSharedItems = 6;
constexpr int32 kMostItems = 40;

class Random {
 public:
  explicit Random(uint64 seed) : g_(seed) {}
  // In [0, n).
  int32 Below(int32 n) { return n <= 1 ? 0 : static_cast<int32>(g_() % static_cast<uint64>(n)); }
  bool Percent(int32 p) { return Below(100) < p; }
  uint64 Next() { return g_(); }
  std::string Word() {
    std::string s;
    for (int32 i = 0, n = 1 + Below(6); i < n; ++i) s += static_cast<char>('a' + Below(26));
    return s;
  }
  // A position in [0, size]: an end, the middle, or anywhere, so that
  // sites often edit at the same place.
  int32 Position(int32 size) {
    switch (Below(4)) {
      case 0: return 0;
      case 1: return size;
      case 2: return size / 2;
      default: return Below(size + 1);
    }
  }

 private:
  std::mt19937_64 g_;
};

// New identifiers from the run's seed: sites are ordered differently in
// every run, the same way in every run of one seed.
Guid SeededIdentifier(void* context) {
  auto& r = *static_cast<Random*>(context);
  Guid g;
  const uint64 a = r.Next(), b = r.Next();
  g.Data1 = static_cast<uint32>(a);
  g.Data2 = static_cast<uint16>(a >> 32);
  g.Data3 = static_cast<uint16>(a >> 48);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<octet>(b >> (8 * i));
  return g;
}

// A message on a link: a handshake (the sender's SiteId and full vector
// time) opens each direction; deltas follow.
struct Message {
  bool handshake = false;
  Bytes bytes;
};

// A connection between two sites: an end at each, and the messages that
// wait for each end. An end's DeltaRW is made when the peer's handshake
// arrives.
struct SiteLink {
  int32 site[2] = {0, 0};
  bool up = false;
  DeltaEnd end[2];
  std::deque<Message> inbox[2];
};

struct SiteState {
  Replica* replica = nullptr;
  RHolder* holders[kHolders] = {};
  RItem* shared[kSharedItems] = {};
  // The holder one site lacks (null there, and in runs without one).
  RHolder* lacked = nullptr;
};

// The owning positions of the test model where the harness places items:
// a holder's vector of items, its set of members and its owned reference,
// an item's vector of children, and an entry of UTRoot's map.
constexpr uint32 kItemsField = 8, kMembersField = 15, kOwnedField = 20;
const char* const kRootKeys[] = {"a", "b", "c"};

struct ItemPlace {
  enum Kind { kItems, kMembers, kOwned, kChildren, kRoot } kind = kItems;
  RHolder* holder = nullptr;  // kItems, kMembers, kOwned
  RItem* parent = nullptr;    // kChildren
  const char* key = nullptr;  // kRoot
  int32 index = 0;            // the vectors
};

struct Placed {
  RItem* item = nullptr;
  ItemPlace place;
};

// The object a reference reaches, or null for a null or dangling one.
template <class T>
T* Target(const PrefBase& p) {
  if (p.GetOid().IsNull()) return nullptr;
  const ptr<IPersistable> o = TryDerefPref(p);
  return o ? static_cast<T*>(o.Object) : nullptr;
}

// What the application does to an owning reference field: no setter
// reports it, so it tells the hook itself.
void AssignOwned(RHolder* h, RItem* x) {
  const cref<RItem> value = x != nullptr ? cref<RItem>(x) : cref<RItem>();
  ModelFieldEvent e(h->AsIObject(), Path::MakeIndex(kOwnedField),
                    const_cast<void*>(static_cast<const void*>(&h->GetOwned())));
  e.NewValue = &value;
  GetOperationCallBacks()->AssignPref(e);
}

// What a site prints of its graph: from UTRoot, then the shared holders;
// every reference as its space's guid and its OidLow, set members in that
// order, so that sites that number spaces differently print the same. An
// owned item prints its contents where it sits; one met twice is listed in
// Twice().
class GraphPrinter {
 public:
  explicit GraphPrinter(Replica& r) : r_(r) { out_.imbue(std::locale::classic()); }

  std::string Print(RHolder* const (&holders)[kHolders], RHolder* lacked) {
    UTRoot& root = r_.machine->GetUTRoot();
    out_ << "UTRoot\n";
    BPlusTree& map = root.GetMap().Tree();
    for (auto it = map.begin(); it != map.end(); ++it) {
      const auto& entry = *static_cast<const xvector<pref<IObject>>*>(it.Value());
      // An entry is made where a site first names its key, not replicated
      // itself: only what it holds counts.
      if (entry.Count() == 0) continue;
      out_ << "  [" << Str(*static_cast<const xstring*>(it.Key())) << "]";
      for (const auto& p : entry) out_ << " ", Item(p);
      out_ << "\n";
    }
    for (RHolder* h : holders) Holder(*h);
    if (lacked != nullptr) Holder(*lacked);
    return out_.str();
  }
  const std::vector<std::string>& Twice() const { return twice_; }

 private:
  std::string Name(OID oid) {
    if (oid.IsNull()) return "null";
    OidSpaceGuid g;
    if (!r_.machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, g)) return "unknown-space:" + std::to_string(oid.low);
    return Str(GuidToString(g)) + ":" + std::to_string(oid.low);
  }
  void Label(const RLabel& l) { out_ << "(" << Str(l.Text) << " " << l.Size << ")"; }

  // An owned item: its name, then its contents the first time.
  void Item(const PrefBase& p) { out_ << ItemText(p); }
  std::string ItemText(const PrefBase& p) {
    const OID oid = p.GetOid();
    std::string s = Name(oid);
    if (oid.IsNull()) return s;
    if (!seen_.insert(oid).second) {
      twice_.push_back(s);
      return s + "{again}";
    }
    RItem* x = Target<RItem>(p);
    if (x == nullptr) return s + "{missing}";
    s += "{" + Str(x->GetName()) + " " + std::to_string(x->GetWeight()) + " [";
    for (const auto& c : x->GetChildren()) s += " " + ItemText(c);
    return s + " ]}";
  }

  void Holder(RHolder& h) {
    out_ << "holder " << Name(GetOid(h.AsIPersistable())) << "\n";
    out_ << "  Count " << h.GetCount() << "\n  Title " << Str(h.GetTitle()) << "\n  Caption ";
    Label(h.GetCaption());
    out_ << "\n  Text " << Str(h.GetText()) << "\n  Numbers";
    for (const int32 n : h.GetNumbers()) out_ << " " << n;
    out_ << "\n  Points";
    for (const RPoint& p : h.GetPoints()) out_ << " " << p.X << "," << p.Y;
    out_ << "\n  Slots";
    for (const RLabel& l : h.GetSlots()) out_ << " ", Label(l);
    out_ << "\n  Triple";
    for (const int32 n : h.GetTriple()) out_ << " " << n;
    out_ << "\n  Items";
    for (const auto& p : h.GetItems()) out_ << " ", Item(p);
    out_ << "\n  Ref " << Name(h.GetRef().GetOid());
    out_ << "\n  Total " << h.GetTotal() << "\n  Small " << h.GetSmall();
    out_ << "\n  Where " << h.GetWhere().X << "," << h.GetWhere().Y;
    std::vector<std::string> members;
    for (auto it = h.GetMembers().Tree().begin(); it != h.GetMembers().Tree().end(); ++it)
      members.push_back(ItemText(*static_cast<const PrefBase*>(it.Key())));
    std::sort(members.begin(), members.end());
    out_ << "\n  Members";
    for (const std::string& m : members) out_ << " " << m;
    out_ << "\n  Link " << Name(h.GetLink().Item.GetOid()) << " " << h.GetLink().Tag;
    const RChoice& c = h.GetChoice();
    out_ << "\n  Choice ";
    if (c.IsNumber())
      out_ << "number " << c.GetNumber();
    else if (c.IsWord())
      out_ << "word " << Str(c.GetWord());
    else if (c.IsSpot())
      out_ << "spot " << c.GetSpot().X << "," << c.GetSpot().Y;
    else
      out_ << "item " << Name(c.GetItem().GetOid());
    out_ << "\n  Owned ";
    Item(h.GetOwned());
    out_ << "\n  Tags";
    for (auto it = h.GetTags().Tree().begin(); it != h.GetTags().Tree().end(); ++it)
      out_ << " " << *static_cast<const int32*>(it.Key());
    out_ << "\n";
  }

  Replica& r_;
  std::ostringstream out_;
  std::set<OID> seen_;
  std::vector<std::string> twice_;
};

// Every item in an owning position at a site, with its position.
class PlacedItems {
 public:
  explicit PlacedItems(Replica& r, RHolder* const (&holders)[kHolders]) {
    UTRoot& root = r.machine->GetUTRoot();
    for (const char* key : kRootKeys)
      if (auto* entry = root.GetMap().Find(xstring(key)))
        for (int32 i = 0; i < entry->Count(); ++i) {
          Add((*entry)[i], ItemPlace{ItemPlace::kRoot, nullptr, nullptr, key, i});
        }
    for (RHolder* h : holders) {
      for (int32 i = 0; i < h->GetItems().Count(); ++i) {
        Add(h->GetItems()[i], ItemPlace{ItemPlace::kItems, h, nullptr, nullptr, i});
      }
      for (auto it = h->GetMembers().Tree().begin(); it != h->GetMembers().Tree().end(); ++it)
        Add(*static_cast<const PrefBase*>(it.Key()), ItemPlace{ItemPlace::kMembers, h});
      Add(h->GetOwned(), ItemPlace{ItemPlace::kOwned, h});
    }
  }
  const std::vector<Placed>& All() const { return all_; }
  // The items below x, x included.
  std::set<RItem*> Below(RItem* x) const {
    std::set<RItem*> below{x};
    for (bool grew = true; grew;) {
      grew = false;
      for (const Placed& p : all_)
        if (p.place.kind == ItemPlace::kChildren && below.count(p.place.parent) != 0 && below.insert(p.item).second) {
          grew = true;
        }
    }
    return below;
  }

 private:
  void Add(const PrefBase& ref, const ItemPlace& place) {
    RItem* x = Target<RItem>(ref);
    if (x == nullptr || !seen_.insert(x).second) return;
    all_.push_back(Placed{x, place});
    for (int32 i = 0; i < x->GetChildren().Count(); ++i)
      Add(x->GetChildren()[i], ItemPlace{ItemPlace::kChildren, nullptr, x, nullptr, i});
  }

  std::vector<Placed> all_;
  std::set<RItem*> seen_;
};

class Harness {
 public:
  Harness(uint64 seed, int32 steps) : seed_(seed), steps_(steps), random_(seed), ids_(seed ^ 0x9e3779b97f4a7c15ull) {
    SetIdentifierSource(&SeededIdentifier, &ids_);
  }
  ~Harness() {
    for (SiteLink& l : links_) Cut(l);
    replicas_.CloseAll();
    SetIdentifierSource(nullptr, nullptr);
  }

  void Run() {
    MakeSites();
    for (step_ = 0; step_ < steps_; ++step_) Step();
    Log("heal all and settle");
    offlineUntil_.assign(sites_.size(), 0);
    for (SiteLink& l : links_)
      if (!l.up) Heal(l);
    Settle();
  }

  // Every site's graph and time agree, and every counter is the sum of the
  // offsets made to it; failures name the seed and list the steps.
  // The site that lacks a holder is left out: its links stop.
  void Check() {
    std::vector<std::string> graphs;
    std::vector<FullVectorTime> times;
    std::vector<size_t> compared;
    for (size_t i = 0; i < sites_.size(); ++i) {
      if (static_cast<int32>(i) == lacking_) continue;
      SiteState& s = sites_[i];
      Read(*s.replica, [&] {
        GraphPrinter printer(*s.replica);
        graphs.push_back(printer.Print(s.holders, s.lacked));
        for (const std::string& twice : printer.Twice())
          ADD_FAILURE() << "site " << i << " holds " << twice << " in two owning positions" << Context();
      });
      times.push_back(TimeOf(*s.replica));
      compared.push_back(i);
    }
    for (size_t i = 1; i < compared.size(); ++i) {
      EXPECT_EQ(graphs[0], graphs[i]) << "site " << compared[i] << " differs from site 0" << Context();
      EXPECT_TRUE(times[0] == times[i]) << "site " << compared[i] << "'s vector time differs" << Context();
    }
    if (lacking_ >= 0) {
      compared.push_back(static_cast<size_t>(lacking_));
      const FullVectorTime time = TimeOf(*sites_[static_cast<size_t>(lacking_)].replica);
      for (const auto& [site, gsn] : time.Entries())
        EXPECT_LE(gsn, times[0].Get(site)) << "the site that lacks a holder" << Context();
    }
    for (size_t i : compared) {
      SiteState& s = sites_[i];
      for (int32 k = 0; k <= kHolders; ++k) {
        RHolder* h = k < kHolders ? s.holders[k] : s.lacked;
        if (h == nullptr) continue;
        const auto [total, small] = Read(*s.replica, [&] { return std::make_pair(h->GetTotal(), h->GetSmall()); });
        EXPECT_EQ(total, totals_[k]) << "holder " << k << Context();
        EXPECT_EQ(small, smalls_[k]) << "holder " << k << Context();
      }
    }
  }

  std::string Context() const {
    std::string s = "\nseed " + std::to_string(seed_) + ", " + std::to_string(steps_) + " steps; the run:\n";
    for (const std::string& line : log_) s += line + "\n";
    return s;
  }

 private:
  void Log(std::string line) { log_.push_back(std::to_string(step_) + ": " + std::move(line)); }

  // The sites, their holders (made at site 0, shared with the others under
  // the same OIDs, and roots of every site's space so that a restart finds
  // them), and their links; every link starts up.
  void MakeSites() {
    const int32 n = 3 + random_.Below(3);
    const bool star = random_.Percent(50);
    constexpr uint64 kBudgets[] = {256, 2048, DeltaRW::kDefaultMessageBudget};
    budget_ = kBudgets[random_.Below(3)];
    Log(std::to_string(n) + " sites, " + (star ? "star" : "mesh") + ", messages within " + std::to_string(budget_) +
        " bytes");
    offlineUntil_.assign(static_cast<size_t>(n), 0);
    for (int32 i = 0; i < n; ++i) {
      ReplicaOptions o;
      o.dataSetMaster = i == 0;
      sites_.push_back(SiteState{&replicas_.Add(o), {}});
    }
    for (int32 k = 0; k < kHolders; ++k) {
      RHolder* made = NewObject<RHolder>(*sites_[0].replica);
      sites_[0].holders[k] = made;
      for (int32 i = 1; i < n; ++i) sites_[i].holders[k] = ShareObject(*sites_[0].replica, made, *sites_[i].replica);
    }
    for (int32 k = 0; k < kSharedItems; ++k) {
      RItem* made = NewObject<RItem>(*sites_[0].replica);
      sites_[0].shared[k] = made;
      for (int32 i = 1; i < n; ++i) sites_[i].shared[k] = ShareObject(*sites_[0].replica, made, *sites_[i].replica);
    }
    if (!star && random_.Percent(40)) {
      lacking_ = 1 + random_.Below(n - 1);
      Log("site " + std::to_string(lacking_) + " lacks a holder and edits nothing");
      RHolder* made = NewObject<RHolder>(*sites_[0].replica);
      sites_[0].lacked = made;
      for (int32 i = 1; i < n; ++i)
        if (i != lacking_) sites_[i].lacked = ShareObject(*sites_[0].replica, made, *sites_[i].replica);
    }
    for (SiteState& s : sites_)
      Read(*s.replica, [&] {
        for (int32 k = 0; k < kHolders; ++k)
          if (!s.replica->space->AddRoot(RootName(k).c_str(), s.holders[k]->AsIPersistable()))
            throw std::logic_error("a holder was not made a root");
        for (int32 k = 0; k < kSharedItems; ++k)
          if (!s.replica->space->AddRoot(ItemRootName(k).c_str(), s.shared[k]->AsIPersistable()))
            throw std::logic_error("a shared item was not made a root");
        if (s.lacked != nullptr && !s.replica->space->AddRoot("lacked", s.lacked->AsIPersistable()))
          throw std::logic_error("the lacked holder was not made a root");
      });
    for (int32 a = 0; a < n; ++a)
      for (int32 b = a + 1; b < n; ++b)
        if (!star || a == 0) {
          links_.emplace_back();
          links_.back().site[0] = a;
          links_.back().site[1] = b;
        }
    for (SiteLink& l : links_) Heal(l);
  }

  static std::string RootName(int32 k) { return "holder" + std::to_string(k); }
  static std::string ItemRootName(int32 k) { return "item" + std::to_string(k); }

  void Step() {
    if (random_.Percent(70)) {
      const int32 i = random_.Below(static_cast<int32>(sites_.size()));
      if (i != lacking_) random_.Percent(20) ? TypeAt(i) : EditAt(i);
    }
    WriteOnSomeLink();
    DeliverSomeHead();
    if (random_.Percent(3)) {
      SiteLink& l = links_[static_cast<size_t>(random_.Below(static_cast<int32>(links_.size())))];
      if (l.up) {
        Log("cut " + LinkName(l));
        Cut(l);
      }
    }
    if (random_.Percent(10)) {
      SiteLink& l = links_[static_cast<size_t>(random_.Below(static_cast<int32>(links_.size())))];
      if (!l.up && !Offline(l.site[0]) && !Offline(l.site[1])) Heal(l);
    }
    if (random_.Percent(1)) Restart(random_.Below(static_cast<int32>(sites_.size())));
    if (random_.Percent(1)) GoOffline(random_.Below(static_cast<int32>(sites_.size())));
  }

  // A site away for a long run of steps, editing: its links drop and stay
  // down until it is back.
  bool Offline(int32 i) const { return step_ < offlineUntil_[static_cast<size_t>(i)]; }
  void GoOffline(int32 i) {
    if (Offline(i)) return;
    offlineUntil_[static_cast<size_t>(i)] = step_ + 60 + random_.Below(120);
    Log("site " + std::to_string(i) + " offline until step " + std::to_string(offlineUntil_[static_cast<size_t>(i)]));
    for (SiteLink& l : links_)
      if (l.up && (l.site[0] == i || l.site[1] == i)) Cut(l);
  }

  static std::string LinkName(const SiteLink& l) {
    return std::to_string(l.site[0]) + "-" + std::to_string(l.site[1]);
  }

  // ---- edits

  // One transaction of 1 to 5 edits at the site.
  void EditAt(int32 i) {
    SiteState& s = sites_[static_cast<size_t>(i)];
    const int32 n = 1 + random_.Below(5);
    std::string line = "edit at " + std::to_string(i) + ":";
    Edit(*s.replica, [&] {
      for (int32 e = 0; e < n; ++e) line += " " + OneEdit(s);
    });
    Log(std::move(line));
  }

  // A burst of typing into a holder's text: 2 to 9 characters, one
  // transaction each, each after the one before (runs that a replica
  // receiving several of them at once holds as one stretch, which later
  // edits there split).
  void TypeAt(int32 i) {
    SiteState& s = sites_[static_cast<size_t>(i)];
    const int32 k = random_.Below(kHolders);
    RHolder& h = *s.holders[k];
    const int32 from = Edit(*s.replica, [&] { return random_.Position(h.GetText().Length()); });
    int32 at = from;
    std::string typed;
    for (int32 n = 2 + random_.Below(8); n > 0; --n, ++at) {
      const char c = static_cast<char>('a' + random_.Below(26));
      Edit(*s.replica, [&] { h.InsertIntoText(at, &c, 1); });
      typed += c;
    }
    Log("type at " + std::to_string(i) + ": h" + std::to_string(k) + ".Text " + std::to_string(from) + " " + typed);
  }

  std::string OneEdit(SiteState& s) {
    if (s.lacked != nullptr && random_.Percent(15)) return ValueEdit(*s.lacked, kHolders, "lacked.", random_.Below(kValueEdits));
    const int32 k = random_.Below(kHolders);
    // Objects take 6 draws in 22: creations, moves, removals, their fields.
    const int32 pick = random_.Below(kObjectEdits ? kValueEdits + 6 : kValueEdits);
    if (pick >= kValueEdits) return ObjectEdit(s);
    return ValueEdit(*s.holders[k], k, "h" + std::to_string(k) + ".", pick);
  }

  // Edit `pick` (below kValueEdits) of holder h, whose counters are
  // totals_[k] and smalls_[k].
  static constexpr int32 kValueEdits = 16;
  std::string ValueEdit(RHolder& h, int32 k, const std::string& on, int32 pick) {
    switch (pick) {
      case 0: {
        const int32 v = random_.Below(1000);
        h.SetCount(v);
        return on + "Count=" + std::to_string(v);
      }
      case 1: {
        const std::string w = random_.Word();
        h.SetTitle(xstring(w.c_str()));
        return on + "Title=" + w;
      }
      case 2: {
        RLabel l;
        l.Text = xstring(random_.Word().c_str());
        l.Size = random_.Below(50);
        h.SetCaption(l);
        return on + "Caption=" + Str(l.Text);
      }
      case 3: {
        const int32 v = random_.Below(100);
        if (random_.Percent(50)) {
          h.SetWhere_X(v);
          return on + "Where.X=" + std::to_string(v);
        }
        h.SetWhere_Y(v);
        return on + "Where.Y=" + std::to_string(v);
      }
      case 4: {
        const int32 at = random_.Below(3), v = random_.Below(100);
        h.SetTripleAt(at, v);
        return on + "Triple[" + std::to_string(at) + "]=" + std::to_string(v);
      }
      case 5: {
        const int32 at = random_.Below(4);
        RLabel l;
        l.Text = xstring(random_.Word().c_str());
        l.Size = random_.Below(50);
        h.SetSlotsAt(at, l);
        return on + "Slots[" + std::to_string(at) + "]=" + Str(l.Text);
      }
      case 6: {
        RChoice c;
        std::string what;
        switch (random_.Below(3)) {
          case 0:
            c.SetNumber(random_.Below(100));
            what = "number";
            break;
          case 1:
            c.SetWord(xstring(random_.Word().c_str()));
            what = "word";
            break;
          default:
            c.SetSpot(RPoint{random_.Below(10), random_.Below(10)});
            what = "spot";
            break;
        }
        h.SetChoice(c);
        return on + "Choice=" + what;
      }
      case 7: {
        RLink l;
        l.Tag = random_.Below(100);
        h.SetLink(l);
        return on + "Link.Tag=" + std::to_string(l.Tag);
      }
      case 8:
      case 9:
        return on + EditSequence(
            "Text", h.GetText().Length(), 4, [&](int32 at, int32 n) { h.EraseFromText(at, at + n); },
            [&](int32 at) {
              const std::string w = random_.Word();
              h.InsertIntoText(at, w.data(), static_cast<ssize32>(w.size()));
              return w;
            });
      case 10:
        return on + EditSequence(
            "Numbers", h.GetNumbers().Count(), 3, [&](int32 at, int32 n) { h.EraseFromNumbers(at, n); },
            [&](int32 at) {
              std::vector<int32> values(static_cast<size_t>(1 + random_.Below(3)));
              for (int32& v : values) v = random_.Below(1000);
              h.InsertIntoNumbers(at, values.data(), static_cast<ssize32>(values.size()));
              return std::to_string(values.size());
            });
      case 11:
        return on + EditSequence(
            "Points", h.GetPoints().Count(), 3, [&](int32 at, int32 n) { h.EraseFromPoints(at, n); },
            [&](int32 at) {
              const RPoint p{random_.Below(100), random_.Below(100)};
              h.InsertIntoPoints(at, &p, 1);
              return std::string("1");
            });
      case 12: {
        const int64 delta = static_cast<int64>(random_.Below(2001)) - 1000;
        if (random_.Percent(50)) {
          OffsetField(h.AsIObject(), 11, delta);
          totals_[k] += delta;
          return on + "Total+=" + std::to_string(delta);
        }
        const int64 big = delta * 40;  // wraps int16 now and then
        OffsetField(h.AsIObject(), 12, big);
        smalls_[k] = static_cast<int16>(static_cast<uint16>(smalls_[k]) + static_cast<uint16>(big));
        return on + "Small+=" + std::to_string(big);
      }
      case 13: {
        const int32 key = random_.Below(8);
        const bool insert = random_.Percent(60);
        insert ? h.InsertIntoTags(key) : h.EraseFromTags(key);
        return on + "Tags" + (insert ? "+" : "-") + std::to_string(key);
      }
      case 14: {
        // The whole set, often emptied.
        xset<int32> tags;
        std::string keys;
        for (int32 n = random_.Percent(30) ? 0 : random_.Below(4); n > 0; --n) {
          const int32 key = random_.Below(8);
          tags.Insert(key);
          keys += " " + std::to_string(key);
        }
        h.SetTags(tags);
        return on + "Tags={" + keys + " }";
      }
      default: {
        // The whole text or numbers, after the edits the run made of them:
        // a new word, or the old value with its middle replaced.
        if (random_.Percent(50)) {
          std::string text = Str(h.GetText());
          const std::string w = random_.Word();
          if (random_.Percent(50))
            text = w;
          else
            text.replace(text.size() / 3, text.size() / 3, w);
          h.SetText(xstring(text.c_str()));
          return on + "Text=" + text;
        }
        xvector<int32> numbers = h.GetNumbers();
        if (numbers.Count() > 0 && random_.Percent(50)) numbers.Erase(random_.Below(numbers.Count()), 1);
        const int32 v = random_.Below(1000);
        numbers.Insert(random_.Below(numbers.Count() + 1), v);
        h.SetNumbers(numbers);
        return on + "Numbers=" + std::to_string(numbers.Count()) + " numbers";
      }
    }
  }

  // ---- objects: items created into owning positions, moved between them
  // (never below themselves), removed from them, and their fields edited.
  // An item is in one owning position at most. Nothing is deleted: the
  // deletion of an object does not travel to the other sites.

  std::string ObjectEdit(SiteState& s) {
    const PlacedItems placed(*s.replica, s.holders);
    const std::vector<Placed>& all = placed.All();
    int32 kind = all.empty() ? 0 : random_.Below(4);
    if (kind == 0 && static_cast<int32>(all.size()) >= kMostItems) kind = 1;
    if (kind == 0 && (!kCreations || random_.Percent(40))) {
      // A shared item in no owning position: never placed yet, or taken
      // out of every position earlier. (One reached from no holder may
      // still sit in an item that is in no position: it is not free.)
      std::vector<RItem*> free;
      OidToFieldIdMap& places = s.replica->machine->GetCompOps().GetOidOps().Places();
      for (RItem* x : s.shared)
        if (std::none_of(all.begin(), all.end(), [&](const Placed& p) { return p.item == x; }) &&
            places.Find(GetOid(x->AsIPersistable())) == places.end())
          free.push_back(x);
      if (free.empty()) {
        if (!kCreations && all.empty()) return "nothing to place";
        if (!kCreations) kind = 1;
      } else {
        RItem* x = free[static_cast<size_t>(random_.Below(static_cast<int32>(free.size())))];
        const ItemPlace to = DrawPlace(s, placed, {});
        Put(s, to, x);
        return "place " + ItemName(s, x) + " into " + Describe(s, to);
      }
    }
    if (kind == 0) {
      auto* x = new RItem();
      RegisterGcObject(x->AsIObject());
      x->SetName(xstring(random_.Word().c_str()));
      x->SetWeight(random_.Below(100));
      const ItemPlace to = DrawPlace(s, placed, {});
      Put(s, to, x);
      return "new " + Str(x->GetName()) + " into " + Describe(s, to);
    }
    const Placed& p = all[static_cast<size_t>(random_.Below(static_cast<int32>(all.size())))];
    const std::string what = ItemName(s, p.item) + " (" + Describe(s, p.place) + ")";
    switch (kind) {
      case 1: {
        const std::set<RItem*> below = placed.Below(p.item);
        Take(s, p.place, p.item);
        const ItemPlace to = DrawPlace(s, placed, below);
        Put(s, to, p.item);
        return "move " + what + " to " + Describe(s, to);
      }
      case 2:
        Take(s, p.place, p.item);
        return "remove " + what;
      default:
        if (!kItemNameEdits || random_.Percent(50)) {
          const int32 w = random_.Below(100);
          p.item->SetWeight(w);
          return what + ".Weight=" + std::to_string(w);
        }
        return what + "." + EditSequence(
                                "Name", p.item->GetName().Length(), 2,
                                [&](int32 at, int32 n) { p.item->EraseFromName(at, at + n); },
                                [&](int32 at) {
                                  const std::string w = random_.Word();
                                  p.item->InsertIntoName(at, w.data(), static_cast<ssize32>(w.size()));
                                  return w;
                                });
    }
  }

  // An owning position at the site, drawn; an item's children only outside
  // `exclude`.
  ItemPlace DrawPlace(SiteState& s, const PlacedItems& placed, const std::set<RItem*>& exclude) {
    RHolder* h = s.holders[random_.Below(kHolders)];
    switch (random_.Below(5)) {
      case 0:
        return ItemPlace{ItemPlace::kItems, h, nullptr, nullptr, random_.Position(h->GetItems().Count())};
      case 1:
        return ItemPlace{ItemPlace::kMembers, h};
      case 2:
        return ItemPlace{ItemPlace::kOwned, h};
      case 3: {
        std::vector<RItem*> parents;
        for (const Placed& p : placed.All())
          if (exclude.count(p.item) == 0) parents.push_back(p.item);
        if (!parents.empty()) {
          RItem* y = parents[static_cast<size_t>(random_.Below(static_cast<int32>(parents.size())))];
          return ItemPlace{ItemPlace::kChildren, nullptr, y, nullptr, random_.Position(y->GetChildren().Count())};
        }
        [[fallthrough]];
      }
      default: {
        const char* key = kRootKeys[random_.Below(3)];
        return ItemPlace{ItemPlace::kRoot, nullptr, nullptr, key, random_.Position(RootEntry(Root(s), key).Count())};
      }
    }
  }

  UTRoot& Root(SiteState& s) { return s.replica->machine->GetUTRoot(); }

  // A shared item by its number, a created one by its name.
  static std::string ItemName(SiteState& s, RItem* x) {
    for (int32 k = 0; k < kSharedItems; ++k)
      if (s.shared[k] == x) return "item" + std::to_string(k);
    return Str(x->GetName());
  }

  std::string Describe(SiteState& s, const ItemPlace& p) {
    switch (p.kind) {
      case ItemPlace::kItems: return HolderName(p.holder) + ".Items[" + std::to_string(p.index) + "]";
      case ItemPlace::kMembers: return HolderName(p.holder) + ".Members";
      case ItemPlace::kOwned: return HolderName(p.holder) + ".Owned";
      case ItemPlace::kChildren: return ItemName(s, p.parent) + ".Children[" + std::to_string(p.index) + "]";
      case ItemPlace::kRoot: return std::string("root[") + p.key + "][" + std::to_string(p.index) + "]";
    }
    return "?";
  }
  std::string HolderName(RHolder* h) {
    for (SiteState& s : sites_)
      for (int32 k = 0; k < kHolders; ++k)
        if (s.holders[k] == h) return "h" + std::to_string(k);
    return "h?";
  }

  // x enters the position (a new x is made persistent there).
  void Put(SiteState& s, const ItemPlace& p, RItem* x) {
    const cref<RItem> ref(x);
    switch (p.kind) {
      case ItemPlace::kItems:
        p.holder->InsertIntoItems(p.index, &ref, 1);
        return;
      case ItemPlace::kChildren:
        p.parent->InsertIntoChildren(p.index, &ref, 1);
        return;
      case ItemPlace::kMembers:
        p.holder->InsertIntoMembers(pref<IPersistable>(x->AsIPersistable()));
        return;
      case ItemPlace::kOwned:
        AssignOwned(p.holder, x);
        return;
      case ItemPlace::kRoot: {
        UTRoot& root = Root(s);
        const pref<IObject> r(x->AsIPersistable());
        InsertIntoVectorField16(RootPath(p.key), &RootEntry(root, p.key), p.index, &r, 1, root.AsIObject());
        return;
      }
    }
  }

  // x leaves the position.
  void Take(SiteState& s, const ItemPlace& p, RItem* x) {
    switch (p.kind) {
      case ItemPlace::kItems:
        p.holder->EraseFromItems(p.index, 1);
        return;
      case ItemPlace::kChildren:
        p.parent->EraseFromChildren(p.index, 1);
        return;
      case ItemPlace::kMembers:
        p.holder->EraseFromMembers(pref<IPersistable>(x->AsIPersistable()));
        return;
      case ItemPlace::kOwned:
        AssignOwned(p.holder, nullptr);
        return;
      case ItemPlace::kRoot: {
        UTRoot& root = Root(s);
        EraseFromVectorField16(RootPath(p.key), &RootEntry(root, p.key), p.index, 1, root.AsIObject());
        return;
      }
    }
  }

  // An erase of 1 to `most` elements, or an insert, at a drawn position of
  // a sequence of `size` elements.
  template <class Erase, class Insert>
  std::string EditSequence(const char* name, int32 size, int32 most, Erase erase, Insert insert) {
    const int32 at = random_.Position(size);
    if (random_.Percent(40) && at < size) {
      const int32 n = std::min(size - at, 1 + random_.Below(most));
      erase(at, n);
      return std::string(name) + " erase " + std::to_string(at) + "+" + std::to_string(n);
    }
    return std::string(name) + " insert " + std::to_string(at) + " " + insert(at);
  }

  // ---- links

  // A new connection: both ends send their handshake first.
  void Heal(SiteLink& l) {
    Log("connect " + LinkName(l));
    l.up = true;
    for (int32 e = 0; e < 2; ++e) {
      Replica& from = *sites_[static_cast<size_t>(l.site[e])].replica;
      const SiteId id = SiteOf(from);
      const FullVectorTime t = TimeOf(from);
      Message m;
      m.handshake = true;
      m.bytes = WriteToBytes([&](Archive& ar) {
        ar.WriteBuffer(&id, sizeof id);
        SerialiseFullVectorTime(ar, t);
      });
      l.inbox[1 - e].push_back(std::move(m));
    }
  }

  // Both ends closed, what was queued lost.
  void Cut(SiteLink& l) {
    for (int32 e = 0; e < 2; ++e) {
      CloseDeltaEnd(l.end[e]);
      l.inbox[e].clear();
    }
    l.up = false;
  }

  // The message at the head of the end's queue read at the end.
  void Deliver(SiteLink& l, int32 e) {
    Message m = std::move(l.inbox[e].front());
    l.inbox[e].pop_front();
    Replica& at = *sites_[static_cast<size_t>(l.site[e])].replica;
    if (!m.handshake) {
      try {
        ReadDelta(l.end[e], m.bytes);
      } catch (const DeserialisationException& x) {
        // A record the site cannot apply: only the one that lacks a holder
        // may meet one. The connection drops.
        if (l.site[e] != lacking_) throw;
        Log("refused at " + std::to_string(l.site[e]) + ": " + Str(ExceptionText(x)));
        Cut(l);
      }
      return;
    }
    SiteId peer;
    FullVectorTime peerTime;
    InputArchive in = ArchiveOf(m.bytes);
    in.Require(sizeof peer);
    std::memcpy(&peer, in.GetCursor(), sizeof peer);
    in = DeserialiseFullVectorTime(in.Skip(sizeof peer), peerTime);
    if (!in.AtEnd() || peer == SiteOf(at)) throw std::logic_error("a malformed handshake");
    l.end[e] = DeltaEnd{&at, OpenDeltaRW(at, peerTime)};
    l.end[e].rw->SetMessageBudget(budget_, 4);
  }

  // The next delta of a random end whose peer's handshake has arrived.
  void WriteOnSomeLink() {
    SiteLink& l = links_[static_cast<size_t>(random_.Below(static_cast<int32>(links_.size())))];
    const int32 e = random_.Below(2);
    if (!l.up || l.end[e].rw == nullptr) return;
    Message m;
    if (WriteDelta(l.end[e], m.bytes)) {
      Log("write " + std::to_string(l.site[e]) + " to " + std::to_string(l.site[1 - e]) + ", " +
          std::to_string(m.bytes.size()) + " bytes");
      CheckSize(m);
      l.inbox[1 - e].push_back(std::move(m));
    }
  }

  // A message stays within the budget but for what one cut of the history
  // holds: a few transactions here.
  void CheckSize(const Message& m) {
    if (budget_ < DeltaRW::kDefaultMessageBudget && m.bytes.size() > budget_ + kOneCut)
      throw std::logic_error("a message of " + std::to_string(m.bytes.size()) + " bytes went beyond the budget");
  }
  static constexpr uint64 kOneCut = 8192;

  void DeliverSomeHead() {
    std::vector<std::pair<SiteLink*, int32>> waiting;
    for (SiteLink& l : links_)
      for (int32 e = 0; e < 2; ++e)
        if (!l.inbox[e].empty()) waiting.emplace_back(&l, e);
    if (waiting.empty()) return;
    const auto [l, e] = waiting[static_cast<size_t>(random_.Below(static_cast<int32>(waiting.size())))];
    Log("deliver to " + std::to_string(l->site[e]) + " from " + std::to_string(l->site[1 - e]) +
        (l->inbox[e].front().handshake ? " (handshake)" : ""));
    Deliver(*l, e);
  }

  // The site's program stops and starts again as after a crash: its links
  // drop, its store opens with a new MSSN, so it takes a new SiteId.
  void Restart(int32 i) {
    Log("restart " + std::to_string(i));
    SiteState& s = sites_[static_cast<size_t>(i)];
    for (SiteLink& l : links_)
      if (l.site[0] == i || l.site[1] == i) Cut(l);
    RestartReplica(*s.replica, true);
    Read(*s.replica, [&] {
      for (int32 k = 0; k < kHolders; ++k) {
        const ptr<IPersistable> p = s.replica->space->GetRoot(RootName(k).c_str());
        if (!p) throw std::logic_error("a holder is gone after a restart");
        s.holders[k] = static_cast<RHolder*>(p.Object);
      }
      for (int32 k = 0; k < kSharedItems; ++k) {
        const ptr<IPersistable> p = s.replica->space->GetRoot(ItemRootName(k).c_str());
        if (!p) throw std::logic_error("a shared item is gone after a restart");
        s.shared[k] = static_cast<RItem*>(p.Object);
      }
      if (s.lacked != nullptr) s.lacked = static_cast<RHolder*>(s.replica->space->GetRoot("lacked").Object);
    });
  }

  // Every queue delivered and every end written until nothing moves.
  void Settle() {
    for (int32 round = 0; round < kSettleRounds; ++round) {
      bool moved = false;
      for (SiteLink& l : links_)
        for (int32 e = 0; e < 2; ++e) {
          while (!l.inbox[e].empty()) Deliver(l, e), moved = true;
          Message m;
          if (l.end[e].rw != nullptr && WriteDelta(l.end[e], m.bytes)) {
            CheckSize(m);
            l.inbox[1 - e].push_back(std::move(m));
            moved = true;
          }
        }
      if (!moved) return;
    }
    throw std::logic_error("the sites did not settle within the bound");
  }

  uint64 seed_;
  int32 steps_;
  int32 step_ = -1;
  Random random_;
  Random ids_;
  ReplicaSet replicas_;
  std::vector<SiteState> sites_;
  std::vector<SiteLink> links_;
  // The site that lacks a holder, or -1.
  int32 lacking_ = -1;
  uint64 budget_ = DeltaRW::kDefaultMessageBudget;
  // Per site, the step until which it is offline.
  std::vector<int32> offlineUntil_;
  // Per holder, the lacked one last.
  int64 totals_[kHolders + 1] = {};
  int16 smalls_[kHolders + 1] = {};
  std::vector<std::string> log_;
};

class ConvergenceTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    RegisterTypes_ovReplicaModel();
  }
};

TEST_P(ConvergenceTest, SitesConvergeAfterRandomEditsCutsAndRestarts) {
  Harness h(static_cast<uint64>(GetParam()), StepCount());
  try {
    h.Run();
  } catch (const IException& e) {
    FAIL() << Str(ExceptionText(e)) << h.Context();
  } catch (const std::exception& e) {
    FAIL() << e.what() << h.Context();
  }
  h.Check();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTest, ::testing::Range(1, SeedCount() + 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });

}  // namespace
}  // namespace orvo::test
