#include "tcp/SendBudget.h"

#include <malloc.h>

#include <algorithm>

namespace orvo {

bool SendBudget::TryTake(Holder* holder, int64 n) {
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    // (Its connection's writer may ask once more after Forget: it gets
    // nothing, and no entry that would outlive it.)
    if (holder->forgotten_) return false;
    Held& h = held_[holder];
    if (h.dropped) return false;
    GiveLocked(holder);
    const auto queued = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.holder == holder; });
    if (used_ + n > limit_ && used_ > 0 && queued == waiting_.end()) {
      // A newcomer: the oldest room of stalled messages makes way, then
      // the room of the messages made that would need longest to leave.
      while (used_ + n > limit_ && used_ > 0) {
        Holder* oldest = nullptr;
        Held* oldestHeld = nullptr;
        for (auto& [other, held] : held_) {
          if (other == holder || held.dropped || held.bytes <= 0 || !other->IsStalled()) continue;
          if (oldestHeld == nullptr || held.since < oldestHeld->since) {
            oldest = other;
            oldestHeld = &held;
          }
        }
        int64 timeToLeave = 0;
        if (oldest == nullptr) {
          for (auto& [other, held] : held_) {
            if (other == holder || held.dropped || held.bytes <= 0 || !held.made) continue;
            if (const int64 t = other->GetTimeToLeaveMs(); t > timeToLeave) {
              timeToLeave = t;
              oldest = other;
              oldestHeld = &held;
            }
          }
        }
        if (oldest == nullptr) break;
        const int64 bytes = oldestHeld->bytes;
        used_ -= bytes;
        oldestHeld->bytes = 0;
        if (oldestHeld->made) oldestHeld->owed = bytes;  // freed when its connection goes
        oldestHeld->made = false;
        oldestHeld->dropped = true;
        ++dropped_;
        oldest->OnDropped(bytes, timeToLeave);
      }
    }
    // (A message larger than the whole budget goes when nothing else is
    // held.)
    if (used_ + n <= limit_ || used_ == 0) {
      if (queued != waiting_.end()) waiting_.erase(queued);
      h.bytes = n;
      h.since = next_++;
      h.made = false;
      used_ += n;
      taken = true;
    } else if (queued == waiting_.end()) {
      waiting_.push_back({holder, n});
    }
  }
  return taken;
}

void SendBudget::Keep(Holder* holder, int64 n) {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(holder);
  if (it == held_.end() || it->second.dropped) return;
  const int64 before = it->second.bytes;
  it->second.bytes = n;
  it->second.made = true;
  used_ += n - before;
  // (What the message did not use of its room was never memory.)
  if (n < before) WakeWaiters();
}

void SendBudget::Give(Holder* holder) {
  std::lock_guard lock(mutex_);
  GiveLocked(holder);
}

void SendBudget::Forget(Holder* holder) {
  {
    std::lock_guard lock(mutex_);
    GiveLocked(holder);
    holder->forgotten_ = true;
    if (const auto it = held_.find(holder); it != held_.end()) {
      givenBack_ += it->second.owed;
      held_.erase(it);
    }
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.holder == holder; }),
        waiting_.end());
  }
}

void SendBudget::GiveLocked(Holder* holder) {
  const auto it = held_.find(holder);
  if (it == held_.end() || it->second.bytes == 0) return;
  used_ -= it->second.bytes;
  if (it->second.made) givenBack_ += it->second.bytes;
  it->second.bytes = 0;
  it->second.made = false;
  WakeWaiters();
}

void SendBudget::WakeWaiters() {
  // Those told, in order, are as many as the room left takes with the
  // requests they made.
  int64 left = limit_ - used_;
  for (const Waiter& w : waiting_) {
    if (left < w.bytes && left < limit_) break;
    left -= w.bytes;
    w.holder->OnRoom();
  }
}

void SendBudget::TrimIfDue() {
  {
    std::lock_guard lock(mutex_);
    if (givenBack_ < kSendRoomTrimBytes) return;
    givenBack_ = 0;
    ++trims_;
  }
  ::malloc_trim(0);
}

int64 SendBudget::GetTrims() const {
  std::lock_guard lock(mutex_);
  return trims_;
}

int64 SendBudget::GetUsed() const {
  std::lock_guard lock(mutex_);
  return used_;
}

int64 SendBudget::GetLimit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void SendBudget::SetLimit(int64 limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

int64 SendBudget::GetDropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

int32 SendBudget::GetWaiting() const {
  std::lock_guard lock(mutex_);
  return int32(waiting_.size());
}

bool SendBudget::Holds(const Holder* holder) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(const_cast<Holder*>(holder));
  return it != held_.end() && it->second.bytes > 0;
}

int64 SendBudget::GetMade(const Holder* holder) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(const_cast<Holder*>(holder));
  return it != held_.end() && it->second.made ? it->second.bytes : 0;
}

}  // namespace orvo
