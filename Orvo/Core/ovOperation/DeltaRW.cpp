#include "ovOperation/DeltaRW.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ovOperation/DeltaVectorTime.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorCutCursor.h"
#include "ovOperation/VectorRecord.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Moves what the sections of this message send out of from.
void TakeSectionCollections(PendingSends& from, PendingSends& to) {
  std::swap(from.creations, to.creations);
  std::swap(from.refVectors, to.refVectors);
  std::swap(from.refFields, to.refFields);
  std::swap(from.objects, to.objects);
  std::swap(from.assignments, to.assignments);
  std::swap(from.offsets, to.offsets);
  std::swap(from.vectors, to.vectors);
  std::swap(from.rodOidHighs, to.rodOidHighs);
}

// to gets everything of from.
void MergePending(PendingSends& to, PendingSends&& from) {
  to.assignments.merge(from.assignments);
  to.offsets.merge(from.offsets);
  to.vectors.merge(from.vectors);
  to.refVectors.merge(from.refVectors);
  to.refFields.merge(from.refFields);
  to.objects.merge(from.objects);
  to.creations.insert(to.creations.end(), from.creations.begin(), from.creations.end());
  to.rodOidHighs.insert(to.rodOidHighs.end(), from.rodOidHighs.begin(), from.rodOidHighs.end());
}

// A message no cut brings under the limit of a connection's frames.
[[noreturn]] void ThrowOversizedMessage(std::size_t size) {
  StringTextWriter text;
  text << "A delta of " << static_cast<int64>(size)
       << " bytes cannot be cut under the frame limit: no cut of this site's history lies between the peer's vector "
          "time and its own";
  xstring message = text.ToXString();
  {
    Tracer t;
    t << message << "\n";
  }
  throw ProgrammingErrorException(message.CStr());
}

// Drops from the sets of a message the fields and objects whose latest
// assignment or placement, as their Vdoms record it, the peer holds (the
// relay of a change the peer took from elsewhere), and the vectors whose
// runs it holds, without binding their objects. (The other collections'
// writers leave out what the peer holds themselves.)
void DropWhatThePeerHolds(PendingSends& sending, CompOps& c, const VectorTime& known) {
  const auto held = [&](auto& map, const auto& key) {
    const auto it = map.Find(key);
    if (it == map.end()) return false;
    const Vdom& v = it.value();
    return v.times.Get(v.site) <= known.Get(v.site);
  };
  FieldIdToVdomMap& assigned = c.GetAssignOps().GetMap();
  std::erase_if(sending.assignments, [&](const FieldId& f) { return held(assigned, f); });
  FieldIdToVdomMap& refFields = c.GetOidOps().PrefFields();
  std::erase_if(sending.refFields, [&](const FieldId& f) { return held(refFields, f); });
  OidToVdomMap& removals = c.GetOidOps().Removals();
  std::erase_if(sending.objects, [&](OID oid) { return held(removals, oid); });
  FieldIdToVectorInsertionsAndDeletionsMap& vectors = c.GetVectorOps().GetMap();
  std::erase_if(sending.vectors, [&](const FieldId& f) {
    const auto it = vectors.Find(f);
    return it == vectors.end() || !it.value().HasOperationsNotCoveredBy(known);
  });
  FieldIdToVectorInsertionsMap& refVectors = c.GetOidOps().Insertions();
  std::erase_if(sending.refVectors, [&](const FieldId& f) {
    const auto it = refVectors.Find(f);
    return it == refVectors.end() || !it.value().HasRunsNotCoveredBy(known);
  });
}

// How many transactions of every site the peer lacks.
int64 LackedOperations(const VectorTime& current, const VectorTime& known) {
  int64 n = 0;
  for (const auto& [site, gsn] : current.Entries()) n += std::max<int64>(0, int64{gsn} - known.Get(site));
  return n;
}

