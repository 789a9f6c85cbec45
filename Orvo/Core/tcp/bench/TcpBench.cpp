// Benchmarks of the network transport over loopback, each beside a reference
// that does the same work with plain blocking sockets and threads, in the same
// binary. Run with repetitions and random interleaving (docs/network.md);
// at the end the binary prints each goal's ratio, from the medians of the
// repetitions (or the single runs).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovUtils/Events.h"
#include "tcp/IocpPool.h"
#include "tcp/MultiplexedMsgConnection.h"
#include "tcp/SocketOptions.h"
#include "tcp/Sockets.h"

namespace orvo {
namespace {

// ---------------------------------------------------------------------------
// Plain sockets

void RaiseOpenFileLimit(rlim_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < wanted) {
    r.rlim_cur = std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// A connected pair of blocking loopback descriptors.
std::pair<int, int> RawPair(bool noDelay) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, SOMAXCONN);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  const int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(l);
  if (noDelay) {
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return {c, s};
}

void SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) std::abort();
    p += r;
    n -= size_t(r);
  }
}

void RecvAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) std::abort();
    p += r;
    n -= size_t(r);
  }
}

// ---------------------------------------------------------------------------
// Sessions over our connections

// Sends `remaining` messages of `size` bytes as fast as the connection takes them.
struct Source final : IMessageWriter {
  std::atomic<int64> remaining{0};
  int32 size = 1024;
  void Release() override {}
  int32 GetNextMessageSize(int32& channel) override {
    channel = 0;
    return remaining.load(std::memory_order_relaxed) > 0 ? size : -1;
  }
  void WriteMessage(octet* d, int32 n) override {
    std::memset(d, 0x5A, size_t(n));
    remaining.fetch_sub(1, std::memory_order_relaxed);
  }
};

// Counts what arrives and says when `expected` bytes have.
struct Sink final : IMessageReader {
  int64 received = 0;
  int64 expected = 0;
  ManualResetEvent done;
  void Release() override {}
  int32 ReadMessage(const octet*, int32 size, int32) override {
    received += size;
    if (received >= expected) done.Set();
    return 0;
  }
};

// Sends back every message it receives.
struct Echo final : IMessageWriter, IMessageReader {
  MultiplexedMsgConnection* connection = nullptr;
  std::mutex m;
  std::deque<std::string> queue;
  void Release() override {}
  int32 ReadMessage(const octet* data, int32 size, int32) override {
    {
      std::lock_guard lock(m);
      queue.emplace_back(reinterpret_cast<const char*>(data), size_t(size));
    }
    connection->MoreToSend();
    return 0;
  }
  int32 GetNextMessageSize(int32& channel) override {
    channel = 0;
    std::lock_guard lock(m);
    return queue.empty() ? -1 : int32(queue.front().size());
  }
  void WriteMessage(octet* d, int32 n) override {
    std::lock_guard lock(m);
    std::memcpy(d, queue.front().data(), size_t(n));
    queue.pop_front();
  }
};

// Sends one 64-byte message, waits for its echo, and again, `rounds` times.
struct Pinger final : IMessageWriter, IMessageReader {
  MultiplexedMsgConnection* connection = nullptr;
  std::atomic<int32> toSend{0};
  int64 rounds = 0;
  int64 done = 0;
  std::atomic<int64>* allDone = nullptr;  // counts finished pingers
  ManualResetEvent* finished = nullptr;
  int64 pingers = 1;

  void Release() override {}
  void Start(int64 n) {
    rounds = n;
    done = 0;
    toSend = 1;
    connection->MoreToSend();
  }
  int32 GetNextMessageSize(int32& channel) override {
    channel = 0;
    return toSend.load() > 0 ? 64 : -1;
  }
  void WriteMessage(octet* d, int32 n) override {
    std::memset(d, 0x11, size_t(n));
    toSend.fetch_sub(1);
  }
  int32 ReadMessage(const octet*, int32, int32) override {
    if (++done < rounds) {
      toSend.fetch_add(1);
      connection->MoreToSend();
    } else if (allDone->fetch_add(1) + 1 == pingers) {
      finished->Set();
    }
    return 0;
  }
};

struct PoolReleaser {
  void operator()(IocpPool* p) const { ReleaseIocpPool(p); }
};

// Two connections of ours, the ends of one loopback connection.
struct OurPair {
  std::unique_ptr<MultiplexedMsgConnection> a, b;

