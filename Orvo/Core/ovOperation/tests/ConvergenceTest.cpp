// Replicas converge whatever happens between them. Two to four sites of one
// data set edit it at random while deltas cross links (a star whose hub
// relays, or a mesh) whose messages wait in FIFO queues: the first site
// makes the data set, the others join it, empty, at random moments (a join
// may be cut short and taken up again later), links are cut and healed by a
// new handshake, sites restart in order or as after a crash, and go offline
// for long runs of edits. Messages keep within a budget of 256 bytes to
// 8 MiB drawn for each connection: long deltas travel in several messages,
// each ending at a cut of the sender's history.
//
// The edits: every kind of field of the test model (values, strings,
// vectors of values edited and written whole, sets by member and whole,
// maps, counters), objects made into owning positions (vectors of
// references that own their objects and that do not, sets, references and
// UTRoot's entries), moved, taken out, copied deep, and edited there; in
// runs with objects filled before they are placed, each new object's
// fields (and the new objects it holds) are written before it is placed.
// Once every link is healed and nothing is left to send, every site holds
// the same whole state (ReplicaState.h: the vector time and every object,
// field, element, member and entry), no object sits in two owning
// positions, and every counter holds the sum of the offsets made to it.
//
// In some meshes one site, which edits nothing, lacks a holder that the
// others share and edit: it holds back every record of it, and its time
// never covers one, while it takes and relays the rest; the other sites
// converge among themselves all the same.
//
// A run is a history: a head (sites, topology, the seed of the identifiers)
// and one action a line, drawn from the run's seed and the state of the
// site that acts. A failure prints the seed and the history, shrunk to the
// actions it needs when ORVO_CONVERGENCE_SHRINK is set; a shrunk history
// becomes a row of the table test below (ConvergenceHistories).
//
// Environment (the suite's run takes the defaults; scripts/convergence
// runs thousands of seeds): ORVO_CONVERGENCE_SEEDS (how many),
// ORVO_CONVERGENCE_FIRST (the first seed), ORVO_CONVERGENCE_STEPS,
// ORVO_CONVERGENCE_BUDGET (every connection's message budget in bytes; 0
// or unset: drawn), ORVO_CONVERGENCE_FILLED (1: every run fills its new
// objects before placing them, 0: none does; unset: drawn),
// ORVO_CONVERGENCE_SHRINK (1: shrink a failing history),
// ORVO_CONVERGENCE_OUT (a folder: each failing history is written there as
// seed<N>.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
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
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/testing/ReplicaState.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovOperation/tests/RootEntries.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/DeepCopy.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TraceLog.h"
#include "ovUtils/testing/Strings.h"

// (A namespace of its own: the folder's tests build as one unit.)
namespace orvo::test::convergence {
namespace {

using namespace replicatest;

int FromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  const long n = std::strtol(v, nullptr, 10);
  return n >= 0 && n < 100000000 ? static_cast<int>(n) : fallback;
}

// The suite's run: a fixed few hundred short histories.
int SeedCount() { return std::max(1, FromEnvironment("ORVO_CONVERGENCE_SEEDS", 300)); }
int FirstSeed() { return FromEnvironment("ORVO_CONVERGENCE_FIRST", 1); }
int StepCount() { return std::max(1, FromEnvironment("ORVO_CONVERGENCE_STEPS", 120)); }
uint64 FixedBudget() { return static_cast<uint64>(FromEnvironment("ORVO_CONVERGENCE_BUDGET", 0)); }
// -1: drawn for each run.
int FilledSetting() { return FromEnvironment("ORVO_CONVERGENCE_FILLED", -1); }
bool ShrinkFailures() { return FromEnvironment("ORVO_CONVERGENCE_SHRINK", 0) != 0; }

// Steps after which nothing may remain to send once all links are up.
constexpr int kSettleRounds = 4000;
// The fixed holders every site edits, made by the first site under
// UTRoot's entry "h".
constexpr int32 kHolders = 2;
// How many objects a site holds in owning positions before it stops making
// more.
constexpr int32 kMostObjects = 40;
// The entries of UTRoot's map that edits place objects in.
const char* const kRootKeys[] = {"a", "b", "c"};
// The keys of a holder's Groups map.
const char* const kGroupKeys[] = {"g", "k"};
// Keys of a log's Counts map.
const std::vector<std::string> kCountKeys = {"x", "y", "z"};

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
  template <class T>
  T& Pick(std::vector<T>& v) {
    return v[static_cast<std::size_t>(Below(static_cast<int32>(v.size())))];
  }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Below(static_cast<int32>(v.size())))];
  }

 private:
  std::mt19937_64 g_;
};

// New identifiers from the history's seed: sites are ordered differently
// in every run, the same way in every run of one seed.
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

std::string Join(const std::vector<std::string>& parts, const char* between) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : between) + p;
  return s;
}
std::vector<std::string> Split(const std::string& s, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}
int32 Number(const std::string& s) {
  std::size_t end = 0;
  const long v = std::stol(s, &end);
  if (end != s.size()) throw std::invalid_argument("not a number: " + s);
  return static_cast<int32>(v);
}

// ---------------------------------------------------------------------------
// A history: its head, then one action a line.
//
//   sites N star|mesh [lacking L] ids SEED budget B
//
//   connect A B BUDGET     a new connection between A and B: both send
//                          their handshake; messages within BUDGET bytes
//   cut A B                the connection drops, what was queued is lost
//   write A B              A writes its next message on the connection
//   deliver A B            A reads the first message B sent it
//   restart A | crash A    A's program stops and starts again, in order or
//                          as after a crash (a new SiteId)
//   edit A E ; E ; ...     one write transaction at A of the edits E
//   type A H P WORD        one transaction per letter typed into H's Text
//
// Objects are named by the history: h0 and h1 the fixed holders, lacked the
// holder one site lacks, #J the J-th object made by "new" or "dup". Places:
// H.Items:I  H.Members  H.Owned  H.Groups:KEY:I  #J.Children:I  #J.Entries:I
// root:KEY:I. The edits E:
//
//   new item|log|holder #J   made, in no place yet
//   put #J PLACE             out of its place, into this one (a new one is
//                            made persistent there)
//   take #J                  out of its place
//   dup #J #K PLACE          a deep copy of #J, as #K, into the place
//   H.Count V   H.Title W   H.Caption W S   H.Where.X V   H.Where.Y V
//   H.Triple I V   H.Slots I W S   H.Choice num V|word W|spot X Y
//   H.Link.Tag V   H.Text ins P W|del P N|set W   H.Numbers ins P V,..|del
//   P N|set V,..|-   H.Points ins P X,Y|del P N   H.Total D   H.Small D
//   H.Tags add K|del K|set K,..|-
//   #J.Weight V   #J.Shade V   #J.Name ins P W|del P N   #J.Score D
//   #J.Entries ins P #K|null   #J.Entries del P N   #J.Entries set #K,..|-
//   #J.Words add W|del W   #J.Counts put KEY V
//
// An action whose objects or link a site does not have does nothing, so
// that any part of a history still runs (shrinking removes actions).

struct HistoryHead {
  int32 sites = 2;
  bool star = false;
  int32 lacking = -1;  // the site that lacks a holder, or -1
  uint64 ids = 1;
  uint64 budget = 256;  // of the connections the end's healing makes

  std::string Text() const {
    return "sites " + std::to_string(sites) + (star ? " star" : " mesh") +
           (lacking >= 0 ? " lacking " + std::to_string(lacking) : "") + " ids " + std::to_string(ids) + " budget " +
           std::to_string(budget);
  }
  static HistoryHead Parse(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    HistoryHead h;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == "sites") h.sites = Number(w.at(++i));
      if (w[i] == "star") h.star = true;
      if (w[i] == "lacking") h.lacking = Number(w.at(++i));
      if (w[i] == "ids") h.ids = std::stoull(w.at(++i));
      if (w[i] == "budget") h.budget = std::stoull(w.at(++i));
    }
    if (h.sites < 1 || h.sites > 8) throw std::invalid_argument("a history of " + std::to_string(h.sites) + " sites");
    return h;
  }
};

struct History {
  HistoryHead head;
  std::vector<std::string> actions;

  std::string Text() const {
    std::string s = head.Text() + "\n";
    for (const std::string& a : actions) s += a + "\n";
    return s;
  }
  static History Parse(const std::string& text) {
    History h;
    bool first = true;
    for (std::string line : Split(text, '\n')) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos) continue;
      line.erase(0, start);
      if (first) {
        h.head = HistoryHead::Parse(line);
        first = false;
      } else {
        h.actions.push_back(line);
      }
    }
    return h;
  }
};

// ---------------------------------------------------------------------------
// Objects at a site

enum class Kind { Item, Log, Holder };

template <class T>
bool IsA(const ptr<IPersistable>& p) {
  return p && p.GetReflectedClass() == &T::InitReflectedClass();
}
template <class T>
T* As(const ptr<IPersistable>& p) {
  return IsA<T>(p) ? static_cast<T*>(p.Object) : nullptr;
}
// The object a reference reaches, or null for a null or dangling one.
ptr<IPersistable> Reached(const PrefBase& p) {
  if (p.GetOid().IsNull()) return p.GetCachedObject();
  return TryDerefPref(p);
}

// What the application does to an owning reference field: no setter
// reports it, so it tells the hook itself.
void AssignOwned(RHolder* h, RItem* x) {
  const cref<RItem> value = x != nullptr ? cref<RItem>(x) : cref<RItem>();
  ModelFieldEvent e(h->AsIObject(), Path::MakeIndex(20), const_cast<void*>(static_cast<const void*>(&h->GetOwned())));
  e.NewValue = &value;
  GetOperationCallBacks()->AssignPref(e);
}

// The path of a map field's entry of a string key.
Path MapEntryPath(uint32 field, const std::string& key) {
  Path path = Path::MakeIndex(field);
  const Bytes stored = WriteToBytes([&](Archive& ar) {
    ar.WriteCompactUInt32(static_cast<uint32>(key.size()));
    ar.WriteBuffer(key.data(), static_cast<ssize32>(key.size()));
  });
  path.Append(stored.data(), static_cast<ssize32>(stored.size()));
  return path;
}

// An owning position: a vector (with the index), a set or a reference.
struct Place {
  enum Type { Items, Members, Owned, Groups, Children, Entries, Root } type = Root;
  std::string holder;  // h0, h1, lacked or #J; empty for Root
  std::string key;     // Groups and Root
  int32 index = 0;     // the vectors

  bool IsVector() const { return type != Members && type != Owned; }
  // Whether an object of the kind may sit there.
  bool Takes(Kind k) const { return k == Kind::Item || type == Members || type == Groups || type == Root; }

