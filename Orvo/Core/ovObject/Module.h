// Modules: every reflected type belongs to one. A module is described by a
// static descriptor (name, dependencies, version history); at run time it
// becomes an XTarget with a small index, its TIN, in the process-wide module
// table, and collects the descriptors registered for it.
//
// The version history lets readers accept data written by older versions:
// a versioned record starts with the index of the writing module's version,
// which selects a row of that module's version matrix as the thread's
// current version row. Entry [t] of a row is the version of module t that
// goes with it (-1 when the module does not depend on t).
#pragma once

#include <atomic>
#include <string_view>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class Archive;
class InputArchive;
struct ReflectedInterface;
struct ReflectedClass;
struct ReflectedVariant;
struct ReflectedEnum;
struct ReflectedFunctor;
struct ReflectedTypedef;
struct ReflectedGlobalFunction;
struct ReflectedGlobalVariable;

// Index of a module in the module table.
using TIN = ssize32;

// A calendar date in one word: year in the low 16 bits, month in the next 8,
// day in the top 8.
struct Date {
  uint32 value = 0;

  static constexpr Date Make(int32 year, int32 month, int32 day) {
    return Date{(static_cast<uint32>(year) & 0xFFFF) | (static_cast<uint32>(month) & 0xFF) << 16 |
                (static_cast<uint32>(day) & 0xFF) << 24};
  }
  constexpr int32 Year() const { return static_cast<int32>(value & 0xFFFF); }
  constexpr int32 Month() const { return static_cast<int32>((value >> 16) & 0xFF); }
  constexpr int32 Day() const { return static_cast<int32>(value >> 24); }
  friend constexpr bool operator==(Date, Date) = default;
};

// One version of a module: its text ("0.22"), its date, and for each
// dependency (in the order of dsTarget::dependencies) the index of the
// dependency's version it was built with, or -1.
struct dsTargetVersion {
  const char* version;
  Date date;
  const int32* dependencyVersions;
};

// The static descriptor of a module. Versions are in chronological order;
// the last is the current one.
struct dsTarget {
  const char* name;
  int32 numDependencies;
  const char* const* dependencies;
  int32 numVersions;
  const dsTargetVersion* versions;
};

// numRows rows of width entries each, row-major.
struct VersionMatrix {
  int32 numRows = 0;
  int32 width = 0;
  const int32* entries = nullptr;

  const int32* Row(int32 r) const { return entries + static_cast<size_t>(r) * width; }
};

class XTarget {
 public:
  // Enters the module in the module table; its TIN is the number of modules
  // created before it.
  explicit XTarget(const dsTarget& descriptor);
  // Clears the module's table entry (while the table exists).
  ~XTarget();
  XTarget(const XTarget&) = delete;
  XTarget& operator=(const XTarget&) = delete;

  // Frees the module; see the destructor.
  void Unregister() { delete this; }

  const dsTarget& GetdsTarget() const { return ds_; }
  TIN GetTin() const { return tin_; }
  const char* GetName() const { return ds_.name; }

  // The index that a writer of a versioned value of this module writes:
  // number of versions minus 1, and 0 for a module without a history.
  uint32 GetCurrentVersionIndex() const { return ds_.numVersions > 0 ? ds_.numVersions - 1 : 0; }

  // Computed on the first call, with the matrices of the dependencies first.
  // Every dependency must have been created by then: an unknown name, or a
  // version row naming a version its dependency lacks, raises
  // ProgrammingErrorException.
  const VersionMatrix& GetVersionMatrix();