  OurPair(IocpPool* pool, IMessageWriter* aw, IMessageReader* ar, IMessageWriter* bw, IMessageReader* br) {
    auto [ca, cb] = RawPair(false);
    a = Make(pool, ca, aw, ar);
    b = Make(pool, cb, bw, br);
  }
  static std::unique_ptr<MultiplexedMsgConnection> Make(IocpPool* pool, int fd, IMessageWriter* w, IMessageReader* r) {
    auto c = std::make_unique<MultiplexedMsgConnection>();
    if (w) c->RegisterWriter(w, 1);
    if (r) c->RegisterReader(r, 1);
    const SocketHandle s = WrapSocketFd(fd);
    AssociateSocket(s, pool);
    DisableNagle(s);  // as the shell sets up its connections
    c->AttachSocket(pool, s, TcpMsgReaderSettings(), TcpMsgWriterSettings());
    c->Start(nullptr);
    return c;
  }
};

constexpr int64 kStreamMessages = 65536;  // 64 MiB of 1 KB messages per iteration

// ---------------------------------------------------------------------------
// 1 KB messages, one way

void BM_Stream1K(benchmark::State& state) {
  std::unique_ptr<IocpPool, PoolReleaser> pool(CreateIocpPool());
  Source source;
  Sink sink;
  OurPair pair(pool.get(), &source, nullptr, nullptr, &sink);
  for (auto _ : state) {
    sink.done.Reset();
    sink.received = 0;
    sink.expected = kStreamMessages * 1024;
    source.remaining = kStreamMessages;
    pair.a->MoreToSend();
    sink.done.Wait();
  }
  state.SetBytesProcessed(state.iterations() * kStreamMessages * 1024);
  pair.a->CloseSocket();
  pair.b->CloseSocket();
}
BENCHMARK(BM_Stream1K)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two threads with blocking sockets: one sends the framed 1 KB messages,
// `state.range(0)` of them with each send (one: a send per message; 4 and
// 64: about 4 KB and 64 KB at a time, as a writer that batches would), the
// other receives into a large buffer.
void BM_RefStream1K(benchmark::State& state) {
  const int64 perSend = state.range(0);
  auto [c, s] = RawPair(false);
  std::vector<char> in(262144);
  for (auto _ : state) {
    std::thread sender([fd = c, perSend] {
      std::vector<char> batch(size_t(perSend) * 1028);
      for (int64 k = 0; k < perSend; ++k) {
        const int32 n = 1024;
        std::memcpy(batch.data() + k * 1028, &n, 4);
        std::memset(batch.data() + k * 1028 + 4, 0x5A, 1024);
      }
      for (int64 i = 0; i < kStreamMessages; i += perSend) SendAll(fd, batch.data(), batch.size());
    });
    int64 left = kStreamMessages * 1028;
    while (left > 0) {
      const ssize_t r = ::recv(s, in.data(), size_t(std::min<int64>(left, int64(in.size()))), 0);
      if (r <= 0) std::abort();
      left -= r;
    }
    sender.join();
  }
  state.SetBytesProcessed(state.iterations() * kStreamMessages * 1024);
  ::close(c);
  ::close(s);
}
BENCHMARK(BM_RefStream1K)->Arg(1)->Arg(4)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Round trips of 64-byte messages over 1, 10, 100 or 1,000 connections at once