// Sets the machine's flag for the scope.
class ApplyingRemoteScope {
 public:
  explicit ApplyingRemoteScope(WorkingSetMachine& m) : m_(m) { m_.SetApplyingRemoteOperation(true); }
  ~ApplyingRemoteScope() { m_.SetApplyingRemoteOperation(false); }
  ApplyingRemoteScope(const ApplyingRemoteScope&) = delete;
  ApplyingRemoteScope& operator=(const ApplyingRemoteScope&) = delete;

 private:
  WorkingSetMachine& m_;
};

// A peer cannot have seen more of this site's transactions than it made.
void CheckOwnEntry(const WorkingSetMachine& m, const FullVectorTime& received) {
  const int32 own = m.GetWorkingSet().siteNumber;
  SiteId id;
  if (own <= 0 || !m.GetSiteIdMap().GetSiteId(own, id)) return;
  if (received.Get(id) > m.GetCompOps().time.Get(own))
    ThrowDeserialisationException("A delta claims more of this site's transactions than it made");
}

// A pass over the message at in with the caches and OidHigh conversions
// given.
DeltaSectionReader ReaderOver(InputArchive in, bool checking, DeltaReaderCaches& caches, OidHighReader& oidHighs,
                              WorkingSetMachine& m) {
  DeltaSectionReader r;
  r.in = in;
  r.checking = checking;
  r.strings = &caches.strings;
  r.siteIds = &caches.siteIds;
  r.fieldIds = &caches.fieldIds;
  r.oidHighs = &oidHighs;
  r.machine = &m;
  return r;
}

// Messages from this size on that bring one site's operations go in batches
// (VectorBatches).
constexpr std::size_t kBatchesFrom = 256 << 10;

// Whether a message of these sections may go in batches: its vector records
// are merged in batches after the sections before them were applied, which
// the first batch's time may not cover yet (taking those records again
// changes nothing; a message whose object section brings runs does not go
// in batches). A section after them would be applied after times that cover
// its records.
bool SectionsMayGoInBatches(octet flags) { return (flags & kVectorSection) != 0 && (flags & kRodOidSpaceSection) == 0; }

// The one site whose operations the sender's time holds beyond this
// site's, by SiteId; none when it is not exactly one.
std::optional<SiteId> OnlySiteLacked(const WorkingSetMachine& m, const FullVectorTime& received) {
  std::optional<SiteId> lacked;
  for (const auto& [site, gsn] : received.Entries()) {
    const int32 n = m.GetSiteIdMap().FindSiteNumber(site);
    if (gsn <= (n == 0 ? 0 : m.GetCompOps().time.Get(n))) continue;
    if (lacked) return std::nullopt;
    lacked = site;
  }
  return lacked;
}

// One pass over a message: its head, then its sections in bit order.
// received is the sender's time by SiteId, which the head's delta moves on;
// the apply pass also gives localReceived, the same in site numbers. With
// batches given, a message that may go in batches goes so: the checking
// pass notes its site, the apply pass batches when that pass found it
// possible and the site is still the one lacked.
void ReadDeltaPass(DeltaSectionReader& r, WorkingSetMachine& m, FullVectorTime& received, VectorTime* localReceived,
                   VectorBatches* batches) {
  const std::size_t size = r.in.GetRemaining();
  octet flags;
  r.in = ReadByte(r.in, flags);
  WireTimeDelta delta;
  r.in = ReadVectorTimeDelta(r.in, *r.siteIds, delta);
  AddVectorTimeDelta(received, delta);
  CheckOwnEntry(m, received);
  CompOps& c = m.GetCompOps();
  r.receivedById = &received;
  if (batches != nullptr && SectionsMayGoInBatches(flags) && size >= kBatchesFrom) {
    const std::optional<SiteId> site = OnlySiteLacked(m, received);
    if (site && r.checking) batches->site = *site;
    if (site && *site == batches->site && batches->possible) r.batches = batches;
  }
  if (!r.checking) {
    m.GetSiteIdMap().MakeLocalVectorTime(received, *localReceived);
    r.received = localReceived;
    r.current = &c.time;
  }
  if (flags & kObjectSection) ReadObjectSection(r, c);
  if (flags & kAssignmentSection) ReadAssignmentSection(r, c.GetAssignOps());
  if (flags & kOffsetSection) ReadOffsetSection(r, c.GetOffsetOps());
  if (flags & kVectorSection) ReadVectorSection(r, c.GetVectorOps());
  if (flags & kRodOidSpaceSection) ReadRodOidSpaceSection(r, c.GetRodOidHighs());
}

}  // namespace

