// The packet map: where the live packet of every seid lies in the log, and
// the allocators of seids.
//
// The map is a 256-way radix tree over the 64 bits of a seid, one level per
// byte. The root (RPM7, level 7) chooses by the top byte; a node of level L
// chooses by byte L of the seid, down to the leaves (RPM0, level 0), whose
// slots hold the locations of data packets. Each level-3 node (RPM3) stands
// for one SeidHigh value and hands out its SeidLow values; the root hands out
// SeidHigh values.
//
// Every node but the root is itself stored as a packet of the log (flag 0x20),
// located through its parent's slot; the root is kept in the division by each
// check point. A node's own seid is built from its path: the root's is all
// ones and the child at index i of a node with seid p has seid (p << 8) | i.
// Nodes load on demand; clean leaves not used by the last lookups are dropped
// by Evict.
//
// Every public operation of RPM7 takes the map's mutex for its whole run.
// Lock order: segment writer, then the map, then segment usage, then the
// segment cache. The map never waits for a segment buffer while it holds its
// mutex: node packets are read through IPacketMapStore::LoadNodePacket, which
// must not wait, and WriteDirty appends packets with the mutex released.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ovLss/LssFormat.h"

namespace orvo {

class TextWriter;
class RPMi;
class RPM3;
class RPM7;

// What the packet map needs of its store.
class IPacketMapStore {
 public:
  virtual ~IPacketMapStore() = default;
  // Reads the packet at `at`, which must be the map packet of the node
  // `seid` ("Seid doesn't match in packet header" otherwise), decodes the
  // node record of its payload for a node of `level` and returns the
  // packet's live size. Called with the map's mutex held: it must not wait
  // for a segment buffer. Damage raises CorruptLSSException.
  virtual int32 LoadNodePacket(SegmentLocation at, Seid seid, int32 level, RpmNodeRecord& out) = 0;
  // Adds live bytes to a segment's utilisation.
  virtual void AddUtilisation(int32 segId, int32 delta) = 0;
  // One more reservation of a segment (a reader pins the packet it reads).
  virtual void ReserveSegment(int32 segId) = 0;
  // Appends a packet-map packet (flags 0x60) holding `payload` to the log,
  // whole inside one segment, and returns its location. Called by
  // WriteDirty with the map's mutex released, on the thread that holds the
  // segment writer mutex.
  virtual SegmentLocation AppendNodePacket(Seid seid, const octet* payload, int32 size) = 0;
};

// ---------------------------------------------------------------------------
// Nodes

class RPMNode {
 public:
  static constexpr int32 kFanOut = kRpmFanOut;

  RPMNode(IPacketMapStore* store, RPMi* parent, int32 index, int32 level, Seid seid);
  virtual ~RPMNode() = default;
  RPMNode(const RPMNode&) = delete;
  RPMNode& operator=(const RPMNode&) = delete;

  // Empties the slots; the node becomes clean and unstored.
  virtual void Clear();
  // Drops what is not needed in memory; true when the node itself may go:
  // it is clean and (for a leaf) its stamp is older than `threshold`, or
  // (for an interior node) no child stays loaded.
  virtual bool TryEvict(uint32 threshold) = 0;
  // The node's record (schema 3, with the level's own word).
  virtual RpmNodeRecord SaveRecord() const;
  virtual void LoadRecord(const RpmNodeRecord& record);
  // Appends the dirty nodes of this sub-tree, children before parents.
  virtual void CollectDirty(std::vector<RPMNode*>& out);
  // One line per level-3 node below: its next SeidLow.
  virtual void WriteSeidAllocationInfo(TextWriter& w);
  // Empties a slot; false when it was empty.
  virtual bool RemoveChild(int32 index);
  virtual bool HasChild(int32 index) const;
  // The fields, one per line.
  virtual void Print(TextWriter& w) const;

  int32 GetLevel() const { return level_; }
  int32 GetIndex() const { return index_; }
  Seid GetSeid() const { return seid_; }
  RPMi* GetParent() const { return parent_; }
  bool IsDirty() const { return isDirty_; }
  int32 GetTotalPacketSize() const { return totalPacketSize_; }
  int32 GetNumChildren() const { return numChildren_; }
  SegmentLocation GetSlot(int32 index) const { return slots_[index]; }
  int32 GetAllocationHint() const { return allocationHint_; }
  int32 GetAllocationCount() const { return allocationCount_; }

  // Sets isDirty_ here and on each ancestor up to the first dirty one.
  void MarkDirty();

 protected:
  friend class RPMi;
  friend class RPM7;

