// Waits for tests that run on loaded machines: a test waits for the event
// that proves its outcome, never for a stretch of time. The only time limit
// here is a guard against a hang, far beyond anything a slow machine needs.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace orvo::test {

inline constexpr std::chrono::seconds kHangGuard{120};

// Polls pred until it holds; false only when the hang guard runs out.
template <class P>
bool WaitUntil(P pred) {
  const auto end = std::chrono::steady_clock::now() + kHangGuard;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The calling thread's system id.
inline pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread tid of this process sleeps in a futex wait on an address in
// [object, object + size): it is blocked on a mutex, condition variable or
// event that lives there, and cannot go on until someone releases it.
inline bool IsBlockedOn(pid_t tid, const void* object, std::size_t size) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  long number = -1;
  unsigned long long address = 0;
  const int got = std::fscanf(f, "%ld %llx", &number, &address);
  std::fclose(f);
  const auto begin = reinterpret_cast<std::uintptr_t>(object);
  return got == 2 && number == SYS_futex && address >= begin && address < begin + size;
}

template <class T>
bool IsBlockedOn(pid_t tid, const T& object) {
  return IsBlockedOn(tid, &object, sizeof object);
}

inline bool WaitUntilBlockedOn(pid_t tid, const void* object, std::size_t size) {
  return WaitUntil([&] { return IsBlockedOn(tid, object, size); });
}

template <class T>
bool WaitUntilBlockedOn(pid_t tid, const T& object) {
  return WaitUntilBlockedOn(tid, &object, sizeof object);
}

// How many threads of this process the system lists under a name (as the
// system keeps it: at most 15 bytes). A joined thread may stay listed for a
// moment while it finishes exiting.
inline int CountThreadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) ++n;
  }
  return n;
}

// How many threads of this process the system lists (an ended thread may
// stay listed for a moment while it finishes exiting).
inline int CountThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Whether a thread of this process is still listed by the system (an ended
// thread may stay listed for a moment while it finishes exiting).
inline bool ThreadIsListed(pid_t tid) {
  std::error_code ec;
  return std::filesystem::exists("/proc/self/task/" + std::to_string(tid), ec);
}

}  // namespace orvo::test
