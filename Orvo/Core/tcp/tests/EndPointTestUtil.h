// An end-point handler for tests: it records what the end point tells it,
// checks that every call but OnError comes under the end point's lock and
// OnError never does, and builds each connection with a function the test
// gives (by default one greeting session on one channel).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TcpTestUtil.h"
#include "ovUtils/Events.h"
#include "tcp/AsyncTaskExecuter.h"
#include "tcp/EndPoint.h"
#include "tcp/SocketOperation.h"

namespace orvo::test {

struct EndPointError {
  MultiplexedMsgConnection* connection;
  int32 kind, operation, code;
};

class RecordingEndPointHandler;

// A session on one channel each way: sends its greeting first, then whatever
// is queued on it, and records what it reads.
class GreetingSession final : public IMessageWriter, public IMessageReader {
 public:
  GreetingSession(RecordingEndPointHandler* handler, MultiplexedMsgConnection* connection, std::string greeting)
      : handler_(handler), connection_(connection) {
    outgoing_.push_back(std::move(greeting));
  }

  void Release() override;
  int32 GetNextMessageSize(int32& channel) override {
    std::lock_guard lock(m_);
    if (outgoing_.empty()) return -1;
    const int32 size = int32(outgoing_.front().size());
    if (takesRoom) {
      // As a session making large messages: room in the send budget first.
      if (!connection_->TakeSendRoom(size)) return -1;
      connection_->KeepSendRoom(size);
    }
    channel = 0;
    return size;
  }
  void WriteMessage(octet* destination, int32 size) override {
    std::lock_guard lock(m_);
    std::memcpy(destination, outgoing_.front().data(), size_t(size));
    outgoing_.pop_front();
  }
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override;

  // Each message takes room in the process's send budget; set before the
  // connection starts.
  bool takesRoom = false;

  void Send(std::string message) {
    {
      std::lock_guard lock(m_);
      outgoing_.push_back(std::move(message));
    }
    connection_->MoreToSend();
  }

 private:
  RecordingEndPointHandler* handler_;
  MultiplexedMsgConnection* connection_;
  std::atomic<int> refs_{2};
  std::mutex m_;
  std::deque<std::string> outgoing_;
};

class RecordingEndPointHandler : public IMEndPointHandler {
 public:
  using Builder = std::function<MultiplexedMsgConnection*(IocpPool*, SocketHandle)>;

  explicit RecordingEndPointHandler(std::string greeting = "hello") : greeting_(std::move(greeting)) {}

  // --- What the test sets (before the end point starts, or under m).
  // Whether to want another connection, given the live ones; by default
  // always (a listening end point's answer).
  std::function<bool(int32 numConnections)> wantMore = [](int32) { return true; };
  // Builds connections; by default one GreetingSession.
  Builder build;
  // Called outside every lock after each recorded error.
  std::function<void(MEndPoint*, const EndPointError&)> afterError;
  // Close a connection after any error of it but the end of a write cycle,
  // as the program does.
  bool closeOnError = true;
  // The default sessions take room in the send budget for their messages.
  bool sessionsTakeRoom = false;

  // --- What it recorded, under m. A connection is named by its serial,
  // the 1-based order in which it was added: a new connection may be made
  // at the address of a destroyed one.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;  // "added N", "removed N", "closed"
  std::vector<MultiplexedMsgConnection*> added, removed, live;
  std::vector<size_t> removedSerials;
  std::vector<EndPointError> errors;  // write-cycle ends (15) left out
  std::vector<std::pair<MultiplexedMsgConnection*, std::string>> received;
  // The default sessions made, in order (each valid while its connection
  // lives).
  std::vector<GreetingSession*> sessions;
  int created = 0;
  int32 maxHeld = 0;  // most connections added and not removed at once
  int closedCount = 0;
  bool lockRuleBroken = false;