  // Stores a location; a changed slot raises numChildren_ and dirties.
  void SetSlot(int32 index, SegmentLocation at);
  // Allocates the next slot of a leaf: its SeidLow.
  uint32 AllocateSlot();

  IPacketMapStore* store_;
  RPMi* parent_;
  int32 index_;
  int32 level_;
  Seid seid_;
  bool isDirty_ = false;
  int32 totalPacketSize_ = 0;
  std::array<SegmentLocation, kFanOut> slots_{};
  int32 numChildren_ = 0;
  int32 allocationHint_ = 0;
  int32 allocationCount_ = 0;
};

// A leaf (level 0): its slots hold the locations of data packets. While it
// stays in memory it also knows, for each slot, the live size of the packet
// and whether its element continues (what a deletion needs): a leaf loaded
// from the log knows none until its packets are written again.
class RPM0 final : public RPMNode {
 public:
  using RPMNode::RPMNode;

  void Clear() override;
  bool TryEvict(uint32 threshold) override;
  void WriteSeidAllocationInfo(TextWriter& w) override;

  void SetStamp(uint32 stamp) { stamp_ = stamp; }

  static constexpr uint32 kContinues = 0x80000000u;
  // The live size, with kContinues when the element continues; 0 unknown.
  uint32 GetPacketWord(int32 index) const { return packets_[index]; }
  void SetPacketWord(int32 index, uint32 word) { packets_[index] = word; }
  void ForgetPackets() { packets_.fill(0); }

 private:
  uint32 stamp_ = 0;  // the access clock at the last lookup through this leaf
  std::array<uint32, kFanOut> packets_{};
};

// An interior node: levels 1 to 6, and the bases of RPM3 and RPM7.
class RPMi : public RPMNode {
 public:
  using RPMNode::RPMNode;
  ~RPMi() override;

  void Clear() override;
  bool TryEvict(uint32 threshold) override;
  void CollectDirty(std::vector<RPMNode*>& out) override;
  void WriteSeidAllocationInfo(TextWriter& w) override;
  // Also gives back the child's stored packet and drops the loaded child.
  bool RemoveChild(int32 index) override;
  bool HasChild(int32 index) const override;

  RPMNode* GetLoadedChild(int32 index) const { return children_[index].get(); }
  // The child at index, loaded from its packet when needed; with create, a
  // missing child is made (raising numChildren_ and dirtying this node when
  // its index is at or past it); else null when there is none.
  RPMNode* GetChild(int32 index, bool create);
  // Makes a new child at numChildren_; null when all 256 slots are used.
  RPMNode* AppendChild();

 private:
  std::unique_ptr<RPMNode> MakeChild(int32 index);

  std::array<std::unique_ptr<RPMNode>, kFanOut> children_{};
};

// A level-3 node: one SeidHigh value and the counter of its SeidLows.
class RPM3 final : public RPMi {
 public:
  using RPMi::RPMi;

  void Clear() override;
  RpmNodeRecord SaveRecord() const override;
  void LoadRecord(const RpmNodeRecord& record) override;
  void WriteSeidAllocationInfo(TextWriter& w) override;
  void Print(TextWriter& w) const override;

  // 0xFFFFFFFF once the space is used up: that value is never handed out.
  uint32 GetNextSeidLow() const { return nextSeidLow_; }

 private:
  friend class RPM7;
  enum class EAllocation : octet { None, Sequential, Near };

  uint32 nextSeidLow_ = 0;
  // Which allocator handed out seids of this space since it was loaded.
  EAllocation allocation_ = EAllocation::None;
};

// The root (level 7) and with it the whole map.
// What deleting a live data packet needs to know of it: its live size (0
// when not known) and the next packet of its element (zero when none).
struct LivePacket {
  int32 liveSize = 0;
  Seid next;
};

class RPM7 final : public RPMi {
 public:
  // Leaves not reached by this many of the latest lookups may be evicted.
  static constexpr uint32 kEvictionAge = 200;

  explicit RPM7(IPacketMapStore* store);

  // Under the mutex: empties the map (nextSeidHigh_ 1).
  void Clear() override;
  RpmNodeRecord SaveRecord() const override;
  void LoadRecord(const RpmNodeRecord& record) override;
  void Print(TextWriter& w) const override;

  // --- Locations ---------------------------------------------------------