  std::string Text() const {
    const std::string i = std::to_string(index);
    switch (type) {
      case Items: return holder + ".Items:" + i;
      case Members: return holder + ".Members";
      case Owned: return holder + ".Owned";
      case Groups: return holder + ".Groups:" + key + ":" + i;
      case Children: return holder + ".Children:" + i;
      case Entries: return holder + ".Entries:" + i;
      case Root: return "root:" + key + ":" + i;
    }
    return "?";
  }
  static Place Parse(const std::string& s) {
    const std::vector<std::string> parts = Split(s, ':');
    Place p;
    if (parts.at(0) == "root") {
      p.type = Root;
      p.key = parts.at(1);
      p.index = Number(parts.at(2));
      return p;
    }
    const std::size_t dot = parts[0].find('.');
    if (dot == std::string::npos) throw std::invalid_argument("a place without field: " + s);
    p.holder = parts[0].substr(0, dot);
    const std::string field = parts[0].substr(dot + 1);
    if (field == "Items") p.type = Items, p.index = Number(parts.at(1));
    else if (field == "Members") p.type = Members;
    else if (field == "Owned") p.type = Owned;
    else if (field == "Groups") p.type = Groups, p.key = parts.at(1), p.index = Number(parts.at(2));
    else if (field == "Children") p.type = Children, p.index = Number(parts.at(1));
    else if (field == "Entries") p.type = Entries, p.index = Number(parts.at(1));
    else throw std::invalid_argument("an unknown place: " + s);
    return p;
  }
};

// An object a site holds in an owning position, and where.
struct Placed {
  ptr<IPersistable> object;
  Place place;
};

// ---------------------------------------------------------------------------
// Running a history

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
  uint64 budget = 0;
  DeltaEnd end[2];
  std::deque<Message> inbox[2];
};

