// The peer libraries' side of the text exchange benchmark: one node process
// running peers/trace.mjs --serve over the editing trace, asked for one run
// at a time ("yjs oneshot", "automerge streaming", ...) so that its runs
// interleave with ours. Its modules are installed by hand (npm ci in
// peers/); without them Run answers an error.
#pragma once

#include <sys/types.h>

#include <string>

#include "ovUtils/BasicTypes.h"

namespace orvo::bench {

struct PeerRun {
  bool ok = false;
  double ms = 0;     // measured inside the peer process
  double cpuMs = 0;  // the process's processor time over the run, every thread
  int64 bytes = 0;   // what the run exchanged
  // A fresh process's resident size before the run and its peak (KiB).
  int64 baseKiB = 0;
  int64 peakKiB = 0;
  // A long merge: the receiver's part of ms alone, the sender's (ours), the
  // longest hold of the receiver's object-space lock (ours), and the FNV-1a
  // hash of its text (-1: none).
  double applyMs = 0;
  double writeMs = 0;
  double lockMaxMs = 0;
  int64 textHash = -1;
  std::string error;
};

class PeerScript {
 public:
  PeerScript();
  ~PeerScript();
  PeerScript(const PeerScript&) = delete;
  PeerScript& operator=(const PeerScript&) = delete;

  // peer: "yjs" or "automerge"; phase: "replay", "oneshot", "streaming" or
  // (Yjs) "longmerge N".
  PeerRun Run(const char* peer, const char* phase);

 private:
  bool ReadLine(std::string& line);

  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  std::string pending_;
  std::string startError_;
};

}  // namespace orvo::bench
