// Two working sets of one process brought up to date with each other
// through the machinery of a connection: a DeltaRW on each side, Init with
// the other's vector time, and deltas through an in-memory buffer. Each
// step runs on the persistent space of the machine it concerns.
#include <exception>
#include <vector>

#include "ovObject/IObject.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/FullDuplexSync.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/HalfDuplexSync.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {

namespace {

// For the scope, the machine's persistent space (and its object space) is
// the thread's, in a transaction of it in exclusive mode, which is closed
// also when an exception leaves the scope. Two working sets of one space
// share it; working sets of two stores each take their own in turn.
class OnSite {
 public:
  explicit OnSite(WorkingSetMachine* m)
      : pspace_(m->GetPSpace()), cspace_(m->GetPSpace()->GetCSpace()), txn_(OpenPSpaceTxn(ECSpaceLockMode::Exclusive)) {}
  ~OnSite() noexcept(false) {
    if (std::uncaught_exceptions() > uncaught_)
      ClosePSpaceTxnNoThrow(txn_);
    else
      ClosePSpaceTxn(txn_);
  }
  OnSite(const OnSite&) = delete;
  OnSite& operator=(const OnSite&) = delete;

 private:
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
  PersistStoreTxn* txn_;
  int uncaught_ = std::uncaught_exceptions();
};

// The DeltaRWs of one exchange, both with the exchange's handler, which
// lives only as long as the call: closed at every exit, the first one
// first.
class ExchangePair {
 public:
  ExchangePair(WorkingSetMachine* a, WorkingSetMachine* b) {
    const ptr<IMoreToSend> n = gen::InterfaceOf<IMoreToSend>(&handler_);
    const AnyInterface notifier{n.Object, n.Table};
    first = a->CreateDeltaRW(notifier);
    try {
      second = b->CreateDeltaRW(notifier);
    } catch (...) {
      first->Close();
      throw;
    }
  }
  ~ExchangePair() {
    first->Close();
    second->Close();
  }
  ExchangePair(const ExchangePair&) = delete;
  ExchangePair& operator=(const ExchangePair&) = delete;

  // Each DeltaRW takes the other machine's vector time.
  void Init() {
    FullVectorTime firstTime, secondTime;
    {
      OnSite site(first->GetMachine());
      first->GetMachine()->GetVectorTime(firstTime);
    }
    {
      OnSite site(second->GetMachine());
      second->GetMachine()->GetVectorTime(secondTime);
    }
    {
      OnSite site(first->GetMachine());
      first->Init(secondTime);
    }
    OnSite site(second->GetMachine());
    second->Init(firstTime);
  }

  DeltaRW* first = nullptr;
  DeltaRW* second = nullptr;

 private:
  EmptyMoreToSendHandler handler_;
};

// One message from one DeltaRW to the other, when there is one to write.
void Transfer(DeltaRW& from, DeltaRW& to) {
  std::vector<octet> bytes;
  bool wrote = false;
  {
    PagedBuffer buffer;
    PagedBufferToOutputStreamAdapter out(&buffer);
    Archive ar(&out);
    {
      OnSite site(from.GetMachine());
      wrote = from.WriteNextDelta(ar);
    }
    ar.Flush();
    bytes.resize(static_cast<std::size_t>(buffer.GetSize()));
    if (!bytes.empty()) buffer.CopyTo(bytes.data());
  }
  if (!wrote) return;
  OnSite site(to.GetMachine());
  bool applied = false;
  to.DeserialiseNextDelta(InputArchive(bytes.data(), bytes.size()), applied);
}

}  // namespace

void HalfDuplexSync(WorkingSetMachine* wsSrc, WorkingSetMachine* wsDst) {
  ExchangePair pair(wsSrc, wsDst);
  pair.Init();
  Transfer(*pair.first, *pair.second);
}

void FullDuplexSync(WorkingSetMachine* ws1, WorkingSetMachine* ws2) {
  ExchangePair pair(ws1, ws2);
  pair.Init();
  Transfer(*pair.first, *pair.second);
  Transfer(*pair.second, *pair.first);
}

}  // namespace orvo