void BM_PingPong64(benchmark::State& state) {
  const int64 connections = state.range(0);
  RaiseOpenFileLimit(rlim_t(4 * connections + 256));
  const int64 rounds = std::max<int64>(20000 / connections, 20);
  std::unique_ptr<IocpPool, PoolReleaser> pool(CreateIocpPool());
  std::vector<std::unique_ptr<Pinger>> pingers;
  std::vector<std::unique_ptr<Echo>> echoes;
  std::vector<std::unique_ptr<OurPair>> pairs;
  std::atomic<int64> allDone{0};
  ManualResetEvent finished;
  for (int64 i = 0; i < connections; ++i) {
    auto p = std::make_unique<Pinger>();
    auto e = std::make_unique<Echo>();
    pairs.push_back(std::make_unique<OurPair>(pool.get(), p.get(), p.get(), e.get(), e.get()));
    p->connection = pairs.back()->a.get();
    e->connection = pairs.back()->b.get();
    p->allDone = &allDone;
    p->finished = &finished;
    p->pingers = connections;
    pingers.push_back(std::move(p));
    echoes.push_back(std::move(e));
  }
  for (auto _ : state) {
    allDone = 0;
    finished.Reset();
    for (auto& p : pingers) p->Start(rounds);
    finished.Wait();
  }
  state.SetItemsProcessed(state.iterations() * rounds * connections);
  state.counters["us_per_round_trip"] = benchmark::Counter(
      double(state.iterations() * rounds * connections), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
  for (auto& p : pairs) {
    p->a->CloseSocket();
    p->b->CloseSocket();
  }
}
BENCHMARK(BM_PingPong64)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// One thread sends a framed 64-byte message and waits for its echo from
// another, over blocking sockets without Nagle's delay.
void BM_RefPingPong64(benchmark::State& state) {
  constexpr int64 kRounds = 20000;
  auto [c, s] = RawPair(true);
  std::atomic<bool> stop{false};
  std::thread echo([fd = s] {
    char frame[68];
    for (;;) {
      ssize_t got = 0;
      while (got < 68) {
        const ssize_t r = ::recv(fd, frame + got, size_t(68 - got), 0);
        if (r <= 0) return;
        got += r;
      }
      SendAll(fd, frame, sizeof frame);
    }
  });
  char frame[68] = {};
  int32 n = 64;
  std::memcpy(frame, &n, 4);
  for (auto _ : state) {
    for (int64 i = 0; i < kRounds; ++i) {
      SendAll(c, frame, sizeof frame);
      RecvAll(c, frame, sizeof frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.counters["us_per_round_trip"] =
      benchmark::Counter(double(state.iterations() * kRounds),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  ::shutdown(c, SHUT_RDWR);
  echo.join();
  ::close(c);
  ::close(s);
}
BENCHMARK(BM_RefPingPong64)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Memory of idle connections

// The heap bytes of one end of an idle connection: its connection object,
// its socket object with both buffers and its slot.
void BM_IdleConnectionBytes(benchmark::State& state) {
  constexpr int64 kConnections = 1000;
  RaiseOpenFileLimit(4 * kConnections + 256);
  std::unique_ptr<IocpPool, PoolReleaser> pool(CreateIocpPool());
  double perEnd = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<OurPair>> pairs;
    pairs.reserve(kConnections);
    const size_t before = mallinfo2().uordblks;
    for (int64 i = 0; i < kConnections; ++i) {
      pairs.push_back(std::make_unique<OurPair>(pool.get(), nullptr, nullptr, nullptr, nullptr));
    }
    const size_t after = mallinfo2().uordblks;
    perEnd = double(after - before) / double(2 * kConnections);
    for (auto& p : pairs) {
      p->a->CloseSocket();
      p->b->CloseSocket();
    }
  }
  state.counters["bytes_per_connection_end"] = perEnd;
}
BENCHMARK(BM_IdleConnectionBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The goals' ratios

// Reports as the console does, and keeps each benchmark's counters: its
// median over the repetitions when there are several, else its run.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && r.run_type != Run::RT_Iteration) continue;
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      if (!median && medians_.count(name) != 0) continue;  // a median, once there is one, holds
      auto& kept = (median ? medians_ : singles_)[name];
      for (const auto& [counter, value] : r.counters) kept[counter] = value.value;
    }
  }

  // The counter of a benchmark, or 0 when it did not run.
  double Get(const std::string& name, const std::string& counter) const {
    for (const auto* table : {&medians_, &singles_}) {
      const auto it = table->find(name);
      if (it == table->end()) continue;
      const auto c = it->second.find(counter);
      if (c != it->second.end()) return c->second;
    }
    return 0;
  }

 private:
  std::map<std::string, std::map<std::string, double>> medians_, singles_;
};

void PrintRatio(const char* what, double ours, double reference, const char* goal) {
  if (ours <= 0 || reference <= 0) return;
  std::printf("%-58s %6.2f   goal %s\n", what, ours / reference, goal);
}

}  // namespace
}  // namespace orvo

int main(int argc, char** argv) {
  using namespace orvo;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  const auto bytes = [&](const char* name) { return reporter.Get(name, "bytes_per_second"); };
  const auto roundTrip = [&](const char* name) { return reporter.Get(name, "us_per_round_trip"); };
  const auto roundTrips = [&](const char* name) { return reporter.Get(name, "items_per_second"); };
  PrintRatio("1 KB messages: Stream1K / RefStream1K/4 (4 KB a send)", bytes("BM_Stream1K"), bytes("BM_RefStream1K/4"),
             ">= 0.5");
  PrintRatio("1 KB messages: Stream1K / RefStream1K/1 (a send a message)", bytes("BM_Stream1K"),
             bytes("BM_RefStream1K/1"), "");
  PrintRatio("1 KB messages: Stream1K / RefStream1K/64 (64 KB a send)", bytes("BM_Stream1K"),
             bytes("BM_RefStream1K/64"), "");
  PrintRatio("64-byte round trip: PingPong64/1 / RefPingPong64 (time)", roundTrip("BM_PingPong64/1"),
             roundTrip("BM_RefPingPong64"), "<= 2");
  PrintRatio("round trips/s: PingPong64/1000 / PingPong64/10", roundTrips("BM_PingPong64/1000"),
             roundTrips("BM_PingPong64/10"), ">= 0.5");
  return 0;
}
