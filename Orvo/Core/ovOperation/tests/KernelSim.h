// A small replication kernel for tests and benchmarks: sites holding one
// vector field each (a vector of int32 or a byte string), recording local
// edits as the operation recorder does, and exchanging messages that carry
// a vector-time delta and one vector record (runs named by SiteId, the live
// values) over FIFO links, as the delta writer and reader do.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorMerge.h"

namespace orvo::sim {

struct WireInsertion {
  SiteId site;
  GSN gsn;
  int32 position, count, seq;
};
struct WireDeletion {
  SiteId site;
  GSN gsn;
  int32 position, count;
};

struct Message {
  std::vector<std::pair<SiteId, int32>> timeDelta;
  bool hasRecord = false;
  int32 nextSeq = 0;
  std::vector<WireInsertion> insertions;
  std::vector<WireDeletion> deletions;
  std::vector<octet> values;

  // Empties the message, keeping its buffers for the next one.
  void Clear() {
    timeDelta.clear();
    hasRecord = false;
    nextSeq = 0;
    insertions.clear();
    deletions.clear();
    values.clear();
  }
};

class Site;

// One direction of a connection, as its writer sees it.
struct Link {
  Site* peer = nullptr;
  VectorTime sent;        // what the peer has accumulated from our deltas
  VectorTime peerAtInit;  // the peer's time when the connection started
  bool pending = false;   // the field is in the vector pending set
  std::deque<Message> queue;  // written, not yet read by the peer
};

class Site {
 public:
  // How a received record is merged (tests compare other merges with it).
  using MergeFn = bool (*)(VectorInsertionsAndDeletions&, const VectorTime&, const SiteIdMap&, InsertionRunList&,
                           DeletionRunList&, int32, RawBuffer&, RawBuffer&, const VectorElementKind&, IVectorEditSink*);

  Site(const SiteId& id, int32 elementSize) : id_(id), kind_{elementSize, nullptr} { own_ = map_.GetSiteNumber(id); }

  void SetMerge(MergeFn merge) { merge_ = merge; }
  // For tests that merge records themselves: the time moves on to t.
  void TakeTime(const VectorTime& t) { time_.MergeMax(t); }

  const SiteId& Id() const { return id_; }
  RawBuffer& Vector() { return vector_; }
  VectorInsertionsAndDeletions& History() { return history_; }
  const VectorTime& Time() const { return time_; }
  SiteIdMap& Map() { return map_; }
  int32 ElementCount() const { return vector_.SizeBytes() / kind_.size; }
  // The current time with SiteIds.
  FullVectorTime FullTime() const {
    FullVectorTime f;
    map_.MakeFullVectorTime(f, time_);
    return f;
  }

  // Connects this site to peer in one direction (both times start empty,
  // as for sites that meet before editing).
  Link& ConnectTo(Site& peer) {
    links_.push_back(std::make_unique<Link>());
    links_.back()->peer = &peer;
    return *links_.back();
  }
  std::vector<std::unique_ptr<Link>>& Links() { return links_; }

  // One local transaction each.
  void Insert(int32 p, const void* elements, int32 n) {
    const RunStamp s{own_, gsn_};
    const int32 ext = history_.deletions.ToExtendedPosition(p, n);
    history_.insertions.Insert(s, ext, n);
    std::memcpy(vector_.InsertGap(p * kind_.size, n * kind_.size), elements, static_cast<std::size_t>(n) * kind_.size);
    EndTransaction();
  }
  void Erase(int32 p, int32 n) {
    history_.deletions.Record({own_, gsn_}, p, n);
    vector_.Erase(p * kind_.size, n * kind_.size);
    EndTransaction();
  }

  // The writer: false when the peer holds everything. Reuses m's buffers.
  bool Write(Link& link, Message& m) {
    VectorTime& known = scratch_.known;
    known = link.sent;
    known.MergeMax(link.peerAtInit);
    if (time_.IsDominatedBy(known)) return false;
    m.Clear();
    time_.Delta(link.sent, scratch_.delta);
    for (auto [s, inc] : scratch_.delta) m.timeDelta.emplace_back(IdOf(s), inc);
    link.sent = time_;
    if (link.pending) {
      link.pending = false;
      std::vector<InsertionRunValue>& r = scratch_.insertions;
      std::vector<DeletionRunValue>& d = scratch_.deletions;
      if (SelectRunsForPeer(history_, known, r, d)) {
        m.hasRecord = true;
        m.nextSeq = history_.insertions.NextSequenceNumber();
        for (const auto& x : r) m.insertions.push_back({IdOf(x.site), x.gsn, x.position, x.count, x.seq});
        for (const auto& x : d) m.deletions.push_back({IdOf(x.site), x.gsn, x.position, x.count});
        LiveRangesOf(history_.deletions, r, scratch_.ranges);
        RawBuffer& values = scratch_.gathered;
        values.SetSizeBytes(0);
        GatherRawElements(vector_, kind_.size, scratch_.ranges, values);
        const octet* v = static_cast<const octet*>(values.Data());
        m.values.assign(v, v + values.SizeBytes());
      }
    }
    return true;
  }

