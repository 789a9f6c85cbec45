#include "tcp/Sockets.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <mutex>
#include <vector>

#include "ovUtils/Assert.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketLayer.h"

namespace orvo {
namespace {

enum class OpKind : uint8 { Receive, Send, Accept, Connect };

// An operation waiting for its socket to become ready.
struct PendingOp {
  OverlappedIO* io = nullptr;  // null: none
  OpKind kind = OpKind::Receive;
  void* buffer = nullptr;
  uint32 len = 0;
  AcceptedSocket* accepted = nullptr;
};

struct SocketSlot {
  std::mutex mutex;
  int fd = -1;              // -1: free
  uint32 generation = 0;    // advanced when the socket closes
  IocpPool* pool = nullptr;
  bool registered = false;  // in the pool's epoll set (from the first wait for readiness)
  bool drained = false;     // the last receive emptied the socket's buffer
  PendingOp read;   // receive or accept
  PendingOp write;  // send or connect
};

SocketHandle MakeHandle(uint32 index, uint32 generation) {
  return (uint64(generation) << 32) | (uint64(index) + 1);
}

// The process's sockets, in chunks that are never freed, so that a stale
// handle always leads to a slot whose generation tells it apart.
class SocketTable {
 public:
  static SocketTable& Instance() {
    static SocketTable* const table = new SocketTable;  // never destroyed
    return *table;
  }

  // A slot for fd, or kNoSocket when the table is full.
  SocketHandle Allocate(int fd) {
    uint32 index;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
      } else {
        index = count_.load(std::memory_order_relaxed);
        if (index >= kMaxChunks * kChunkSize) return kNoSocket;
        if ((index & (kChunkSize - 1)) == 0) {
          chunks_[index >> kChunkBits].store(new SocketSlot[kChunkSize], std::memory_order_release);
        }
        count_.store(index + 1, std::memory_order_release);
      }
    }
    SocketSlot& slot = At(index);
    std::lock_guard lock(slot.mutex);
    slot.fd = fd;
    slot.pool = nullptr;
    slot.drained = false;
    return MakeHandle(index, slot.generation);
  }

  void Free(uint32 index) {
    std::lock_guard lock(mutex_);
    free_.push_back(index);
  }

  // The slot of a handle's index, or null for an index never handed out.
  SocketSlot* SlotOf(SocketHandle h) {
    const uint32 low = uint32(h);
    if (low == 0) return nullptr;
    const uint32 index = low - 1;
    if (index >= count_.load(std::memory_order_acquire)) return nullptr;
    return &At(index);
  }

 private:
  static constexpr uint32 kChunkBits = 10;
  static constexpr uint32 kChunkSize = 1u << kChunkBits;
  static constexpr uint32 kMaxChunks = 1u << 12;

  SocketSlot& At(uint32 index) {
    return chunks_[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
  }

  std::atomic<SocketSlot*> chunks_[kMaxChunks] = {};
  std::mutex mutex_;
  std::vector<uint32> free_;
  std::atomic<uint32> count_{0};
};

// The locked slot of a live socket; empty (and unlocked) for a handle that
// names none.
class LockedSocket {
 public:
  explicit LockedSocket(SocketHandle h) {
    SocketSlot* slot = SocketTable::Instance().SlotOf(h);
    if (slot == nullptr) return;
    lock_ = std::unique_lock(slot->mutex);
    if (slot->fd >= 0 && slot->generation == uint32(h >> 32)) {
      slot_ = slot;
    } else {
      lock_.unlock();
    }
  }
  explicit operator bool() const { return slot_ != nullptr; }
  SocketSlot* operator->() const { return slot_; }
  SocketSlot& operator*() const { return *slot_; }
  void Unlock() { lock_.unlock(); }

