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
#include "ovWorkingSetIpc/WsipcSession.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {

EndPointHandler::EndPointHandler(AppContext* context, bool isServer) : context_(context), isServer_(isServer) {}

EndPointHandler::~EndPointHandler() = default;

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
  // A failure logged lately is not logged again, and what is not logged
  // waits for nobody: the space's lock, which a long step of a session may
  // hold, is taken only to log.
  {
    std::lock_guard recent(recentMutex_);
    if (std::find(recentErrorOps_.begin(), recentErrorOps_.end(), operation) != recentErrorOps_.end()) return;
    if (recentErrorOps_.size() >= kRecentErrorOps) recentErrorOps_.pop_front();
    recentErrorOps_.push_back(operation);
  }
  PSpace* space = context_->GetPSpace();
  PSpaceSwitch onPSpace(space);
  CSpaceSwitch onCSpace(space != nullptr ? space->GetCSpace() : nullptr);
  std::optional<CSpaceLock> lock;
  if (space != nullptr) lock.emplace(ECSpaceLockMode::Transaction);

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
  EventsLog* log = context_->GetEventsLog();
  if (log != nullptr) log->Append(text);
  if (kind == CEK_Read && operation == SOP_ReadBadMessage) {
    const char* hint = nullptr;
    if (code == kWsaEProtoNoSupport) {
      clientState_.store(CS_ProtocolRefused);
      hint = "To fix this error it might be necessary to upgrade the tessel client";
    } else if (code == kErrInvalidData) {
      clientState_.store(CS_DataSetRefused);
      hint = "To fix this error it might be necessary to delete the local tessel database";
    }
    if (hint != nullptr && log != nullptr) log->Append(xstring(hint));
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
