// The interfaces of a log-structured store: serial elements (byte strings
// addressed by seids) written and deleted in transactions and read back as
// streams or whole buffers, and the allocators of seids.
//
// Only a SeidHigh from 1 to 0x7FFFFFFF names a caller's serial element.
// Seids are passed as (SeidLow, SeidHigh).
#pragma once

#include <vector>

#include "ovLss/LssFormat.h"
#include "ovLss/LssSettings.h"
#include "ovLss/OpenLSS.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class ICloseableInputStream;
class ICloseableOutputStream;
class TextWriter;

// A whole serial element in one buffer.
class IContiguousSerialElement {
 public:
  // Gives the buffer back and destroys the object.
  virtual void Release() = 0;
  // The element's bytes; valid until Release.
  virtual const octet* GetBuffer(int32& size) = 0;

 protected:
  ~IContiguousSerialElement() = default;
};

// The store's one transaction. Opened by OpenTransaction, it belongs to the
// thread that opened it until Close.
class ILssTransaction {
 public:
  // Appends the commit record when anything was written or deleted, then
  // lets the next transaction in.
  virtual void Close() = 0;
  // Makes Close force the log to the file.
  virtual void FlushWhenClose() = 0;
  // A stream for the element's new bytes, replacing any earlier value; it
  // must be closed before another element is written or the transaction
  // closes.
  virtual ICloseableOutputStream* WriteSerialElement(uint32 seidLow, uint32 seidHigh) = 0;
  // True when an element was deleted, false when there was none.
  virtual bool DeleteSerialElement(uint32 seidLow, uint32 seidHigh) = 0;
  // Checks its caller and does nothing else.
  virtual void DeleteSeidSpace(uint32 seidHigh) = 0;

 protected:
  ~ILssTransaction() = default;
};

// What GetStats counts.
struct LssStats {
  int32 numCheckPoints = 0;
  int32 numRecoveries = 0;
  int64 numTransactions = 0;
  int32 segmentSize = 0;
  int64 fileSize = 0;
  int64 totalLiveBytes = 0;
  int32 numSerialElements = 0;
  int32 numLiveOverflowPackets = 0;
  int32 numLiveRPMPackets = 0;
  int32 numObsoletePackets = 0;
};

// The sections of a dump.
struct LssDumpOptions {
  bool recoveryLog = false;
  bool rootBlock = false;
  bool seidAllocation = false;
  bool segmentUsageTable = false;
  bool flushUnitTable = false;
  bool segments = false;
  bool livePackets = false;
  bool allPackets = false;
  bool statistics = false;
  bool crcOfAllData = false;
};

class ILogStructuredStore {
 public:
  // Closes and destroys the store.
  virtual void Close() = 0;
  virtual void SetMaxNumSegmentsInCache(int32 n) = 0;
  // How many times the store was opened after an unclean shutdown.
  virtual int32 GetMSSN() = 0;

  virtual uint32 AllocateSeidHigh() = 0;
  virtual Seid AllocateSeid(uint32 seidHigh) = 0;
  // Moves the space's allocator past seidLow; false when it already was.
  virtual bool ReserveSeid(uint32 seidLow, uint32 seidHigh) = 0;
  virtual uint32 GetNextSeidLow(uint32 seidHigh) = 0;
  // A new SeidLow near the one given (in the same packet-map leaf while
  // there is room); false when the space has no room left. A space uses
  // either this or AllocateSeid, never both.
  virtual bool AllocateSeidNear(uint32& seidLow, uint32 seidHigh) = 0;
  // Appends, in increasing order, every SeidLow of the space that has an element.
  virtual void GetSeidLows(std::vector<uint32>& out, uint32 seidHigh) = 0;

  virtual bool SerialElementExists(uint32 seidLow, uint32 seidHigh) = 0;
  // A stream over the element, closed (and destroyed) by its reader; null
  // when there is no such element.
  virtual ICloseableInputStream* ReadSerialElement(uint32 seidLow, uint32 seidHigh) = 0;
  // The whole element in one buffer, released by its reader; null when
  // there is no such element.
  virtual IContiguousSerialElement* ReadContiguousSerialElement(uint32 seidLow, uint32 seidHigh) = 0;
  // Waits until the store's transaction is free and opens it for the
  // calling thread.
  virtual ILssTransaction* OpenTransaction() = 0;
  // Slots without a purpose: the first does nothing, the second returns false.
  virtual void Reserved13() = 0;
  virtual bool Reserved14() = 0;

  virtual void GetStats(LssStats& stats) = 0;
  virtual void Dump(LssStats& stats, TextWriter& w, const LssDumpOptions& options) = 0;
  // Appends the seids of the children of a packet-map node (the root for
  // all ones; of the root only slots 0 to 127 unless all); false when there
  // is no such node. Recursing seven times from the root lists every
  // element.
  virtual bool GetChildSeids(std::vector<Seid>& out, uint32 seidLow, uint32 seidHigh, bool all) = 0;
  // Prints a packet-map node; false when there is no such node.
  virtual bool DumpRPMNode(uint32 seidLow, uint32 seidHigh, TextWriter& w) = 0;

 protected:
  ~ILogStructuredStore() = default;
};

// Opens or creates the store at path ("memfile": the process-wide memory
// file) over the random-access store that the environment's makeRAS gives
// for it; deltasDirPath may be null (no delta files). The store is read-only
// for open modes 3 and 4. Close destroys it.
ILogStructuredStore* OpenLSS(const char* path, const char* deltasDirPath, bool& createdNew, EOpenMode openMode,
                             const LssSettings& settings, const LssEnvironment& environment = {});

}  // namespace orvo
