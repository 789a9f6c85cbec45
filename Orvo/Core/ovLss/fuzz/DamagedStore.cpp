// Fuzz target: real store files damaged by the fuzz bytes. Two stores are
// made once: one closed in order, with a large segment usage table paged into
// a segment of its own, and one left by a crash, with transactions to replay
// and a delta file that its last check point ended but did not rename. The
// bytes choose one and a list of edits, each aimed at a part of it: the root
// header, a division, a flush unit's header, a packet's header, a packet of
// the map, the usage table's page, the delta file, or anywhere; an edit
// flips bits, sets a byte or cuts the file there. See StoreFuzzing.h for
// what must hold.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ovLss/LogRecords.h"
#include "ovLss/fuzz/StoreFuzzing.h"

using namespace orvo;

namespace {

constexpr int32 kSegSize = 0x1000;

struct Region {
  int64 offset;
  int64 size;
};

struct Template {
  std::vector<octet> image;
  std::map<std::string, std::vector<octet>> deltas;  // by path below the folder
  std::string deltaName;                             // the file the edits of a delta file aim at
  std::vector<Region> regions[7];                    // header, divisions, unit headers, packets, map packets, page, anywhere
};

enum ERegion { kHeader, kDivision, kUnitHeader, kPacket, kMapPacket, kSutPage, kAnywhere };

LssSettings Settings() {
  LssSettings s;
  s.segmentSize = kSegSize;
  s.validateSUTDuringCheckPoint = true;
  return s;
}

void Write(LSS& store, Seid seid, std::size_t n, bool flush) {
  ILssTransaction* txn = store.OpenTransaction();
  ICloseableOutputStream* out = txn->WriteSerialElement(seid.low, seid.high);
  std::vector<octet> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<octet>(seid.low * 31 + i);
  out->WriteStream(bytes.data(), static_cast<ssize32>(n));
  out->Close();
  if (flush) txn->FlushWhenClose();
  txn->Close();
}

// Finds the parts of an image: every valid flush unit of every segment, its
// packets and those of the map, the usage table's pages.
void Map(Template& t) {
  t.regions[kHeader].push_back({0, kRootHeaderSize});
  t.regions[kDivision].push_back({kDivisionAOffset, kDivisionSize});
  t.regions[kDivision].push_back({kDivisionBOffset, kDivisionSize});
  t.regions[kAnywhere].push_back({0, static_cast<int64>(t.image.size())});
  const RootBlock rb = DecodeRootBlock(t.image.data(), static_cast<int64>(t.image.size()), kSectorSize);
  for (int32 id : rb.body.sut.pageSegIds) t.regions[kSutPage].push_back({SegmentFileOffset(id, kSegSize), kSegSize});
  struct Packets final : ILogRecordVisitor {
    Template& t;
    int64 base;
    explicit Packets(Template& t, int64 base) : t(t), base(base) {}
    void VisitPacket(const PacketView& p) override {
      const Region r{base + p.location.offset, p.LiveSize()};
      t.regions[(p.flags & kPacketMapNode) ? kMapPacket : kPacket].push_back(r);
    }
  };
  for (int64 base = kRootBlockSize; base + kSegSize <= static_cast<int64>(t.image.size()); base += kSegSize) {
    const octet* segment = t.image.data() + base;
    const int32 segId = static_cast<int32>((base - kRootBlockSize) / kSegSize) + 1;
    Packets visitor(t, base);
    ForEachValidFlushUnit(segment, kSegSize, kSectorSize, [&](int32 offset, const FlushUnitHeader& h) {
      t.regions[kUnitHeader].push_back({base + offset, kFlushUnitHeaderSize});
      try {
        ParseLogRecords(segment, segId, offset, h, visitor);
      } catch (const IException&) {
      }
      return true;
    });
  }
}


// A store closed in order, whose usage table is then given the large form a
// store takes once it has had more than 5,114 segments (it keeps it when the
// file shrinks again): the division names six page segments appended to the
// file, which hold the same entries.
Template ClosedWithLargeTable() {
  Template t;
  ManualClock clock;
  LssEnvironment environment;
  environment.clock = &clock;
  bool created = false;
  LSS* store = new LSS(std::make_unique<fuzz::ImageRAS>(t.image), nullptr, created, false, Settings(), false,
                       environment);
  for (uint32 i = 0; i < 60; ++i) Write(*store, Seid(i * 77, 2 + i % 3), 40 + i * 13, false);
  Write(*store, Seid(7, 2), 2 * kSegSize, false);
  store->CheckPoint();
  store->Close();

  const RootBlock rb = DecodeRootBlock(t.image.data(), static_cast<int64>(t.image.size()), kSectorSize);
  DivisionBody body = rb.body;
  const std::vector<int32> entries = body.sut.utilisation;
  const int32 perPage = SutEntriesPerPage(kSegSize);
  const int32 firstPage = static_cast<int32>(entries.size());
  body.sut.isSmall = false;
  body.sut.numSegments = 5200;
  body.sut.utilisation.clear();
  body.sut.pageSegIds.clear();
  t.image.resize(static_cast<std::size_t>(SegmentFileOffset(firstPage + 6, kSegSize)), 0);
  for (int32 page = 0; page * perPage < body.sut.numSegments; ++page) {
    const int32 segId = firstPage + page;
    body.sut.pageSegIds.push_back(segId);
    octet* p = t.image.data() + SegmentFileOffset(segId, kSegSize);
    for (int32 k = 0; k < perPage; ++k) {
      const std::size_t id = static_cast<std::size_t>(page * perPage + k);
      const int32 u = id < entries.size() ? entries[id] : 0;
      std::memcpy(p + 4 * k, &u, 4);
    }
  }
  EncodeDivision(t.image.data() + DivisionFileOffset(rb.current), rb.sequence, body);
  Map(t);
  return t;
}

// A store left by a crash: its map spread over several levels, elements that
// span segments, deletions, and a delta file ended but not renamed.
Template Crashed() {
  Template t;
  std::vector<octet> image;
  MemoryFileCalls files(fuzz::kDeltaFolder);
  ManualClock clock;
  LssEnvironment environment;
  environment.files = &files;
  environment.clock = &clock;
  bool created = false;
  LSS* store = new LSS(std::make_unique<fuzz::ImageRAS>(image), fuzz::kDeltaFolder, created, false, Settings(),
                       false, environment);
  for (uint32 i = 0; i < 40; ++i) Write(*store, Seid(i * 0x01010101u, 1 + i * 0x00010001u), 30 + i * 37, i % 3 == 0);
  Write(*store, Seid(5, 9), 3 * kSegSize, true);
  store->CheckPoint();
  for (uint32 i = 0; i < 12; ++i) Write(*store, Seid(i * 0x01010101u, 1 + i * 0x00010001u), 200 + i, true);
  {
    ILssTransaction* txn = store->OpenTransaction();
    txn->DeleteSerialElement(0x01010101u, 0x00010002u);
    txn->FlushWhenClose();
    txn->Close();
  }
  // The crash: the file and the delta files as they stand.
  t.image = image;
  for (const auto& [path, bytes] : files.GetFiles()) t.deltas[path.substr(std::strlen(fuzz::kDeltaFolder) + 1)] = bytes;
  store->Close();
  Map(t);
  // The last check point's delta file, ended but not renamed: as a crash
  // between the check point's division and the rename leaves it.
  int32 last = -1;
  for (const auto& [name, bytes] : t.deltas) {
    if (name.find(".lssdelta") != std::string::npos && std::stoi(name) > last) {
      last = std::stoi(name);
      t.deltaName = name;
    }
  }
  if (!t.deltaName.empty()) {
    std::string partial = t.deltaName.substr(0, t.deltaName.find('.')) + ".partial";
    t.deltas[partial] = std::move(t.deltas[t.deltaName]);
    t.deltas.erase(t.deltaName);
    t.deltaName = partial;
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Template closed = ClosedWithLargeTable();
  static const Template crashed = Crashed();
  if (size < 1 || size > 4096) return 0;
  const Template& t = (data[0] & 1) ? closed : crashed;
  const bool writable = (data[0] & 14) == 0;
  static std::vector<octet> image;  // kept from one input to the next
  image.assign(t.image.begin(), t.image.end());
  auto deltas = t.deltas;
  // Edits of 5 bytes: what (region and kind), where (2 bytes), the value.
  for (size_t at = 1; at + 5 <= size; at += 5) {
    const uint8_t what = data[at];
    const uint32 where = data[at + 1] | static_cast<uint32>(data[at + 2]) << 8 | static_cast<uint32>(data[at + 3]) << 16;
    const octet value = data[at + 4];
    const int kind = what >> 6;  // 0, 1: flip bits; 2: set the byte; 3: cut
    const int region = (what & 0x3F) % 8;
    std::vector<octet>* bytes = &image;  // or the delta file
    int64 offset;
    if (region == 7) {
      if (t.deltaName.empty()) continue;
      bytes = &deltas[t.deltaName];
      if (bytes->empty()) continue;
      offset = where % bytes->size();
    } else {
      const std::vector<Region>& regions = t.regions[region];
      if (regions.empty()) continue;
      const Region& r = regions[(where >> 12) % regions.size()];
      offset = r.offset + static_cast<int64>(where & 0xFFF) % r.size;
    }
    if (offset >= static_cast<int64>(bytes->size())) continue;
    if (kind == 3) {
      bytes->resize(static_cast<size_t>(offset));
    } else if (kind == 2) {
      (*bytes)[static_cast<size_t>(offset)] = value;
    } else {
      (*bytes)[static_cast<size_t>(offset)] ^= value == 0 ? 1 : value;
    }
  }
  fuzz::Exercise(image, std::move(deltas), Settings(), writable);
  return 0;
}