class Runner {
 public:
  explicit Runner(const HistoryHead& head) : head_(head), ids_(head.ids) {
    SetIdentifierSource(&SeededIdentifier, &ids_);
    try {
      MakeSites();
    } catch (...) {
      Close();
      throw;
    }
  }
  ~Runner() { Close(); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  const HistoryHead& Head() const { return head_; }
  int32 Sites() const { return head_.sites; }
  Replica& At(int32 i) { return *replicas_.replicas.at(static_cast<std::size_t>(i)); }
  std::vector<SiteLink>& Links() { return links_; }
  SiteLink* LinkOf(int32 a, int32 b) {
    for (SiteLink& l : links_)
      if ((l.site[0] == a && l.site[1] == b) || (l.site[0] == b && l.site[1] == a)) return &l;
    return nullptr;
  }
  // The site's end of the link.
  static int32 EndOf(const SiteLink& l, int32 site) { return l.site[0] == site ? 0 : 1; }
  // How many objects the history made.
  Kind KindOf(int32 id) const { return objects_.at(id).kind; }

  // Runs one action.
  void Do(const std::string& action) {
    const std::vector<std::string> w = Words(action);
    if (w.empty()) return;
    const std::string& verb = w[0];
    if (verb == "connect") return Connect(Number(w.at(1)), Number(w.at(2)), std::stoull(w.at(3)));
    if (verb == "cut") {
      if (SiteLink* l = LinkOf(Number(w.at(1)), Number(w.at(2)))) Cut(*l);
      return;
    }
    if (verb == "write") return Write(Number(w.at(1)), Number(w.at(2)));
    if (verb == "deliver") return Deliver(Number(w.at(1)), Number(w.at(2)));
    if (verb == "restart" || verb == "crash") return Restart(Number(w.at(1)), verb == "crash");
    if (verb == "type") return Type(Number(w.at(1)), w.at(2), Number(w.at(3)), w.at(4));
    if (verb == "edit") {
      const int32 site = Number(w.at(1));
      const std::size_t body = action.find(w[1], action.find("edit") + 4) + w[1].size();
      return EditAt(site, Split(action.substr(body), ';'));
    }
    throw std::invalid_argument("an unknown action: " + action);
  }

  // Every link healed, every queue delivered and every end written until
  // nothing moves; step(action) is told of each delivery and write.
  void Settle(const std::function<void(const std::string&)>& step = {}) {
    for (SiteLink& l : links_)
      if (!l.up) Connect(l.site[0], l.site[1], l.budget != 0 ? l.budget : head_.budget);
    for (int32 round = 0; round < kSettleRounds; ++round) {
      bool moved = false;
      for (SiteLink& l : links_)
        for (int32 e = 0; e < 2; ++e) {
          const std::string link = std::to_string(l.site[e]) + " " + std::to_string(l.site[1 - e]);
          while (l.up && !l.inbox[e].empty()) {
            DeliverHead(l, e), moved = true;
            if (step) step("deliver " + link);
          }
          if (l.up && l.end[e].rw != nullptr && WriteOn(l, e)) {
            moved = true;
            if (step) step("write " + link);
          }
        }
      if (!moved) return;
    }
    throw std::logic_error("the sites did not settle within the bound");
  }

  // What differs between the sites once they settled: "" when every site
  // that holds the data set's every object holds the same whole state, no
  // object in two owning positions and the counters their sums; else what
  // differs.
  std::string Differences() {
    std::string out;
    std::vector<std::vector<std::string>> states;
    std::vector<int32> compared;
    for (int32 i = 0; i < Sites(); ++i) {
      if (i == head_.lacking) continue;
      Replica& r = At(i);
      states.push_back(Read(r, [&] {
        std::vector<OID> roots;
        if (const ptr<IPersistable> l = r.space->GetRoot("lacked")) roots.push_back(GetOid(l));
        return ReplicaState(*r.machine, roots);
      }));
      compared.push_back(i);
      for (const std::string& twice : Twice(i)) out += "site " + std::to_string(i) + " holds " + twice + " in two owning positions\n";
    }
    for (std::size_t k = 1; k < states.size(); ++k) {
      const std::string d = FirstDifference(states[0], states[k], "site " + std::to_string(compared[0]),
                                            "site " + std::to_string(compared[k]));
      if (!d.empty()) out += d + "\n";
    }
    if (head_.lacking >= 0 && !compared.empty()) {
      const FullVectorTime lacking = TimeOf(At(head_.lacking)), other = TimeOf(At(compared[0]));
      for (const auto& [site, gsn] : lacking.Entries())
        if (gsn > other.Get(site)) out += "the site that lacks a holder holds a time beyond the others'\n";
    }
    for (int32 i : compared) {
      for (int32 k = 0; k <= kHolders; ++k) {
        const std::string name = k < kHolders ? "h" + std::to_string(k) : "lacked";
        Replica& r = At(i);
        const auto values = Read(r, [&]() -> std::optional<std::pair<int64, int16>> {
          RHolder* h = Holder(i, name);
          if (h == nullptr) return std::nullopt;
          return std::make_pair(h->GetTotal(), h->GetSmall());
        });
        if (!values) continue;
        if (values->first != totals_[k] || values->second != smalls_[k])
          out += "site " + std::to_string(i) + ": " + name + ".Total " + std::to_string(values->first) + ", Small " +
                 std::to_string(values->second) + " where the offsets made sum to " + std::to_string(totals_[k]) +
                 " and " + std::to_string(smalls_[k]) + "\n";
      }
    }
    return out;
  }

  // ---- what the generator reads of a site (under its lock)

  // Whether the site holds the fixed holders (it has joined).
  bool Joined(int32 i) { return Read(At(i), [&] { return Holder(i, "h0") != nullptr && Holder(i, "h1") != nullptr; }); }

  // The objects the site holds in owning positions, each once, by id.
  std::vector<std::pair<int32, Placed>> PlacedObjects(int32 i) {
    std::vector<std::pair<int32, Placed>> out;
    for (const Placed& p : Walk(i)) {
      const int32 id = IdOf(i, p.object);
      if (id < 0 || std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.first == id; })) continue;
      out.emplace_back(id, p);
    }
    return out;
  }
  // The objects made by the history that the site holds in no place.
  std::vector<int32> FreeObjects(int32 i) {
    std::vector<int32> out;
    const auto placed = PlacedObjects(i);
    Read(At(i), [&] {
      for (const auto& [id, made] : objects_) {
        if (std::any_of(placed.begin(), placed.end(), [&](const auto& p) { return p.first == id; })) continue;
        const ptr<IPersistable> p = Lookup(i, id);
        if (!p) continue;
        // Not in a place the placement history knows of either (one that
        // holds it reached from no holder is not free).
        OidToFieldIdMap& places = At(i).machine->GetCompOps().GetOidOps().Places();
        if (places.Find(GetOid(p)) == places.end()) out.push_back(id);
      }
    });
    return out;
  }
  // The length of a holder's text, numbers or points; of an object's name
  // or entries.
  int32 SizeOf(int32 i, const std::string& object, const std::string& field) {
    return Read(At(i), [&]() -> int32 {
      if (RHolder* h = Holder(i, object)) {
        if (field == "Text") return h->GetText().Length();
        if (field == "Numbers") return h->GetNumbers().Count();
        if (field == "Points") return h->GetPoints().Count();
        if (field == "Items") return h->GetItems().Count();
        return 0;
      }
      const ptr<IPersistable> p = object.size() > 1 ? Lookup(i, Number(object.substr(1))) : ptr<IPersistable>();
      if (RItem* x = As<RItem>(p)) return field == "Name" ? x->GetName().Length() : x->GetChildren().Count();
      if (RLog* l = As<RLog>(p)) return l->GetEntries().Count();
      return 0;
    });
  }
  // The length of a vector place at the site.
  int32 VectorSize(int32 i, const Place& p) {
    return Read(At(i), [&]() -> int32 {
      const auto v = VectorAt(i, p);
      return v ? v->vector->SizeBytes() / static_cast<int32>(sizeof(PrefBase)) : 0;
    });
  }
  // The holders the site may edit: h0, h1, lacked when it has it, and the
  // holders made by the history that it holds in places.
  std::vector<std::string> HoldersAt(int32 i) {
    std::vector<std::string> out;
    Read(At(i), [&] {
      for (const char* name : {"h0", "h1", "lacked"})
        if (Holder(i, name) != nullptr) out.push_back(name);
    });
    for (const auto& [id, p] : PlacedObjects(i))
      if (IsA<RHolder>(p.object)) out.push_back("#" + std::to_string(id));
    return out;
  }

 private:
  // ---- sites

  void MakeSites() {
    for (int32 i = 0; i < head_.sites; ++i) {
      ReplicaOptions o;
      o.dataSetMaster = i == 0;
      replicas_.Add(o);
    }
    // The first site makes the fixed holders under UTRoot's entry "h".
    Replica& first = At(0);
    Edit(first, [&] {
      UTRoot& root = first.machine->GetUTRoot();
      for (int32 k = 0; k < kHolders; ++k) {
        auto* h = new RHolder();
        RegisterGcObject(h->AsIObject());
        const pref<IObject> ref(h->AsIPersistable());
        InsertIntoVectorField16(RootPath("h"), &RootEntry(root, "h"), k, &ref, 1, root.AsIObject());
      }
    });
    if (head_.lacking >= 0) {
      // The lacked holder: the same object at every site but one, made
      // without a record (as if each site had it from elsewhere).
      RHolder* made = NewObject<RHolder>(first);
      for (int32 i = 0; i < head_.sites; ++i) {
        if (i == head_.lacking) continue;
        RHolder* h = i == 0 ? made : ShareObject(first, made, At(i));
        Read(At(i), [&] {
          if (!At(i).space->AddRoot("lacked", h->AsIPersistable())) throw std::logic_error("the lacked holder was not made a root");
        });
      }
    }
    for (int32 a = 0; a < head_.sites; ++a)
      for (int32 b = a + 1; b < head_.sites; ++b)
        if (!head_.star || a == 0) {
          links_.emplace_back();
          links_.back().site[0] = a;
          links_.back().site[1] = b;
        }
  }

  void Close() {
    for (SiteLink& l : links_) Cut(l);
    replicas_.CloseAll();
    SetIdentifierSource(nullptr, nullptr);
  }

  // ---- links

  void Connect(int32 a, int32 b, uint64 budget) {
    SiteLink* l = LinkOf(a, b);
    if (l == nullptr) return;
    Cut(*l);
    l->up = true;
    l->budget = budget;
    for (int32 e = 0; e < 2; ++e) {
      Replica& from = At(l->site[e]);
      const SiteId id = SiteOf(from);
      const FullVectorTime t = TimeOf(from);
      Message m;
      m.handshake = true;
      m.bytes = WriteToBytes([&](Archive& ar) {
        ar.WriteBuffer(&id, sizeof id);
        SerialiseFullVectorTime(ar, t);
      });
      l->inbox[1 - e].push_back(std::move(m));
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

  void Write(int32 from, int32 to) {
    SiteLink* l = LinkOf(from, to);
    if (l != nullptr && l->up && l->end[EndOf(*l, from)].rw != nullptr) WriteOn(*l, EndOf(*l, from));
  }
  bool WriteOn(SiteLink& l, int32 e) {
    Message m;
    if (!WriteDelta(l.end[e], m.bytes)) return false;
    // A message stays within the budget but for what one cut of the
    // history holds: a few transactions here.
    if (l.budget < DeltaRW::kDefaultMessageBudget && m.bytes.size() > l.budget + kOneCut)
      throw std::logic_error("a message of " + std::to_string(m.bytes.size()) + " bytes went beyond the budget");
    l.inbox[1 - e].push_back(std::move(m));
    return true;
  }
  static constexpr uint64 kOneCut = 16384;

  void Deliver(int32 to, int32 from) {
    SiteLink* l = LinkOf(to, from);
    if (l != nullptr && l->up && !l->inbox[EndOf(*l, to)].empty()) DeliverHead(*l, EndOf(*l, to));
  }
  // The message at the head of the end's queue read at the end.
  void DeliverHead(SiteLink& l, int32 e) {
    Message m = std::move(l.inbox[e].front());
    l.inbox[e].pop_front();
    Replica& at = At(l.site[e]);
    if (!m.handshake) {
      try {
        ReadDelta(l.end[e], m.bytes);
      } catch (const DeserialisationException&) {
        // A record the site cannot apply: only the one that lacks a holder
        // may meet one. The connection drops.
        if (l.site[e] != head_.lacking) throw;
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
    l.end[e].rw->SetMessageBudget(l.budget, 4);
  }

  // The site's program stops and starts again: its links drop; after a
  // crash its store opens with a new MSSN, so it takes a new SiteId.
  void Restart(int32 i, bool crash) {
    if (i < 0 || i >= Sites()) return;
    for (SiteLink& l : links_)
      if (l.site[0] == i || l.site[1] == i) Cut(l);
    RestartReplica(At(i), crash);
  }

  // ---- objects

  struct Made {
    Kind kind;
    // Once persistent: its OID space's guid and OidLow, the same at every
    // site.
    bool persistent = false;
    OidSpaceGuid space;
    OidLow low = 0;
  };

  // The fixed holders (h0, h1 under UTRoot's entry "h"), the lacked one, or
  // a holder the history made.
  RHolder* Holder(int32 i, const std::string& name) {
    Replica& r = At(i);
    if (name == "h0" || name == "h1") {
      UTRoot& root = r.machine->GetUTRoot();
      const auto* entry = root.GetMap().Find(xstring("h"));
      const int32 k = name[1] - '0';
      if (entry == nullptr || entry->Count() <= k) return nullptr;
      return As<RHolder>(Reached((*entry)[k]));
    }
    if (name == "lacked") return As<RHolder>(r.space->GetRoot("lacked"));
    if (name.size() > 1 && name[0] == '#') return As<RHolder>(Lookup(i, Number(name.substr(1))));
    return nullptr;
  }

  // The object of the id at the site: one made in the transaction under
  // way, or the one of its OID; null when the site does not hold it.
  ptr<IPersistable> Lookup(int32 i, int32 id) {
    if (const auto t = transient_.find(id); t != transient_.end()) return t->second;
    const auto made = objects_.find(id);
    if (made == objects_.end()) return {};
    const Made& m = made->second;
    if (!m.persistent) return {};
    Replica& r = At(i);
    OidHigh high = 0;
    if (!r.machine->GetOidSpaceMap().FindOidHigh(m.space, high)) return {};
    const ptr<IPersistable> p = r.space->TryBindObject(OID{m.low, high});
    const bool kind = m.kind == Kind::Item ? IsA<RItem>(p) : m.kind == Kind::Log ? IsA<RLog>(p) : IsA<RHolder>(p);
    return kind ? p : ptr<IPersistable>();
  }
  // The id of an object the site holds; -1 for none the history made.
  int32 IdOf(int32 i, const ptr<IPersistable>& p) {
    const OID oid = Read(At(i), [&] { return GetOid(p); });
    if (oid.IsNull()) return -1;
    OidSpaceGuid space;
    if (!Read(At(i), [&] { return At(i).machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, space); })) return -1;
    for (const auto& [id, m] : objects_) {
      if (m.persistent && m.low == oid.low && m.space == space) return id;
    }
    return -1;
  }

  // Every object in an owning position at the site, with its position, in
  // walk order (an object reached twice is listed twice).
  std::vector<Placed> Walk(int32 i) {
    return Read(At(i), [&] {
      std::vector<Placed> out;
      std::set<void*> walked;
      std::deque<std::pair<std::string, ptr<IPersistable>>> work;  // name, holder
      const auto add = [&](const ptr<IPersistable>& o, const Place& at) {
        if (!o) return;
        out.push_back(Placed{o, at});
        if (!walked.insert(o.Object).second) return;
        const int32 id = IdOf(i, o);
        work.emplace_back(id >= 0 ? "#" + std::to_string(id) : std::string(), o);
      };
      UTRoot& root = At(i).machine->GetUTRoot();
      BPlusTree& map = root.GetMap().Tree();
      for (auto it = map.begin(); it != map.end(); ++it) {
        const std::string key = Str(*static_cast<const xstring*>(it.Key()));
        const auto& entry = *static_cast<const xvector<pref<IObject>>*>(it.Value());
        for (int32 k = 0; k < entry.Count(); ++k) {
          Place at;
          at.type = Place::Root, at.key = key, at.index = k;
          if (key == "h" && k < kHolders) {
            // The fixed holders go by their names.
            if (const ptr<IPersistable> h = Reached(entry[k]); h && walked.insert(h.Object).second)
              work.emplace_back("h" + std::to_string(k), h);
            continue;
          }
          add(Reached(entry[k]), at);
        }
      }
      if (const ptr<IPersistable> l = At(i).space->GetRoot("lacked"); l && walked.insert(l.Object).second)
        work.emplace_back("lacked", l);
      while (!work.empty()) {
        const auto [name, o] = work.front();
        work.pop_front();
        Place at;
        at.holder = name;
        if (RHolder* h = As<RHolder>(o)) {
          for (int32 k = 0; k < h->GetItems().Count(); ++k) at.type = Place::Items, at.index = k, add(Reached(h->GetItems()[k]), at);
          at.type = Place::Members;
          for (auto it = h->GetMembers().Tree().begin(); it != h->GetMembers().Tree().end(); ++it)
            add(Reached(*static_cast<const PrefBase*>(it.Key())), at);
          at.type = Place::Owned;
          add(Reached(h->GetOwned()), at);
          for (const char* key : kGroupKeys)
            if (const auto* group = h->GetGroups().Find(xstring(key)))
              for (int32 k = 0; k < group->Count(); ++k)
                at.type = Place::Groups, at.key = key, at.index = k, add(Reached((*group)[k]), at);
        } else if (RItem* x = As<RItem>(o)) {
          for (int32 k = 0; k < x->GetChildren().Count(); ++k)
            at.type = Place::Children, at.index = k, add(Reached(x->GetChildren()[k]), at);
        } else if (RLog* log = As<RLog>(o)) {
          for (int32 k = 0; k < log->GetEntries().Count(); ++k)
            at.type = Place::Entries, at.index = k, add(Reached(log->GetEntries()[k]), at);
        }
      }
      return out;
    });
  }

  // The objects met in two owning positions at the site.
  std::vector<std::string> Twice(int32 i) {
    std::vector<std::string> out;
    std::map<void*, int32> seen;
    for (const Placed& p : Walk(i))
      if (++seen[p.object.Object] == 2) out.push_back(Read(At(i), [&] {
        const OID oid = GetOid(p.object);
        return std::to_string(oid.high) + ":" + std::to_string(oid.low) + " (" + p.place.Text() + ")";
      }));
    return out;
  }

  // A vector place at the site: the vector, its path and its holder.
  struct VectorPlace {
    RawBuffer* vector;
    Path path;
    ptr<IObject> owner;
  };
  // A map's entry is made where a site first names its key, which a peer
  // does not hear of (it makes the entry where it first applies a change
  // of it): an entry is made only to put an object there, or written (make:
  // through the map's operator[], which marks the entry's leaf dirty; a
  // write through Find would not be stored).
  std::optional<VectorPlace> VectorAt(int32 i, const Place& p, bool make = false) {
    if (p.type == Place::Root) {
      UTRoot& root = At(i).machine->GetUTRoot();
      xvector<pref<IObject>>* entry = make ? &RootEntry(root, p.key.c_str()) : root.GetMap().Find(xstring(p.key.c_str()));
      if (entry == nullptr) return std::nullopt;
      return VectorPlace{entry, RootPath(p.key.c_str()), root.AsIObject()};
    }
    if (p.type == Place::Items || p.type == Place::Groups) {
      RHolder* h = Holder(i, p.holder);
      if (h == nullptr) return std::nullopt;
      if (p.type == Place::Items)
        return VectorPlace{const_cast<xvector<cref<RItem>>*>(&h->GetItems()), Path::MakeIndex(8), h->AsIObject()};
      auto& groups = const_cast<map<xstring, xvector<pref<IObject>>>&>(h->GetGroups());
      xvector<pref<IObject>>* entry = make ? &groups[xstring(p.key.c_str())] : groups.Find(xstring(p.key.c_str()));
      if (entry == nullptr) return std::nullopt;
      return VectorPlace{entry, MapEntryPath(10, p.key), h->AsIObject()};
    }
    const ptr<IPersistable> o = p.holder.size() > 1 && p.holder[0] == '#' ? Lookup(i, Number(p.holder.substr(1))) : ptr<IPersistable>();
    if (p.type == Place::Children)
      if (RItem* x = As<RItem>(o)) return VectorPlace{const_cast<xvector<cref<RItem>>*>(&x->GetChildren()), Path::MakeIndex(2), x->AsIObject()};
    if (p.type == Place::Entries)
      if (RLog* l = As<RLog>(o)) return VectorPlace{const_cast<xvector<cref<RItem>>*>(&l->GetEntries()), Path::MakeIndex(0), l->AsIObject()};
    return std::nullopt;
  }

  // Puts the object into the place (in the site's transaction), taking it
  // out of the place it is in first: an object sits in one owning position
  // at most. False when the place is not there or does not take it.
  bool Put(int32 i, const ptr<IPersistable>& o, const Place& p) {
    const Kind kind = IsA<RItem>(o) ? Kind::Item : IsA<RLog>(o) ? Kind::Log : Kind::Holder;
    if (!p.Takes(kind) || Under(i, p.holder, o)) return false;
    Take(i, o);
    if (p.type == Place::Members || p.type == Place::Owned) {
      RHolder* h = Holder(i, p.holder);
      if (h == nullptr) return false;
      if (p.type == Place::Members) {
        h->InsertIntoMembers(pref<IPersistable>(o));
      } else {
        AssignOwned(h, As<RItem>(o));
      }
      return true;
    }
    const std::optional<VectorPlace> v = VectorAt(i, p, true);
    if (!v) return false;
    const int32 size = v->vector->SizeBytes() / static_cast<int32>(sizeof(PrefBase));
    const PrefBase ref(o);
    InsertIntoVectorField16(v->path, v->vector, std::min(p.index, size), &ref, 1, static_cast<ssize32>(sizeof(PrefBase)),
                            v->owner);
    return true;
  }

  // Whether the holder of that name is the object or lies below it.
  bool Under(int32 i, const std::string& holder, const ptr<IPersistable>& o) {
    if (holder.empty() || holder[0] != '#') return false;
    const std::vector<Placed> all = Walk(i);
    ptr<IPersistable> at = Lookup(i, Id(holder));
    for (std::size_t steps = 0; at && steps <= all.size(); ++steps) {
      if (at.Object == o.Object) return true;
      const auto up = std::find_if(all.begin(), all.end(), [&](const Placed& p) { return p.object.Object == at.Object; });
      if (up == all.end() || up->place.holder.empty() || up->place.holder[0] != '#') return false;
      at = Lookup(i, Id(up->place.holder));
    }
    return false;
  }

  // Every object in an owning position at the site: those Walk finds, then
  // those in the places of objects the history made that no holder reaches
  // (an object taken out holds what it held).
  std::vector<Placed> Everywhere(int32 i) {
    std::vector<Placed> all = Walk(i);
    std::set<void*> walked;
    for (const Placed& p : all) walked.insert(p.object.Object);
    for (const auto& [id, made] : objects_) {
      const ptr<IPersistable> o = Lookup(i, id);
      if (!o || walked.count(o.Object) != 0) continue;
      Place at;
      at.holder = "#" + std::to_string(id);
      const auto add = [&](const ptr<IPersistable>& x) {
        if (x) all.push_back(Placed{x, at});
      };
      if (RHolder* h = As<RHolder>(o)) {
        for (int32 k = 0; k < h->GetItems().Count(); ++k) at.type = Place::Items, at.index = k, add(Reached(h->GetItems()[k]));
        at.type = Place::Members;
        for (auto it = h->GetMembers().Tree().begin(); it != h->GetMembers().Tree().end(); ++it)
          add(Reached(*static_cast<const PrefBase*>(it.Key())));
        at.type = Place::Owned;
        add(Reached(h->GetOwned()));
        for (const char* key : kGroupKeys)
          if (const auto* group = h->GetGroups().Find(xstring(key)))
            for (int32 k = 0; k < group->Count(); ++k) at.type = Place::Groups, at.key = key, at.index = k, add(Reached((*group)[k]));
      } else if (RItem* x = As<RItem>(o)) {
        for (int32 k = 0; k < x->GetChildren().Count(); ++k) at.type = Place::Children, at.index = k, add(Reached(x->GetChildren()[k]));
      } else if (RLog* log = As<RLog>(o)) {
        for (int32 k = 0; k < log->GetEntries().Count(); ++k) at.type = Place::Entries, at.index = k, add(Reached(log->GetEntries()[k]));
      }
    }
    return all;
  }

  // Takes the object out of its place at the site; false when it is in none.
  bool Take(int32 i, const ptr<IPersistable>& o) {
    for (const Placed& p : Everywhere(i)) {
      if (p.object.Object != o.Object) continue;
      if (p.place.type == Place::Members) {
        Holder(i, p.place.holder)->EraseFromMembers(pref<IPersistable>(o));
      } else if (p.place.type == Place::Owned) {
        AssignOwned(Holder(i, p.place.holder), nullptr);
      } else if (const std::optional<VectorPlace> v = VectorAt(i, p.place, true)) {
        // (Through the map's operator[], as an application writes an
        // entry: it marks the entry's leaf dirty, so that the change is
        // stored.)
        EraseFromVectorField16(v->path, v->vector, p.place.index, 1, static_cast<ssize32>(sizeof(PrefBase)), v->owner);
      }
      return true;
    }
    return false;
  }

  // ---- edits

  void EditAt(int32 i, const std::vector<std::string>& edits) {
    if (i < 0 || i >= Sites()) return;
    std::vector<int32> madeHere;
    Edit(At(i), [&] {
      for (const std::string& e : edits) OneEdit(i, Words(e), madeHere);
    });
    // What the transaction made persistent keeps its name; the rest is gone.
    Read(At(i), [&] {
      for (int32 id : madeHere) {
        const ptr<IPersistable> p = transient_.at(id);
        if (!p) continue;
        const OID oid = GetOid(p);
        Made& m = objects_.at(id);
        if (!oid.IsNull() && At(i).machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, m.space)) {
          m.persistent = true;
          m.low = oid.low;
        }
      }
    });
    transient_.clear();
  }

  // A new object of the history: the next id, which the action names.
  ptr<IPersistable> MakeObject(int32 id, Kind kind, std::vector<int32>& madeHere) {
    if (objects_.count(id) != 0) throw std::invalid_argument("an object made twice");
    ptr<IObject> o;
    switch (kind) {
      case Kind::Item: o = (new RItem())->AsIObject(); break;
      case Kind::Log: o = (new RLog())->AsIObject(); break;
      case Kind::Holder: o = (new RHolder())->AsIObject(); break;
    }
    RegisterGcObject(o);
    objects_[id] = Made{kind, false, {}, 0};
    madeHere.push_back(id);
    const ptr<IPersistable> p = QueryIPersistable(o);
    transient_[id] = p;
    return p;
  }

  static int32 Id(const std::string& s) {
    if (s.size() < 2 || s[0] != '#') throw std::invalid_argument("not an object: " + s);
    return Number(s.substr(1));
  }

  void OneEdit(int32 i, const std::vector<std::string>& w, std::vector<int32>& madeHere) {
    if (w.empty()) return;
    if (w[0] == "new") {
      const Kind kind = w.at(1) == "item" ? Kind::Item : w[1] == "log" ? Kind::Log : Kind::Holder;
      MakeObject(Id(w.at(2)), kind, madeHere);
      return;
    }
    if (w[0] == "put") {
      if (const ptr<IPersistable> o = Lookup(i, Id(w.at(1)))) Put(i, o, Place::Parse(w.at(2)));
      return;
    }
    if (w[0] == "take") {
      if (const ptr<IPersistable> o = Lookup(i, Id(w.at(1)))) Take(i, o);
      return;
    }
    if (w[0] == "dup") {
      const ptr<IPersistable> o = Lookup(i, Id(w.at(1)));
      const int32 copyId = Id(w.at(2));
      if (objects_.count(copyId) != 0) throw std::invalid_argument("an object made twice");
      const ptr<IPersistable> copy = o ? SynchronousDeepCopyPersistableObject(o) : ptr<IPersistable>();
      objects_[copyId] = Made{IsA<RItem>(o) ? Kind::Item : IsA<RLog>(o) ? Kind::Log : Kind::Holder, false, {}, 0};
      madeHere.push_back(copyId);
      transient_[copyId] = copy;
      if (copy) Put(i, copy, Place::Parse(w.at(3)));
      return;
    }
    const std::size_t dot = w[0].find('.');
    if (dot == std::string::npos) throw std::invalid_argument("an unknown edit: " + w[0]);
    const std::string object = w[0].substr(0, dot), field = w[0].substr(dot + 1);
    if (RHolder* h = Holder(i, object)) return HolderEdit(i, object, *h, field, w);
    const ptr<IPersistable> o = object.size() > 1 && object[0] == '#' ? Lookup(i, Id(object)) : ptr<IPersistable>();
    if (RItem* x = As<RItem>(o)) return ItemEdit(i, *x, field, w);
    if (RLog* l = As<RLog>(o)) return LogEdit(i, *l, field, w);
  }

  static int32 Clamp(int32 v, int32 lo, int32 hi) { return std::max(lo, std::min(v, hi)); }
  static xvector<int32> Numbers(const std::string& s) {
    xvector<int32> v;
    if (s != "-")
      for (const std::string& n : Split(s, ',')) v.Insert(v.Count(), Number(n));
    return v;
  }

  void HolderEdit(int32 i, const std::string& name, RHolder& h, const std::string& field, const std::vector<std::string>& w) {
    const int32 k = name == "h0" ? 0 : name == "h1" ? 1 : name == "lacked" ? kHolders : -1;
    if (field == "Count") return h.SetCount(Number(w.at(1)));
    if (field == "Title") return h.SetTitle(xstring(w.at(1).c_str()));
    if (field == "Caption") return h.SetCaption(RLabel{xstring(w.at(1).c_str()), Number(w.at(2))});
    if (field == "Where.X") return h.SetWhere_X(Number(w.at(1)));
    if (field == "Where.Y") return h.SetWhere_Y(Number(w.at(1)));
    if (field == "Triple") return h.SetTripleAt(Clamp(Number(w.at(1)), 0, 2), Number(w.at(2)));
    if (field == "Slots") return h.SetSlotsAt(Clamp(Number(w.at(1)), 0, 7), RLabel{xstring(w.at(2).c_str()), Number(w.at(3))});
    if (field == "Link.Tag") {
      RLink l;
      l.Tag = Number(w.at(1));
      return h.SetLink(l);
    }
    if (field == "Choice") {
      RChoice c;
      if (w.at(1) == "num") c.SetNumber(Number(w.at(2)));
      if (w[1] == "word") c.SetWord(xstring(w.at(2).c_str()));
      if (w[1] == "spot") c.SetSpot(RPoint{Number(w.at(2)), Number(w.at(3))});
      return h.SetChoice(c);
    }
    if (field == "Text") {
      const int32 size = h.GetText().Length();
      if (w.at(1) == "set") return h.SetText(xstring(w.at(2) == "-" ? "" : w[2].c_str()));
      const int32 at = Clamp(Number(w.at(2)), 0, size);
      if (w[1] == "ins") return h.InsertIntoText(at, w.at(3).data(), static_cast<ssize32>(w[3].size()));
      return h.EraseFromText(at, at + Clamp(Number(w.at(3)), 0, size - at));
    }
    if (field == "Numbers") {
      const int32 size = h.GetNumbers().Count();
      if (w.at(1) == "set") return h.SetNumbers(Numbers(w.at(2)));
      const int32 at = Clamp(Number(w.at(2)), 0, size);
      if (w[1] == "ins") {
        const xvector<int32> v = Numbers(w.at(3));
        return h.InsertIntoNumbers(at, v.begin(), v.Count());
      }
      return h.EraseFromNumbers(at, Clamp(Number(w.at(3)), 0, size - at));
    }
    if (field == "Points") {
      const int32 size = h.GetPoints().Count();
      const int32 at = Clamp(Number(w.at(2)), 0, size);
      if (w.at(1) == "ins") {
        const std::vector<std::string> xy = Split(w.at(3), ',');
        const RPoint p{Number(xy.at(0)), Number(xy.at(1))};
        return h.InsertIntoPoints(at, &p, 1);
      }
      return h.EraseFromPoints(at, Clamp(Number(w.at(3)), 0, size - at));
    }
    if (field == "Total" || field == "Small") {
      const int64 delta = Number(w.at(1));
      const bool recorded = !Read(At(i), [&] { return GetOid(h.AsIPersistable()).IsNull(); });
      OffsetField(h.AsIObject(), field == "Total" ? 11 : 12, delta);
      if (k >= 0 && recorded) {
        if (field == "Total") {
          totals_[k] += delta;
        } else {
          smalls_[k] = static_cast<int16>(static_cast<uint16>(smalls_[k]) + static_cast<uint16>(delta));
        }
      }
      return;
    }
    if (field == "Tags") {
      if (w.at(1) == "add") return void(h.InsertIntoTags(Number(w.at(2))));
      if (w[1] == "del") return void(h.EraseFromTags(Number(w.at(2))));
      xset<int32> tags;
      for (int32 v : Numbers(w.at(2))) tags.Insert(v);
      return h.SetTags(tags);
    }
    throw std::invalid_argument("an unknown holder edit: " + field);
  }

  void ItemEdit(int32, RItem& x, const std::string& field, const std::vector<std::string>& w) {
    if (field == "Weight") return x.SetWeight(Number(w.at(1)));
    if (field == "Shade") return x.SetShade(Number(w.at(1)) != 0 ? RShade::Dark : RShade::Light);
    if (field == "Score") return OffsetField(x.AsIObject(), 4, Number(w.at(1)));
    if (field == "Name") {
      const int32 size = x.GetName().Length();
      const int32 at = Clamp(Number(w.at(2)), 0, size);
      if (w.at(1) == "ins") return x.InsertIntoName(at, w.at(3).data(), static_cast<ssize32>(w[3].size()));
      return x.EraseFromName(at, at + Clamp(Number(w.at(3)), 0, size - at));
    }
    throw std::invalid_argument("an unknown item edit: " + field);
  }

  void LogEdit(int32 i, RLog& l, const std::string& field, const std::vector<std::string>& w) {
    if (field == "Entries") {
      const int32 size = l.GetEntries().Count();
      const auto entry = [&](const std::string& s) {
        if (s == "null") return cref<RItem>();
        RItem* x = As<RItem>(Lookup(i, Id(s)));
        return x != nullptr ? cref<RItem>(x) : cref<RItem>();
      };
      if (w.at(1) == "set") {
        xvector<cref<RItem>> v;
        if (w.at(2) != "-")
          for (const std::string& s : Split(w[2], ',')) {
            const cref<RItem> e = entry(s);
            // An object of another place leaves it first.
            if (e.IsSet() && std::none_of(l.GetEntries().begin(), l.GetEntries().end(), [&](const cref<RItem>& x) { return x == e; }))
              Take(i, QueryIPersistable(e.Get()->AsIObject()));
            if (e.IsSet() || s == "null") v.Insert(v.Count(), e);
          }
        return l.SetEntries(v);
      }
      const int32 at = Clamp(Number(w.at(2)), 0, size);
      if (w[1] == "ins") {
        const cref<RItem> ref = entry(w.at(3));
        if (w[3] != "null" && !ref.IsSet()) return;
        return l.InsertIntoEntries(at, &ref, 1);
      }
      return l.EraseFromEntries(at, Clamp(Number(w.at(3)), 0, size - at));
    }
    if (field == "Words") {
      if (w.at(1) == "add") return void(l.InsertIntoWords(xstring(w.at(2).c_str())));
      return void(l.EraseFromWords(xstring(w.at(2).c_str())));
    }
    if (field == "Counts") {
      // An entry of the map assigned (a map field changes entry by entry).
      const int32 value = Number(w.at(3));
      return gen::AssignMapEntry(RLog::ModelPath_Counts(), l.GetModel().Counts, xstring(w.at(2).c_str()), value,
                                 l.AsIObject());
    }
    throw std::invalid_argument("an unknown log edit: " + field);
  }

  // A burst of typing: one transaction a letter, each after the one before
  // (runs that a replica receiving several of them at once holds as one
  // stretch, which later edits there split).
  void Type(int32 i, const std::string& holder, int32 at, const std::string& word) {
    if (i < 0 || i >= Sites()) return;
    for (std::size_t n = 0; n < word.size(); ++n) {
      Edit(At(i), [&] {
        RHolder* h = Holder(i, holder);
        if (h == nullptr) return;
        const int32 p = Clamp(at + static_cast<int32>(n), 0, h->GetText().Length());
        h->InsertIntoText(p, &word[n], 1);
      });
    }
  }

  HistoryHead head_;
  Random ids_;
  ReplicaSet replicas_;
  std::vector<SiteLink> links_;
  std::map<int32, Made> objects_;
  // The objects made in the transaction under way, by id.
  std::map<int32, ptr<IPersistable>> transient_;
  // Per fixed holder, then the lacked one: the sums of the offsets recorded.
  int64 totals_[kHolders + 1] = {};
  int16 smalls_[kHolders + 1] = {};
};

// Runs a history to its end, settles, and says what differs; a failure
// raised on the way is what differs.
std::string Outcome(const History& h) {
  try {
    Runner run(h.head);
    for (const std::string& a : h.actions) run.Do(a);
    run.Settle();
    return run.Differences();
  } catch (const IException& e) {
    return "raised: " + Str(ExceptionText(e));
  } catch (const std::invalid_argument& e) {
    throw;
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// The history with as few actions as still fail (removing runs of actions,
// then single ones, while it still fails).
History Shrink(History h) {
  for (std::size_t chunk = std::max<std::size_t>(1, h.actions.size() / 2);;) {
    bool removed = false;
    for (std::size_t at = 0; at < h.actions.size();) {
      History tried = h;
      const std::size_t end = std::min(at + chunk, tried.actions.size());
      tried.actions.erase(tried.actions.begin() + static_cast<std::ptrdiff_t>(at),
                          tried.actions.begin() + static_cast<std::ptrdiff_t>(end));
      if (!Outcome(tried).empty()) {
        h = std::move(tried);
        removed = true;
      } else {
        at += chunk;
      }
    }
    if (chunk == 1 && !removed) break;
    if (!removed) chunk = std::max<std::size_t>(1, chunk / 2);
  }
  // Then the edits of each transaction, one at a time.
  for (std::string& action : h.actions) {
    if (action.rfind("edit ", 0) != 0) continue;
    const std::vector<std::string> w = Words(action);
    const std::string head = "edit " + w.at(1) + " ";
    std::vector<std::string> edits = Split(action.substr(head.size()), ';');
    for (std::size_t k = 0; k < edits.size() && edits.size() > 1;) {
      std::vector<std::string> fewer = edits;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
      const std::string before = action;
      action = head + Join(fewer, ";");
      if (!Outcome(h).empty()) {
        edits = std::move(fewer);
      } else {
        action = before;
        ++k;
      }
    }
  }
  return h;
}

// ---------------------------------------------------------------------------
// Drawing a history from a seed

class Generator {
 public:
  Generator(uint64 seed, int32 steps) : seed_(seed), steps_(steps), random_(seed) {}

  // Draws the history, running it as it goes, then settles the run: the
  // history and what differs at its end (Outcome), or what the run raised
  // (the history then ends at the action that raised).
  std::pair<History, std::string> Draw() {
    History h;
    h.head.sites = 2 + random_.Below(3);
    h.head.star = h.head.sites > 2 && random_.Percent(50);
    if (!h.head.star && h.head.sites > 2 && random_.Percent(30)) h.head.lacking = 1 + random_.Below(h.head.sites - 1);
    h.head.ids = seed_ ^ 0x9e3779b97f4a7c15ull;
    const uint64 fixed = FixedBudget();
    h.head.budget = fixed != 0 ? fixed : 256;
    const int filled = FilledSetting();
    filled_ = filled < 0 ? random_.Percent(60) : filled != 0;
    std::string outcome;
    try {
      Runner run(h.head);
      run_ = &run;
      history_ = &h;
      offlineUntil_.assign(static_cast<std::size_t>(h.head.sites), 0);
      // Some sites join at once, the others later.
      for (int32 i = 1; i < h.head.sites; ++i)
        if (random_.Percent(50)) ConnectToJoined(i);
      for (step_ = 0; step_ < steps_; ++step_) Step();
      run_ = nullptr;
      run.Settle();
      outcome = run.Differences();
    } catch (const std::invalid_argument&) {
      throw;
    } catch (const IException& e) {
      outcome = "raised: " + Str(ExceptionText(e));
    } catch (const std::exception& e) {
      outcome = std::string("raised: ") + e.what();
    }
    run_ = nullptr;
    return {h, outcome};
  }

  bool Filled() const { return filled_; }

 private:
  void Act(const std::string& action) {
    history_->actions.push_back(action);
    run_->Do(action);
  }

  uint64 Budget() {
    const uint64 fixed = FixedBudget();
    if (fixed != 0) return fixed;
    if (random_.Percent(40)) return 256;
    if (random_.Percent(15)) return DeltaRW::kDefaultMessageBudget;
    return uint64{256} << random_.Below(16);
  }

  bool Offline(int32 i) const { return step_ < offlineUntil_[static_cast<std::size_t>(i)]; }

  // A connection of the site to one that holds the data set (the hub in a
  // star).
  void ConnectToJoined(int32 i) {
    std::vector<int32> peers;
    for (SiteLink& l : run_->Links()) {
      const int32 other = l.site[0] == i ? l.site[1] : l.site[1] == i ? l.site[0] : -1;
      if (other >= 0 && !l.up && !Offline(other) && run_->Joined(other)) peers.push_back(other);
    }
    if (peers.empty()) return;
    const int32 peer = random_.Pick(peers);
    Act("connect " + std::to_string(i) + " " + std::to_string(peer) + " " + std::to_string(Budget()));
  }

  void Step() {
    const int32 n = run_->Sites();
    if (random_.Percent(70)) {
      const int32 i = random_.Below(n);
      if (i != history_->head.lacking && run_->Joined(i)) random_.Percent(15) ? TypeAt(i) : EditAt(i);
    }
    WriteOnSomeLink();
    DeliverSomeHead();
    if (random_.Percent(3)) {
      SiteLink& l = random_.Pick(run_->Links());
      if (l.up) Act("cut " + std::to_string(l.site[0]) + " " + std::to_string(l.site[1]));
    }
    if (random_.Percent(10)) {
      SiteLink& l = random_.Pick(run_->Links());
      if (!l.up && !Offline(l.site[0]) && !Offline(l.site[1]) && (run_->Joined(l.site[0]) || run_->Joined(l.site[1])))
        Act("connect " + std::to_string(l.site[0]) + " " + std::to_string(l.site[1]) + " " + std::to_string(Budget()));
    }
    if (random_.Percent(6)) {
      // A site that has not joined (or whose join was cut short) joins.
      std::vector<int32> waiting;
      for (int32 i = 1; i < n; ++i)
        if (!Offline(i) && !run_->Joined(i)) waiting.push_back(i);
      if (!waiting.empty()) ConnectToJoined(random_.Pick(waiting));
    }
    if (random_.Percent(2)) {
      const int32 i = random_.Below(n);
      Act((random_.Percent(50) ? "restart " : "crash ") + std::to_string(i));
    }
    if (random_.Percent(1)) GoOffline(random_.Below(n));
  }

  // A site away for a long run of steps, editing: its links drop and stay
  // down until it is back.
  void GoOffline(int32 i) {
    if (Offline(i)) return;
    offlineUntil_[static_cast<std::size_t>(i)] = step_ + 40 + random_.Below(80);
    for (SiteLink& l : run_->Links())
      if (l.up && (l.site[0] == i || l.site[1] == i)) Act("cut " + std::to_string(l.site[0]) + " " + std::to_string(l.site[1]));
  }

  void WriteOnSomeLink() {
    SiteLink& l = random_.Pick(run_->Links());
    const int32 e = random_.Below(2);
    if (!l.up || l.end[e].rw == nullptr) return;
    Act("write " + std::to_string(l.site[e]) + " " + std::to_string(l.site[1 - e]));
  }

  void DeliverSomeHead() {
    std::vector<std::pair<SiteLink*, int32>> waiting;
    for (SiteLink& l : run_->Links())
      for (int32 e = 0; e < 2; ++e)
        if (!l.inbox[e].empty()) waiting.emplace_back(&l, e);
    if (waiting.empty()) return;
    const auto [l, e] = random_.Pick(waiting);
    const int32 to = l->site[e], from = l->site[1 - e];
    const bool joining = !run_->Joined(to);
    Act("deliver " + std::to_string(to) + " " + std::to_string(from));
    // A join cut short: the link of a site still joining drops now and then.
    if (joining && random_.Percent(12)) Act("cut " + std::to_string(to) + " " + std::to_string(from));
  }

  // ---- edits

  void TypeAt(int32 i) {
    const std::vector<std::string> holders = run_->HoldersAt(i);
    const std::string& h = random_.Pick(holders);
    std::string word;
    for (int32 n = 2 + random_.Below(8); n > 0; --n) word += static_cast<char>('a' + random_.Below(26));
    Act("type " + std::to_string(i) + " " + h + " " + std::to_string(random_.Position(run_->SizeOf(i, h, "Text"))) + " " +
        word);
  }

  // One transaction of 1 to 5 edits at the site. The sizes the edits are
  // drawn from are read once, before the transaction: a later edit of the
  // same field may find it shorter, and is clamped.
  void EditAt(int32 i) {
    std::vector<std::string> edits;
    for (int32 n = 1 + random_.Below(5); n > 0; --n) {
      const int32 pick = random_.Below(22);
      if (pick < 14) {
        ValueEdit(i, edits);
      } else {
        ObjectEdit(i, edits);
      }
    }
    if (!edits.empty()) Act("edit " + std::to_string(i) + " " + Join(edits, " ; "));
  }

  std::string Label(const std::string& on) {
    return on + " " + random_.Word() + " " + std::to_string(random_.Below(50));
  }

  // One edit of a holder's fields: drawn from what the site holds, or for
  // a new holder being filled (sizes then count from 0).
  void ValueEdit(int32 i, std::vector<std::string>& edits, const std::string& fill = {}) {
    std::string h = fill;
    if (h.empty()) {
      std::vector<std::string> holders = run_->HoldersAt(i);
      h = random_.Pick(holders);
      if (h == "lacked" && random_.Percent(50)) h = "h0";
    }
    const auto size = [&](const char* field) { return fill.empty() ? run_->SizeOf(i, h, field) : 0; };
    const auto v = [&](int32 n) { return std::to_string(random_.Below(n)); };
    switch (random_.Below(16)) {
      case 0: return edits.push_back(h + ".Count " + v(1000));
      case 1: return edits.push_back(h + ".Title " + random_.Word());
      case 2: return edits.push_back(Label(h + ".Caption"));
      case 3: return edits.push_back(h + (random_.Percent(50) ? ".Where.X " : ".Where.Y ") + v(100));
      case 4: return edits.push_back(h + ".Triple " + v(3) + " " + v(100));
      case 5: return edits.push_back(Label(h + ".Slots " + v(4)));
      case 6:
        switch (random_.Below(3)) {
          case 0: return edits.push_back(h + ".Choice num " + v(100));
          case 1: return edits.push_back(h + ".Choice word " + random_.Word());
          default: return edits.push_back(h + ".Choice spot " + v(10) + " " + v(10));
        }
      case 7: return edits.push_back(h + ".Link.Tag " + v(100));
      case 8:
      case 9: {
        const int32 n = size("Text"), at = random_.Position(n);
        if (random_.Percent(35) && at < n)
          return edits.push_back(h + ".Text del " + std::to_string(at) + " " + std::to_string(1 + random_.Below(4)));
        return edits.push_back(h + ".Text ins " + std::to_string(at) + " " + random_.Word());
      }
      case 10: {
        const int32 n = size("Numbers"), at = random_.Position(n);
        if (random_.Percent(35) && at < n)
          return edits.push_back(h + ".Numbers del " + std::to_string(at) + " " + std::to_string(1 + random_.Below(3)));
        std::vector<std::string> values;
        for (int32 k = 1 + random_.Below(3); k > 0; --k) values.push_back(v(1000));
        return edits.push_back(h + ".Numbers ins " + std::to_string(at) + " " + Join(values, ","));
      }
      case 11: {
        const int32 n = size("Points"), at = random_.Position(n);
        if (random_.Percent(35) && at < n) return edits.push_back(h + ".Points del " + std::to_string(at) + " 1");
        return edits.push_back(h + ".Points ins " + std::to_string(at) + " " + v(100) + "," + v(100));
      }
      case 12: {
        const int32 delta = random_.Below(2001) - 1000;
        if (random_.Percent(50)) return edits.push_back(h + ".Total " + std::to_string(delta));
        return edits.push_back(h + ".Small " + std::to_string(delta * 40));  // wraps int16 now and then
      }
      case 13: return edits.push_back(h + ".Tags " + (random_.Percent(60) ? "add " : "del ") + v(8));
      case 14: {
        // The whole set, often emptied.
        std::vector<std::string> keys;
        for (int32 k = random_.Percent(30) ? 0 : random_.Below(4); k > 0; --k) keys.push_back(v(8));
        return edits.push_back(h + ".Tags set " + (keys.empty() ? "-" : Join(keys, ",")));
      }
      default: {
        // The whole text or numbers: a new word, or numbers.
        if (random_.Percent(50)) return edits.push_back(h + ".Text set " + random_.Word());
        std::vector<std::string> values;
        for (int32 k = random_.Below(4); k > 0; --k) values.push_back(v(1000));
        return edits.push_back(h + ".Numbers set " + (values.empty() ? "-" : Join(values, ",")));
      }
    }
  }

  // An owning place at the site for an object of the kind, outside the
  // objects of `exclude` (the object being moved and what it holds).
  std::optional<Place> DrawPlace(int32 i, Kind kind, const std::vector<std::pair<int32, Placed>>& placed,
                                 const std::set<int32>& exclude) {
    const std::vector<std::string> holders = run_->HoldersAt(i);
    std::vector<std::string> nonLacked;
    for (const std::string& h : holders)
      if (h != "lacked") nonLacked.push_back(h);
    std::vector<std::string> items, logs;
    for (const auto& [id, p] : placed) {
      if (exclude.count(id) != 0) continue;
      if (IsA<RItem>(p.object)) items.push_back("#" + std::to_string(id));
      if (IsA<RLog>(p.object)) logs.push_back("#" + std::to_string(id));
    }
    for (int32 tries = 0; tries < 8; ++tries) {
      Place p;
      p.holder = random_.Pick(nonLacked);
      switch (random_.Below(8)) {
        case 0: p.type = Place::Items; break;
        case 1: p.type = Place::Members; break;
        case 2: p.type = Place::Owned; break;
        case 3: p.type = Place::Groups, p.key = kGroupKeys[random_.Below(2)]; break;
        case 4:
          if (items.empty()) continue;
          p.type = Place::Children, p.holder = random_.Pick(items);
          break;
        case 5:
          if (logs.empty()) continue;
          p.type = Place::Entries, p.holder = random_.Pick(logs);
          break;
        default: p.type = Place::Root, p.key = kRootKeys[random_.Below(3)]; break;
      }
      if (p.type == Place::Items || p.type == Place::Owned || p.type == Place::Members || p.type == Place::Groups) {
        // Holders made by the history hold objects only when they are not
        // below the object being moved.
        if (p.holder[0] == '#' && exclude.count(Number(p.holder.substr(1))) != 0) continue;
      }
      if (!p.Takes(kind)) continue;
      if (p.type == Place::Owned && kind == Kind::Item && random_.Percent(50)) continue;  // replaces an owned item
      if (p.IsVector()) p.index = random_.Position(run_->VectorSize(i, p));
      return p;
    }
    return std::nullopt;
  }

  // The ids below an object (its own included), at the site.
  static std::set<int32> Below(int32 id, const std::vector<std::pair<int32, Placed>>& placed) {
    std::set<int32> below{id};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [other, p] : placed)
        if (!p.place.holder.empty() && p.place.holder[0] == '#' && below.count(Number(p.place.holder.substr(1))) != 0 &&
            below.insert(other).second)
          grew = true;
    }
    return below;
  }

  // A new object of the kind, as edits: made, filled before it is placed
  // (in runs that fill), put, then edited where it is.
  void NewObject(int32 i, Kind kind, const Place& to, std::vector<std::string>& edits, int32 depth = 0) {
    const std::string id = "#" + std::to_string(nextId_++);
    edits.push_back(std::string("new ") + (kind == Kind::Item ? "item " : kind == Kind::Log ? "log " : "holder ") + id);
    std::vector<std::string> fill;
    switch (kind) {
      case Kind::Item:
        fill.push_back(id + ".Name ins 0 n" + id.substr(1));
        fill.push_back(id + ".Weight " + std::to_string(random_.Below(100)));
        if (random_.Percent(30)) fill.push_back(id + ".Shade 1");
        if (random_.Percent(40)) fill.push_back(id + ".Score " + std::to_string(random_.Below(200) - 100));
        break;
      case Kind::Log:
        for (int32 k = random_.Below(3); k > 0; --k) fill.push_back(id + ".Words add " + random_.Word());
        if (random_.Percent(50)) fill.push_back(id + ".Counts put " + random_.Pick(kCountKeys) + " " + std::to_string(random_.Below(9)));
        break;
      case Kind::Holder: {
        std::vector<std::string> values;
        for (int32 k = 1 + random_.Below(4); k > 0; --k) ValueEdit(i, values, id);
        fill.insert(fill.end(), values.begin(), values.end());
        break;
      }
    }
    if (filled_) {
      edits.insert(edits.end(), fill.begin(), fill.end());
      // New objects inside it, filled in turn, and now and then a null.
      if (depth < 2 && kind != Kind::Holder) {
        for (int32 k = random_.Below(3); k > 0; --k) {
          Place inside;
          inside.type = kind == Kind::Item ? Place::Children : Place::Entries;
          inside.holder = id;
          inside.index = random_.Below(3);
          NewObject(i, Kind::Item, inside, edits, depth + 1);
        }
        if (kind == Kind::Log && random_.Percent(15)) edits.push_back(id + ".Entries ins 0 null");
      }
      edits.push_back("put " + id + " " + to.Text());
    } else {
      edits.push_back("put " + id + " " + to.Text());
      edits.insert(edits.end(), fill.begin(), fill.end());
    }
  }

  void ObjectEdit(int32 i, std::vector<std::string>& edits) {
    const auto placed = run_->PlacedObjects(i);
    int32 what = placed.empty() ? 0 : random_.Below(7);
    if (what == 0 && static_cast<int32>(placed.size()) >= kMostObjects) what = 1;
    if (what == 0) {
      const std::vector<int32> free = run_->FreeObjects(i);
      if (!free.empty() && random_.Percent(30)) {
        const int32 id = random_.Pick(free);
        if (const auto to = DrawPlace(i, run_->KindOf(id), placed, {id}))
          edits.push_back("put #" + std::to_string(id) + " " + to->Text());
        return;
      }
      const int32 k = random_.Below(10);
      const Kind kind = k < 6 ? Kind::Item : k < 8 ? Kind::Log : Kind::Holder;
      if (const auto to = DrawPlace(i, kind, placed, {})) NewObject(i, kind, *to, edits);
      return;
    }
    const auto& [id, p] = random_.Pick(placed);
    const std::string name = "#" + std::to_string(id);
    switch (what) {
      case 1: {
        const Kind kind = IsA<RItem>(p.object) ? Kind::Item : IsA<RLog>(p.object) ? Kind::Log : Kind::Holder;
        if (const auto to = DrawPlace(i, kind, placed, Below(id, placed))) edits.push_back("put " + name + " " + to->Text());
        return;
      }
      case 2:
        return edits.push_back("take " + name);
      case 3: {
        // A deep copy into a place (a duplicate, or a copy pasted).
        const Kind kind = IsA<RItem>(p.object) ? Kind::Item : IsA<RLog>(p.object) ? Kind::Log : Kind::Holder;
        if (const auto to = DrawPlace(i, kind, placed, {}))
          edits.push_back("dup " + name + " #" + std::to_string(nextId_++) + " " + to->Text());
        return;
      }
      default:
        break;
    }
    if (IsA<RItem>(p.object)) {
      switch (random_.Below(4)) {
        case 0: return edits.push_back(name + ".Weight " + std::to_string(random_.Below(100)));
        case 1: return edits.push_back(name + ".Score " + std::to_string(random_.Below(200) - 100));
        default: {
          const int32 n = run_->SizeOf(i, name, "Name"), at = random_.Position(n);
          if (random_.Percent(40) && at < n)
            return edits.push_back(name + ".Name del " + std::to_string(at) + " " + std::to_string(1 + random_.Below(2)));
          return edits.push_back(name + ".Name ins " + std::to_string(at) + " " + random_.Word());
        }
      }
    }
    if (IsA<RLog>(p.object)) {
      const int32 n = run_->SizeOf(i, name, "Entries");
      switch (random_.Below(6)) {
        case 0: {
          if (n == 0) return;
          const int32 at = random_.Below(n);
          return edits.push_back(name + ".Entries del " + std::to_string(at) + " " + std::to_string(1 + random_.Below(n - at)));
        }
        case 1: {
          // The whole vector: the entries in another order, some dropped.
          std::vector<std::string> entries;
          for (const auto& [other, q] : placed)
            if (q.place.type == Place::Entries && q.place.holder == name && random_.Percent(80))
              entries.push_back("#" + std::to_string(other));
          std::shuffle(entries.begin(), entries.end(), std::mt19937_64(random_.Next()));
          return edits.push_back(name + ".Entries set " + (entries.empty() ? "-" : Join(entries, ",")));
        }
        case 2: return edits.push_back(name + ".Words " + (random_.Percent(60) ? "add " : "del ") + random_.Word());
        case 3: return edits.push_back(name + ".Counts put " + random_.Pick(kCountKeys) + " " + std::to_string(random_.Below(9)));
        case 4:
          if (random_.Percent(20)) return edits.push_back(name + ".Entries ins " + std::to_string(random_.Position(n)) + " null");
          [[fallthrough]];
        default: {
          Place at;
          at.type = Place::Entries, at.holder = name, at.index = random_.Position(n);
          return NewObject(i, Kind::Item, at, edits, 1);
        }
      }
    }
    ValueEdit(i, edits, {});
  }

  uint64 seed_;
  int32 steps_;
  Random random_;
  bool filled_ = false;
  Runner* run_ = nullptr;
  History* history_ = nullptr;
  int32 step_ = 0;
  int32 nextId_ = 0;
  std::vector<int32> offlineUntil_;
};

class ConvergenceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    RegisterTypes_ovReplicaModel();
  }
};

