/*
 * Picks the random-access store by the form of the path: the memory name is tested first, then the
 * device prefix, which is refused, and what remains is opened as a file.
 */
#include "ovLss/OpenLSS.h"

#include <cerrno>
#include <cstring>

#include "ovLss/FileRAS.h"
#include "ovLss/MemRAS.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

bool IsMemFilePath(const char* path) { return std::strcmp(path, kMemFilePath) == 0; }

// Unescaped, the prefix is four characters long.
bool IsRawDevicePath(const char* path) { return std::strncmp(path, "\\\\.\\", 4) == 0; }

std::unique_ptr<IRAS> OpenStoreRAS(const char* path, EOpenMode mode, const LssSettings& settings) {
  if (IsMemFilePath(path)) return std::make_unique<MemRAS>();
  if (IsRawDevicePath(path)) throw FileException(ENOTSUP, path);
  return std::make_unique<FileRAS>(path, mode, settings.enableFileBuffering, settings.enableWriteThrough);
}

}  // namespace orvo