DeltaRW::DeltaRW(WorkingSetMachine* machine, AnyInterface notifier)
    : machine_(machine),
      notifier_(notifier),
      oidHighReader_(&machine->GetOidSpaceMap()),
      oidHighWriter_(&machine->GetOidSpaceMap()),
      cutCursors_(std::make_unique<VectorCutCursors>()) {}

DeltaRW::~DeltaRW() = default;

void DeltaRW::Close() { machine_->CloseDeltaRW(this); }

InputArchive DeltaRW::DeserialiseNextDelta(InputArchive in, bool& appliedChanges) {
  return machine_->DeserialiseNextDelta(in, this, appliedChanges);
}

void DeltaRW::Init(const FullVectorTime& peerTime) {
  VectorTime peer;
  machine_->GetSiteIdMap().MakeLocalVectorTime(peerTime, peer);
  CompOps& c = machine_->GetCompOps();
  PendingSends fill;
  FillObjectSection(fill, c.GetOidOps(), peer);
  FillAssignmentSection(fill.assignments, c.GetAssignOps(), peer);
  FillOffsetSection(fill.offsets, c.GetOffsetOps(), peer);
  FillVectorSection(fill.vectors, c.GetVectorOps());
  FillRodOidSpaceSection(fill.rodOidHighs, c.GetRodOidHighs(), peer);
  {
    std::lock_guard lock(writerMutex_);
    peerTime_ = peer;
  }
  std::lock_guard lock(machine_->GetMutex());
  MergePending(pending_, std::move(fill));
  initialised_ = true;
}

bool DeltaRW::HaveChangesToSend() const {
  std::lock_guard lock(machine_->GetMutex());
  return !pending_.Empty();
}

bool DeltaRW::WriteNextDelta(Archive& ar) {
  RequireUsable();
  try {
    oidHighWriter_.SetOidSpaceMap(&machine_->GetOidSpaceMap());
    CompOps& c = machine_->GetCompOps();
    VectorTime known = sent_;
    {
      std::lock_guard lock(writerMutex_);
      known.MergeMax(peerTime_);
    }
    // The peer holds every operation this site's time covers: nothing is
    // written, and the collections stay for the next message. Only while
    // this site holds operations beyond its time (the later operations of
    // a site one of whose earlier ones is held back, here or at a peer) may
    // the peer lack some of those: a message of what it lacks goes then,
    // when it has records; otherwise the collections stay as they were.
    const bool holdsTime = c.time.IsDominatedBy(known);
    if (holdsTime) {
      if (!machine_->HoldsOperationsBeyondItsTime()) return false;
      PendingSends beyond;
      {
        std::lock_guard lock(machine_->GetMutex());
        if (pending_.Empty()) return false;
        beyond = pending_;
      }
      DropWhatThePeerHolds(beyond, c, known);
      MarkWriterState();
      try {
        // (Records beyond this site's time lie beyond every cut: such a
        // message goes whole.)
        WriteWithin(known, nullptr, beyond, 0, messageBytes_);
      } catch (...) {
        UndoWriterState();
        throw;
      }
      if (recordsWritten_ == 0) {
        UndoWriterState();
        return false;
      }
      KeepWriterState();
      {
        std::lock_guard lock(machine_->GetMutex());
        PendingSends sent;
        TakeSectionCollections(pending_, sent);
      }
      ar.WriteBuffer(messageBytes_.data(), messageBytes_.size());
      sent_ = c.time;
      return true;
    }

    PendingSends sending;
    {
      std::lock_guard lock(machine_->GetMutex());
      TakeSectionCollections(pending_, sending);
    }
    if (LackedOperations(c.time, known) < wholeBelow_) {
      // Few transactions, most often within the budget: written once, from
      // the writer's state as it is, whose changes are undone when the
      // message passes the budget.
      MarkWriterState();
      bool within = false;
      try {
        within = WriteWithin(known, nullptr, sending, budget_, messageBytes_);
      } catch (...) {
        UndoWriterState();
        throw;
      }
      if (within) {
        KeepWriterState();
        ar.WriteBuffer(messageBytes_.data(), messageBytes_.size());
        sent_ = c.time;
        return true;
      }
      UndoWriterState();
    }
    WriteCutDelta(ar, known, sending);
    return true;
  } catch (...) {
    broken_ = true;
    throw;
  }
}