class ConvergenceTest : public ConvergenceFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ConvergenceTest, SitesConvergeAfterRandomEditsJoinsCutsAndRestarts) {
  const uint64 seed = static_cast<uint64>(GetParam());
  Generator g(seed, StepCount());
  const auto [history, differs] = g.Draw();
  if (differs.empty()) return;
  const History shown = ShrinkFailures() ? Shrink(history) : history;
  // (scripts/convergence keeps each failing history.)
  if (const char* out = std::getenv("ORVO_CONVERGENCE_OUT"))
    std::ofstream(std::string(out) + "/seed" + std::to_string(seed) + ".txt") << shown.Text();
  ADD_FAILURE() << "seed " << seed << (g.Filled() ? " (objects filled before they are placed)" : "") << ": " << differs
                << "\nthe history" << (ShrinkFailures() ? " shrunk" : "") << ":\n"
                << shown.Text() << (ShrinkFailures() ? "what it ends with: " + Outcome(shown) : std::string());
}

// Histories that once ended with sites holding different states, each run
// and settled: every site then holds the same state.
struct HistoryRow {
  const char* name;
  const char* history;
};

const HistoryRow kHistories[] = {
    // A counter's offset, made after its holder's creation had gone to one
    // peer, reaches a second peer inside the creation's contents; the second
    // relays the creation to the first, which holds the holder already.
    {"an offset inside a relayed creation", R"(
      sites 3 mesh ids 3 budget 8388608
      connect 1 2 8388608
      deliver 1 2
      deliver 2 1
      edit 0 new holder #0 ; put #0 root:a:0
      connect 0 1 8388608
      deliver 0 1
      deliver 1 0
      write 0 1
      deliver 1 0
      cut 0 1
      edit 0 #0.Total 62
      connect 0 2 8388608
      deliver 0 2
      deliver 2 0
      write 0 2
      deliver 2 0
      cut 0 2
      write 2 1
      deliver 1 2
    )"},
    // A join cut short after one message, which announced the OID spaces
    // of the first site's objects and applied nothing; the joiner then
    // places a new object in one of them (its next message was refused on
    // every connection, "names an object outside the working set").
    {"an object placed by a joiner whose first message applied nothing", R"(
      sites 4 mesh ids 11400714819323198648 budget 256
      connect 2 0 256
      deliver 0 2
      deliver 2 0
      write 0 2
      deliver 2 0
      edit 2 new holder #8 ; put #8 h0.Members
    )"},
    // Two sites join the first; one makes a holder; the first comes back as
    // after a crash (a new site and OID space) and exchanges over links
    // that bring its peers nothing new; then it places a new object in that
    // holder: its creation was refused ("A creation names an object outside
    // the working set") while the OID spaces a message announced were
    // registered only when it applied something. (An orderly restart keeps
    // the site's space: the same history with one passes either way.)
    {"a creation in a space announced by a message that applied nothing, after a crash", R"(
      sites 3 mesh ids 21 budget 256
      connect 2 0 8388608
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      cut 2 0
      connect 1 0 8388608
      deliver 1 0
      deliver 0 1
      write 0 1
      deliver 1 0
      cut 1 0
      edit 2 new holder #0 ; put #0 root:a:0
      crash 0
      connect 0 1 256
      deliver 0 1
      deliver 1 0
      write 0 1
      deliver 1 0
      write 1 0
      deliver 0 1
      connect 2 1 256
      deliver 2 1
      deliver 1 2
      write 2 1
      deliver 1 2
      write 1 2
      deliver 2 1
      cut 2 1
      connect 2 0 256
      deliver 2 0
      deliver 0 2
      write 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      cut 2 0
      edit 0 new item #1 ; put #1 #0.Members
      write 0 1
      deliver 1 0
    )"},
    // A vector of references written whole at one site while another
    // inserts into it.
    {"a vector of references written whole beside an insertion", R"(
      sites 2 mesh ids 4 budget 8388608
      connect 0 1 8388608
      deliver 1 0
      deliver 0 1
      edit 0 new log #0 ; put #0 root:a:0 ; new item #1 ; put #1 #0.Entries:0 ; new item #2 ; put #2 #0.Entries:1
      write 0 1
      deliver 1 0
      edit 0 #0.Entries set #2,#1
      edit 1 new item #3 ; put #3 #0.Entries:1
      write 0 1
      write 1 0
      deliver 1 0
      deliver 0 1
    )"},
    // A null inserted into a vector of references that does not own them,
    // before and after its holder is placed.
    {"a null inserted into a vector of references", R"(
      sites 3 mesh ids 5 budget 256
      connect 0 1 256
      deliver 1 0
      deliver 0 1
      edit 0 new log #0 ; put #0 root:a:0 ; new item #1 ; put #1 #0.Entries:0
      edit 0 #0.Entries ins 0 null
    )"},
    {"a null written into a vector of references before its holder is placed", R"(
      sites 3 mesh ids 6 budget 256
      connect 0 1 256
      deliver 1 0
      deliver 0 1
      edit 0 new log #0 ; new item #1 ; put #1 #0.Entries:0 ; #0.Entries ins 1 null ; put #0 root:a:0
    )"},
    {"a null in a whole vector of references", R"(
      sites 3 mesh ids 7 budget 256
      connect 0 1 256
      deliver 1 0
      deliver 0 1
      edit 0 new log #0 ; put #0 root:a:0 ; new item #1 ; put #1 #0.Entries:0
      edit 0 new item #2 ; #0.Entries set #2,null,#1
    )"},
    // A joiner on 256-byte messages takes a string's letters that one site
    // replaced whole (their erasure below the message's cut) and that a
    // relay then erased next to (beyond the cut): the relay's one run of
    // both erasures, stamped by its own, sent the letters as placeholders
    // and nobody sent their erasure ("\x00\x00\x00\x00\x00wpkweatteuj").
    {"an erasure beside an earlier one, beyond the cut of a relayed join", R"(
      sites 3 mesh ids 11400714819323177189 budget 256
      connect 0 2 131072
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      edit 2  h1.Text ins 0 j
      connect 1 2 256
      edit 0  new item #10 ; put #10 h0.Owned ; #10.Name ins 0 n10 ; #10.Weight 44 ; #10.Shade 1
      deliver 1 2
      edit 0  h1.Text ins 0 tfnqe ; h0.Text ins 0 zrpcpq
      deliver 2 1
      edit 0 h1.Text set nptteu ; h1.Link.Tag 96
      edit 0 h0.Title kgib ; h1.Slots 3 zvdiij 39 ; h0.Total 268
      write 2 1
      deliver 1 2
      write 0 2
      deliver 2 0
      edit 2 h0.Total 141 ; h1.Text del 0 2 ; h1.Text ins 0 wpkwea
      write 2 1
      deliver 1 2
      write 2 1
      deliver 1 2
      write 2 0
      deliver 0 2
      cut 1 2
      connect 0 1 16384
      deliver 1 0
      deliver 0 1
      write 0 1
      deliver 1 0
    )"},
    // The same in a vector of values: zeros nobody wrote ([0, 0, 0, 0, 0,
    // 58, 6, 13, 14, 15, 16, 9] against [58, 6, 13, 14, 15, 16, 9]).
    {"an erasure beside an earlier one in a vector of values, beyond the cut of a relayed join", R"(
      sites 3 mesh ids 11400714819323177189 budget 256
      connect 0 2 131072
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      edit 2  h1.Numbers ins 0 9
      connect 1 2 256
      edit 0  new item #10 ; put #10 h0.Owned ; #10.Name ins 0 n10 ; #10.Weight 44 ; #10.Shade 1
      deliver 1 2
      edit 0  h1.Numbers ins 0 1,2,3,4,5 ; h0.Text ins 0 zrpcpq
      deliver 2 1
      edit 0 h1.Numbers set 11,12,13,14,15,16 ; h1.Link.Tag 96
      edit 0 h0.Title kgib ; h1.Slots 3 zvdiij 39 ; h0.Total 268
      write 2 1
      deliver 1 2
      write 0 2
      deliver 2 0
      edit 2 h0.Total 141 ; h1.Numbers del 0 2 ; h1.Numbers ins 0 58,6
      write 2 1
      deliver 1 2
      write 2 1
      deliver 1 2
      write 2 0
      deliver 0 2
      cut 1 2
      connect 0 1 16384
      deliver 1 0
      deliver 0 1
      write 0 1
      deliver 1 0
    )"},
    // The same beside typing: a string written whole at one site, then
    // erased next to at another, relayed over 256-byte messages ("vr"
    // against "yxxehjvr").
    {"a string written whole, erased next to beyond the cut of a relay", R"(
      sites 3 mesh ids 11400714819323194347 budget 256
      edit 1  new log #2 ; new item #5 ; new item #6 ; put #6 #5.Children:1 ; put #5 #2.Entries:1 ; put #2 root:c:0 ; new holder #7 ; put #7 root:c:0
      connect 0 1 256
      deliver 0 1
      deliver 1 0
      connect 0 2 256
      type 0 h1 0 yxxehj
      deliver 0 2
      edit 0 new item #10 ; put #10 root:b:0
      write 1 0
      write 0 1
      deliver 1 0
      write 0 1
      deliver 1 0
      deliver 2 0
      edit 1  h1.Text set gxvr
      write 0 2
      deliver 0 1
      write 0 2
      deliver 2 0
      deliver 2 0
      edit 1 take #7 ; #6.Name ins 0 luasv ; #7.Points ins 1 68,51 ; #7.Count 445 ; h0.Tags del 2
      connect 1 2 256
      edit 0  h1.Numbers set 609 ; h1.Link.Tag 35 ; put #10 root:b:1
      write 0 1
      write 1 0
      deliver 1 0
      edit 1 h1.Text del 0 2 ; h1.Caption v 29 ; h0.Text set lmdd ; h0.Caption ctwc 42
      write 1 0
      deliver 0 1
      deliver 0 1
      deliver 2 1
      deliver 1 2
      write 1 2
      deliver 2 1
      write 1 2
      deliver 2 1
      cut 1 2
      connect 0 2 256
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
    )"},
    // A joiner's first object, placed in an owning reference of a holder
    // whose creation a relay sends again within a 256-byte message that
    // ends before that placement: the creation carried the placement, the
    // receiver applied it beyond the message's time and never relayed it
    // (the first site never placed the object).
    {"a placement inside a creation sent again at a cut before it", R"(
      sites 4 mesh ids 11400714819323194796 budget 256
      connect 1 0 256
      deliver 1 0
      deliver 0 1
      connect 0 2 256
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      edit 2  new item #14 ; put #14 h1.Owned
      connect 1 2 256
      write 0 1
      deliver 1 0
      deliver 2 1
      deliver 1 2
      write 2 1
      deliver 1 2
      write 2 1
      deliver 1 2
    )"},
    // The same for a copy made deep into an owning reference (one site
    // held ".Owned = ...:23", another null).
    {"a deep copy into an owning reference, beyond the cut of a creation's message", R"(
      sites 4 mesh ids 11400714819323177540 budget 256
      connect 1 0 512
      deliver 0 1
      deliver 1 0
      write 0 1
      deliver 1 0
      connect 1 3 256
      deliver 1 3
      deliver 3 1
      write 1 3
      deliver 3 1
      connect 2 3 256
      deliver 2 3
      deliver 3 2
      write 3 2
      deliver 2 3
      type 3 h0 0 nv
      edit 2  new holder #17 ; put #17 h1.Members
      edit 3  new holder #19 ; #19.Points ins 0 24,92 ; put #19 root:b:0 ; h0.Count 405
      write 3 1
      connect 0 3 8192
      edit 1 new log #28 ; new item #29 ; put #29 #28.Entries:2 ; put #28 h1.Members ; h1.Tags set 5,1,6
      write 3 2
      deliver 3 0
      write 2 3
      deliver 3 2
      edit 3 new item #30 ; new item #31 ; #31.Name ins 0 n31 ; #31.Shade 1 ; put #31 #30.Children:1 ; put #30 #17.Groups:g:0 ; #19.Caption xt 14 ; #19.Triple 1 56 ; #17.Tags set 6,6,0
      write 3 0
      edit 3 #31.Name ins 3 z ; dup #31 #33 #19.Owned
    )"},
    // And after joins cut short.
    {"a deep copy into an owning reference after joins cut short", R"(
      sites 4 mesh ids 11400714819323195963 budget 256
      connect 3 0 256
      deliver 3 0
      edit 0  new item #2 ; new item #6 ; put #6 #2.Children:1 ; put #2 h1.Members
      connect 2 0 256
      deliver 0 2
      deliver 2 0
      write 0 2
      deliver 2 0
      write 0 2
      deliver 2 0
      edit 0 dup #6 #11 h0.Owned
      connect 3 2 256
      deliver 3 2
      deliver 2 3
      deliver 0 3
      write 2 3
      deliver 3 2
      write 0 3
      deliver 3 0
      write 0 3
      deliver 3 0
      write 0 3
      deliver 3 0
      write 3 2
      deliver 2 3
    )"},
    // The site that lacks a holder applies another site's creations from a
    // message whose time stays below them (a record of their transaction
    // reaches an operation it holds back), then reads them again, as known,
    // from a message that covers them: they never went to its other links,
    // and a joiner that took the rest from it over 300-byte messages held
    // the objects' placements without the objects ("missing").
    {"creations applied below the time of a site that holds records back", R"(
      sites 4 mesh lacking 2 ids 11400714819323290520 budget 300
      connect 1 0 300
      deliver 0 1
      edit 0 lacked.Where.X 48 ; new log #0 ; put #0 root:b:0
      deliver 1 0
      write 0 1
      deliver 1 0
      connect 2 0 300
      deliver 2 0
      deliver 0 2
      write 0 2
      deliver 2 0
      edit 1  new item #13 ; put #13 root:b:0 ; h1.Tags set 1,0 ; new item #17 ; new item #18 ; new item #19 ; put #19 #18.Children:2 ; new item #20 ; put #20 #18.Children:1 ; put #18 #17.Children:1 ; put #17 h0.Groups:g:0 ; h0.Text ins 0 wnjz
      connect 3 2 300
      deliver 2 3
      write 0 2
      write 1 0
      deliver 0 1
      write 2 3
      edit 0 h0.Total 808 ; h1.Tags set - ; h0.Title tzmh
    )"},
};

