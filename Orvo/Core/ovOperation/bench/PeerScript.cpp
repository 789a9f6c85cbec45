/*
 * Starts a node child whose standard input and output are two pipes, then trades one request line
 * for one JSON reply line per call. A failed pipe or spawn is kept as text in startError_, which
 * Run checks before it touches the pipes. A broken exchange sets the same string, so later calls
 * fail at once with that error. The replies carry no request id, so calls must not overlap.
 */
#include "ovOperation/bench/PeerScript.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ovOperation/bench/EditTrace.h"

extern char** environ;

namespace orvo::bench {
namespace {

const char* const kPeersDir = ORVO_BENCH_PEERS;

}  // namespace

PeerScript::PeerScript() {
  if (!std::filesystem::exists(std::filesystem::path(kPeersDir) / "node_modules")) {
    startError_ = std::string("the peer libraries are not installed: run `npm ci` in ") + kPeersDir;
    return;
  }
  // A peer that died must not kill the benchmark on our next write.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    startError_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    startError_ = std::string("pipe: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates lose close-on-exec while the original four ends keep it, so node holds no copy
  // of our write end and can see its input end.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = std::string(kPeersDir) + "/trace.mjs";
  const std::string trace = EditTracePath();
  char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), const_cast<char*>("--serve"),
                  const_cast<char*>(trace.c_str()), nullptr};
  const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing our copy of out[1], ReadLine would block rather than see end of file once node
  // has died.
  close(in[0]);
  close(out[1]);
  toPeer_ = in[1];
  fromPeer_ = out[0];
  // posix_spawnp returns the error number itself; pid_ goes back to -1 so that the destructor does
  // not wait.
  if (rc != 0) {
    pid_ = -1;
    startError_ = std::string("cannot start node: ") + std::strerror(rc);
  }
}

PeerScript::~PeerScript() {
  if (toPeer_ >= 0) close(toPeer_);  // the script ends at the end of its input
  if (fromPeer_ >= 0) close(fromPeer_);
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool PeerScript::ReadLine(std::string& line) {
  for (;;) {
    // Bytes after the newline stay for the next call: "a\nb" yields "a" and leaves "b" pending.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line.assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    char buf[4096];
    const ssize_t n = read(fromPeer_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

PeerRun PeerScript::Run(const char* peer, const char* phase) {
  PeerRun r;
  if (!startError_.empty()) {
    r.error = startError_;
    return r;
  }
  const std::string request = std::string(peer) + " " + phase + "\n";
  std::string reply;
  if (write(toPeer_, request.data(), request.size()) != static_cast<ssize_t>(request.size()) || !ReadLine(reply)) {
    startError_ = "the peer script ended (its errors are above)";
    r.error = startError_;
    return r;
  }
  try {
    const nlohmann::json j = nlohmann::json::parse(reply);
    r.ok = j.at("ok").get<bool>();
    if (!r.ok) {
      r.error = j.value("error", std::string("the peer script failed"));
      return r;
    }
    r.ms = j.at("ms").get<double>();
    r.cpuMs = j.at("cpuMs").get<double>();
    r.bytes = j.at("bytes").get<int64>();
    r.applyMs = j.value("applyMs", 0.0);
    r.textHash = j.value("textHash", int64{-1});
  } catch (const nlohmann::json::exception& e) {
    // ok may already be true when a later field, such as ms, turns out missing.
    r.ok = false;
    r.error = std::string("unreadable reply from the peer script: ") + e.what();
  }
  return r;
}

}  // namespace orvo::bench