 private:
  SocketSlot* slot_ = nullptr;
  std::unique_lock<std::mutex> lock_;
};

std::atomic<void (*)(SocketHandle)> gEventHook{nullptr};

bool Fail(int32 code) {
  SetLastSocketError(code);
  return false;
}

bool FailFromErrno() {
  SetLastSocketErrorFromErrno();
  return false;
}

// Arms the socket's one-shot registration for the operations in flight.
// The socket joins the set only now: a socket that is not yet connected
// reports a hang-up, which would otherwise reach a worker as a stale report.
bool Arm(SocketSlot& slot, SocketHandle h) {
  epoll_event ev{};
  ev.events = EPOLLONESHOT | (slot.read.io ? EPOLLIN : 0u) | (slot.write.io ? EPOLLOUT : 0u);
  ev.data.u64 = h;
  if (::epoll_ctl(slot.pool->GetEpollFd(), slot.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, slot.fd, &ev) != 0) {
    return false;
  }
  slot.registered = true;
  return true;
}

enum class Attempt { Done, NotReady };

// Runs the system call of an operation once; when it is done, fills the
// completion (ok, or failed with the error).
Attempt Perform(SocketSlot& slot, const PendingOp& op, uint32 events, IocpPool::Completion& c) {
  c = {op.io, 0, kSocketCompletionKey, 0, true};
  for (;;) {
    ssize_t n = 0;
    switch (op.kind) {
      case OpKind::Receive:
        n = ::recv(slot.fd, op.buffer, op.len, MSG_DONTWAIT);
        slot.drained = n >= 0 && uint32(n) < op.len;
        break;
      case OpKind::Send:
        n = ::send(slot.fd, op.buffer, op.len, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      case OpKind::Accept: {
        socklen_t len = sizeof op.accepted->remote;
        const int fd = ::accept4(slot.fd, reinterpret_cast<sockaddr*>(&op.accepted->remote), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          n = -1;
          // A connection that went away before it was accepted: wait for the next.
          if (errno == ECONNABORTED) errno = EAGAIN;
          break;
        }
        // The descriptor gets its slot once the listener's slot is unlocked
        // (FinishAccept): slots are never locked two at a time.
        c.bytes = uint32(fd);
        return Attempt::Done;
      }
      case OpKind::Connect: {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) {
          // Connected once writable; anything else is not yet an answer.
          return (events & EPOLLOUT) != 0 ? Attempt::Done : Attempt::NotReady;
        }
        if (error == EINPROGRESS || error == EALREADY) return Attempt::NotReady;
        c.ok = false;
        c.error = SocketErrorFromErrno(error);
        return Attempt::Done;
      }
    }
    if (n >= 0) {
      c.bytes = uint32(n);
      return Attempt::Done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::NotReady;
    c.ok = false;
    c.error = SocketErrorFromErrno(errno);
    return Attempt::Done;
  }
}

// A slot for a descriptor; kNoSocket, with the descriptor closed, when the
// table is full.
SocketHandle Adopt(int fd) {
  const SocketHandle h = SocketTable::Instance().Allocate(fd);
  if (h == kNoSocket) {
    ::close(fd);
    SetLastSocketError(kWsaEMFile);
  }
  return h;
}

// Gives an accepted descriptor (parked in the completion's byte count) its
// slot.
void FinishAccept(const PendingOp& op, IocpPool::Completion& c) {
  if (op.kind != OpKind::Accept || !c.ok) return;
  const int fd = int(c.bytes);
  c.bytes = 0;
  op.accepted->socket = Adopt(fd);
  if (op.accepted->socket == kNoSocket) {
    c.ok = false;
    c.error = kWsaEMFile;
  }
}

// Starts a receive, send or accept: the attempt is made at once; what is not
// ready waits for the socket's readiness.
bool StartOp(SocketHandle s, PendingOp op, bool isRead) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (slot->pool == nullptr) return Fail(kWsaEInval);
  PendingOp& pending = isRead ? slot->read : slot->write;
  if (pending.io != nullptr) return Fail(kWsaEInval);  // one of each kind in flight
  // A receive right after one that emptied the buffer would most likely
  // find nothing: it waits for readiness at once (arming reports data that
  // came meanwhile).
  IocpPool::Completion c;
  const bool tryNow = op.kind != OpKind::Receive || !slot->drained;
  if (tryNow && Perform(*slot, op, EPOLLIN | EPOLLOUT, c) == Attempt::Done) {
    IocpPool* pool = slot->pool;
    slot.Unlock();
    FinishAccept(op, c);
    pool->Enqueue(c);
    return true;
  }
  pending = op;
  if (!Arm(*slot, s)) {
    pending = PendingOp();
    return FailFromErrno();
  }
  return true;
}

// Takes the socket's operations in flight out, to complete as cancelled.
int TakePending(SocketSlot& slot, IocpPool::Completion out[2]) {
  int n = 0;
  for (PendingOp* op : {&slot.read, &slot.write}) {
    if (op->io != nullptr) {
      out[n++] = {op->io, 0, kSocketCompletionKey, kErrOperationAborted, false};
      *op = PendingOp();
    }
  }
  return n;
}

}  // namespace