void PrintTo(const HistoryRow& row, std::ostream* out) { *out << row.name; }

class ConvergenceHistories : public ConvergenceFixture, public ::testing::WithParamInterface<HistoryRow> {};

TEST_P(ConvergenceHistories, EndWithEverySiteHoldingTheSameState) {
  const History h = History::Parse(GetParam().history);
  EXPECT_EQ(Outcome(h), "") << h.Text();
}

INSTANTIATE_TEST_SUITE_P(Rows, ConvergenceHistories, ::testing::ValuesIn(kHistories),
                         [](const ::testing::TestParamInfo<HistoryRow>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// By hand: the history in the file ORVO_CONVERGENCE_HISTORY run and
// settled, what differs printed (shrunk with ORVO_CONVERGENCE_SHRINK).
TEST_F(ConvergenceFixture, TheHistoryOfAFile) {
  const char* file = std::getenv("ORVO_CONVERGENCE_HISTORY");
  if (file == nullptr) GTEST_SKIP() << "ORVO_CONVERGENCE_HISTORY names no file";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  History h = History::Parse(text.str());
  // The engine's trace on the console, to follow what a history does.
  if (std::getenv("ORVO_CONVERGENCE_TRACE") != nullptr) TraceLog::Instance().AttachConsole();
  if (ShrinkFailures() && !Outcome(h).empty()) h = Shrink(h);
  // After each action, every site's state lines that hold this text.
  if (const char* watch = std::getenv("ORVO_CONVERGENCE_WATCH")) {
    Runner run(h.head);
    const auto show = [&](const std::string& after) {
      std::cerr << "after " << after << "\n";
      for (int32 i = 0; i < run.Sites(); ++i)
        for (const std::string& line : Read(run.At(i), [&] { return ReplicaState(*run.At(i).machine); }))
          if (line.find(watch) != std::string::npos) std::cerr << "  " << i << ": " << line << "\n";
    };
    for (const std::string& a : h.actions) run.Do(a), show(a);
    run.Settle([&](const std::string& step) { show("settling: " + step); });
  }
  const std::string differs = Outcome(h);
  EXPECT_EQ(differs, "") << h.Text();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTest, ::testing::Range(FirstSeed(), FirstSeed() + SeedCount()),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });

}  // namespace
}  // namespace orvo::test::convergence
