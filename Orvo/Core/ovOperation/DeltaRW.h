// The exchange with one peer of a working set: the machine owns one
// DeltaRW per connected peer. Its writer half collects what the peer has
// not been sent yet; local recording adds to it once the peer's vector time
// is known (Init), and WriteNextDelta empties it into the next message. Its
// reader half keeps what the peer's messages set up (caches, OidHigh
// conversions, the peer's vector time) for WorkingSetMachine::
// DeserialiseNextDelta.
//
// A delta message:
//
//   flags byte        bit n set when section n follows (DeltaSections.h)
//   time delta        compact count; per site that moved since the last
//                     message, its SiteId through the SiteId cache and the
//                     compact increment
//   sections          in ascending bit order
//
// Both halves see every message of their direction in order; a new
// connection takes a new DeltaRW. A DeltaRW whose read or write raised is
// out of step with its peer and refuses any further read or write
// (ProgrammingErrorException).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ovObject/IObject.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

class VectorCutCursors;
class WorkingSetMachine;

// How many transactions of the machine's time a peer of that vector time
// lacks. Under the persistent space's lock.
int64 CountLackedOperations(WorkingSetMachine& machine, const FullVectorTime& peerTime);

class DeltaRW {
 public:
  // Made by WorkingSetMachine::CreateDeltaRW only.
  // notifier: the connection's IMoreToSend pair, or null.
  DeltaRW(WorkingSetMachine* machine, AnyInterface notifier);
  ~DeltaRW();
  DeltaRW(const DeltaRW&) = delete;
  DeltaRW& operator=(const DeltaRW&) = delete;

  // ---- the reflected methods, in table order

  // Removes the DeltaRW from its machine and frees it.
  void Close();
  // Reads and applies the peer's next message
  // (WorkingSetMachine::DeserialiseNextDelta); answers the position after
  // it. appliedChanges: whether it brought anything new.
  InputArchive DeserialiseNextDelta(InputArchive in, bool& appliedChanges);
  // Takes the peer's vector time (its SiteIds numbered in the working
  // set's site map), fills the pending collections with what the peer
  // lacks of the history, and starts collecting local changes for it.
  // Under the persistent space's lock, once, before any WriteNextDelta.
  void Init(const FullVectorTime& peerTime);
  // Whether any pending collection of the writer half holds something.
  bool HaveChangesToSend() const;
  // Writes the next message for the peer; false, writing nothing, when the
  // peer holds every operation there is (the collections then stay). Only
  // while this site holds operations beyond its time (WorkingSetMachine::
  // HoldsOperationsBeyondItsTime) does a peer that holds its time get a
  // message, of what it lacks of those, when there is any.
  // Under the persistent space's lock in exclusive mode.
  //
  // A delta that would take more than the message budget is cut: the
  // message ends at the latest cut of the history that keeps it within the
  // budget (MessageEnds: one this site passed through since it opened,
  // WorkingSetMachine::GetCuts, or, when the peer lacks the transactions of
  // one site only, any GSN of that site), carries every operation the peer
  // lacks below it (each record as it stood there) and tells the peer that
  // vector time; the rest stays pending for the next messages. When no cut keeps a message within the budget the
  // earliest one is taken; a message that would still pass
  // kMaxMessageBytes raises ProgrammingErrorException (traced) instead.
  bool WriteNextDelta(Archive& ar);

  // The budget of one message: a connection refuses frames beyond 64 MiB,
  // and a message's memory is held whole at both ends.
  // A delta of fewer than wholeBelow transactions is tried whole first,
  // before any cut.
  static constexpr uint64 kDefaultMessageBudget = uint64{8} << 20;
  static constexpr uint64 kMaxMessageBytes = (uint64{64} << 20) - 4096;
  static constexpr int64 kDefaultWholeBelow = 256;
  void SetMessageBudget(uint64 bytes, int64 wholeBelow = kDefaultWholeBelow) {
    budget_ = bytes;
    wholeBelow_ = wholeBelow;
  }
  uint64 GetMessageBudget() const { return budget_; }

  // Whether the peer lacks so many transactions that the next message is
  // chosen among cuts (at least wholeBelow): a long piece of work. Under
  // the persistent space's lock, once Init was called.
  bool LacksMany() const;
  // Called under the space's lock between the slices of such a message
  // (once its estimate is made, then between the tries of its ends), which
  // may let go of the lock and take it back meanwhile: what others change
  // then goes to the next message, this one ending at the time the delta
  // was begun at, at the latest. Null (the default): the lock is held
  // throughout.
  void SetBetweenSlices(std::function<void()> f) { betweenSlices_ = std::move(f); }

  WorkingSetMachine* GetMachine() const { return machine_; }
  AnyInterface GetNotifier() const { return notifier_; }