SocketHandle CreateTcpSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastSocketErrorFromErrno();
    return kNoSocket;
  }
  return Adopt(fd);
}

SocketHandle WrapSocketFd(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    SetLastSocketErrorFromErrno();
    ::close(fd);
    return kNoSocket;
  }
  return Adopt(fd);
}

bool AssociateSocket(SocketHandle s, IocpPool* pool) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (slot->pool != nullptr) return Fail(kWsaEInval);
  slot->pool = pool;
  slot->registered = false;
  pool->AddAssociated(1);
  return true;
}

bool BindSocket(SocketHandle s, const sockaddr_in& address) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (::bind(slot->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return FailFromErrno();
  return true;
}

bool ListenSocket(SocketHandle s, int backlog) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (::listen(slot->fd, backlog) != 0) return FailFromErrno();
  return true;
}

bool CloseSocket(SocketHandle s) {
  IocpPool::Completion cancelled[2];
  int n;
  IocpPool* pool;
  {
    LockedSocket slot(s);
    if (!slot) return Fail(kWsaENotSock);
    n = TakePending(*slot, cancelled);
    pool = slot->pool;
    // Closing the descriptor also takes it out of the epoll set; a report
    // already on its way to a worker finds the generation moved on.
    ::close(slot->fd);
    slot->fd = -1;
    slot->pool = nullptr;
    slot->registered = false;
    ++slot->generation;
  }
  SocketTable::Instance().Free(uint32(s) - 1);
  if (pool != nullptr) {
    for (int i = 0; i < n; ++i) pool->Enqueue(cancelled[i]);
    pool->AddAssociated(-1);
  }
  return true;
}

void CancelSocketIo(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot || slot->pool == nullptr) return;
  IocpPool::Completion cancelled[2];
  const int n = TakePending(*slot, cancelled);
  for (int i = 0; i < n; ++i) slot->pool->Enqueue(cancelled[i]);
}

void CancelSocketReceive(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot || slot->pool == nullptr || slot->read.io == nullptr) return;
  const IocpPool::Completion cancelled{slot->read.io, 0, kSocketCompletionKey, kErrOperationAborted, false};
  slot->read = PendingOp();
  slot->pool->Enqueue(cancelled);
}

void CancelSocketSend(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot || slot->pool == nullptr || slot->write.io == nullptr || slot->write.kind != OpKind::Send) return;
  const IocpPool::Completion cancelled{slot->write.io, 0, kSocketCompletionKey, kErrOperationAborted, false};
  slot->write = PendingOp();
  slot->pool->Enqueue(cancelled);
}

bool ShutdownSocketSend(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (::shutdown(slot->fd, SHUT_WR) != 0) return FailFromErrno();
  return true;
}

int GetSocketFd(SocketHandle s) {
  LockedSocket slot(s);
  return slot ? slot->fd : -1;
}