  void RegisterReflectedInterface(const ReflectedInterface* d) { interfaces_.push_back(d); }
  const std::vector<const ReflectedInterface*>& GetInterfaceRegistry() const { return interfaces_; }
  void RegisterReflectedClass(const ReflectedClass* d) { classes_.push_back(d); }
  const std::vector<const ReflectedClass*>& GetClassRegistry() const { return classes_; }
  void RegisterReflectedVariant(const ReflectedVariant* d) { variants_.push_back(d); }
  const std::vector<const ReflectedVariant*>& GetVariantRegistry() const { return variants_; }
  void RegisterReflectedEnum(const ReflectedEnum* d) { enums_.push_back(d); }
  const std::vector<const ReflectedEnum*>& GetEnumRegistry() const { return enums_; }
  void RegisterReflectedFunctor(const ReflectedFunctor* d) { functors_.push_back(d); }
  const std::vector<const ReflectedFunctor*>& GetFunctorRegistry() const { return functors_; }
  void RegisterReflectedTypedef(const ReflectedTypedef* d) { typedefs_.push_back(d); }
  const std::vector<const ReflectedTypedef*>& GetTypedefRegistry() const { return typedefs_; }
  void RegisterReflectedGlobalFunction(const ReflectedGlobalFunction* d) { globalFunctions_.push_back(d); }
  const std::vector<const ReflectedGlobalFunction*>& GetGlobalFunctionRegistry() const {
    return globalFunctions_;
  }
  void RegisterReflectedGlobalVariable(const ReflectedGlobalVariable* d) { globalVariables_.push_back(d); }
  const std::vector<const ReflectedGlobalVariable*>& GetGlobalVariableRegistry() const {
    return globalVariables_;
  }

 private:
  void ComputeVersionMatrix();

  dsTarget ds_;
  TIN tin_;
  VersionMatrix matrix_;
  std::vector<int32> matrixEntries_;
  std::atomic<bool> matrixReady_{false};
  std::vector<const ReflectedInterface*> interfaces_;
  std::vector<const ReflectedClass*> classes_;
  std::vector<const ReflectedVariant*> variants_;
  std::vector<const ReflectedEnum*> enums_;
  std::vector<const ReflectedFunctor*> functors_;
  std::vector<const ReflectedTypedef*> typedefs_;
  std::vector<const ReflectedGlobalFunction*> globalFunctions_;
  std::vector<const ReflectedGlobalVariable*> globalVariables_;
};

// The first module (in TIN order) of that name, or null.
XTarget* FindXTarget(std::string_view name);

// The version a reader sees for a module when no row is selected: the newest.
inline constexpr int32 kNewestVersion = 1000000;

// The thread's current version row: one row of a module's version matrix,
// selected by the reader of a versioned value and left set afterwards.
struct VersionRow {
  const int32* entries = nullptr;  // null: no row selected
  int32 width = 0;
};

VersionRow GetThreadVersionRow();
void SetThreadVersionRow(VersionRow row);

// The version of module tin that the thread's current row selects;
// kNewestVersion when no row is set or the row does not reach that module.
int32 GetThreadModuleVersion(TIN tin);

// Makes row `index` of the module's version matrix the thread's current row.
// The index was read from a file or a peer: one that names no row raises
// DeserialisationException ("Bad schema (" index ") - ..."). A module
// without a history accepts index 0 and selects no row.
void SelectThreadVersionRow(XTarget& module, uint32 index);

// Clears the thread's version row for its lifetime, so that readers take
// every module's newest form, and restores the row it found, also when an
// exception passes. For values read outside the record that selected the
// row, whose writers wrote them in their newest form: whole values in
// deltas, values in files of their own. Without it such a value is read
// under whatever row the thread selected last.
class NewestVersionRowScope {
 public:
  NewestVersionRowScope() : saved_(GetThreadVersionRow()) { SetThreadVersionRow({}); }
  ~NewestVersionRowScope() { SetThreadVersionRow(saved_); }
  NewestVersionRowScope(const NewestVersionRowScope&) = delete;
  NewestVersionRowScope& operator=(const NewestVersionRowScope&) = delete;

 private:
  VersionRow saved_;
};

// A versioned record begins with the writing module's current version index
// as a compact unsigned integer.
void WriteVersionIndex(Archive& ar, const XTarget& module);
// Reads that index and selects its row as the thread's current row; the row
// stays set after the record is read.
InputArchive ReadVersionIndex(InputArchive in, XTarget& module);

}  // namespace orvo
