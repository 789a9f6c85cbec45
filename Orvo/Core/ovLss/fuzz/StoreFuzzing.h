// What the store's fuzz targets do with an image: open it (recovering when it
// was not closed), read every element, take the statistics and the whole
// dump, and close it. A writable open also takes a check point, writes the
// delta files (in memory) and starts the store's threads (idle on a manual
// clock); the targets ask for it now and then, as it costs several times a
// read-only open. Each
// step either succeeds or raises CorruptLSSException (or, for a record of an
// unknown schema, DeserialisationException "Bad schema (..."); anything else,
// a crash, a hang or an unbounded allocation is a finding.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ovLss/LSS.h"
#include "ovLss/MemoryFileCalls.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"

namespace orvo::fuzz {

inline constexpr char kDeltaFolder[] = "/deltas";

// A random-access store over an image that the caller keeps (reused from one
// input to the next, so that no large buffer is made for each).
class ImageRAS final : public IRAS {
 public:
  explicit ImageRAS(std::vector<octet>& image) : image_(image) {}
  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override {
    if (offset < 0 || n < 0) std::abort();
    const int64 size = static_cast<int64>(image_.size());
    const int64 k = offset >= size ? 0 : std::min<int64>(n, size - offset);
    if (k > 0) std::memcpy(buffer, image_.data() + offset, static_cast<std::size_t>(k));
    std::memset(static_cast<octet*>(buffer) + k, 0, static_cast<std::size_t>(n - k));
  }
  void Write(const void* buffer, int64 offset, int32 n) override {
    if (offset < 0 || n < 0) std::abort();
    if (!writable_) return;
    if (offset + n > static_cast<int64>(image_.size())) image_.resize(static_cast<std::size_t>(offset + n));
    std::memcpy(image_.data() + offset, buffer, static_cast<std::size_t>(n));
  }
  int64 GetSize() override { return static_cast<int64>(image_.size()); }
  void SetSize(int64 size) override {
    if (writable_ && size >= 0 && size < GetSize()) image_.resize(static_cast<std::size_t>(size));
  }
  void DisableWrites() override { writable_ = false; }
  void Sync() override {}

 private:
  std::vector<octet>& image_;
  bool writable_ = true;
};

// Reads every element below a packet-map node, seven levels down from the root.
inline void ReadBelow(ILogStructuredStore& store, Seid node, int32 level) {
  std::vector<Seid> children;
  if (!store.GetChildSeids(children, node.low, node.high, true)) return;
  for (const Seid& s : children) {
    if (level > 1) {
      ReadBelow(store, s, level - 1);
      continue;
    }
    if (!IsUserSeidHigh(s.high)) continue;
    if (IContiguousSerialElement* e = store.ReadContiguousSerialElement(s.low, s.high)) {
      int32 size = 0;
      e->GetBuffer(size);
      e->Release();
    }
    // Every other one also as a stream.
    if (s.low % 2 != 0) continue;
    if (ICloseableInputStream* in = store.ReadSerialElement(s.low, s.high)) {
      octet chunk[700];
      while (in->ReadStream(chunk, sizeof chunk) > 0) {
      }
      in->Close();
    }
  }
}

inline bool IsReportedDamage(const IException& e) {
  if (dynamic_cast<const CorruptLSSException*>(&e) != nullptr) return true;
  const auto* d = dynamic_cast<const DeserialisationException*>(&e);
  if (d == nullptr) return false;
  const xstring& text = d->GetMessage();
  return std::string(text.begin(), text.end()).rfind("Bad schema (", 0) == 0;
}

// `image` is the store file; the store may change it.
inline void Exercise(std::vector<octet>& image, std::map<std::string, std::vector<octet>> deltas,
                     const LssSettings& settings, bool writable) {
  MemoryFileCalls files(kDeltaFolder, std::move(deltas));
  ManualClock clock;  // the lazy threads stay idle
  LssEnvironment environment;
  environment.files = &files;
  environment.clock = &clock;
  LSS* store = nullptr;
  try {
    bool created = false;
    store = new LSS(std::make_unique<ImageRAS>(image), kDeltaFolder, created, false, settings, !writable, environment);
    ReadBelow(*store, kRootNodeSeid, 7);
    LssStats stats;
    store->GetStats(stats);
    // The dump's own walk over every flush unit and packet.
    StringTextWriter text;
    LssDumpOptions walk;
    walk.segments = true;
    store->Dump(stats, text, walk);
    std::exchange(store, nullptr)->Close();
  } catch (const IException& e) {
    if (!IsReportedDamage(e)) std::abort();
    if (store != nullptr) {
      try {
        store->Close();
      } catch (const IException& again) {
        if (!IsReportedDamage(again)) std::abort();
      }
    }
  }
}

}  // namespace orvo::fuzz