void DeltaRW::WriteMessage(Archive& ar, const VectorTime& known, const VectorTime* upto, PendingSends& sending,
                           uint64 abortAbove) {
  CompOps& c = machine_->GetCompOps();
  const SiteIdMap& sites = machine_->GetSiteIdMap();
  octet flags = 0;
  if (!sending.creations.empty() || !sending.refVectors.empty() || !sending.refFields.empty() ||
      !sending.objects.empty())
    flags |= kObjectSection;
  if (!sending.assignments.empty()) flags |= kAssignmentSection;
  if (!sending.offsets.empty()) flags |= kOffsetSection;
  if (!sending.vectors.empty()) flags |= kVectorSection;
  if (!sending.rodOidHighs.empty()) flags |= kRodOidSpaceSection;
  ar.WriteByte(flags);
  VectorTime::DeltaList deltas;
  (upto != nullptr ? *upto : c.time).Delta(sent_, deltas);
  WriteVectorTimeDelta(ar, writerCaches_.siteIds, sites, deltas);

  // (The cursors hold while the machine's time is the one they were kept
  // for; a whole delta written without a cut delta's writer before it finds
  // them kept for an earlier time.)
  VectorCutCursors* cursors = cutCursors_->KeptFor(c.time) ? cutCursors_.get() : nullptr;
  DeltaSectionWriter w{ar, writerCaches_, oidHighWriter_, sites, known, sending, upto, abortAbove, cursors};
  if (flags & kObjectSection) WriteObjectSection(w, c);
  if (flags & kAssignmentSection) WriteAssignmentSection(w, c.GetAssignOps(), c.GetOidOps());
  if (flags & kOffsetSection) WriteOffsetSection(w, c.GetOffsetOps());
  if (flags & kVectorSection) WriteVectorSection(w, c.GetVectorOps(), c.GetOidOps());
  if (flags & kRodOidSpaceSection) WriteRodOidSpaceSection(w);
  recordsWritten_ = w.records;
}

void DeltaRW::RestoreWriterState(const WriterState& s) {
  writerCaches_ = s.caches;
  oidHighWriter_.Restore(s.announced);
}

void DeltaRW::MarkWriterState() {
  writerCaches_.Mark();
  oidHighWriter_.Mark();
}

void DeltaRW::UndoWriterState() {
  writerCaches_.Undo();
  oidHighWriter_.Undo();
}

void DeltaRW::KeepWriterState() noexcept {
  writerCaches_.Keep();
  oidHighWriter_.Keep();
}

bool DeltaRW::TryMessage(const WriterState& from, const VectorTime& known, const VectorTime* upto,
                         const PendingSends& sending, uint64 abortAbove, std::vector<octet>& bytes,
                         WriterState& after) {
  RestoreWriterState(from);
  if (!WriteWithin(known, upto, sending, abortAbove, bytes)) return false;
  after = SaveWriterState();
  return true;
}

