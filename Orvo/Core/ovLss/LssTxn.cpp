#include "ovLss/LssTxn.h"

#include "ovLss/LSS.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

[[noreturn]] void Misuse(const char* text) { throw ProgrammingErrorException(text); }

}  // namespace

void LssTxn::Open() {
  store_.GetSegmentWriter().Lock();
  owner_ = std::this_thread::get_id();
  flushWhenClose_ = wrote_ = deleted_ = false;
}

void LssTxn::CheckOwner(const char* operation) {
  if (IsOwnedByThisThread()) return;
  xstring text(operation);
  text.Append(" : Transaction not opened by this thread");
  throw ProgrammingErrorException(static_cast<xstring&&>(text));
}

void LssTxn::Close() {
  CheckOwner("Close()");
  if (writer_.IsOpen()) Misuse("Close() : Can't close transaction while writing serial element");
  SegmentWriter& log = store_.GetSegmentWriter();
  int64 division = 0;
  {
    // The transaction ends even when its last step fails.
    struct Release {
      LssTxn& txn;
      SegmentWriter& log;
      ~Release() {
        txn.owner_ = std::thread::id();
        log.Unlock();
      }
    } release{*this, log};
    if (wrote_ || deleted_) store_.AppendCommit();
    if (!store_.IsReadOnly() && flushWhenClose_) {
      log.Flush();
      store_.Sync();
      division = store_.GetDivisionsBegun();
    }
  }
  // Acknowledged only once durable: the flush units may belong to an
  // interval whose division a check point is still writing.
  if (division != 0) store_.WaitForDivision(division);
}

void LssTxn::FlushWhenClose() {
  CheckOwner("FlushWhenClose()");
  flushWhenClose_ = true;
}

ICloseableOutputStream* LssTxn::WriteSerialElement(uint32 seidLow, uint32 seidHigh) {
  CheckOwner("WriteSerialElement()");
  if (!IsUserSeidHigh(seidHigh)) Misuse("WriteSerialElement() : Bad seid");
  if (writer_.IsOpen()) Misuse("WriteSerialElement() : Already writing a serial element");
  const Seid seid(seidLow, seidHigh);
  SeidUse& use = store_.GetSeidUse();
  // A seid being read is refused before a read-only store or a failure is
  // reported; on the common path the one check is BeginWrite's.
  if (store_.IsReadOnly() || store_.GetBackgroundFailure().HasFailed()) {
    if (use.IsBeingRead(seid)) Misuse("WriteSerialElement() : Currently reading given serial element");
    if (store_.IsReadOnly()) Misuse("WriteSerialElement() : LSS is read only");
    store_.RethrowBackgroundFailure();
  }
  // The check and the mark are one step: a reader may come at any time.
  if (!use.BeginWrite(seid)) Misuse("WriteSerialElement() : Currently reading given serial element");
  wrote_ = true;
  try {
    writer_.Open(seid);
  } catch (...) {
    use.EndWrite();
    throw;
  }
  return &writer_;
}

bool LssTxn::DeleteSerialElement(uint32 seidLow, uint32 seidHigh) {
  CheckOwner("DeleteSerialElement()");
  if (!IsUserSeidHigh(seidHigh)) Misuse("DeleteSerialElement() : bad seid");
  const Seid seid(seidLow, seidHigh);
  if (writer_.IsOpen()) {
    if (writer_.GetSeid() == seid) Misuse("DeleteSeidSpace() : Currenly writing given serial element");
    // Its record would land inside the packet being written.
    Misuse("DeleteSerialElement() : Can't delete while writing serial element");
  }
  SeidUse& use = store_.GetSeidUse();
  if (use.IsBeingRead(seid)) Misuse("DeleteSeidSpace() : Currenly reading given serial element");
  if (store_.IsReadOnly()) Misuse("WriteSerialElement() : LSS is read only");
  store_.RethrowBackgroundFailure();
  if (!use.BeginDelete(seid)) Misuse("DeleteSeidSpace() : Currenly reading given serial element");
  bool found;
  try {
    found = store_.DeleteChain(seid);
  } catch (...) {
    use.EndDelete();
    throw;
  }
  use.EndDelete();
  if (!found) return false;
  store_.AppendDelete(seid);
  deleted_ = true;
  return true;
}

void LssTxn::DeleteSeidSpace(uint32) {
  CheckOwner("DeleteSeidSpace()");
  if (store_.IsReadOnly()) Misuse("WriteSerialElement() : LSS is read only");
  store_.RethrowBackgroundFailure();
}

}  // namespace orvo
