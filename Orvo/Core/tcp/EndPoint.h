// End points: what a program opens to take part in the network. A listening
// end point accepts peers, a connecting one keeps a connection to one server.
// Each owns its TCP endpoint (TcpEndpoint.h), the connections it made of the
// sockets it was given (MultiplexedMsgConnection.h) and a task queue on the
// pool that closes them. An `IMEndPointHandler` builds each connection with
// its sessions, decides whether more connections are wanted and hears of
// every failure.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Events.h"
#include "tcp/AsyncTaskExecuter.h"
#include "tcp/MultiplexedMsgConnection.h"
#include "tcp/SocketOptions.h"
#include "tcp/TcpEndpoint.h"

namespace orvo {

class MEndPoint;
class WaitClock;

// What a failure reported to IMEndPointHandler::OnError concerns.
enum EConnectionErrorKind : int32 {
  CEK_Connect = 0,  // an accept or connect (no connection)
  CEK_Read = 1,
  CEK_Write = 2,
};

class IMEndPointHandler {
 public:
  // Whether to accept or connect once more, given the live connections.
  virtual bool WantMoreConnections(MEndPoint* endPoint, int32 numConnections) = 0;
  // Builds the connection of a connected socket (associated with the pool):
  // its sessions registered and its socket attached. Null refuses the
  // socket, which the end point then closes.
  virtual MultiplexedMsgConnection* CreateConnection(MEndPoint* endPoint, IocpPool* pool, SocketHandle socket,
                                                     const SocketAddresses& addresses) = 0;
  virtual void OnConnectionAdded(MEndPoint* endPoint, MultiplexedMsgConnection* connection) = 0;
  // The connection is being destroyed.
  virtual void OnConnectionRemoved(MEndPoint* endPoint, MultiplexedMsgConnection* connection) = 0;
  // A failure: kind (EConnectionErrorKind), operation (ESocketOperation) and
  // a socket error or session code; connection is null for kind 0. Never
  // called under the end point's lock: the handler may block here, and may
  // call CloseConnection. Write cycles end with operation 15, which is no
  // failure.
  virtual void OnError(MEndPoint* endPoint, MultiplexedMsgConnection* connection, int32 kind, int32 operation,
                       int32 code) = 0;
  // The end point is being destroyed.
  virtual void OnEndPointClosed(MEndPoint* endPoint) = 0;

