// A set of pointers kept in one array, with an open-addressing index beside
// it: an insertion costs one probe of the index and no allocation of its
// own, any element is at hand in constant time (begin), and walking the set
// walks the array. A change log notes millions of nodes in the course of a
// long merge; a node-based hash set allocated and freed a node for each.
//
// The index grows without a pause: a growth makes the index twice as large
// (its memory zeroed by the system as it is first touched, see Table) and
// every later insertion or erasure moves a few entries of the old one into
// it, so that no single call re-places millions of entries while its
// caller holds a lock others wait for.
//
// Erasing moves the array's last element into the erased one's place, so
// iterators do not survive an insertion or an erasure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "ovUtils/MappedMemory.h"

namespace orvo {

// The home slot of an address in an open-addressing index of mask + 1
// slots (a power of two): Fibonacci hashing of the address, whose high bits
// are the best mixed.
inline std::size_t AddressHome(const void* p, std::size_t mask) noexcept {
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & mask;
}

template <class T>
class PointerSet {
 public:
  using const_iterator = typename std::vector<const T*>::const_iterator;

  PointerSet() = default;
  PointerSet(PointerSet&& o) noexcept { swap(o); }
  PointerSet& operator=(PointerSet&& o) noexcept {
    if (this != &o) {
      PointerSet gone;
      gone.swap(o);
      swap(gone);
    }
    return *this;
  }
  PointerSet(const PointerSet&) = delete;
  PointerSet& operator=(const PointerSet&) = delete;

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

  std::size_t count(const T* p) const noexcept { return Locate(p) != nullptr ? 1 : 0; }

  // Whether p was missing. Strong guarantee: a failed allocation leaves the
  // set as it was.
  bool insert(const T* p) {
    if (Locate(p) != nullptr) return false;
    if ((items_.size() + 1) * 4 > slots_.size() * 3) Grow();
    items_.push_back(p);  // room reserved by Grow
    Place(slots_, p, static_cast<uint32_t>(items_.size() - 1));
    MoveSome();
    return true;
  }

  std::size_t erase(const T* p) noexcept {
    uint32_t at = 0;
    if (const std::size_t s = FindIn(slots_, p); s != kNone) {
      at = slots_[s].at;
      RemoveSlot(s);
    } else if (const std::size_t o = FindIn(old_, p); o != kNone) {
      at = old_[o].at;
      old_[o].key = Gone();
    } else {
      return 0;
    }
    const T* last = items_.back();
    items_.pop_back();
    if (at != items_.size()) {  // the last element takes the erased one's place
      items_[at] = last;
      Locate(last)->at = at;
    }
    MoveSome();
    return 1;
  }

  // Takes o's elements that this set lacks; o is left empty.
  void merge(PointerSet& o) {
    if (empty()) {
      swap(o);
      return;
    }
    for (const T* p : o.items_) insert(p);
    o.clear();
  }

  // Gives the memory back too.
  void clear() noexcept {
    std::vector<const T*>().swap(items_);
    slots_ = Table();
    old_ = Table();
    scan_ = 0;
  }

  void swap(PointerSet& o) noexcept {
    items_.swap(o.items_);
    slots_.swap(o.slots_);
    old_.swap(o.old_);
    std::swap(scan_, o.scan_);
  }

 private:
  struct Slot {
    const T* key = nullptr;  // null: free; Gone(): erased from the old index
    uint32_t at = 0;         // its index in items_
  };
  static_assert(std::is_trivially_copyable_v<Slot>);

