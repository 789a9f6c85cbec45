// A set of pointers kept in one array, with an open-addressing index beside
// it: an insertion costs one probe of the index and no allocation of its
// own, any element is at hand in constant time (begin), and walking the set
// walks the array. A change log notes millions of nodes in the course of a
// long merge; a node-based hash set allocated and freed a node for each.
//
// Erasing moves the array's last element into the erased one's place, so
// iterators do not survive an insertion or an erasure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvo {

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

  std::size_t count(const T* p) const noexcept { return Find(p) != kNone ? 1 : 0; }

  // Whether p was missing. Strong guarantee: a failed allocation leaves the
  // set as it was.
  bool insert(const T* p) {
    if (Find(p) != kNone) return false;
    if ((items_.size() + 1) * 4 > slots_.size() * 3) Grow();
    items_.push_back(p);
    Place(p, static_cast<uint32_t>(items_.size() - 1));
    return true;
  }

  std::size_t erase(const T* p) noexcept {
    std::size_t s = Find(p);
    if (s == kNone) return 0;
    const uint32_t at = slots_[s].at;
    RemoveSlot(s);
    const T* last = items_.back();
    items_.pop_back();
    if (at != items_.size()) {  // the last element takes the erased one's place
      items_[at] = last;
      slots_[Find(last)].at = at;
    }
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
    std::vector<Slot>().swap(slots_);
  }

  void swap(PointerSet& o) noexcept {
    items_.swap(o.items_);
    slots_.swap(o.slots_);
  }

 private:
  struct Slot {
    const T* key = nullptr;  // null: free
    uint32_t at = 0;         // its index in items_
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  std::size_t Home(const T* p) const noexcept {
    // Fibonacci hashing of the address; the high bits are the best mixed.
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
  }

  std::size_t Find(const T* p) const noexcept {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = Home(p);; s = (s + 1) & mask) {
      if (slots_[s].key == p) return s;
      if (slots_[s].key == nullptr) return kNone;
    }
  }

  void Place(const T* p, uint32_t at) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = Home(p);
    while (slots_[s].key != nullptr) s = (s + 1) & mask;
    slots_[s] = {p, at};
  }

  // Frees slot s, moving back the entries after it that would no longer be
  // found from their homes (linear probing without tombstones).
  void RemoveSlot(std::size_t s) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = s;
    for (std::size_t j = (s + 1) & mask; slots_[j].key != nullptr; j = (j + 1) & mask) {
      const std::size_t home = Home(slots_[j].key);
      // j's entry may fill the hole when its home is not cyclically in (hole, j].
      const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!between) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
  }

  void Grow() {
    std::vector<Slot> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    items_.reserve(bigger.size());  // before anything changes: may throw
    slots_.swap(bigger);
    for (uint32_t i = 0; i < items_.size(); ++i) Place(items_[i], i);
  }

  std::vector<const T*> items_;
  std::vector<Slot> slots_;  // a power of two in size, at most three quarters used
};

}  // namespace orvo