 protected:
  ~IMEndPointHandler() = default;
};

// The most connections past their handshake that an end point holds at
// once unless told otherwise, closing ones included.
inline constexpr int32 kDefaultMaxConnections = 256;
// Of those, the most from one remote address unless told otherwise.
inline constexpr int32 kDefaultMaxConnectionsPerAddress = 16;

// What an end point allows its peers, and how it retries. A connection is
// past its handshake once a message of its peer was accepted (its sessions'
// handshake); until then it is shaking hands. A peer's traffic is what it
// sends after that (MultiplexedMsgConnection); the acknowledgements and
// keep-alive answers of its system are none. A connection past its
// handshake is quiet for as long as its sessions have nothing to say, and
// stays: nothing is sent to keep it (keep-alive finds a peer that is gone).
struct EndPointLimits {
  // Live connections past their handshake. A handshake that comes when
  // this many are held takes the place of the one that has gone longest
  // without a message that advanced a sync (a delta applied, an object sent
  // or taken in; since its handshake when it had none), so that connections
  // held but of no use cannot keep a peer out.
  int32 maxConnections = kDefaultMaxConnections;
  // Of those, the most from one remote address (a listening end point's):
  // a connection whose handshake comes when its address has this many is
  // dropped, so that one host cannot take every place. 0 or less: no
  // limit.
  int32 maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
  // Connections shaking hands, closing ones included. A new one beyond this
  // drops the oldest live one, so that sockets that never speak cannot keep
  // out a peer that does; a socket accepted while this many newer ones wait
  // behind it, whose peer has sent nothing yet, is closed at once. No
  // accept is asked for while more are held, or while the connections held,
  // closing ones included, number maxConnections + maxHandshaking.
  int32 maxHandshaking = 32;
  // A connection still shaking hands after this time is dropped.
  int32 handshakeTimeoutMs = 10000;
  // A connection past its handshake whose peer has not begun its sessions
  // (sent no traffic) within this time of it is dropped: a peer that only
  // repeats a handshake it was shown holds a place for no longer.
  int32 firstTrafficTimeoutMs = 30000;
  // A connection past its handshake whose peer has taken nothing of what
  // was sent to it (bytes wait to leave, or a message made for it waits to
  // be framed, and its system acknowledged none of the bytes sent,
  // TcpMsgSocket::GetBytesAcknowledged) for this long is stalled: the room its message holds in the process's send budget may
  // go to a newcomer's (SendBudget.h).
  int32 sendStallMs = 5000;
  // The pace at which a peer takes what waits for it (framed and not yet
  // acknowledged, or made and not yet framed) is measured over periods of
  // this length, from what its system acknowledged in the period: a
  // connection whose waiting bytes would need longer than sendSlowMs to
  // leave at the pace of its last period is slow; the room its message
  // holds in the send budget may go to a newcomer's that finds none (nor a
  // stalled one), the slowest first. So a message that would take an hour
  // to reach a slow reader cannot keep a newcomer's first message or a
  // player's deltas waiting for that hour, while a reader that takes its
  // message within the time keeps it whoever comes.
  int32 sendPaceWindowMs = 10000;
  int32 sendSlowMs = 60000;
  // One that has taken nothing for this long is dropped: a peer that
  // begins a session and reads nothing holds its place and its message for
  // no longer.
  int32 sendTimeoutMs = 60000;
  // The largest frame accepted before the handshake: room for a handshake
  // of a few KB (the working-set sessions read at most 4 KB) with its
  // channel's prefix.
  int32 maxHandshakeSize = 8192;
  // After a failed accept or connect the next waits this long, twice as
  // long after each further failure, up to maxRetryDelayMs.
  int32 retryDelayMs = 250;
  int32 maxRetryDelayMs = 8000;
  // A connecting end point whose connection was ended by a failure (its
  // peer closed it, or it was dropped) connects again no sooner than this
  // after it began the connect of that connection: a server that drops it
  // at once is not asked again at once. 0 or less: at once.
  int32 reconnectIntervalMs = 2000;
  // Every drop is traced with the peer's address and why; further drops of
  // the same address for the same reason within this time of the first are
  // counted and traced as one line once the time has passed. 0 or less:
  // each is traced.
  int32 dropTraceIntervalMs = 10000;
  // The clock of these times: the steady clock when null (tests drive a
  // manual one).
  WaitClock* clock = nullptr;
};

class MEndPoint final : public ISocketConnectionAcceptor, public IMultiplexedMsgHandler {
 public:
  // An end point on the pool with the options of its connected sockets and
  // the limits of its connections (EndPointLimits).
  MEndPoint(IocpPool* pool, const SocketSettings& settings, const EndPointLimits& limits = EndPointLimits());
  // Stops watching its connections, cancels the accept or connect in
  // flight, closes and destroys every connection and tells the handler
  // OnEndPointClosed. Not on a thread that holds the end point's lock (not
  // from a handler call other than OnError).
  ~MEndPoint();
  MEndPoint(const MEndPoint&) = delete;
  MEndPoint& operator=(const MEndPoint&) = delete;

  // Takes the TCP endpoint (owned) and asks for a first connection if the
  // handler wants one.
  void Start(IMEndPointHandler* handler, ITcpEndpoint* tcpEndpoint);

  // ISocketConnectionAcceptor
  void OnSocketConnected(ITcpEndpoint* endpoint, SocketHandle socket, const SocketAddresses& addresses) override;
  void OnSocketConnectError(ITcpEndpoint* endpoint, int32 operation, int32 code, bool closing) override;

  // IMultiplexedMsgHandler
  void OnReadError(MultiplexedMsgConnection* connection, int32 operation, int32 code) override;
  void OnWriteError(MultiplexedMsgConnection* connection, int32 operation, int32 code) override;
  void OnConnectionDestroyed(MultiplexedMsgConnection* connection) override;
  // Takes a live connection out of the end point and closes it on the pool;
  // a connection that is not live (already closing) is ignored. Any thread.
  // Every connection taken out so is traced once, with its peer's address
  // and why: the first failure reported of it, or the end point's own
  // reason.
  void CloseConnection(MultiplexedMsgConnection* connection) override;
  // Counts the connection as past its handshake (its first message
  // accepted): when the end point holds its most of those, the one that
  // has gone longest without advancing a sync makes way; when its address
  // holds its most, the connection is dropped.
  void OnConnectionEstablished(MultiplexedMsgConnection* connection) override;
  // A session's line about a peer: counted with those of its address and
  // reason within the interval of counted drops, as the drops are.
  void TraceAboutPeer(MultiplexedMsgConnection* connection, const std::string& reason,
                      const std::string& line) override;

