#include "tcp/EndPoint.h"

#include <netinet/in.h>

#include <algorithm>
#include <limits>

#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"
#include "ovUtils/WaitClock.h"
#include "tcp/IPv4.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {
namespace {

// How often the watching thread looks at the connections, at most.
constexpr int32 kWatchPeriodMs = 1000;

// "a.b.c.d:port" of an IPv4 address; "?" when there is none.
std::string AddressText(const sockaddr* address, int32 length) {
  if (address == nullptr || address->sa_family != AF_INET || length < int32(sizeof(sockaddr_in))) return "?";
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  StringTextWriter w;
  WriteIPv4(w, in->sin_addr.s_addr);
  w.Put(':');
  w.WriteUInt32(ntohs(in->sin_port));
  return w.ToXString().CStr();
}

// The IPv4 address of a peer, 0 when there is none.
uint32 AddressOf(const sockaddr* address, int32 length) {
  if (address == nullptr || address->sa_family != AF_INET || length < int32(sizeof(sockaddr_in))) return 0;
  return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

std::string FailureText(const char* what, int32 operation, int32 code) {
  StringTextWriter w;
  w.WriteCStr(what);
  PrintSocketOpError(w, operation, code);
  return w.ToXString().CStr();
}

std::atomic<void (*)(MEndPoint*, MultiplexedMsgConnection*)> gStartedHook{nullptr};

}  // namespace

void SetConnectionStartedHookForTesting(void (*hook)(MEndPoint*, MultiplexedMsgConnection*)) {
  gStartedHook.store(hook);
}

MEndPoint::MEndPoint(IocpPool* pool, const SocketSettings& settings, const EndPointLimits& limits)
    : pool_(pool),
      settings_(settings),
      limits_(limits),
      clock_(limits.clock != nullptr ? *limits.clock : SystemWaitClock()),
      reaper_(new AsyncTaskExecuter(pool, true)),
      executer_(new AsyncTaskExecuter(pool)) {}

MEndPoint::~MEndPoint() {
  ovAssert(!IsLockedByThisThread());
  if (watcher_.joinable()) {
    stopping_ = true;
    wake_.Set();
    watcher_.join();
  }
  ITcpEndpoint* tcpEndpoint;
  AsyncTaskExecuter* executer;
  std::vector<MultiplexedMsgConnection*> live, closing;
  {
    Lock lock(*this);
    tcpEndpoint = tcpEndpoint_;
    tcpEndpoint_ = nullptr;  // closing from now on
    executer = executer_;
    executer_ = nullptr;
    live.swap(connections_);
    closing.swap(closingConnections_);
    FlushCounted(clock_.NowMs(), true);
  }
  // The closing tasks already queued run first, then the deletions they
  // queued; the rest are deleted here.
  delete executer;
  delete reaper_;
  reaper_ = nullptr;
  if (tcpEndpoint != nullptr) tcpEndpoint->CloseEndpoint();
  for (MultiplexedMsgConnection* c : live) CloseAndDestroy(c);
  for (MultiplexedMsgConnection* c : closing) CloseAndDestroy(c);
  if (handler_ != nullptr) handler_->OnEndPointClosed(this);
}

void MEndPoint::Acquire() {
  mutex_.lock();
  if (depth_++ == 0) owner_.store(std::this_thread::get_id());
}

void MEndPoint::ReleaseLock() {
  if (--depth_ == 0) owner_.store(std::thread::id());
  mutex_.unlock();
}

void MEndPoint::Start(IMEndPointHandler* handler, ITcpEndpoint* tcpEndpoint) {
  handler_ = handler;
  {
    Lock lock(*this);
    tcpEndpoint_ = tcpEndpoint;
    AskForMore();
  }
  watcher_ = std::thread([this] { Watch(); });
}

void MEndPoint::AskForMore() {
  if (tcpEndpoint_ == nullptr || requestPending_) return;
  // At its most connections past their handshake a listener still accepts:
  // a newcomer's handshake takes the place of the least useful one. What it
  // holds meanwhile stays bounded.
  if (heldHandshaking_ > limits_.maxHandshaking ||
      int64(held_.size()) >= int64(limits_.maxConnections) + std::max(limits_.maxHandshaking, 1)) {
    return;
  }
  // After a failure the watching thread asks once the time has come.
  const int64 now = clock_.NowMs();
  if (failures_ > 0 && now < retryAt_) return;
  if (int64 at; ReconnectDue(now, at)) return;
  if (!handler_->WantMoreConnections(this, int32(connections_.size()))) return;
  requestPending_ = true;
  connectAt_ = now;
  // A request that cannot start is reported inside this call; see
  // OnSocketConnectError.
  tcpEndpoint_->RequestConnection();
}

void MEndPoint::EndRequest() {
  requestPending_ = false;
  // The watching thread may sleep without a time while a request is
  // pending; a retry or reconnect that cannot be asked for now is due at its
  // time, which it must look at.
  wake_.Set();
  AskForMore();
}

bool MEndPoint::ReconnectDue(int64 now, int64& at) const {
  if (listening_ || !lastEndedByFailure_ || limits_.reconnectIntervalMs <= 0) return false;
  at = connectAt_ + limits_.reconnectIntervalMs;
  return now < at;
}

bool MEndPoint::IsLive(MultiplexedMsgConnection* connection) const {
  return std::find(connections_.begin(), connections_.end(), connection) != connections_.end();
}

void MEndPoint::OnSocketConnected(ITcpEndpoint*, SocketHandle socket, const SocketAddresses& addresses) {
  MultiplexedMsgConnection* connection;
  {
    // The request stays pending until the connection is started: no other
    // accept or connect completes meanwhile.
    Lock lock(*this);
    if (tcpEndpoint_ == nullptr) {
      // Closing began while the accept or connect completed.
      CloseSocket(socket);
      EndRequest();
      return;
    }
    if (failures_ > 0) {
      Tracer t;
      t.WritePointer(this);
      t << ' ' << AcceptOrConnect() << " again after " << failures_ << " failed attempts\n";
      failures_ = 0;
    }
    // Accepted with as many newer sockets as may shake hands waiting behind
    // it, the socket would be the oldest shaking hands once they are in, and
    // dropped for them. Unless its peer has already spoken, it goes at once,
    // before a connection is made of it: a flood of sockets that never speak
    // costs each little more than its accept, and a peer queued behind them
    // is reached soon.
    if (listening_) {
      const int32 waiting = tcpEndpoint_->GetWaitingCount();
      if (waiting >= limits_.maxHandshaking && GetBytesReceived(socket) == 0) {
        TraceDrop(AddressText(addresses.remoteAddr, addresses.remoteLen),
                  "nothing from the peer when accepted, with " + std::to_string(waiting) +
                      " newer connections waiting");
        CloseSocket(socket);
        EndRequest();
        return;
      }
    }
    if (ApplySocketBufferSizes(settings_, socket) && ApplyKeepAlive(settings_, socket) && !settings_.enableNagle) {
      DisableNagle(socket);
    }
    try {
      connection = handler_->CreateConnection(this, pool_, socket, addresses);
    } catch (...) {
      Tracer t;
      t.WritePointer(this);
      t.WriteCStr(" CreateConnection failed");
      WriteCurrentExceptionText(t);
      t.Put('\n');
      connection = nullptr;
    }
    if (connection == nullptr) {
      CloseSocket(socket);
      EndRequest();
      return;
    }
    Held held;
    held.peer = AddressText(addresses.remoteAddr, addresses.remoteLen);
    held.address = AddressOf(addresses.remoteAddr, addresses.remoteLen);
    held.since = clock_.NowMs();
    held_.emplace(connection, std::move(held));
    ++heldHandshaking_;
    wake_.Set();  // the watching thread looks at its handshake's time
    connection->SetHandshakeLimit(limits_.maxHandshakeSize);
    connection->SetPeerName(held_.at(connection).peer);
    connections_.push_back(connection);
    handler_->OnConnectionAdded(this, connection);
    // One more shaking hands than allowed: the oldest of them goes.
    int32 handshaking = 0;
    MultiplexedMsgConnection* oldest = nullptr;
    for (MultiplexedMsgConnection* c : connections_) {
      if (held_.at(c).established) continue;
      if (oldest == nullptr) oldest = c;
      ++handshaking;
    }
    if (handshaking > limits_.maxHandshaking && oldest != connection) {
      Drop(oldest, "still shaking hands when a newer peer came, with " + std::to_string(handshaking) +
                       " shaking hands");
    }
    starting_ = connection;
  }
  // Reading starts outside the lock: a failure to start is reported to the
  // handler at once, on this thread, and the handler hears of failures only
  // outside the lock. Until it is started the connection is not destroyed:
  // the closing task leaves it alone, and the end point's destructor waits
  // for this completion before it destroys connections.
  connection->Start(this);
  if (auto hook = gStartedHook.load(std::memory_order_relaxed)) hook(this, connection);
  Lock lock(*this);
  starting_ = nullptr;
  if (IsLive(connection)) connection->MoreToSend();  // the sessions' first messages
  if (!closingConnections_.empty() && executer_ != nullptr) PostCloseTask();
  // The connection may have failed and been dropped while it started: the
  // next connect, which its drop could not ask for while this request was
  // pending, is asked for now or at its time.
  EndRequest();
}

void MEndPoint::OnSocketConnectError(ITcpEndpoint*, int32 operation, int32 code, bool closing) {
  if (!closing) {
    if (IsLockedByThisThread()) {
      // A request that could not start, reported inside RequestConnection
      // under the lock: the handler hears of it from a task, outside the
      // lock, and the request stays pending until then.
      executer_->Post([this, operation, code] { ReportConnectError(operation, code); });
      return;
    }
    handler_->OnError(this, nullptr, CEK_Connect, operation, code);
  }
  Lock lock(*this);
  if (!closing) NoteFailure(operation, code);
  EndRequest();
}

void MEndPoint::ReportConnectError(int32 operation, int32 code) {
  handler_->OnError(this, nullptr, CEK_Connect, operation, code);
  Lock lock(*this);
  NoteFailure(operation, code);
  EndRequest();
}

void MEndPoint::NoteFailure(int32 operation, int32 code) {
  if (tcpEndpoint_ == nullptr) return;
  ++failures_;
  const int32 shift = std::min(failures_ - 1, 20);
  const int64 delay = std::min<int64>(int64(std::max(limits_.retryDelayMs, 0)) << shift, limits_.maxRetryDelayMs);
  retryAt_ = clock_.NowMs() + delay;
  if (failures_ == 1) {
    // Once when attempts begin to fail, not at every attempt.
    Tracer t;
    t.WritePointer(this);
    t << ' ' << AcceptOrConnect() << " failed: ";
    PrintSocketOpError(t, operation, code);
    t << "; trying again at growing intervals, up to " << limits_.maxRetryDelayMs << " ms\n";
  }
  wake_.Set();  // the watching thread waits for the new time
}

void MEndPoint::NoteConnectionFailure(MultiplexedMsgConnection* connection, int32 kind, int32 operation,
                                      int32 code) {
  if (operation == SOP_WriteStopped) return;  // the end of a write cycle, no failure
  const auto it = held_.find(connection);
  if (it == held_.end() || !it->second.reason.empty()) return;
  it->second.reason = FailureText(kind == CEK_Read ? "Read error: " : "Write error: ", operation, code);
  it->second.failed = true;
  // (Reported on the reader's thread.)
  int32 length, limit;
  if (kind == CEK_Read && operation == SOP_ReadInvalidMessageSize && code == kWsaEMsgSize &&
      connection->GetSocket() != nullptr && connection->GetSocket()->GetRefusedFrame(length, limit)) {
    it->second.reason += ", a frame of " + std::to_string(length) + " bytes where " + std::to_string(limit) +
                         " at most are accepted";
  }
}

void MEndPoint::OnReadError(MultiplexedMsgConnection* connection, int32 operation, int32 code) {
  {
    Lock lock(*this);
    NoteConnectionFailure(connection, CEK_Read, operation, code);
  }
  handler_->OnError(this, connection, CEK_Read, operation, code);
}

void MEndPoint::OnWriteError(MultiplexedMsgConnection* connection, int32 operation, int32 code) {
  if (operation != SOP_WriteStopped) {
    Lock lock(*this);
    NoteConnectionFailure(connection, CEK_Write, operation, code);
  }
  handler_->OnError(this, connection, CEK_Write, operation, code);
}

void MEndPoint::CloseConnection(MultiplexedMsgConnection* connection) {
  Lock lock(*this);
  Drop(connection, "closed by the program", false);
}

void MEndPoint::Drop(MultiplexedMsgConnection* connection, const std::string& reason, bool failure) {
  if (tcpEndpoint_ == nullptr) return;
  const auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return;
  connections_.erase(it);
  closingConnections_.push_back(connection);
  // Nothing more of its sessions goes either way.
  connection->Stop();
  Held& held = held_.at(connection);
  if (held.reason.empty()) {
    held.reason = reason;
    held.failed = failure;
  }
  // A connecting end point's connection that failed or was dropped: the
  // next connect waits for its time.
  if (!listening_) {
    lastEndedByFailure_ = held.failed;
    wake_.Set();  // the watching thread looks at the new time
  }
  TraceDrop(held.peer, held.reason);
  // One task serves every connection queued before it runs.
  if (closingConnections_.size() == 1) PostCloseTask();
  AskForMore();
}

void MEndPoint::TraceDrop(const std::string& peer, const std::string& reason) {
  if (Counted(peer, reason, reason, true)) return;
  Tracer t;
  t.WritePointer(this);
  t << " Dropped " << peer.c_str() << " : " << reason.c_str() << '\n';
}

void MEndPoint::TraceAboutPeer(MultiplexedMsgConnection* connection, const std::string& reason,
                               const std::string& line) {
  if (Counted(connection->GetPeerName(), reason, line, false)) return;
  Tracer t;
  t.WriteCStr(line.c_str());
}

bool MEndPoint::Counted(const std::string& peer, const std::string& reason, const std::string& text, bool drop) {
  if (limits_.dropTraceIntervalMs <= 0) return false;
  // A line of the same reason about the same address within an interval of
  // the first one traced is counted, not traced: a churn of peers that are
  // dropped at once writes a line an interval. The key is the address and
  // the reason, our own text with its numbers left out; what the peer sent
  // is in the text alone (the first line and the count's show it), so no
  // bytes of a peer's make a line of their own.
  const std::string address = peer.substr(0, peer.rfind(':'));
  std::string key = address + (drop ? " dropped:" : " traced:");
  for (const char c : reason) {
    if (c < '0' || c > '9') {
      key += c;
    } else if (key.back() != '#') {
      key += '#';
    }
  }
  const int64 now = clock_.NowMs();
  std::lock_guard lock(traceMutex_);
  if (now - earliestCounted_ >= limits_.dropTraceIntervalMs) FlushCountedLocked(now, false);
  const auto it = counted_.find(key);
  if (it != counted_.end()) {
    // The watching thread writes the count when the interval ends, also
    // when it waits for nothing else.
    if (++it->second.count == 1) wake_.Set();
    it->second.text = text;
    return true;
  }
  if (counted_.empty()) earliestCounted_ = now;
  counted_.emplace(std::move(key), CountedTrace{address, text, now, 0, drop});
  return false;
}

void MEndPoint::FlushCounted(int64 now, bool all) {
  std::lock_guard lock(traceMutex_);
  FlushCountedLocked(now, all);
}

void MEndPoint::FlushCountedLocked(int64 now, bool all) {
  earliestCounted_ = std::numeric_limits<int64>::max();
  for (auto it = counted_.begin(); it != counted_.end();) {
    const CountedTrace& d = it->second;
    if (!all && now - d.since < limits_.dropTraceIntervalMs) {
      earliestCounted_ = std::min(earliestCounted_, d.since);
      ++it;
      continue;
    }
    if (d.count > 0) {
      Tracer t;
      t.WritePointer(this);
      if (d.drop) {
        t << " Dropped " << d.count << " more from " << d.address.c_str() << " within " << (now - d.since)
          << " ms : " << d.text.c_str() << '\n';
      } else {
        // (The text ends its line.)
        t << ' ' << d.count << " more like it about " << d.address.c_str() << " within " << (now - d.since)
          << " ms : " << d.text.c_str();
      }
    }
    it = counted_.erase(it);
  }
}

int64 MEndPoint::NextCountDue() {
  std::lock_guard lock(traceMutex_);
  int64 due = std::numeric_limits<int64>::max();
  for (const auto& [key, d] : counted_) {
    if (d.count > 0) due = std::min(due, d.since + limits_.dropTraceIntervalMs);
  }
  return due;
}

int32 MEndPoint::LiveEstablished() const {
  int32 n = 0;
  for (MultiplexedMsgConnection* c : connections_) n += held_.at(c).established ? 1 : 0;
  return n;
}

int32 MEndPoint::EstablishedFrom(uint32 address) const {
  int32 n = 0;
  for (const auto& [c, held] : held_) n += held.established && held.address == address ? 1 : 0;
  return n;
}

void MEndPoint::Look(MultiplexedMsgConnection* connection, Held& held, int64 now) {
  // Only the peer's own messages count, not what its system answers for
  // it.
  if (const uint64 traffic = connection->GetPeerTraffic(); traffic != held.traffic) {
    held.traffic = traffic;
    held.sawTraffic = true;
  }
  if (const uint64 advances = connection->GetSyncAdvances(); advances != held.syncAdvances) {
    held.syncAdvances = advances;
    held.lastUseful = now;
  }
  TcpMsgSocket* socket = connection->GetSocket();
  if (socket == nullptr) return;
  // What the peer took is what its system acknowledged: a send completes
  // only once the socket's buffer has room for it, which a large buffer
  // drained by a slow reader makes after a long time, while the reader takes
  // bytes all along. (The sends completed count as well should the system
  // not say.)
  const uint64 sent = socket->GetSentBytes();
  uint64 acked = held.acked;
  const bool knowsAcked = socket->GetBytesAcknowledged(acked);
  // What waits for the peer: framed and not yet acknowledged, or, before
  // its writer framed it, the message made for it.
  const int64 unsent = socket->GetUnsentBytes();
  const int64 unframed = unsent == 0 ? pool_->GetSendBudget().GetMade(connection) : 0;
  const int64 waiting = unframed > 0 ? unframed : unsent + (sent > acked ? int64(sent - acked) : 0);
  if (sent != held.sent || acked != held.acked || (unsent == 0 && unframed == 0)) {
    held.sent = sent;
    held.acked = acked;
    held.stuckSince = -1;
  } else if (held.stuckSince < 0) {
    held.stuckSince = now;
  }
  connection->SetSendStalled(held.stuckSince >= 0 && now - held.stuckSince >= limits_.sendStallMs);
  // Its pace: what its system acknowledged over the last period, against
  // what waits (where the system does not say, no pace is measured).
  if (waiting == 0 || !knowsAcked) {
    held.paceSince = -1;
    held.timeToLeave = 0;
  } else if (held.paceSince < 0) {
    held.paceSince = now;
    held.paceAcked = acked;
  } else if (const int64 period = now - held.paceSince; period >= limits_.sendPaceWindowMs) {
    const uint64 took = std::max<uint64>(acked - std::min(acked, held.paceAcked), 1);
    held.timeToLeave = int64(std::min<double>(double(waiting) * double(period) / double(took), 1e15));
    held.paceSince = now;
    held.paceAcked = acked;
  }
  connection->SetSendTimeToLeave(held.timeToLeave > limits_.sendSlowMs ? held.timeToLeave : 0);
}

MultiplexedMsgConnection* MEndPoint::LeastUseful(int64 now) {
  MultiplexedMsgConnection* least = nullptr;
  const Held* leastHeld = nullptr;
  for (MultiplexedMsgConnection* c : connections_) {
    Held& held = held_.at(c);
    if (!held.established) continue;
    Look(c, held, now);
    if (leastHeld == nullptr || held.lastUseful < leastHeld->lastUseful ||
        (held.lastUseful == leastHeld->lastUseful && held.order < leastHeld->order)) {
      least = c;
      leastHeld = &held;
    }
  }
  return least;
}

void MEndPoint::OnConnectionEstablished(MultiplexedMsgConnection* connection) {
  Lock lock(*this);
  const auto it = held_.find(connection);
  if (it == held_.end() || it->second.established) return;
  // Until it is gone, a connection dropped here still counts as shaking
  // hands.
  if (listening_ && limits_.maxConnectionsPerAddress > 0 && it->second.address != 0 &&
      EstablishedFrom(it->second.address) >= limits_.maxConnectionsPerAddress) {
    Drop(connection, "handshake done while " + std::to_string(limits_.maxConnectionsPerAddress) +
                         " connections past theirs from its address are held");
    return;
  }
  const int64 now = clock_.NowMs();
  if (const int32 live = LiveEstablished(); live >= limits_.maxConnections) {
    // Every place is taken: the newcomer takes the place of the connection
    // that has gone longest without advancing a sync.
    MultiplexedMsgConnection* least = LeastUseful(now);
    if (least == nullptr) {
      Drop(connection, "handshake done while " + std::to_string(limits_.maxConnections) +
                           " connections past theirs are held");
      return;
    }
    const Held& leastHeld = held_.at(least);
    std::string why = "its place taken by a newer peer, ";
    if (leastHeld.syncAdvances == 0) {
      why += "nothing synced in the " + std::to_string(now - leastHeld.establishedAt) + " ms since its handshake";
    } else {
      why += "nothing synced for " + std::to_string(now - leastHeld.lastUseful) + " ms";
    }
    Drop(least, why + ", the longest of " + std::to_string(live) + " connections past their handshake");
  }
  Held& held = it->second;
  held.established = true;
  held.establishedAt = held.lastUseful = now;
  held.order = nextOrder_++;
  held.traffic = connection->GetPeerTraffic();
  held.syncAdvances = connection->GetSyncAdvances();
  --heldHandshaking_;
  wake_.Set();  // the watching thread looks at its times
  AskForMore();
}

void MEndPoint::PostCloseTask() {
  executer_->Post([this] { CloseConnectionsTask(); });
}

void MEndPoint::CloseConnectionsTask() {
  std::vector<MultiplexedMsgConnection*> batch;
  {
    Lock lock(*this);
    // A connection still being started stays queued; its start posts
    // another task.
    std::vector<MultiplexedMsgConnection*> kept;
    for (MultiplexedMsgConnection* c : closingConnections_) (c == starting_ ? kept : batch).push_back(c);
    closingConnections_.swap(kept);
  }
  for (MultiplexedMsgConnection* c : batch) CloseAndDestroy(c);
}

void MEndPoint::CloseAndDestroy(MultiplexedMsgConnection* connection) {
  // Its socket first (waiting for the operations in flight; its room in
  // the send budget and its unsent frames go), then the connection, which
  // releases its sessions and reports its destruction: as work, when this
  // runs on an I/O worker.
  connection->CloseSocket();
  if (reaper_ != nullptr) {
    reaper_->Post([connection] { delete connection; });
  } else {
    delete connection;
  }
}

void MEndPoint::OnConnectionDestroyed(MultiplexedMsgConnection* connection) {
  Lock lock(*this);
  const auto it = held_.find(connection);
  if (it != held_.end()) {
    if (!it->second.established) --heldHandshaking_;
    held_.erase(it);
  }
  handler_->OnConnectionRemoved(this, connection);
  AskForMore();
}

void MEndPoint::Watch() {
  SetThreadName("EndPointWatch");
  while (!stopping_.load()) {
    int64 until;
    {
      // Wakes at the next time something is due: a handshake's time, or
      // a peer's to begin its sessions, or a retry or reconnect (a failure
      // or a drop wakes it to look at the new time); at least once a period,
      // to see what came from the peers.
      Lock lock(*this);
      const int64 now = clock_.NowMs();
      int64 next = now + kWatchPeriodMs;
      if (failures_ > 0 && !requestPending_ && retryAt_ > now) next = std::min(next, retryAt_);
      if (int64 at; !requestPending_ && ReconnectDue(now, at)) next = std::min(next, at);
      for (MultiplexedMsgConnection* c : connections_) {
        const Held& held = held_.at(c);
        if (!held.established) {
          next = std::min(next, held.since + limits_.handshakeTimeoutMs);
        } else if (!held.sawTraffic) {
          next = std::min(next, held.establishedAt + limits_.firstTrafficTimeoutMs);
        }
      }
      const int64 countDue = NextCountDue();
      next = std::min(next, countDue);
      // Until that time, not for the time left: the clock may move
      // before the wait begins.
      until = std::max(next, now + 1);
      // With no connection and an accept or connect in flight, a look
      // would find nothing to do: the thread waits until a connection
      // comes, the request fails or the end point closes, each of which
      // wakes it.
      if (connections_.empty() && requestPending_ && countDue == std::numeric_limits<int64>::max()) {
        until = WaitClock::kNoDeadline;
      }
    }
    clock_.WaitUntil(wake_, until);
    if (stopping_.load()) break;
    Sweep();
  }
}

void MEndPoint::Sweep() {
  Lock lock(*this);
  if (tcpEndpoint_ == nullptr) return;
  const int64 now = clock_.NowMs();
  FlushCounted(now, false);
  std::vector<std::pair<MultiplexedMsgConnection*, std::string>> drops;
  for (MultiplexedMsgConnection* c : connections_) {
    Held& held = held_.at(c);
    if (!held.established) {
      if (now - held.since >= limits_.handshakeTimeoutMs) {
        drops.emplace_back(c, "no handshake within " + std::to_string(limits_.handshakeTimeoutMs) + " ms");
      }
      continue;
    }
    // A quiet connection whose sessions have begun stays, however long
    // nothing is said on it, as long as its peer takes what it is sent.
    Look(c, held, now);
    if (!held.sawTraffic && now - held.establishedAt >= limits_.firstTrafficTimeoutMs) {
      drops.emplace_back(c, "nothing from the peer after its handshake within " +
                                std::to_string(limits_.firstTrafficTimeoutMs) + " ms");
    } else if (held.stuckSince >= 0 && now - held.stuckSince >= limits_.sendTimeoutMs) {
      drops.emplace_back(c, "the peer took nothing of what it was sent within " +
                                std::to_string(limits_.sendTimeoutMs) + " ms");
    }
  }
  for (const auto& [c, reason] : drops) Drop(c, reason);
  AskForMore();
}

int32 MEndPoint::GetNumConnections() {
  Lock lock(*this);
  return int32(connections_.size());
}

int32 MEndPoint::GetNumHeldConnections() {
  Lock lock(*this);
  return int32(held_.size());
}

int32 MEndPoint::GetNumEstablishedConnections() {
  Lock lock(*this);
  return LiveEstablished();
}

bool MEndPoint::IsClosing() {
  Lock lock(*this);
  return tcpEndpoint_ == nullptr;
}

int32 MEndPoint::GetFailuresInARow() {
  Lock lock(*this);
  return failures_;
}

bool MEndPoint::IsRequestPending() {
  Lock lock(*this);
  return requestPending_;
}

int64 MEndPoint::GetUnsentBytes() {
  Lock lock(*this);
  int64 unsent = 0;
  for (MultiplexedMsgConnection* c : connections_) {
    if (const TcpMsgSocket* socket = c->GetSocket()) unsent += socket->GetUnsentBytes();
  }
  return unsent;
}

// ---------------------------------------------------------------------------

MEndPoint* CreateListeningMEndPoint(IocpPool* pool, IMEndPointHandler* handler, uint16 port,
                                    const SocketSettings& settings, uint32 address, const EndPointLimits& limits) {
  auto* endPoint = new MEndPoint(pool, settings, limits);
  endPoint->listening_ = true;
  const SocketHandle listener = CreateListeningSocket(port, address);
  if (listener == kNoSocket || !AssociateSocket(listener, pool)) {
    const int32 error = GetLastSocketError();
    if (listener != kNoSocket) CloseSocket(listener);
    delete endPoint;
    SetLastSocketError(error);
    return nullptr;
  }
  auto* server = new TcpServer(pool, listener);
  endPoint->SetPort(server->GetPort());
  server->SetAcceptor(endPoint);
  endPoint->Start(handler, server);
  return endPoint;
}

MEndPoint* CreateConnectingMEndPoint(IocpPool* pool, IMEndPointHandler* handler, const char* hostName, uint16 port,
                                     const SocketSettings& settings, const EndPointLimits& limits) {
  SetLastSocketError(0);
  const uint32 address = ResolveIPv4Host(hostName);
  // A name that found no address: each attempt reports the lookup's error.
  const int32 lookupError = address == 0 ? GetLastSocketError() : 0;
  auto* endPoint = new MEndPoint(pool, settings, limits);
  auto* client = new TcpClient(pool, address, port, lookupError);
  endPoint->SetPort(port);
  {
    Tracer t;
    t.WritePointer(endPoint);
    t.WriteCStr(" Connecting to ");
    WriteIPv4(t, address);
    t.WriteCStr(" on port ");
    t.WriteUInt32(port);
    t.Put('\n');
  }
  client->SetAcceptor(endPoint);
  endPoint->Start(handler, client);
  return endPoint;
}

}  // namespace orvo
