/*
 * Maps seids to the places of their packets in the log, through a tree that spends one byte of the
 * 64-bit seid per level, from the root at level 7 to the leaves at level 0. Nodes are read from
 * the store when first needed and changed in memory, which marks them dirty up to the root.
 * WriteDirty appends the dirty nodes, children first, and returns the root's record to its caller.
 * Level-3 nodes also count the SeidLows of one SeidHigh, and the root counts the SeidHighs.
 * Operations on the whole map lock mutex_; node methods and helpers such as Descend expect it
 * held.
 */
#include "ovLss/PacketMap.h"

#include <algorithm>
#include <limits>

#include "ovLss/LogRecords.h"
#include "ovLss/RecoveryLog.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// A space's counter of SeidLows holds this once it is used up; the value
// itself is never handed out, so the counter can never wrap to ids in use.
constexpr uint32 kSeidLowExhausted = 0xFFFFFFFFu;
// The root's counter of SeidHighs holds this once it is used up.
constexpr int32 kSeidHighExhausted = std::numeric_limits<int32>::min();

[[noreturn]] void ThrowSeidSpaceOverflow() { throw CorruptLSSException("Serious error : Seid space overflow"); }

constexpr int32 ByteOf(uint64 v, int32 byte) { return static_cast<int32>((v >> (8 * byte)) & 0xFF); }

// The payload of a node's packet.
std::vector<octet> EncodeNodeRecord(const RpmNodeRecord& record, int32 level) {
  PagedBuffer bytes;
  {
    // The inner scope ends the archive and its sink before the bytes are measured and copied out.
    PagedBufferToOutputStreamAdapter sink(&bytes);
    Archive ar(&sink);
    WriteRpmNodeRecord(ar, record, level);
    ar.Flush();
  }
  std::vector<octet> out(static_cast<std::size_t>(bytes.GetSize()));
  bytes.CopyTo(out.data());
  return out;
}