  IocpPool* GetPool() const { return pool_; }
  const SocketSettings& GetSettings() const { return settings_; }
  const EndPointLimits& GetLimits() const { return limits_; }
  // The port a listening end point listens on, or the one a connecting end
  // point connects to.
  uint16 GetPort() const { return port_; }
  void SetPort(uint16 port) { port_ = port; }
  // The live connections (a snapshot).
  int32 GetNumConnections();
  // Connections made and not yet destroyed, closing ones included.
  int32 GetNumHeldConnections();
  // The live connections past their handshake: the places taken.
  int32 GetNumEstablishedConnections();
  bool IsClosing();
  // Accepts or connects that failed in a row (0 once one succeeds); while
  // there are some, the next waits for its time (EndPointLimits).
  int32 GetFailuresInARow();
  // Whether an accept or connect is requested and not yet reported.
  bool IsRequestPending();
  // The bytes of the live connections' messages whose sends have not
  // completed: with none, the watch sees no send of theirs waiting on its
  // peer.
  int64 GetUnsentBytes();
  // Whether the calling thread holds the end point's lock (for checks).
  bool IsLockedByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  // The end point's lock: recursive, since the handler calls made under it
  // may come back into the end point on the same thread; it knows its owner,
  // so that failures reported inside them can be told apart.
  class Lock {
   public:
    explicit Lock(MEndPoint& e) : e_(e) { e_.Acquire(); }
    ~Lock() { e_.ReleaseLock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    MEndPoint& e_;
  };
  void Acquire();
  void ReleaseLock();

  friend MEndPoint* CreateListeningMEndPoint(IocpPool*, IMEndPointHandler*, uint16, const SocketSettings&, uint32,
                                             const EndPointLimits&);

  // What the end point knows of a connection it holds.
  struct Held {
    std::string peer;        // the peer's address and port
    uint32 address = 0;      // the peer's IPv4 address (network order), 0 when unknown
    int64 since = 0;         // made (clock time)
    int64 establishedAt = 0; // past its handshake (clock time)
    uint64 order = 0;        // the order in which connections got past their handshake
    uint64 traffic = 0;      // the peer's traffic as last seen
    bool sawTraffic = false;
    int64 lastUseful = 0;    // a sync last seen advanced, or past its handshake
    uint64 syncAdvances = 0; // as last seen
    uint64 sent = 0;         // the bytes that left for the peer, as last seen
    uint64 acked = 0;        // the bytes the peer acknowledged, as last seen
    int64 stuckSince = -1;   // since when bytes wait and the peer took none, -1 while it takes them or none wait
    int64 paceSince = -1;    // the period of its pace began (clock time), -1 while nothing waits
    uint64 paceAcked = 0;    // the bytes acknowledged then
    int64 timeToLeave = 0;   // at the pace of its last period, what waits would leave in (ms); 0 unmeasured
    bool established = false;
    bool failed = false;     // dropped for a failure or by the end point, not closed by the program
    std::string reason;      // why it is dropped: the first failure, or the end point's own
  };
  // Under the lock: the connections past their handshake from the address,
  // closing ones included.
  int32 EstablishedFrom(uint32 address) const;
  // Under the lock: the live connections past their handshake.
  int32 LiveEstablished() const;
  // Under the lock: notes what the connection's peer sent, what advanced its
  // sync and whether it took what it was sent since the last look.
  void Look(MultiplexedMsgConnection* connection, Held& held, int64 now);
  // Under the lock: the live connection past its handshake that has gone
  // longest without advancing a sync, or null.
  MultiplexedMsgConnection* LeastUseful(int64 now);
  // Under the lock: whether a connecting end point must still wait before it
  // connects again; the time it may, in `at`.
  bool ReconnectDue(int64 now, int64& at) const;

