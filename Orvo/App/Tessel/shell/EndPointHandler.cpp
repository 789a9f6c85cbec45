#include "Tessel/shell/EndPointHandler.h"

#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/EventsLog.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Trace.h"
#include "ovUtils/WaitClock.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {

EndPointHandler::EndPointHandler(AppContext* context, bool isServer, WaitClock* clock)
    : context_(context), isServer_(isServer), clock_(clock != nullptr ? *clock : SystemWaitClock()) {
  loggedAt_.fill(kNeverLogged);
}

EndPointHandler::~EndPointHandler() {
  std::unique_lock lock(recentMutex_);
  logWritten_.wait(lock, [&] { return !writingLog_; });
}

bool EndPointHandler::WantMoreConnections(MEndPoint*, int32 numConnections) {
  return isServer_ || numConnections <= 0;
}

MultiplexedMsgConnection* EndPointHandler::CreateConnection(MEndPoint*, IocpPool* pool, SocketHandle socket,
                                                            const SocketAddresses&) {
  return CreateWsipcMsgConnection(pool, workingSet_, socket, &GetHostInfo(context_->GetUserId()), readerSettings_,
                                  writerSettings_);
}

void EndPointHandler::OnConnectionAdded(MEndPoint*, MultiplexedMsgConnection*) { context_->AddConnection(); }

void EndPointHandler::OnConnectionRemoved(MEndPoint*, MultiplexedMsgConnection*) { context_->RemoveConnection(); }

void EndPointHandler::OnEndPointClosed(MEndPoint*) {}

void EndPointHandler::OnError(MEndPoint* endPoint, MultiplexedMsgConnection* connection, int32 kind,
                              int32 operation, int32 code) {
  if (operation == SOP_WriteStopped) return;
  // No pause follows: the thread that reports a failure serves every other
  // peer too, so a peer that fails on purpose, again and again, would stop
  // the host. The end point paces a client's next connect (its retry delay
  // after a failed connect, its reconnection interval after a connection
  // that failed) without holding a thread.
  if (operation != SOP_ReadEndOfStream) LogError(kind, operation, code);
  if (connection != nullptr) DropConnection(endPoint, connection);
}

void EndPointHandler::DropConnection(MEndPoint* endPoint, MultiplexedMsgConnection* connection) {
  endPoint->CloseConnection(connection);
}

void EndPointHandler::LogError(int32 kind, int32 operation, int32 code) {
  bool post = false;
  {
    // A failure logged lately is not logged again: not while its operation
    // is among the last five logged, nor within the interval of its last
    // line, so a storm of failures of every kind writes a line a kind an
    // interval.
    std::lock_guard recent(recentMutex_);
    if (std::find(recentErrorOps_.begin(), recentErrorOps_.end(), operation) != recentErrorOps_.end()) return;
    int64& loggedAt = loggedAt_[operation >= 0 && operation < kNumSocketOperations ? operation
                                                                                  : kNumSocketOperations];
    const int64 now = clock_.NowMs();
    if (loggedAt != kNeverLogged && now - loggedAt < kErrorLogIntervalMs) return;
    loggedAt = now;
    if (recentErrorOps_.size() >= kRecentErrorOps) recentErrorOps_.pop_front();
    recentErrorOps_.push_back(operation);

    StringTextWriter w;
    w << (kind == CEK_Connect ? "Connection" : kind == CEK_Read ? "Read" : "Write") << " error: ";
    PrintSocketOpError(w, operation, code);
    const xstring text = w.ToXString();
    {
      Tracer t;
      t << text << '\n';
    }
    lastErrorOp_.store(operation);
    lastErrorCode_.store(code);
    // The events log is an object of the space, whose lock a long step of
    // a session may hold: its entries are appended on a work thread, in
    // the order they came, not here on a worker that serves peers.
    pendingLog_.push_back(text);
    if (kind == CEK_Read && operation == SOP_ReadBadMessage) {
      if (code == kWsaEProtoNoSupport) {
        clientState_.store(CS_ProtocolRefused);
        pendingLog_.push_back(xstring("To fix this error it might be necessary to upgrade the tessel client"));
      } else if (code == kErrInvalidData) {
        clientState_.store(CS_DataSetRefused);
        pendingLog_.push_back(
            xstring("To fix this error it might be necessary to delete the local tessel database"));
      }
    }
    if (!writingLog_) writingLog_ = post = true;
  }
  if (post) PostLogWrite();
}

void EndPointHandler::PostLogWrite() {
  if (IocpPool* pool = context_->GetPool(); pool != nullptr) {
    pool->PostWork(&logWriter_, kPostedCompletionKey, false);
  } else {
    WriteLog();
  }
}

void EndPointHandler::WriteLog() {
  PSpace* space = context_->GetPSpace();
  PSpaceSwitch onPSpace(space);
  CSpaceSwitch onCSpace(space != nullptr ? space->GetCSpace() : nullptr);
  std::optional<CSpaceLock> lock;
  if (space != nullptr) lock.emplace(ECSpaceLockMode::Transaction);
  EventsLog* log = context_->GetEventsLog();
  // Entries that come while these are appended are taken too, under the
  // same lock of the space: a write posted after this one ends appends
  // after it.
  for (;;) {
    std::vector<xstring> entries;
    {
      std::lock_guard recent(recentMutex_);
      if (pendingLog_.empty()) {
        writingLog_ = false;
        logWritten_.notify_all();
        return;
      }
      entries.swap(pendingLog_);
    }
    if (log != nullptr)
      for (const xstring& entry : entries) log->Append(entry);
  }
}

// ---- host information

const WsipcHostInfo& GetHostInfo(const TUserId& userId) {
  static std::once_flag once;
  static WsipcHostInfo info;
  std::call_once(once, [&] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) info.Hostname = host;
    info.FullHostname = info.Hostname;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (host[0] != '\0' && ::getaddrinfo(host, nullptr, &hints, &found) == 0) {
      if (found != nullptr && found->ai_canonname != nullptr) info.FullHostname = found->ai_canonname;
      ::freeaddrinfo(found);
    }
    info.Userid = GetLoginName();
    info.Username = GetFullUserName();
    utsname u{};
    if (::uname(&u) == 0) {
      const std::string os = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
      info.OsDesciption = os.c_str();
    }
    info.Uid = userId;
  });
  return info;
}

}  // namespace orvo
