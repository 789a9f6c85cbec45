// The memory that receive buffers hold for large frames, counted across the
// connections of a process (one per completion pool).
#pragma once

#include <mutex>
#include <unordered_map>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// The most bytes that the receive buffers of a process hold beyond their
// start size together, unless set otherwise: what large frames, and frames
// that have not yet arrived whole, take.
inline constexpr int64 kDefaultFrameBudget = int64{256} << 20;

// Counts the bytes that receive buffers hold beyond their start size, and
// refuses growth past a limit: a few peers sending parts of large frames
// cannot take the process's memory between them. Any thread.
//
// Each taker (a receive buffer) is named by its address. A taker may come
// with a Holder, through which the budget can take its room back: when a
// growth does not fit, the room of the oldest frames whose holders allow it
// (their peers have not completed a sync) is taken back first, oldest
// first, so that peers who send parts of large frames and stop cannot keep
// a newcomer's first sync out. A frame's age is the time since its taker
// last went from holding nothing to holding room.
class FrameBudget {
 public:
  class Holder {
   public:
    // Whether its frame may be dropped for another's room.
    virtual bool MayBeDropped() const = 0;
    // Its room was taken back (under the budget's lock: it must only make
    // its frame end soon, without waiting for anything).
    virtual void OnDropped(int64 bytes) = 0;

   protected:
    ~Holder() = default;
  };

  explicit FrameBudget(int64 limit = kDefaultFrameBudget) : limit_(limit) {}
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // The taker takes n more bytes; false, taking nothing, when the total
  // would pass the limit even after dropping what may be dropped, or when
  // the taker's own room was taken back before.
  bool TryTake(const void* taker, int64 n, Holder* holder = nullptr);
  // The taker gives n bytes back (nothing after its room was taken back).
  void Give(const void* taker, int64 n);
  // The taker is gone: whatever it still holds goes back, and its holder is
  // never called again.
  void Forget(const void* taker);

  int64 GetUsed() const;
  int64 GetLimit() const;
  // Takes effect for the next growth; what is held stays held.
  void SetLimit(int64 limit);
  // Frames dropped for room so far.
  int64 GetDropped() const;

 private:
  struct Taker {
    int64 taken = 0;
    uint64 since = 0;  // order of its first take since it last held nothing
    Holder* holder = nullptr;
    bool dropped = false;
  };

  mutable std::mutex mutex_;
  int64 limit_;
  int64 used_ = 0;
  int64 dropped_ = 0;
  uint64 next_ = 0;
  std::unordered_map<const void*, Taker> takers_;
};

}  // namespace orvo