  // Under the lock: asks the TCP endpoint for one more socket when none is
  // requested, the end point is not closing, the time of a retry has come,
  // it holds fewer connections than its limits and the handler wants more.
  void AskForMore();
  // Under the lock: the accept or connect asked for has been reported (made
  // a connection, refused or failed); asks for more, and wakes the watching
  // thread for the time of what cannot be asked for now.
  void EndRequest();
  void ReportConnectError(int32 operation, int32 code);
  // Under the lock: a failed accept or connect; the next waits.
  void NoteFailure(int32 operation, int32 code);
  // Under the lock: the first failure of a connection is why it goes.
  void NoteConnectionFailure(MultiplexedMsgConnection* connection, int32 kind, int32 operation, int32 code);
  // Under the lock: takes a live connection out, traced with its reason
  // (the first failure reported of it, else this one); `failure` when the
  // end point drops it by its rules, not for the program.
  void Drop(MultiplexedMsgConnection* connection, const std::string& reason, bool failure = true);
  // Traces a drop, or counts it with those of the same address and reason
  // in the interval (EndPointLimits::dropTraceIntervalMs).
  void TraceDrop(const std::string& peer, const std::string& reason);
  // Whether the text about the peer is counted with those of its address
  // and reason in the interval, rather than traced now.
  bool Counted(const std::string& peer, const std::string& reason, const std::string& text, bool drop);
  // Traces the counts of the intervals that have ended (all of them when
  // `all`); Locked: under traceMutex_.
  void FlushCounted(int64 now, bool all);
  void FlushCountedLocked(int64 now, bool all);
  // The clock time the next count is due, or the largest.
  int64 NextCountDue();
  void PostCloseTask();
  void CloseConnectionsTask();
  void CloseAndDestroy(MultiplexedMsgConnection* connection);
  bool IsLive(MultiplexedMsgConnection* connection) const;
  // The watching thread: handshakes and idleness timed out, retries due.
  void Watch();
  void Sweep();
  const char* AcceptOrConnect() const { return listening_ ? "Accepting" : "Connecting"; }

  IocpPool* pool_;
  IMEndPointHandler* handler_ = nullptr;
  SocketSettings settings_;
  EndPointLimits limits_;
  WaitClock& clock_;
  uint16 port_ = 0;
  bool listening_ = false;

  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int32 depth_ = 0;  // the owner's nesting

  // Deletes the connections whose sockets were closed, on the pool's work
  // threads: a connection releases its sessions, which may wait for their
  // space's lock, and no I/O worker may wait for that (every peer's bytes
  // would stop). Set until the destructor's end.
  AsyncTaskExecuter* reaper_;
  // Guarded by the lock.
  AsyncTaskExecuter* executer_;
  ITcpEndpoint* tcpEndpoint_ = nullptr;  // null once closing
  bool requestPending_ = false;
  std::vector<MultiplexedMsgConnection*> connections_;  // live, in the order made
  std::vector<MultiplexedMsgConnection*> closingConnections_;
  std::unordered_map<MultiplexedMsgConnection*, Held> held_;  // made and not yet destroyed
  int32 heldHandshaking_ = 0;
  // The connection being started outside the lock: its closing waits.
  MultiplexedMsgConnection* starting_ = nullptr;
  int32 failures_ = 0;  // failed accepts or connects in a row
  int64 retryAt_ = 0;   // clock time of the next attempt after a failure
  uint64 nextOrder_ = 0;
  // Drops and lines about peers counted in their interval, by address and
  // text; guarded by traceMutex_ (taken last, under the lock or alone).
  struct CountedTrace {
    std::string address;
    std::string text;  // the last one's
    int64 since = 0;   // the first one's, traced
    int32 count = 0;   // those since, not traced
    bool drop = false;
  };
  std::mutex traceMutex_;
  std::unordered_map<std::string, CountedTrace> counted_;
  int64 earliestCounted_ = 0;  // the earliest interval's beginning (a look before then finds none ended)
  int64 connectAt_ = 0;        // clock time the last accept or connect was asked for
  bool lastEndedByFailure_ = false;  // a connecting end point's last connection

  std::thread watcher_;
  AutoResetEvent wake_;
  std::atomic<bool> stopping_{false};
};

// Tests: a function called on the thread that started a connection, after
// its reading began and before the end point takes its lock again (so that a
// test can let the connection fail and be dropped first); null for none.
void SetConnectionStartedHookForTesting(void (*hook)(MEndPoint*, MultiplexedMsgConnection*));

// A listening end point on the port (0: any free port, read back with
// GetPort) of the address (network byte order; loopback unless another is
// given): null, with the last socket error set, when the socket cannot
// listen. The handler hears of nothing then.
MEndPoint* CreateListeningMEndPoint(IocpPool* pool, IMEndPointHandler* handler, uint16 port,
                                    const SocketSettings& settings, uint32 address = kLoopbackAddress,
                                    const EndPointLimits& limits = EndPointLimits());

// A connecting end point to the host (a dotted quad or a name, resolved on
// the calling thread; a name that resolves to nothing gives 0.0.0.0, whose
// connects fail and are reported) and port.
MEndPoint* CreateConnectingMEndPoint(IocpPool* pool, IMEndPointHandler* handler, const char* hostName, uint16 port,
                                     const SocketSettings& settings, const EndPointLimits& limits = EndPointLimits());

}  // namespace orvo