  bool WantMoreConnections(MEndPoint* endPoint, int32 numConnections) override {
    std::lock_guard lock(m);
    CheckLocked(endPoint, true);
    return wantMore(numConnections);
  }
  MultiplexedMsgConnection* CreateConnection(MEndPoint* endPoint, IocpPool* pool, SocketHandle socket,
                                             const SocketAddresses&) override {
    Builder b;
    bool takeRoom;
    {
      std::lock_guard lock(m);
      CheckLocked(endPoint, true);
      ++created;
      b = build;
      takeRoom = sessionsTakeRoom;
    }
    if (b) return b(pool, socket);
    auto* c = new MultiplexedMsgConnection;
    auto* s = new GreetingSession(this, c, greeting_);
    s->takesRoom = takeRoom;
    {
      std::lock_guard lock(m);
      sessions.push_back(s);
    }
    c->RegisterWriter(s, 1);
    c->RegisterReader(s, 1);
    c->AttachSocket(pool, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return c;
  }
  void OnConnectionAdded(MEndPoint* endPoint, MultiplexedMsgConnection* c) override {
    std::lock_guard lock(m);
    CheckLocked(endPoint, true);
    added.push_back(c);
    live.push_back(c);
    serialOf_[c] = added.size();
    maxHeld = std::max(maxHeld, int32(added.size() - removed.size()));
    events.push_back("added " + std::to_string(added.size()));
    cv.notify_all();
  }
  void OnConnectionRemoved(MEndPoint* endPoint, MultiplexedMsgConnection* c) override {
    std::lock_guard lock(m);
    CheckLocked(endPoint, true);
    removed.push_back(c);
    live.erase(std::remove(live.begin(), live.end(), c), live.end());
    const auto serial = serialOf_.find(c);
    const size_t n = serial == serialOf_.end() ? 0 : serial->second;
    if (serial != serialOf_.end()) serialOf_.erase(serial);
    removedSerials.push_back(n);
    events.push_back("removed " + std::to_string(n));
    cv.notify_all();
  }
  void OnError(MEndPoint* endPoint, MultiplexedMsgConnection* c, int32 kind, int32 operation,
               int32 code) override {
    const EndPointError e{c, kind, operation, code};
    std::function<void(MEndPoint*, const EndPointError&)> after;
    {
      std::lock_guard lock(m);
      CheckLocked(endPoint, false);
      if (operation == SOP_WriteStopped) return;
      errors.push_back(e);
      after = afterError;
      cv.notify_all();
    }
    if (after) after(endPoint, e);
    if (c != nullptr && closeOnError) endPoint->CloseConnection(c);
  }
  void OnEndPointClosed(MEndPoint* endPoint) override {
    std::lock_guard lock(m);
    CheckLocked(endPoint, false);
    ++closedCount;
    events.push_back("closed");
    cv.notify_all();
  }

  void OnReceived(MultiplexedMsgConnection* c, std::string message) {
    std::lock_guard lock(m);
    received.emplace_back(c, std::move(message));
    cv.notify_all();
  }

  template <class Pred>
  bool Wait(Pred pred) {
    return WaitUntil(m, cv, pred);
  }
  bool WaitAdded(size_t n) { return Wait([&] { return added.size() >= n; }); }
  bool WaitRemoved(size_t n) { return Wait([&] { return removed.size() >= n; }); }
  bool WaitErrors(size_t n) { return Wait([&] { return errors.size() >= n; }); }
  bool WaitReceived(size_t n) { return Wait([&] { return received.size() >= n; }); }

 private:
  void CheckLocked(MEndPoint* endPoint, bool expected) {
    if (endPoint->IsLockedByThisThread() != expected) lockRuleBroken = true;
  }

  std::string greeting_;
  std::map<MultiplexedMsgConnection*, size_t> serialOf_;  // of the live connections
};

// Holds every worker of a pool with a task that waits, so that nothing
// posted to the pool (a closing task) runs until the hold ends.
class PoolHold {
 public:
  explicit PoolHold(IocpPool* pool) {
    for (int32 i = 0; i < pool->GetNumWorkers(); ++i) {
      auto holder = std::make_unique<AsyncTaskExecuter>(pool);
      auto held = std::make_unique<ManualResetEvent>();
      holder->Post([this, e = held.get()] {
        e->Set();
        letGo_.Wait();
      });
      held->Wait();  // this worker is taken: the next task goes to another
      holders_.push_back(std::move(holder));
      held_.push_back(std::move(held));
    }
  }
  ~PoolHold() { Release(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  void Release() {
    letGo_.Set();
    holders_.clear();  // each waits for its task
  }

 private:
  ManualResetEvent letGo_;
  std::vector<std::unique_ptr<ManualResetEvent>> held_;
  std::vector<std::unique_ptr<AsyncTaskExecuter>> holders_;
};

inline void GreetingSession::Release() {
  if (--refs_ == 0) delete this;
}

inline int32 GreetingSession::ReadMessage(const octet* data, int32 size, int32) {
  handler_->OnReceived(connection_, std::string(reinterpret_cast<const char*>(data), size_t(size)));
  return 0;
}

}  // namespace orvo::test