bool DeltaRW::WriteWithin(const VectorTime& known, const VectorTime* upto, const PendingSends& sending,
                          uint64 abortAbove, std::vector<octet>& bytes) {
  PendingSends copy = sending;
  bytes.clear();
  ByteVectorSink out(bytes);
  Archive ar(&out);
  try {
    WriteMessage(ar, known, upto, copy, abortAbove);
  } catch (const MessageOverBudget&) {
    ar.Flush();  // what was written measures the message (see WriteCutDelta)
    return false;
  }
  ar.Flush();
  // The section writers check the budget after each record; what ends the
  // sections after the last one may still pass it.
  return abortAbove == 0 || uint64(bytes.size()) <= abortAbove;
}

void DeltaRW::WriteCutDelta(Archive& ar, const VectorTime& known, PendingSends& sending) {
  const VectorTime& current = machine_->GetCompOps().time;
  {
    // The cursors of the messages before hold while no history changed.
    std::lock_guard lock(writerMutex_);
    cutCursors_->KeepFor(current, peerTime_);
  }
  const WriterState base = SaveWriterState();
  WriterState sent;
  std::vector<octet> bytes;
  // The message that is sent, written from the writer's state as it is,
  // leaves the writer as its writing did.
  const auto send = [&](const VectorTime& end) {
    if (bytes.size() > kMaxMessageBytes) {
      RestoreWriterState(base);
      ThrowOversizedMessage(bytes.size());
    }
    RestoreWriterState(sent);
    ar.WriteBuffer(bytes.data(), bytes.size());
    sent_ = end;
    if (end == current) cutCursors_->Clear();  // the delta is sent
  };
  const std::vector<VectorTime> ends = MessageEnds(known, current);
  // Most of a long delta is vector runs. The message goes to the latest end
  // (the whole delta last) that an estimate of what the records take keeps
  // within the budget, the estimate scaled by what the last message written
  // measured against it (at first: the whole delta is tried when it keeps
  // 95% of its estimate within the budget, as the estimate counts every run
  // at its largest and every element inserted, erased ones too). A message
  // under seven eighths of the budget gives way to a later end, one that
  // passes it to an earlier end (by halving after a few tries).
  std::vector<uint64> estimate;
  EstimateVectorSection(sending.vectors, machine_->GetCompOps().GetVectorOps(), known, ends, estimate,
                        cutCursors_.get());
  const std::size_t whole = ends.size();
  if (budget_ == 0 || whole == 0) {
    TryMessage(base, known, nullptr, sending, 0, bytes, sent);
    return send(current);
  }
  const double budget = static_cast<double>(budget_);
  double scale = 1;
  std::size_t lo = 0, hi = whole + 1;  // ends[lo, hi) still to try, whole as the last
  std::size_t fits = hi;
  std::vector<octet> tried;
  WriterState triedAfter;
  for (int tries = 0; lo < hi; ++tries) {
    std::size_t k = lo + (hi - lo) / 2;
    if (tries == 0 && static_cast<double>(estimate[whole]) * 0.95 <= budget) {
      k = whole;
    } else if (tries < 4) {
      k = lo;
      while (k + 1 < hi && static_cast<double>(estimate[k + 1]) * scale <= budget) ++k;
    }
    const bool within =
        TryMessage(base, known, k == whole ? nullptr : &ends[k], sending, budget_, tried, triedAfter);
    scale = static_cast<double>(tried.size()) / static_cast<double>(std::max<uint64>(estimate[k], 1));
    if (within) {
      fits = k;
      bytes.swap(tried);
      sent = std::move(triedAfter);
      lo = k + 1;
      if (bytes.size() >= budget_ / 8 * 7) break;
    } else {
      hi = k;
    }
  }
  if (fits == whole) return send(current);
  if (fits > whole) {
    // No end keeps a message within the budget: the earliest goes.
    fits = 0;
    TryMessage(base, known, &ends[0], sending, 0, bytes, sent);
  }
  send(ends[fits]);
  // The operations beyond the end wait: every collection stays, each writer
  // sending what lies below it.
  std::lock_guard lock(machine_->GetMutex());
  MergePending(pending_, std::move(sending));
}