  // Slots whose memory starts as zero bytes (a free slot). A large index
  // is a mapped block (see MappedMemory.h): its entries land all over it,
  // and the first insertions after a growth would each touch a page never
  // touched before.
  class Table {
   public:
    Table() = default;
    explicit Table(std::size_t n) : size_(n) {
      const std::size_t bytes = n * sizeof(Slot);
      slots_ = static_cast<Slot*>(bytes >= kMappedFromBytes ? MapZeroedBlock(bytes) : std::calloc(n, sizeof(Slot)));
      if (slots_ == nullptr) throw std::bad_alloc();
    }
    Table(Table&& o) noexcept { swap(o); }
    Table& operator=(Table&& o) noexcept {
      Table gone;
      gone.swap(o);
      swap(gone);
      return *this;
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
      const std::size_t bytes = size_ * sizeof(Slot);
      if (bytes >= kMappedFromBytes)
        UnmapBlock(slots_, bytes);
      else
        std::free(slots_);
    }
    void swap(Table& o) noexcept {
      std::swap(slots_, o.slots_);
      std::swap(size_, o.size_);
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Slot& operator[](std::size_t i) noexcept { return slots_[i]; }
    const Slot& operator[](std::size_t i) const noexcept { return slots_[i]; }

   private:
    Slot* slots_ = nullptr;
    std::size_t size_ = 0;
  };

  static constexpr std::size_t kNone = ~std::size_t{0};
  // The old index's slots looked at per insertion or erasure while a growth
  // is under way: it ends before the new index is three quarters used.
  static constexpr std::size_t kMovedPerCall = 4;

  // The key of an entry erased from the old index, which its probes pass
  // over (no element of the set has this address).
  static const T* Gone() noexcept {
    static const char gone = 0;
    return reinterpret_cast<const T*>(&gone);
  }

  static std::size_t Home(const Table& t, const T* p) noexcept { return AddressHome(p, t.size() - 1); }

  static std::size_t FindIn(const Table& t, const T* p) noexcept {
    if (t.empty()) return kNone;
    const std::size_t mask = t.size() - 1;
    for (std::size_t s = Home(t, p);; s = (s + 1) & mask) {
      if (t[s].key == p) return s;
      if (t[s].key == nullptr) return kNone;
    }
  }

  // p's slot in whichever index holds it (each element is in one).
  Slot* Locate(const T* p) noexcept {
    if (const std::size_t s = FindIn(slots_, p); s != kNone) return &slots_[s];
    if (const std::size_t o = FindIn(old_, p); o != kNone) return &old_[o];
    return nullptr;
  }
  const Slot* Locate(const T* p) const noexcept { return const_cast<PointerSet*>(this)->Locate(p); }

  static void Place(Table& t, const T* p, uint32_t at) noexcept {
    const std::size_t mask = t.size() - 1;
    std::size_t s = Home(t, p);
    while (t[s].key != nullptr) s = (s + 1) & mask;
    t[s] = {p, at};
  }

  // Frees slot s of the current index, moving back the entries after it
  // that would no longer be found from their homes (linear probing without
  // tombstones; the old index only loses entries, so it keeps its
  // tombstones until it goes).
  void RemoveSlot(std::size_t s) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = s;
    for (std::size_t j = (s + 1) & mask; slots_[j].key != nullptr; j = (j + 1) & mask) {
      const std::size_t home = Home(slots_, slots_[j].key);
      // j's entry may fill the hole when its home is not cyclically in (hole, j].
      const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!between) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
  }

  // A larger index; the old one's entries move to it a few at a time.
  void Grow() {
    // (Moving kMovedPerCall slots per call, a growth ends long before the
    // next one is due; one still under way would end here.)
    while (!old_.empty()) MoveSome();
    Table bigger(slots_.empty() ? 16 : slots_.size() * 2);
    items_.reserve(bigger.size());  // before anything changes: may throw
    old_ = std::move(slots_);
    slots_ = std::move(bigger);
    scan_ = 0;
  }

  void MoveSome() noexcept {
    if (old_.empty()) return;
    for (std::size_t k = 0; k < kMovedPerCall && scan_ < old_.size(); ++k, ++scan_) {
      Slot& s = old_[scan_];
      if (s.key == nullptr || s.key == Gone()) continue;
      Place(slots_, s.key, s.at);
      s.key = Gone();
    }
    if (scan_ == old_.size()) {
      old_ = Table();
      scan_ = 0;
    }
  }

  std::vector<const T*> items_;
  Table slots_;  // a power of two in size, at most three quarters used
  Table old_;    // while a growth is under way: the index before it
  std::size_t scan_ = 0;  // the old index's slots moved so far
};

}  // namespace orvo
