// Opening a store: from its path to the random-access store under it.
//
// The path "memfile" names the process-wide memory file; any other path is a
// file. Raw-device paths ("\\.\" and a device name) are not supported here.
#pragma once

#include <functional>
#include <memory>

#include "ovLss/FileCalls.h"
#include "ovLss/LssSettings.h"
#include "ovLss/RAS.h"
#include "ovUtils/WaitClock.h"

namespace orvo {

inline constexpr char kMemFilePath[] = "memfile";

bool IsMemFilePath(const char* path);
bool IsRawDevicePath(const char* path);

// Makes the random-access store for a path. Tests pass their own to open a
// store over a store that injects faults or simulates crashes.
using RASFactory = std::function<std::unique_ptr<IRAS>(const char* path, EOpenMode mode, const LssSettings& settings)>;

// The standard factory: a MemRAS for "memfile", else a FileRAS opened with
// the mode and the settings' file buffering and write-through. Raises
// FileException for a raw-device path or a file that cannot be opened.
std::unique_ptr<IRAS> OpenStoreRAS(const char* path, EOpenMode mode, const LssSettings& settings);

// What a store takes from its surroundings. Tests replace parts: the
// random-access store under the path, the system calls of the delta files,
// and the clock that the store's periodic threads measure their periods in.
struct LssEnvironment {
  RASFactory makeRAS = OpenStoreRAS;
  IFileCalls* files = &PosixFileCalls();
  WaitClock* clock = &SystemWaitClock();
};

}  // namespace orvo