// The seids whose space a caller may allocate in: the users' and the
// overflow ranges.
void CheckSpace(uint32 seidHigh, const char* operation) {
  // SeidHigh 0 is no space to allocate in, which is why the root's counter starts at 1; the map's
  // own nodes use the other refused values.
  if (seidHigh == 0 || IsMapNodeSeidHigh(seidHigh)) {
    xstring text(operation);
    text.Append(" : Bad seid");
    throw ProgrammingErrorException(static_cast<xstring&&>(text));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// RPMNode

RPMNode::RPMNode(IPacketMapStore* store, RPMi* parent, int32 index, int32 level, Seid seid)
    : store_(store), parent_(parent), index_(index), level_(level), seid_(seid) {}

void RPMNode::Clear() {
  slots_.fill(SegmentLocation{});
  isDirty_ = false;
  totalPacketSize_ = 0;
  numChildren_ = 0;
  allocationHint_ = 0;
  allocationCount_ = 0;
}

RpmNodeRecord RPMNode::SaveRecord() const {
  RpmNodeRecord r;
  r.numChildren = numChildren_;
  r.slots = slots_;
  r.allocationHint = allocationHint_;
  r.allocationCount = allocationCount_;
  return r;
}

// The dirty flag and the packet size are not part of the record: GetChild sets the size from what
// the store reports for the packet.
void RPMNode::LoadRecord(const RpmNodeRecord& record) {
  numChildren_ = record.numChildren;
  slots_ = record.slots;
  allocationHint_ = record.allocationHint;
  allocationCount_ = record.allocationCount;
}

void RPMNode::CollectDirty(std::vector<RPMNode*>& out) {
  if (isDirty_) out.push_back(this);
}

void RPMNode::WriteSeidAllocationInfo(TextWriter&) {}

bool RPMNode::RemoveChild(int32 index) {
  if (slots_[index].IsEmpty()) return false;
  slots_[index] = SegmentLocation{};
  MarkDirty();
  return true;
}

bool RPMNode::HasChild(int32 index) const { return !slots_[index].IsEmpty(); }

void RPMNode::Print(TextWriter& w) const {
  w.WriteCStr("level_ = ");
  w.WriteInt32(level_);
  w.WriteCStr("\nindex_ = ");
  w.WriteInt32(index_);
  w.WriteCStr("\nseid_ = ");
  WriteSeid(w, seid_);
  w.WriteCStr("\nisDirty_ = ");
  w.WriteBool(isDirty_);
  w.WriteCStr("\ntotalPacketSize_ = ");
  w.WriteInt32(totalPacketSize_);
  w.WriteCStr("\nnumChildren_ = ");
  w.WriteInt32(numChildren_);
  w.Put('\n');
}

// The climb can stop at the first dirty node because the ancestors of a dirty node are dirty too.
// CollectDirty, IsDirty and eviction rely on this, so a node must not be marked by setting its
// flag alone.
void RPMNode::MarkDirty() {
  for (RPMNode* n = this; n != nullptr && !n->isDirty_; n = n->parent_) n->isDirty_ = true;
}

void RPMNode::SetSlot(int32 index, SegmentLocation at) {
  if (slots_[index] == at) return;
  slots_[index] = at;
  // numChildren_ is one past the highest index used, not a count of filled slots: setting slot 9
  // of an empty node makes it 10. Removing a child does not lower it.
  if (index >= numChildren_) numChildren_ = index + 1;
  MarkDirty();
}

// The caller makes sure that the node has room. The number is used up at once, though the slot
// stays empty until SetLocation fills it. A leaf whose low word is 0x00001203 gives, at index 5,
// the SeidLow 0x00120305; the shift drops the top byte, which belongs to the SeidHigh.
uint32 RPMNode::AllocateSlot() {
  int32 index = numChildren_++;
  MarkDirty();
  return (seid_.low << 8) | static_cast<uint32>(index);
}

// ---------------------------------------------------------------------------
// RPM0

void RPM0::Clear() {
  RPMNode::Clear();
  stamp_ = 0;
  ForgetPackets();
}

bool RPM0::TryEvict(uint32 threshold) {
  // stamp_ < threshold, told apart across a wrap of the clock.
  return !isDirty_ && static_cast<int32>(stamp_ - threshold) < 0;
}

void RPM0::WriteSeidAllocationInfo(TextWriter&) {}

// ---------------------------------------------------------------------------
// RPMi

RPMi::~RPMi() = default;

void RPMi::Clear() {
  RPMNode::Clear();
  for (auto& c : children_) c.reset();
}

// Works from the leaves up: children that agree are dropped here, and the result tells the parent
// whether this node may go as well. One child that stays keeps its whole line of ancestors loaded,
// so parent_ pointers remain valid.
bool RPMi::TryEvict(uint32 threshold) {
  bool anyLoaded = false;
  for (auto& c : children_) {
    if (!c) continue;
    if (c->TryEvict(threshold))
      c.reset();
    else
      anyLoaded = true;
  }
  return !isDirty_ && !anyLoaded;
}

void RPMi::CollectDirty(std::vector<RPMNode*>& out) {
  if (!isDirty_) return;  // a clean node has no dirty descendants
  // Children go before their parent, whose record can be saved only when their new locations are
  // in its slots.
  for (auto& c : children_)
    if (c) c->CollectDirty(out);
  out.push_back(this);
}

void RPMi::WriteSeidAllocationInfo(TextWriter& w) {
  for (int32 i = 0; i < numChildren_; ++i)
    if (RPMNode* c = GetChild(i, false)) c->WriteSeidAllocationInfo(w);
}

bool RPMi::RemoveChild(int32 index) {
  if (!HasChild(index)) return false;
  if (!slots_[index].IsEmpty()) {
    // The child is loaded, if it is not yet, just to learn its packet's size, which the segment's
    // utilisation must lose. This has to come before the slot is emptied, since GetChild finds the
    // packet through it.
    RPMNode* child = GetChild(index, false);
    store_->AddUtilisation(slots_[index].segId, -child->totalPacketSize_);
    slots_[index] = SegmentLocation{};
  }
  children_[index].reset();
  MarkDirty();
  return true;
}

// A node made since the last WriteDirty has no location yet, so a loaded child counts even when
// its slot is empty.
bool RPMi::HasChild(int32 index) const { return !slots_[index].IsEmpty() || children_[index] != nullptr; }

std::unique_ptr<RPMNode> RPMi::MakeChild(int32 index) {
  const Seid seid = ChildNodeSeid(seid_, index);
  const int32 level = level_ - 1;
  if (level == 0) return std::make_unique<RPM0>(store_, this, index, level, seid);
  if (level == 3) return std::make_unique<RPM3>(store_, this, index, level, seid);
  return std::make_unique<RPMi>(store_, this, index, level, seid);
}

// Tries the loaded child first, then the packet in the slot, and makes an empty node only when
// asked to. Null therefore means that there is neither a loaded nor a stored child and create was
// false.
RPMNode* RPMi::GetChild(int32 index, bool create) {
  if (RPMNode* c = children_[index].get()) return c;
  const SegmentLocation at = slots_[index];
  if (!at.IsEmpty()) {
    std::unique_ptr<RPMNode> child = MakeChild(index);
    RpmNodeRecord record;
    // The child joins children_ only after its record has been read and taken over, so an
    // exception on the way leaves no half-filled node in the tree.
    const int32 liveSize = store_->LoadNodePacket(at, child->seid_, child->level_, record);
    child->LoadRecord(record);
    child->totalPacketSize_ = liveSize;
    children_[index] = std::move(child);
    return children_[index].get();
  }
  if (!create) return nullptr;
  children_[index] = MakeChild(index);
  if (index >= numChildren_) {
    numChildren_ = index + 1;
    MarkDirty();
  }
  return children_[index].get();
}

// Takes the index after the highest one used and so does not go back to removed children; null
// when the indices are used up.
RPMNode* RPMi::AppendChild() {
  if (numChildren_ >= kFanOut) return nullptr;
  const int32 index = numChildren_++;
  MarkDirty();
  children_[index] = MakeChild(index);
  return children_[index].get();
}

// ---------------------------------------------------------------------------
// RPM3

void RPM3::Clear() {
  RPMi::Clear();
  nextSeidLow_ = 0;
  allocation_ = EAllocation::None;
}

RpmNodeRecord RPM3::SaveRecord() const {
  RpmNodeRecord r = RPMi::SaveRecord();
  // The level word means the next SeidLow here and the next SeidHigh in the root's record. The
  // casts keep all 32 bits, so the exhausted mark survives saving and loading.
  r.levelWord = static_cast<int32>(nextSeidLow_);
  return r;
}

void RPM3::LoadRecord(const RpmNodeRecord& record) {
  RPMi::LoadRecord(record);
  nextSeidLow_ = static_cast<uint32>(record.levelWord);
}

// The descent ends at this level, as the counter is kept here; the nodes below are not loaded for
// it.
void RPM3::WriteSeidAllocationInfo(TextWriter& w) {
  w.WriteCStr("    Next seid low = ");
  WriteHex8(w, nextSeidLow_);
  w.WriteCStr(" for seidHigh = ");
  WriteHex8(w, seid_.low);  // a level-3 node's low word is its SeidHigh
  w.Put('\n');
}

void RPM3::Print(TextWriter& w) const {
  RPMi::Print(w);
  w.WriteCStr("nextSeidLow_ = ");
  WriteHex8(w, nextSeidLow_);
  w.Put('\n');
}

// ---------------------------------------------------------------------------
// RPM7: the map

// The way from the root to the node that holds a seid's slot.
struct RPM7::Path {
  int32 depth = 0;  // children to descend through from the root
  uint64 bytes = 0;  // the child index at step i is byte depth - i
  int32 slot = 0;
  bool data = false;  // a data or overflow seid: the holder is a leaf

  int32 Index(int32 i) const { return ByteOf(bytes, depth - i); }

  // False for the root's own seid, which no slot holds.
  bool Make(Seid seid) {
    // Example: high word 1 and low word 0x00000203 have no 0xFF prefix, so the way down is 0, 0,
    // 0, 1, 0, 0, 2 and the slot is 3.
    const uint64 v = seid.Value();
    int32 k = 0;  // leading 0xFF bytes
    while (k < 8 && ByteOf(v, 7 - k) == 0xFF) ++k;
    if (k == 8) return false;
    // A data seid is held by a leaf, reached through bytes 7 to 1. A node
    // seid with k leading 0xFF bytes names a node of level k - 1, held by
    // its parent at level k, reached through the bytes after the prefix.
    data = k == 0;
    // Example: 0xFFFFFFFF00000102 has k = 4 and names a level-3 node. Three steps, 0, 0 and 1,
    // lead to its parent at level 4, where it has slot 2.
    depth = data ? 7 : 7 - k;
    bytes = v;
    slot = ByteOf(v, 0);
    return true;
  }

  // The level-3 node of a SeidHigh value.
  static Path Level3(uint32 seidHigh) {
    Path p;
    p.depth = 4;
    // The shift brings the top byte of the SeidHigh to byte 4, where Index(0) looks: 0x102 gives
    // the steps 0, 0, 1, 2.
    p.bytes = uint64{seidHigh} << 8;
    return p;
  }
};

RPM7::RPM7(IPacketMapStore* store) : RPMi(store, nullptr, 0, 7, kRootNodeSeid) {}

void RPM7::Clear() {
  std::lock_guard lock(mutex_);
  // The fingers are plain pointers into the tree, so they go before the nodes they point to.
  ForgetFingers();
  RPMi::Clear();
  nextSeidHigh_ = 1;
  clock_ = 0;
  links_.clear();
}

RpmNodeRecord RPM7::SaveRecord() const {
  RpmNodeRecord r = RPMi::SaveRecord();
  r.levelWord = nextSeidHigh_;
  return r;
}

void RPM7::LoadRecord(const RpmNodeRecord& record) {
  RPMi::LoadRecord(record);
  nextSeidHigh_ = record.levelWord;
}

void RPM7::Print(TextWriter& w) const {
  RPMi::Print(w);
  w.WriteCStr("nextSeidHigh_ = ");
  WriteHex8(w, static_cast<uint32>(nextSeidHigh_));
  w.Put('\n');
}

// Walks from the root along the path and returns the holder of the slot, or null when a node on
// the way is missing and create is false. For a data seid it also returns the level-3 node passed,
// and remembers both.
RPMNode* RPM7::Descend(const Path& path, bool create, RPM3** level3) {
  const uint64 key = path.bytes >> 8;  // the leaf's, for a data seid
  if (path.data) {
    // The key is the seid without its last byte, so seids that differ only in that byte share a
    // leaf and skip the walk. The stamp is still renewed, or a leaf in steady use would look old
    // to Evict.
    if (leafFinger_ != nullptr && key == leafFingerKey_) {
      if (level3 != nullptr) *level3 = leafFingerLevel3_;
      leafFinger_->SetStamp(++clock_);
      return leafFinger_;
    }
  }
  RPMNode* node = this;
  RPM3* n3 = nullptr;
  for (int32 i = 0; i < path.depth; ++i) {
    node = static_cast<RPMi*>(node)->GetChild(path.Index(i), create);
    if (node == nullptr) return nullptr;
    if (node->level_ == 3) n3 = static_cast<RPM3*>(node);
  }
  if (level3 != nullptr && n3 != nullptr) *level3 = n3;
  if (node->level_ == 0) {
    static_cast<RPM0*>(node)->SetStamp(++clock_);
    if (path.data) {
      leafFingerKey_ = key;
      leafFinger_ = static_cast<RPM0*>(node);
      leafFingerLevel3_ = n3;
    }
  }
  return node;
}

// Must run before anything that can free nodes: clearing, loading a root, eviction or the removal
// of a node.
void RPM7::ForgetFingers() {
  leafFinger_ = nullptr;
  leafFingerLevel3_ = nullptr;
  level3Finger_ = nullptr;
}

RPMNode* RPM7::FindNode(Seid seid) {
  if (seid == kRootNodeSeid) return this;
  Path path;
  // Data seids are refused because they name packets in a leaf's slots, not nodes of the tree.
  if (!path.Make(seid) || path.data) return nullptr;
  RPMNode* holder = Descend(path, false, nullptr);
  return holder != nullptr ? static_cast<RPMi*>(holder)->GetChild(path.slot, false) : nullptr;
}

RPM3* RPM7::Level3(uint32 seidHigh, bool create) {
  if (level3Finger_ != nullptr && level3FingerHigh_ == seidHigh) return level3Finger_;
  auto* n3 = static_cast<RPM3*>(Descend(Path::Level3(seidHigh), create, nullptr));
  // A missing node is not remembered, since a later call may create it.
  if (n3 != nullptr) {
    level3FingerHigh_ = seidHigh;
    level3Finger_ = n3;
  }
  return n3;
}

void RPM7::RaiseSeidHigh(uint32 seidHigh) {
  const int32 h = static_cast<int32>(seidHigh);
  // SeidHighs from 0x80000000 up are negative here and leave the counter alone, as does a counter
  // already used up. Otherwise it moves past the value: at 5, a SeidHigh of 9 makes it 10 and one
  // of 3 changes nothing.
  if (h < 0 || nextSeidHigh_ < 0 || h < nextSeidHigh_) return;
  nextSeidHigh_ = h == std::numeric_limits<int32>::max() ? kSeidHighExhausted : h + 1;
  MarkDirty();
}

SegmentLocation RPM7::Locate(Seid seid, bool pin, LivePacket* packet) {
  std::lock_guard lock(mutex_);
  if (packet != nullptr) *packet = LivePacket{};
  Path path;
  if (!path.Make(seid)) return {};
  RPMNode* holder = Descend(path, false, nullptr);
  if (holder == nullptr) return {};
  const SegmentLocation at = holder->slots_[path.slot];
  // The segment is reserved under the same lock that read the location, so no change to the map
  // can come between the two.
  if (pin && !at.IsEmpty()) store_->ReserveSegment(at.segId);
  if (packet != nullptr && path.data && !at.IsEmpty()) {
    // The word holds the live size with kContinues as a flag above it; the seid that follows is in
    // links_. A size of 0 tells the caller that the packet's size is not known.
    const uint32 word = static_cast<RPM0*>(holder)->GetPacketWord(path.slot);
    packet->liveSize = static_cast<int32>(word & ~RPM0::kContinues);
    if ((word & RPM0::kContinues) != 0) {
      auto link = links_.find(seid.Value());
      if (link != links_.end())
        packet->next = Seid::FromValue(link->second);
      else
        packet->liveSize = 0;  // not known after all
    }
  }
  return at;
}

void RPM7::ForgetLivePackets() {
  std::lock_guard lock(mutex_);
  // Loaded nodes are walked with a list of work instead of recursion, and nothing is read from the
  // store for it.
  std::vector<RPMNode*> work{this};
  while (!work.empty()) {
    RPMNode* node = work.back();
    work.pop_back();
    if (node->level_ == 0) {
      static_cast<RPM0*>(node)->ForgetPackets();
      continue;
    }
    for (int32 i = 0; i < kFanOut; ++i)
      if (RPMNode* child = static_cast<RPMi*>(node)->GetLoadedChild(i)) work.push_back(child);
  }
  links_.clear();
}

void RPM7::SetLocation(Seid seid, SegmentLocation at, const LivePacket& packet) {
  std::lock_guard lock(mutex_);
  Path path;
  if (!path.Make(seid)) throw ProgrammingErrorException("SetLocation() : Bad seid");
  // An explicitly written seid is never handed out again.
  if (path.data) RaiseSeidHigh(seid.high);
  RPM3* n3 = nullptr;
  RPMNode* holder = Descend(path, true, &n3);
  // n3 is set for a data seid, as its path crosses level 3 or the finger supplies that node. With
  // the counter at 5, writing SeidLow 9 moves it to 10, so 5 to 8 are passed over; writing 3
  // leaves it.
  if (path.data && n3->nextSeidLow_ != kSeidLowExhausted && seid.low >= n3->nextSeidLow_) {
    n3->nextSeidLow_ = seid.low == kSeidLowExhausted ? kSeidLowExhausted : seid.low + 1;
    n3->MarkDirty();
  }
  holder->SetSlot(path.slot, at);
  if (!path.data) return;
  const bool continues = !packet.next.IsZero();
  // A size that would reach into the flag bit is stored as 0, that is, as not known.
  const bool known = packet.liveSize > 0 && static_cast<uint32>(packet.liveSize) < RPM0::kContinues;
  static_cast<RPM0*>(holder)->SetPacketWord(
      path.slot, known ? static_cast<uint32>(packet.liveSize) | (continues ? RPM0::kContinues : 0u) : 0u);
  // The link goes in together with the flag and is erased otherwise, so an old successor does not
  // outlive the packet that named it.
  if (known && continues)
    links_[seid.Value()] = packet.next.Value();
  else
    links_.erase(seid.Value());
}

// Empties the slot but leaves the counters as they are, so the removed seid does not become free
// for allocation. False means that there was nothing to remove.
bool RPM7::Remove(Seid seid) {
  std::lock_guard lock(mutex_);
  Path path;
  if (!path.Make(seid)) return false;
  RPMNode* holder = Descend(path, false, nullptr);
  // A node's removal drops the loaded nodes below it.
  if (!path.data) ForgetFingers();
  if (holder == nullptr || !holder->RemoveChild(path.slot)) return false;
  if (path.data) {
    static_cast<RPM0*>(holder)->SetPacketWord(path.slot, 0);
    links_.erase(seid.Value());
  }
  return true;
}

bool RPM7::IsDirty() {
  std::lock_guard lock(mutex_);
  // The root's own flag answers for the whole tree, because marking climbs up to it.
  return isDirty_;
}

RpmNodeRecord RPM7::WriteDirty() {
  // The caller holds the segment writer mutex, so nothing else changes the
  // map meanwhile; readers only load clean nodes, and eviction keeps dirty
  // ones. Each node stays dirty until its new location is in its parent.
  std::vector<RPMNode*> dirty;
  {
    std::lock_guard lock(mutex_);
    // Starting at the root's children keeps the root itself out of the list: its record is
    // returned, not appended as a packet.
    for (int32 i = 0; i < kFanOut; ++i)
      if (RPMNode* c = GetLoadedChild(i)) c->CollectDirty(dirty);
  }
  for (RPMNode* node : dirty) {
    RpmNodeRecord record;
    {
      std::lock_guard lock(mutex_);
      // Saved at the node's turn and not when the list was made: its dirty children come earlier
      // in the list and have put their new locations into its slots by now.
      record = node->SaveRecord();
    }
    const std::vector<octet> payload = EncodeNodeRecord(record, node->level_);
    const int32 size = static_cast<int32>(payload.size());
    // Appending may wait for a segment buffer: never under the mutex.
    const SegmentLocation at = store_->AppendNodePacket(node->seid_, payload.data(), size);
    std::lock_guard lock(mutex_);
    RPMi* parent = node->parent_;
    const SegmentLocation old = parent->slots_[node->index_];
    // totalPacketSize_ still describes the old packet here, so it is subtracted before it is
    // replaced. If the old packet counted 300 in segment 4 and the new one counts 320 in segment
    // 9, segment 4 loses 300 and segment 9 gains 320.
    if (!old.IsEmpty()) store_->AddUtilisation(old.segId, -node->totalPacketSize_);
    parent->SetSlot(node->index_, at);
    node->totalPacketSize_ = PacketLiveSize(kPacketHead | kPacketMapNode, size);  // no trailer
    store_->AddUtilisation(at.segId, node->totalPacketSize_);
    node->isDirty_ = false;
  }
  std::lock_guard lock(mutex_);
  // Cleared last: if an append raises an exception, the root and the nodes not yet written stay
  // dirty, and the next call takes them up again.
  isDirty_ = false;
  return SaveRecord();
}

void RPM7::LoadRoot(const RpmNodeRecord& record) {
  std::lock_guard lock(mutex_);
  ForgetFingers();
  // The base class's Clear is called because this class's own would lock mutex_ again. The
  // children are not read here but by GetChild when they are needed.
  RPMi::Clear();
  links_.clear();
  LoadRecord(record);
}

// Visits the locations in loaded leaves and notes stored nodes that are not loaded, listed by
// their own level. A loaded child is preferred to its slot, as it may hold changes that its packet
// lacks.
void RPM7::VisitInMemory(RPMNode* node, const std::function<void(Seid, SegmentLocation)>& visit,
                         std::array<std::vector<StoredNode>, 7>& stored) {
  for (int32 i = 0; i < node->numChildren_; ++i) {
    const SegmentLocation at = node->slots_[i];
    if (node->level_ == 0) {
      if (!at.IsEmpty()) visit(ChildNodeSeid(node->seid_, i), at);
    } else if (RPMNode* child = static_cast<RPMi*>(node)->GetLoadedChild(i)) {
      VisitInMemory(child, visit, stored);
    } else if (!at.IsEmpty()) {
      stored[node->level_ - 1].push_back({at, ChildNodeSeid(node->seid_, i)});
    }
  }
}

// Calls visit, with mutex_ held, for the data locations of the whole map, in no order of seids.
// Nodes that are not loaded are read into a temporary record and do not join the tree, so a full
// pass does not fill memory with it.
void RPM7::VisitDataLocations(const std::function<void(Seid, SegmentLocation)>& visit) {
  std::lock_guard lock(mutex_);
  std::array<std::vector<StoredNode>, 7> stored;
  VisitInMemory(this, visit, stored);
  // Reading a level adds nodes to the one below it only, so going downwards finds each list
  // complete. Sorting by segment and offset reads a level's packets in the order of their
  // segments.
  for (int32 level = 6; level >= 0; --level) {
    std::vector<StoredNode> nodes = std::move(stored[level]);
    std::sort(nodes.begin(), nodes.end(), [](const StoredNode& a, const StoredNode& b) {
      return a.at.segId != b.at.segId ? a.at.segId < b.at.segId : a.at.offset < b.at.offset;
    });
    for (const StoredNode& n : nodes) {
      RpmNodeRecord record;
      store_->LoadNodePacket(n.at, n.seid, level, record);
      for (int32 i = 0; i < record.numChildren; ++i) {
        const SegmentLocation at = record.slots[i];
        if (at.IsEmpty()) continue;
        if (level == 0)
          visit(ChildNodeSeid(n.seid, i), at);
        else
          stored[level - 1].push_back({at, ChildNodeSeid(n.seid, i)});
      }
    }
  }
}

void RPM7::Evict() {
  std::lock_guard lock(mutex_);
  ForgetFingers();
  // The subtraction may wrap below zero while the clock is young; the leaves' signed comparison
  // allows for that. The result is ignored because the root itself is never dropped.
  TryEvict(clock_ - kEvictionAge);
}

uint32 RPM7::AllocateSeidHigh() {
  std::lock_guard lock(mutex_);
  // The largest int32 is refused too, so the last SeidHigh handed out here is 0x7FFFFFFE and the
  // increment below cannot overflow. The exhausted mark is made dirty so that it is saved with the
  // root.
  if (nextSeidHigh_ < 1 || nextSeidHigh_ == std::numeric_limits<int32>::max()) {
    nextSeidHigh_ = kSeidHighExhausted;
    MarkDirty();
    ThrowSeidSpaceOverflow();
  }
  const uint32 h = static_cast<uint32>(nextSeidHigh_++);
  MarkDirty();
  return h;
}

// Hands out the space's SeidLows in rising order. Only the counter moves, and no slot is filled;
// marking the node dirty gets the new counter saved by the next WriteDirty. A space must keep to
// this way of allocating or to AllocateSeidNear, which numbers by leaf.
Seid RPM7::AllocateSeid(uint32 seidHigh) {
  CheckSpace(seidHigh, "AllocateSeid()");
  std::lock_guard lock(mutex_);
  RPM3* n3 = Level3(seidHigh, true);
  ovAssert(n3->allocation_ != RPM3::EAllocation::Near && "AllocateSeid and AllocateSeidNear mixed on one seid space");
  n3->allocation_ = RPM3::EAllocation::Sequential;
  if (n3->nextSeidLow_ == kSeidLowExhausted) ThrowSeidSpaceOverflow();
  const uint32 low = n3->nextSeidLow_++;
  n3->MarkDirty();
  return Seid(low, seidHigh);
}

bool RPM7::ReserveSeid(uint32 seidLow, uint32 seidHigh) {
  CheckSpace(seidHigh, "ReserveSeid()");
  std::lock_guard lock(mutex_);
  RaiseSeidHigh(seidHigh);
  RPM3* n3 = Level3(seidHigh, true);
  // With the counter at 5, reserving 8 succeeds and moves it to 9; reserving 6 after that fails,
  // as do all values below the counter.
  if (n3->nextSeidLow_ == kSeidLowExhausted || seidLow < n3->nextSeidLow_) return false;
  n3->nextSeidLow_ = seidLow == kSeidLowExhausted ? kSeidLowExhausted : seidLow + 1;
  n3->MarkDirty();
  return true;
}

uint32 RPM7::GetNextSeidLow(uint32 seidHigh) {
  CheckSpace(seidHigh, "GetNextSeidLow()");
  std::lock_guard lock(mutex_);
  return Level3(seidHigh, true)->nextSeidLow_;
}

// Takes a SeidLow as a hint and replaces it with a new one, from the same leaf if that has room.
// Hint 0x00010203 leads through children 0, 1 and 2; if that leaf has used 5 slots, the result is
// 0x00010205. The hint's last byte plays no part. On false seidLow is unchanged.
bool RPM7::AllocateSeidNear(uint32& seidLow, uint32 seidHigh) {
  CheckSpace(seidHigh, "AllocateSeidNear()");
  std::lock_guard lock(mutex_);
  RPM3* n3 = Level3(seidHigh, true);
  ovAssert(n3->allocation_ != RPM3::EAllocation::Sequential &&
           "AllocateSeid and AllocateSeidNear mixed on one seid space");
  n3->allocation_ = RPM3::EAllocation::Near;

  const uint32 hint = seidLow;
  auto* p = static_cast<RPMi*>(n3->GetChild(ByteOf(hint, 3), true));
  auto* q = static_cast<RPMi*>(p->GetChild(ByteOf(hint, 2), true));
  RPMNode* f = q->GetChild(ByteOf(hint, 1), true);

  RPMNode* leaf = nullptr;
  if (f->numChildren_ < kFanOut) {
    ++f->allocationCount_;
    leaf = f;
  } else {
    // The leaf that took the overflow of f last time, unless it is full or
    // already busy with allocations of its own.
    const uint32 a = static_cast<uint32>(f->allocationHint_);
    if (a != 0) {
      RPMNode* c = nullptr;
      // The hint is a leaf's low word, whose bytes 2, 1 and 0 are the steps down from level 3.
      // Nothing is created on the way, so a hint whose leaf is gone is simply passed over.
      if (auto* cp = static_cast<RPMi*>(n3->GetChild(ByteOf(a, 2), false)))
        if (auto* cq = static_cast<RPMi*>(cp->GetChild(ByteOf(a, 1), false))) c = cq->GetChild(ByteOf(a, 0), false);
      // Both limits must be passed to count as busy: 77 slots used with 13 allocations of its own
      // rule the leaf out, while 200 slots with 12 do not.
      if (c != nullptr && c->numChildren_ < kFanOut && !(c->numChildren_ > 76 && c->allocationCount_ > 12)) leaf = c;
    }
    if (leaf == nullptr) {
      leaf = AllocateLeaf(n3, p, q);
      if (leaf == nullptr) return false;
      f->allocationHint_ = static_cast<int32>(leaf->seid_.low);
      f->MarkDirty();
    }
  }
  seidLow = leaf->AllocateSlot();
  return true;
}

// A new leaf near the level-1 node q (under p, under n3), or null when n3
// has no room for another level-2 node.
RPMNode* RPM7::AllocateLeaf(RPM3* n3, RPMNode* p, RPMNode* q) {
  // Looks for a level-1 parent with room: q itself, then the one q's hint names, then a new one.
  // The hint remembers where the overflow went, so that later overflow from q gathers there.
  RPMi* parent1 = nullptr;
  if (q->numChildren_ < kFanOut) {
    ++q->allocationCount_;
    parent1 = static_cast<RPMi*>(q);
  } else {
    const uint32 qh = static_cast<uint32>(q->allocationHint_);
    RPMi* hinted = nullptr;
    if (auto* hp = static_cast<RPMi*>(n3->GetChild(ByteOf(qh, 1), false)))
      hinted = static_cast<RPMi*>(hp->GetChild(ByteOf(qh, 0), false));
    // A hinted node is taken only while less than half full, which leaves the rest of its room for
    // allocations near its own seids.
    if (hinted != nullptr && hinted->numChildren_ < kFanOut / 2) {
      parent1 = hinted;
    } else {
      // A new level-1 node, its parent chosen the same way one level up.
      RPMi* parent2 = nullptr;
      if (p->numChildren_ < kFanOut) {
        ++p->allocationCount_;
        parent2 = static_cast<RPMi*>(p);
      } else {
        // A level-2 node's low word ends in its index under n3, so byte 0 is enough here, where
        // the level-1 hint above needed two bytes.
        const uint32 ph = static_cast<uint32>(p->allocationHint_);
        auto* hp = static_cast<RPMi*>(n3->GetChild(ByteOf(ph, 0), false));
        if (hp != nullptr && hp->numChildren_ < kFanOut / 2) {
          parent2 = hp;
        } else {
          parent2 = static_cast<RPMi*>(n3->AppendChild());
          if (parent2 == nullptr) return nullptr;
          p->allocationHint_ = static_cast<int32>(parent2->seid_.low);
          p->MarkDirty();
        }
      }
      // Cannot be null: parent2 is p with room, a node less than half full, or a new one. The same
      // holds for parent1 in the last line.
      parent1 = static_cast<RPMi*>(parent2->AppendChild());
      q->allocationHint_ = static_cast<int32>(parent1->seid_.low);
      q->MarkDirty();
    }
  }
  return parent1->AppendChild();
}

// Adds the SeidLows that have a location to the end of out, in rising order, loading stored nodes
// as it goes. Seids allocated but not yet written are left out, as their slots are empty.
void RPM7::GetSeidLows(std::vector<uint32>& out, uint32 seidHigh) {
  CheckSpace(seidHigh, "GetSeidLows()");
  std::lock_guard lock(mutex_);
  RPM3* n3 = Level3(seidHigh, false);
  if (n3 == nullptr) return;
  for (int32 i2 = 0; i2 < n3->numChildren_; ++i2) {
    auto* p = static_cast<RPMi*>(n3->GetChild(i2, false));
    if (p == nullptr) continue;
    for (int32 i1 = 0; i1 < p->numChildren_; ++i1) {
      auto* q = static_cast<RPMi*>(p->GetChild(i1, false));
      if (q == nullptr) continue;
      for (int32 i0 = 0; i0 < q->numChildren_; ++i0) {
        RPMNode* f = q->GetChild(i0, false);
        if (f == nullptr) continue;
        // The three child indices are the upper bytes of the SeidLow: 1, 0 and 2 with slot 3 make
        // 0x01000203.
        const uint32 base = (static_cast<uint32>(i2) << 24) | (static_cast<uint32>(i1) << 16) | (static_cast<uint32>(i0) << 8);
        for (int32 s = 0; s < f->numChildren_; ++s)
          if (!f->slots_[s].IsEmpty()) out.push_back(base | static_cast<uint32>(s));
      }
    }
  }
}

bool RPM7::GetChildSeids(std::vector<Seid>& out, Seid seid, bool all) {
  std::lock_guard lock(mutex_);
  RPMNode* node = FindNode(seid);
  if (node == nullptr) return false;
  int32 limit = node->numChildren_;
  // Without all, the root lists just the children in the lower half of its slots.
  if (node == this && !all && limit > kFanOut / 2) limit = kFanOut / 2;
  for (int32 i = 0; i < limit; ++i)
    if (node->HasChild(i)) out.push_back(ChildNodeSeid(node->seid_, i));
  return true;
}

bool RPM7::PrintNode(Seid seid, TextWriter& w) {
  std::lock_guard lock(mutex_);
  RPMNode* node = FindNode(seid);
  if (node == nullptr) return false;
  node->Print(w);
  return true;
}

void RPM7::WriteSeidAllocationInfo(TextWriter& w) {
  std::lock_guard lock(mutex_);
  // The lock is taken once here; the base method recurses through the nodes and takes none.
  RPMi::WriteSeidAllocationInfo(w);
}

int32 RPM7::GetNextSeidHigh() {
  std::lock_guard lock(mutex_);
  // Negative once the SeidHighs are used up.
  return nextSeidHigh_;
}

}  // namespace orvo