std::vector<VectorTime> DeltaRW::MessageEnds(const VectorTime& known, const VectorTime& current) const {
  std::vector<VectorTime> ends;
  // When the peer lacks the transactions of one site only, this site's time
  // with that site's entry at any GSN in between is a cut: each of those
  // transactions depends only on earlier ones of its site and on what the
  // peer holds. This is what a site that worked offline, or a relay
  // forwarding it, sends after a restart, when no cut noted in memory is
  // left. At most kMaxCuts of them, evenly apart.
  int32 lacking = 0, site = 0;
  for (const auto& [s, gsn] : current.Entries()) {
    if (gsn <= known.Get(s)) continue;
    ++lacking;
    site = s;
  }
  if (lacking == 1) {
    const int64 from = known.Get(site), to = current.Get(site);
    const int64 count = std::min<int64>(to - from - 1, static_cast<int64>(WorkingSetMachine::kMaxCuts));
    for (int64 k = 1; k <= count; ++k) {
      // (This site's time, not the peer's: a message never claims what its
      // sender does not hold.)
      VectorTime end = current;
      end.Set(site, static_cast<GSN>(from + (to - from) * k / (count + 1)));
      if (!ends.empty() && ends.back() == end) continue;
      ends.push_back(std::move(end));
    }
    return ends;
  }
  // Else the cuts this site passed through since it opened: what was sent
  // joined with a cut, each bringing the peer something, ascending.
  for (const VectorTime& cut : machine_->GetCuts()) {
    VectorTime end = sent_;
    end.MergeMax(cut);
    if (end.IsDominatedBy(known) || current.IsDominatedBy(end)) continue;
    if (!ends.empty() && ends.back() == end) continue;
    ends.push_back(std::move(end));
  }
  return ends;
}

VectorTime DeltaRW::GetPeerTime() const {
  std::lock_guard lock(writerMutex_);
  return peerTime_;
}

bool WorkingSetMachine::HoldsOperationsBeyondItsTime() const { return !takenBeyond_.IsDominatedBy(compOps_->time); }

bool WorkingSetMachine::TakeApplied(const VectorTime& received, DeltaRW* from, const AppliedChanges& applied,
                                     bool beyond) {
  if (!beyond && received.IsDominatedBy(compOps_->time)) {
    // Applied all the same (a message whose time stays below records it
    // holds back): what it applied goes to the other links now. Read again
    // from a message that covers it, it is known by then, and would never
    // be relayed.
    if (!applied.Empty()) {
      std::lock_guard lock(mutex_);
      for (DeltaRW* other : deltaRWs_)
        if (other != from && other->IsInitialised()) applied.AddTo(other->Pending());
    }
    return false;
  }
  compOps_->time.MergeMax(received);
  NoteCut();
  compOps_->operationCount = compOps_->time.Sum();
  history::MarkDirty(compOps_);
  workingSet_->RegisterNewOidSpaces();
  if (!applied.rodOidHighs.empty()) InvalidateSubscribedRodAgents();
  {
    std::lock_guard lock(mutex_);
    for (DeltaRW* other : deltaRWs_)
      if (other != from && other->IsInitialised()) applied.AddTo(other->Pending());
  }
  NotifyMoreToSend(from);
  return true;
}

void DeltaRW::RequireUsable() const {
  if (broken_) throw ProgrammingErrorException("DeltaRW : a read or write of this connection failed before");
}