  // Where the packet of a seid lies, or (0, 0); creates nothing. With pin,
  // a found segment gets one more reservation before the mutex is released.
  // With packet, what the map knows of a data packet (see LivePacket).
  SegmentLocation Locate(Seid seid, bool pin = false, LivePacket* packet = nullptr);
  // Records the location of a seid's packet, making the nodes on its path.
  // For data and overflow seids the allocators are kept ahead of it, and
  // what is known of the packet is kept beside its location.
  void SetLocation(Seid seid, SegmentLocation at, const LivePacket& packet = {});
  // Empties the slot of a seid; false when it held nothing.
  bool Remove(Seid seid);
  // Calls visit(seid, location) for the packet of every data and overflow
  // seid the map holds. The nodes it does not hold in memory are read for
  // the visit alone (not kept), a level at a time, in the order of their
  // places in the file. Damage met reading a node raises
  // CorruptLSSException; so may visit.
  void VisitDataLocations(const std::function<void(Seid, SegmentLocation)>& visit);
  // Forgets what the leaves in memory know of their packets, as leaves
  // loaded again from the log do (for tests of what a deletion reads).
  void ForgetLivePackets();

  // --- Check points and eviction -----------------------------------------

  bool IsDirty();
  // Writes every dirty node below the root as a packet, children before
  // their parents (the caller holds the segment writer mutex), then returns
  // the root's record for the division; the whole map is clean after it.
  RpmNodeRecord WriteDirty();
  // Sets the map from the root record of a division.
  void LoadRoot(const RpmNodeRecord& record);
  // Drops the clean leaves not reached by the last kEvictionAge lookups and
  // the clean interior nodes left without loaded children.
  void Evict();

  // --- Seid allocation ---------------------------------------------------
  // Each raises CorruptLSSException "Serious error : Seid space overflow"
  // when its counter is used up.

  uint32 AllocateSeidHigh();
  Seid AllocateSeid(uint32 seidHigh);
  bool ReserveSeid(uint32 seidLow, uint32 seidHigh);
  uint32 GetNextSeidLow(uint32 seidHigh);
  // Places a new seid in the leaf of the hint while it has room, else in a
  // leaf reached through the allocation hints; false when no leaf can be
  // added. On success seidLow holds the new SeidLow.
  bool AllocateSeidNear(uint32& seidLow, uint32 seidHigh);
  // Appends in increasing order the SeidLows of a space that have packets.
  void GetSeidLows(std::vector<uint32>& out, uint32 seidHigh);
  // Appends the seids of the children of the node `seid` (the root for all
  // ones; only its slots 0 to 127 unless all); false when there is no such
  // node.
  bool GetChildSeids(std::vector<Seid>& out, Seid seid, bool all);
  // Prints the node `seid`; false when there is no such node.
  bool PrintNode(Seid seid, TextWriter& w);
  // One line per level-3 node: its next SeidLow.
  void WriteSeidAllocationInfo(TextWriter& w) override;

  int32 GetNextSeidHigh();

 private:
  struct Path;

  RPMNode* Descend(const Path& path, bool create, RPM3** level3);
  // The stored node to read for VisitDataLocations.
  struct StoredNode {
    SegmentLocation at;
    Seid seid;
  };
  // Visits the data slots of the nodes in memory below node and collects
  // the stored children they have not loaded, by level.
  static void VisitInMemory(RPMNode* node, const std::function<void(Seid, SegmentLocation)>& visit,
                            std::array<std::vector<StoredNode>, 7>& stored);
  RPMNode* FindNode(Seid seid);
  RPM3* Level3(uint32 seidHigh, bool create);
  RPMNode* AllocateLeaf(RPM3* n3, RPMNode* p, RPMNode* q);
  void RaiseSeidHigh(uint32 seidHigh);
  // Forgets the remembered nodes; whatever may destroy loaded nodes calls it.
  void ForgetFingers();

  std::mutex mutex_;
  // The leaf of the last data seid looked up and its level-3 ancestor, and
  // the last level-3 node looked up by its SeidHigh: a run of operations on
  // neighbouring seids (a transaction appending new elements) finds them
  // without descending from the root. Guarded by mutex_; cleared whenever a
  // loaded node may go.
  uint64 leafFingerKey_ = 0;  // the seid's value >> 8
  RPM0* leafFinger_ = nullptr;
  RPM3* leafFingerLevel3_ = nullptr;
  uint32 level3FingerHigh_ = 0;
  RPM3* level3Finger_ = nullptr;
  int32 nextSeidHigh_ = 1;
  uint32 clock_ = 0;  // access clock: one tick per leaf lookup
  // The next packets of the live packets whose elements continue (few).
  std::unordered_map<uint64, uint64> links_;
};

}  // namespace orvo
