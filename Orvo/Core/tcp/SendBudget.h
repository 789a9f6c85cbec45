// The memory that the connections of a process hold for the large messages
// they make and send, counted together (one per completion pool).
#pragma once

#include <deque>
#include <mutex>
#include <unordered_map>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// The most bytes that the large messages of a process's connections hold
// together while they are made and until they have left, unless set
// otherwise.
inline constexpr int64 kDefaultSendBudget = int64{256} << 20;
// Room given back since the process's free memory was last handed back to
// the system, past which it is handed back again.
inline constexpr int64 kSendRoomTrimBytes = int64{32} << 20;

// Counts the room of large messages, from before a message is made until
// it has left the process, and refuses room past a limit: peers that do not
// take what they were sent cannot make a process hold a message for each
// of them. Any thread.
//
// Each holder (a connection) holds room for at most one message at a time.
// A request that does not fit first takes the room of the messages whose
// peers have taken nothing of them for a while (their holders say so),
// the oldest room first, then that of the messages made that at their
// peers' pace would still need long to leave (their holders say how long),
// the longest first; their holders are told to end. A request that
// still does not fit waits: it is refused, and its holder is told once
// room has come back, in the order the requests came, and then tries
// again. A holder that waited does not take another's room: only a
// newcomer does, so that a crowd of peers that read nothing cannot take
// each other's room in turn.
class SendBudget {
 public:
  class Holder {
   public:
    // Whether its message has been sent and its peer has taken nothing of
    // it for a while.
    virtual bool IsStalled() const = 0;
    // How long its message would still need to leave at the pace its peer
    // takes it, when that is too long by its own rule; else 0.
    virtual int64 GetTimeToLeaveMs() const { return 0; }
    // Its room was taken for another's message (under the budget's lock: it
    // must only make its sending end soon, without waiting for anything):
    // because it was stalled (timeToLeaveMs 0) or would need that long to
    // leave.
    virtual void OnDropped(int64 bytes, int64 timeToLeaveMs) = 0;
    // Room came back while it waited: it may try again (under the budget's
    // lock, as OnDropped).
    virtual void OnRoom() = 0;

   protected:
    ~Holder() = default;

   private:
    friend class SendBudget;
    bool forgotten_ = false;  // under the budget's lock: Forget was called
  };

  explicit SendBudget(int64 limit = kDefaultSendBudget) : limit_(limit) {}
  SendBudget(const SendBudget&) = delete;
  SendBudget& operator=(const SendBudget&) = delete;

  // Room of n bytes for the holder's next message, in place of what it
  // held; false, holding nothing, when it does not fit even after taking
  // the room of stalled messages (or when the holder's room was taken
  // before): the holder is told OnRoom when it may try again. A holder
  // that was forgotten takes nothing and is told nothing.
  bool TryTake(Holder* holder, int64 n);
  // The holder's message was made: it holds n bytes from now on (more than
  // it took, too).
  void Keep(Holder* holder, int64 n);
  // The holder's message has left, or none was made: its room goes back.
  void Give(Holder* holder);
  // The holder is going: its room goes back, and it is never called again;
  // whatever it asks after takes nothing. Its memory is freed after (then
  // TrimIfDue).
  void Forget(Holder* holder);
  // Hands the process's free memory back to the system once the messages
  // that left or went since it last did held enough (the room taken for a
  // message and not used by it is no memory freed): the freed buffers of
  // large messages lie among smaller blocks that stay, whose pages the
  // allocator keeps unless told. Only here, never inside the calls above,
  // which a session makes under its own locks: call it outside every lock
  // that a pool worker or another thread may wait for (it takes a few
  // milliseconds on a large heap).
  void TrimIfDue();
  // The times TrimIfDue handed memory back so far.
  int64 GetTrims() const;

  int64 GetUsed() const;
  int64 GetLimit() const;
  // Takes effect for the next request; what is held stays held.
  void SetLimit(int64 limit);
  // Messages whose room was taken for another's so far.
  int64 GetDropped() const;
  // Holders waiting for room (a snapshot).
  int32 GetWaiting() const;
  // Whether the holder holds room now.
  bool Holds(const Holder* holder) const;
  // The bytes of the holder's message made and not yet left (0 when it
  // holds none, or room for one still being made).
  int64 GetMade(const Holder* holder) const;

 private:
  struct Held {
    int64 bytes = 0;
    uint64 since = 0;  // the order of its request
    int64 owed = 0;    // room taken from it, whose memory goes with its connection
    bool made = false; // its message was made: its bytes are memory it holds
    bool dropped = false;
  };
  struct Waiter {
    Holder* holder;
    int64 bytes;  // its request
  };
  // Under the lock: the holder's room goes back; waiters are told when
  // room came back.
  void GiveLocked(Holder* holder);
  // Under the lock: tells the first waiters that room came back.
  void WakeWaiters();

  mutable std::mutex mutex_;
  int64 limit_;
  int64 used_ = 0;
  int64 dropped_ = 0;
  int64 givenBack_ = 0;  // memory of messages freed since the last trim
  int64 trims_ = 0;
  uint64 next_ = 0;
  std::unordered_map<Holder*, Held> held_;
  std::deque<Waiter> waiting_;
};

}  // namespace orvo