InputArchive WorkingSetMachine::DeserialiseNextDelta(InputArchive in, DeltaRW* rw, bool& appliedChanges) {
  rw->RequireUsable();
  appliedChanges = false;
  ApplyingRemoteScope applying(*this);
  try {
    DeltaReaderCaches& caches = rw->GetReaderCaches();
    // The checking pass: anything malformed raises here, before anything
    // changed. It reads through the connection's id caches, marked, and
    // undoes what it did to them whether it passes or raises; the received
    // time and the OidHigh conversions it works on are copies.
    InputArchive checkedEnd;
    KeptVectorRuns kept;
    HeldBack held;
    VectorBatches batches;
    for (bool mayUnlock = true;; mayUnlock = false) {
      struct UndoAtEnd {
        DeltaReaderCaches& caches;
        ~UndoAtEnd() { caches.Undo(); }
      } undo{caches};
      caches.Mark();
      FullVectorTime received = caches.received;
      OidHighReader oidHighs(rw->GetOidHighReader(), OidHighReader::CheckingCopy{});
      DeltaSectionReader r = ReaderOver(in, true, caches, oidHighs, *this);
      r.keptVectorRuns = &kept;
      r.held = &held;
      ReadDeltaPass(r, *this, received, nullptr, mayUnlock ? &batches : nullptr);
      checkedEnd = r.in;
      // A message with records held back is applied whole. A checking pass
      // that let go of the lock stands for a message that goes in batches,
      // each checked as it is applied; a message that no longer can (others
      // changed the time meanwhile) is checked again.
      const bool anyHeld = held.Decide(rw->HeldOnLink()) || !rw->HeldOnLink().Empty();
      if (anyHeld) batches.possible = false;
      if (!batches.unlocked || (batches.possible && OnlySiteLacked(*this, received) == batches.site)) break;
      kept = KeptVectorRuns();
      held = HeldBack();
      batches = VectorBatches();
      batches.possible = false;
    }
    // The apply pass, on the connection's own caches.
    AppliedChanges applied;
    VectorTime received;
    rw->GetOidHighReader().BeginMessage();
    DeltaSectionReader r = ReaderOver(in, false, caches, rw->GetOidHighReader(), *this);
    r.sites = siteIdMap_;
    r.applied = &applied;
    r.keptVectorRuns = &kept;
    r.held = &held;
    r.from = rw;
    ReadDeltaPass(r, *this, caches.received, &received, &batches);
    if (r.in.GetCursor() != checkedEnd.GetCursor() || held.taken != held.records.size())
      throw ProgrammingErrorException("A delta's apply pass ended elsewhere than its checking pass");
    // What this site holds back stays beyond its time.
    for (const auto& [site, first] : held.link.limits) {
      const int32 n = siteIdMap_->FindSiteNumber(site);
      if (n != 0 && received.Get(n) > first) received.Set(n, first);
    }
    // The records applied beyond the time (those of a site whose earlier
    // operation this site or the sender holds back) are relayed all the
    // same, and noted.
    VectorTime after = compOps_->time;
    after.MergeMax(received);
    bool beyond = false;
    for (const NotedRecord& n : held.records) {
      if (n.held) continue;
      for (const NotedRecord::Lacked& l : n.lacked) {
        const int32 site = siteIdMap_->FindSiteNumber(l.site);
        if (site == 0 || l.last < after.Get(site)) continue;
        beyond = true;
        if (takenBeyond_.Get(site) <= l.last) takenBeyond_.Set(site, l.last + 1);
      }
    }
    beyond = beyond && !applied.Empty();
    held.KeepRunFields(rw->HeldOnLink());
    rw->HeldOnLink() = std::move(held.link);
    appliedChanges = TakeApplied(received, rw, applied, beyond) || r.appliedBatches;
    // The OID spaces the message announced are the working set's whatever
    // it applied: a later message names them without announcing them again
    // (one whose records were all held back, or that brought nothing new,
    // would otherwise leave them to no working set, and every later record
    // of their objects refused, on this connection and, the spaces being
    // known by then, on every later one).
    workingSet_->RegisterNewOidSpaces();
    return r.in;
  } catch (...) {
    rw->SetBroken();
    throw;
  }
}

}  // namespace orvo