  // Whether a read or write raised: the DeltaRW is then unusable.
  bool IsBroken() const { return broken_; }

  // ---- the writer half

  // Whether Init was called: only then does recording add to it.
  bool IsInitialised() const { return initialised_; }
  // Guarded by the machine's mutex.
  PendingSends& Pending() { return pending_; }
  const PendingSends& Pending() const { return pending_; }
  // The peer's vector time given to Init (under the writer's mutex).
  VectorTime GetPeerTime() const;
  // What the peer has accumulated from this writer's time deltas.
  const VectorTime& GetSentTime() const { return sent_; }
  OidHighWriter& GetOidHighWriter() { return oidHighWriter_; }
  DeltaWriterCaches& GetWriterCaches() { return writerCaches_; }

  // ---- the reader half

  OidHighReader& GetOidHighReader() { return oidHighReader_; }
  DeltaReaderCaches& GetReaderCaches() { return readerCaches_; }
  // What this connection's messages held back (HeldBack): the time merged
  // from any later message of the connection stays below it too, for the
  // peer does not send the records again.
  HeldBack::OnLink& HeldOnLink() { return heldOnLink_; }
  // Where the batches of this connection's last message that went in
  // batches left off (ApplyInBatches): the runs its next batch would have
  // taken (0: none went in batches yet), and whether a copy watched the
  // lists then. The next such message's first batch starts from it.
  struct BatchPace {
    std::size_t runs = 0;
    bool watched = false;
  };
  BatchPace& GetBatchPace() { return batchPace_; }

  // Marks the DeltaRW unusable (a read or write raised).
  void SetBroken() { broken_ = true; }
  // Raises ProgrammingErrorException when the DeltaRW is broken.
  void RequireUsable() const;

 private:
  WorkingSetMachine* machine_;
  AnyInterface notifier_;
  bool broken_ = false;

  // The reader half.
  DeltaReaderCaches readerCaches_;
  OidHighReader oidHighReader_;
  HeldBack::OnLink heldOnLink_;
  BatchPace batchPace_;

  // The writer half.
  bool initialised_ = false;
  DeltaWriterCaches writerCaches_;
  PendingSends pending_;
  OidHighWriter oidHighWriter_;
  VectorTime sent_;
  mutable std::mutex writerMutex_;
  VectorTime peerTime_;
  uint64 budget_ = kDefaultMessageBudget;
  int64 wholeBelow_ = kDefaultWholeBelow;
  // The bytes of the last message written whole, kept for their storage.
  std::vector<octet> messageBytes_;
  // The records of long vector histories for the messages of a cut delta,
  // kept from one message to the next while the machine's time and the
  // peer's stay as they were.
  std::unique_ptr<VectorCutCursors> cutCursors_;
  // The records of the last message WriteMessage wrote.
  int64 recordsWritten_ = 0;
  std::function<void()> betweenSlices_;

  // One message of the operations in [known, upto) (upto null: the whole
  // delta up to the current time) into ar, the flags from sending's
  // collections; see DeltaSectionWriter.
  void WriteMessage(Archive& ar, const VectorTime& known, const VectorTime* upto, PendingSends& sending,
                    uint64 abortAbove);
  // What writing a message changes in the writer half: its caches and
  // OidHigh announcements.
  struct WriterState {
    DeltaWriterCaches caches;
    OidHighWriter::Announced announced;
  };
  WriterState SaveWriterState() const { return {writerCaches_, oidHighWriter_.Save()}; }
  void RestoreWriterState(const WriterState& s);
  // The same without copies (see IdCache::Mark): from the mark on, Undo
  // takes the writer half back to it, Keep keeps what was written.
  void MarkWriterState();
  void UndoWriterState();
  void KeepWriterState() noexcept;
  // The message into bytes, written from the writer state `from`, or false
  // when it passed abortAbove (0: no limit), while being written or whole
  // (bytes then holds what was written up to the record that passed it);
  // `after` gets the state it leaves.
  bool TryMessage(const WriterState& from, const VectorTime& known, const VectorTime* upto,
                  const PendingSends& sending, uint64 abortAbove, std::vector<octet>& bytes, WriterState& after);
  // The same from the writer's state as it is, which a message over the
  // budget leaves as its writing did.
  bool WriteWithin(const VectorTime& known, const VectorTime* upto, const PendingSends& sending,
                   uint64 abortAbove, std::vector<octet>& bytes);
  // The vector times a message may end at, ascending, each between known
  // and current (both excluded) and a consistent cut of the history.
  std::vector<VectorTime> MessageEnds(const VectorTime& known, const VectorTime& current) const;
  // WriteNextDelta for a delta that may need cutting.
  void WriteCutDelta(Archive& ar, const VectorTime& known, PendingSends& sending);
};

}  // namespace orvo
