/*
 * Numbers modules, combines their version histories into matrices and holds a current version row
 * for each thread. Constructing an XTarget appends it to one shared table, and a matrix is built
 * on first request by finding the dependencies there by name and merging in their matrices.
 * Selecting a version index points a thread-local row into such a matrix, and later lookups by TIN
 * read from that row. A single recursive mutex guards both the table and the building of matrices.
 * Since rows point into a module's own storage, a module has to outlive the rows selected from it.
 */
#include "ovObject/Module.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

constexpr uint32 kModuleTableAlive = 0xfab12009;

// The process-wide module table. Created on first use and never destroyed,
// so modules that go away late still find it; the marker guards the table
// for a module destroyed while it is being torn down.
struct ModuleTable {
  std::recursive_mutex mutex;
  std::vector<XTarget*> modules;  // indexed by TIN; null once unregistered
  uint32 marker = kModuleTableAlive;
};

ModuleTable& TheModuleTable() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

thread_local VersionRow tlsVersionRow;

[[noreturn]] void ThrowBadModule(const dsTarget& ds, const char* what, const char* dependency) {
  StringTextWriter w;
  w.WriteCStr("Module ");
  w.WriteCStr(ds.name);
  w.WriteCStr(what);
  w.WriteCStr(dependency);
  throw ProgrammingErrorException(w.ToXString());
}

}  // namespace

XTarget::XTarget(const dsTarget& descriptor) : ds_(descriptor) {
  ModuleTable& table = TheModuleTable();
  std::lock_guard lock(table.mutex);
  // The size before the push is the new slot's index. Slots are nulled on destruction but never
  // erased or reused, so a TIN keeps its meaning as a matrix column.
  tin_ = static_cast<TIN>(table.modules.size());
  table.modules.push_back(this);
}

XTarget::~XTarget() {
  ModuleTable& table = TheModuleTable();
  if (table.marker != kModuleTableAlive) return;
  std::lock_guard lock(table.mutex);
  table.modules[tin_] = nullptr;
}

XTarget* FindXTarget(std::string_view name) {
  ModuleTable& table = TheModuleTable();
  std::lock_guard lock(table.mutex);
  for (XTarget* module : table.modules) {
    if (module != nullptr && name == module->GetName()) return module;
  }
  return nullptr;
}

const VersionMatrix& XTarget::GetVersionMatrix() {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // finished matrix and needs no lock. If the computation throws, the flag stays false and the
  // next call tries again.
  if (!matrixReady_.load(std::memory_order_acquire)) {
    // Recursive: the matrices of the dependencies are computed inside.
    std::lock_guard lock(TheModuleTable().mutex);
    if (!matrixReady_.load(std::memory_order_relaxed)) {
      ComputeVersionMatrix();
      matrixReady_.store(true, std::memory_order_release);
    }
  }
  return matrix_;
}

void XTarget::ComputeVersionMatrix() {
  std::vector<XTarget*> deps(ds_.numDependencies);
  int32 width = tin_ + 1;
  for (int32 j = 0; j < ds_.numDependencies; ++j) {
    deps[j] = FindXTarget(ds_.dependencies[j]);
    if (deps[j] == nullptr || deps[j] == this) {
      ThrowBadModule(ds_, " depends on an unknown module: ", ds_.dependencies[j]);
    }
    const VersionMatrix& dm = deps[j]->GetVersionMatrix();
    // A dependency may have a higher TIN than this module, so the width follows the largest one
    // reached: TIN 2 depending on TIN 5, whose matrix is 7 wide, gives max(3, 6, 7) = 7.
    width = std::max({width, deps[j]->tin_ + 1, dm.width});
  }
  const int32 rows = ds_.numVersions;
  matrixEntries_.assign(static_cast<size_t>(rows) * width, -1);
  for (int32 v = 0; v < rows; ++v) {
    int32* row = matrixEntries_.data() + static_cast<size_t>(v) * width;
    const dsTargetVersion& version = ds_.versions[v];
    row[tin_] = v;
    for (int32 j = 0; j < ds_.numDependencies; ++j) row[deps[j]->tin_] = version.dependencyVersions[j];
    // The second pass overlays each dependency's own row, which brings in indirect dependencies;
    // where rows disagree, the later dependency wins. With TIN 2, dependencies 0 and 1 and
    // versions {4, 1}, version 3 starts as {4, 1, 3}; if row 1 of module 1 is {5, 1}, the result
    // is {5, 1, 3}.
    for (int32 j = 0; j < ds_.numDependencies; ++j) {
      const int32 g = version.dependencyVersions[j];
      if (g == -1) continue;
      const VersionMatrix& dm = deps[j]->GetVersionMatrix();
      if (g < 0 || g >= dm.numRows) ThrowBadModule(ds_, " names a missing version of ", ds_.dependencies[j]);
      const int32* depRow = dm.Row(g);
      for (int32 t = 0; t < dm.width; ++t) {
        if (depRow[t] != -1) row[t] = depRow[t];
      }
    }
  }
  // The matrix borrows the vector's buffer, so the vector must not be resized after this.
  matrix_ = VersionMatrix{rows, width, matrixEntries_.data()};
}

VersionRow GetThreadVersionRow() { return tlsVersionRow; }

void SetThreadVersionRow(VersionRow row) { tlsVersionRow = row; }

int32 GetThreadModuleVersion(TIN tin) {
  const VersionRow row = tlsVersionRow;
  // An entry of -1 inside the row is returned as it is; only a TIN outside the row gives
  // kNewestVersion.
  if (row.entries == nullptr || tin < 0 || tin >= row.width) return kNewestVersion;
  return row.entries[tin];
}

void SelectThreadVersionRow(XTarget& module, uint32 index) {
  const VersionMatrix& m = module.GetVersionMatrix();
  if (m.numRows == 0 && index == 0) {
    SetThreadVersionRow({});
    return;
  }
  // Compared as unsigned, so an index such as 0xFFFFFFFF is refused here instead of becoming -1 in
  // the cast below. With no rows, every index but 0 ends up here.
  if (index >= static_cast<uint32>(m.numRows)) {
    StringTextWriter w;
    w.WriteCStr("Bad schema (");
    w.WriteUInt32(index);
    if (m.numRows == 0) {
      w.WriteCStr(") - should be 0");
    } else {
      w.WriteCStr(") - should be between 0 and ");
      w.WriteInt32(m.numRows - 1);
    }
    w.WriteCStr(" for module ");
    w.WriteCStr(module.GetName());
    throw DeserialisationException(w.ToXString());
  }
  SetThreadVersionRow(m.width == 0 ? VersionRow{} : VersionRow{m.Row(static_cast<int32>(index)), m.width});
}

void WriteVersionIndex(Archive& ar, const XTarget& module) {
  ar.WriteCompactUInt32(module.GetCurrentVersionIndex());
}

InputArchive ReadVersionIndex(InputArchive in, XTarget& module) {
  uint32 index = 0;
  in = DecodeCompactUInt32(in, index);
  // A refused index throws before the row is set, so the thread keeps the row it had.
  SelectThreadVersionRow(module, index);
  return in;
}

}  // namespace orvo