  // The reader, for a message that sender wrote on its link `from`.
  void Read(const Site& sender, const Link& from, const Message& m, IVectorEditSink* sink = nullptr) {
    VectorTime& received = receivedFrom_[&from];
    for (const auto& [id, inc] : m.timeDelta) {
      const int32 s = NumberOf(id);
      received.Set(s, received.Get(s) + inc);
    }
    const VectorTime& recv = received;
    bool applied = false;
    if (m.hasRecord) {
      std::vector<InsertionRunValue>& r = scratch_.insertions;
      std::vector<DeletionRunValue>& d = scratch_.deletions;
      r.clear();
      d.clear();
      for (const auto& x : m.insertions) r.push_back({NumberOf(x.site), x.gsn, x.position, x.count, x.seq});
      for (const auto& x : m.deletions) d.push_back({NumberOf(x.site), x.gsn, x.position, x.count});
      InsertionRunList& runs = scratch_.runs;
      runs.Assign(r);
      DeletionRunList& dels = scratch_.dels;
      dels.Assign(d);
      RawBuffer& values = scratch_.values;
      values.SetSizeBytes(0);
      values.Append(m.values.data(), static_cast<ssize32>(m.values.size()));
      VectorTime& common = scratch_.common;
      common.Meet(time_, recv);
      if (DropKnownInsertions(common, runs, dels, values, kind_)) {
        merge_(history_, common, map_, runs, dels, m.nextSeq, values, vector_, kind_, sink);
        applied = true;
      }
    }
    if (!recv.IsDominatedBy(time_)) {
      time_.MergeMax(recv);
      if (applied)
        for (auto& l : links_)
          if (l->peer != &sender) l->pending = true;
    }
  }

 private:
  void EndTransaction() {
    time_.Set(own_, gsn_ + 1);
    ++gsn_;
    for (auto& l : links_) l->pending = true;
  }
  // Conversions between SiteIds and site numbers remember their last
  // answer, as the SiteId caches of a connection spare the map.
  SiteId IdOf(int32 s) {
    if (s != lastNumber_ && map_.GetSiteId(s, lastId_)) lastNumber_ = s;
    return lastId_;
  }
  int32 NumberOf(const SiteId& id) {
    if (lastNumber_ == 0 || !(id == lastId_)) {
      lastNumber_ = map_.GetSiteNumber(id);
      lastId_ = id;
    }
    return lastNumber_;
  }

  SiteId id_;
  VectorElementKind kind_;
  MergeFn merge_ = &MergeRemoteVectorRuns;
  SiteIdMap map_;
  int32 own_;
  SiteId lastId_{};
  int32 lastNumber_ = 0;  // 0: nothing remembered
  GSN gsn_ = 0;
  VectorTime time_;
  RawBuffer vector_;
  VectorInsertionsAndDeletions history_;
  std::vector<std::unique_ptr<Link>> links_;
  // Buffers the writer and the reader reuse from one message to the next.
  struct {
    VectorTime known, common;
    VectorTime::DeltaList delta;
    std::vector<InsertionRunValue> insertions;
    std::vector<DeletionRunValue> deletions;
    std::vector<LiveRange> ranges;
    RawBuffer gathered;
    InsertionRunList runs;  // received, emptied by each merge
    DeletionRunList dels;
    RawBuffer values;
  } scratch_;
  struct ReceivedMap {
    std::vector<std::pair<const Link*, VectorTime>> entries;
    VectorTime& operator[](const Link* l) {
      for (auto& e : entries)
        if (e.first == l) return e.second;
      entries.emplace_back(l, VectorTime());
      return entries.back().second;
    }
  } receivedFrom_;
};

}  // namespace orvo::sim