uint16 GetLocalPort(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(slot->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

namespace {

// The socket's TCP information; false when the system does not say, or says
// less than `needed` bytes of it.
bool GetTcpInfo(SocketHandle s, tcp_info& info, size_t needed) {
  LockedSocket slot(s);
  if (!slot) return false;
  socklen_t len = sizeof info;
  return ::getsockopt(slot->fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && len >= needed;
}

}  // namespace

bool GetSegmentsIn(SocketHandle s, uint32& segments) {
  tcp_info info{};
  if (!GetTcpInfo(s, info, offsetof(tcp_info, tcpi_segs_in) + sizeof info.tcpi_segs_in)) return false;
  segments = info.tcpi_segs_in;
  return true;
}

bool GetBytesAcknowledged(SocketHandle s, uint64& bytes) {
  tcp_info info{};
  if (!GetTcpInfo(s, info, offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)) return false;
  bytes = info.tcpi_bytes_acked;
  return true;
}

int32 GetAcceptBacklog(SocketHandle listener) {
  // A listening socket's information gives its accept queue's length in
  // place of the unacknowledged segments.
  tcp_info info{};
  if (!GetTcpInfo(listener, info, offsetof(tcp_info, tcpi_unacked) + sizeof info.tcpi_unacked)) return 0;
  return int32(std::min<uint32>(info.tcpi_unacked, INT32_MAX));
}

int32 GetBytesReceived(SocketHandle s) {
  LockedSocket slot(s);
  if (!slot) return 0;
  int n = 0;
  if (::ioctl(slot->fd, FIONREAD, &n) != 0) return 0;
  return std::max(n, 0);
}

bool StartReceive(SocketHandle s, void* buffer, uint32 len, OverlappedIO* io) {
  return StartOp(s, {io, OpKind::Receive, buffer, len, nullptr}, true);
}

bool StartSend(SocketHandle s, const void* data, uint32 len, OverlappedIO* io) {
  return StartOp(s, {io, OpKind::Send, const_cast<void*>(data), len, nullptr}, false);
}

bool StartAccept(SocketHandle listener, OverlappedIO* io, AcceptedSocket* out) {
  return StartOp(listener, {io, OpKind::Accept, nullptr, 0, out}, true);
}

bool StartConnect(SocketHandle s, const sockaddr_in& to, OverlappedIO* io) {
  LockedSocket slot(s);
  if (!slot) return Fail(kWsaENotSock);
  if (slot->pool == nullptr || slot->write.io != nullptr) return Fail(kWsaEInval);
  if (::connect(slot->fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    slot->pool->Enqueue({io, 0, kSocketCompletionKey, 0, true});
    return true;
  }
  // An interrupted connect goes on in the background like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return FailFromErrno();
  slot->write = {io, OpKind::Connect, nullptr, 0, nullptr};
  if (!Arm(*slot, s)) {
    slot->write = PendingOp();
    return FailFromErrno();
  }
  return true;
}

bool HasOperationInFlight(SocketHandle s, bool send) {
  LockedSocket slot(s);
  return slot && (send ? slot->write.io : slot->read.io) != nullptr;
}

void SetSocketEventHookForTesting(void (*hook)(SocketHandle)) { gEventHook.store(hook); }

void HandleSocketEvent(IocpPool* pool, uint64 handle, uint32 events) {
  if (auto hook = gEventHook.load(std::memory_order_relaxed)) hook(handle);
  IocpPool::Completion done[2];
  PendingOp ops[2];
  int n = 0;
  {
    LockedSocket slot(handle);
    if (!slot || slot->pool != pool) return;  // closed meanwhile
    const bool readReady = (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
    const bool writeReady = (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0;
    if (slot->read.io && readReady && Perform(*slot, slot->read, events, done[n]) == Attempt::Done) {
      ops[n++] = slot->read;
      slot->read = PendingOp();
    }
    if (slot->write.io && writeReady && Perform(*slot, slot->write, events, done[n]) == Attempt::Done) {
      ops[n++] = slot->write;
      slot->write = PendingOp();
    }
    if ((slot->read.io || slot->write.io) && !Arm(*slot, handle)) {
      // The set refuses the socket: what waits would never complete.
      const int32 error = SocketErrorFromErrno(errno);
      for (PendingOp* op : {&slot->read, &slot->write}) {
        if (op->io != nullptr) {
          pool->Enqueue({op->io, 0, kSocketCompletionKey, error, false});
          *op = PendingOp();
        }
      }
    }
  }
  for (int i = 0; i < n; ++i) FinishAccept(ops[i], done[i]);
  // The first completion runs here; a second (the other direction) is queued,
  // for this worker next or for one that waits.
  if (n == 2) pool->Enqueue(done[1]);
  if (n >= 1) {
    SetLastSocketError(done[0].error);
    done[0].io->OnCompletion(pool, done[0].ok, done[0].bytes, done[0].key);
  }
}

}  // namespace orvo
