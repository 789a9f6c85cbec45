/*
 * Wraps a C-library handle as a stream and adds a bounded memory writer and two small readers.
 * Open resets the count, path and mode along with the handle, and the writing methods raise a
 * failure as an errno with that path. Reads, seeks and position queries on a closed file raise
 * nothing: they return 0 or -1, or do nothing.
 */
#include "ovUtils/File.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

// The C library's mode of each open mode; 'e' keeps the descriptor out of
// child processes.
const char* ModeString(int32 mode) {
  switch (mode) {
    case kFileWriteText: return "we";
    case kFileAppendText: return "ae";
    case kFileReadBinary: return "rbe";
    case kFileWriteBinary: return "wbe";
    case kFileAppendBinary: return "abe";
    default: return "re";
  }
}

}  // namespace

File::File(const char* path) {
  // Open stores the path before it calls fopen, so the error names the file and errno is still
  // what fopen left.
  if (!Open(path, kFileWriteBinary)) ThrowError(errno);
}

File::~File() {
  // A failure to write out buffered bytes is dropped here; a caller that must learn of it calls
  // Close first.
  if (handle_ != nullptr) std::fclose(handle_);
}

void File::ThrowError(int error) const {
  throw FileException(int32(error), path_);
}

bool File::Open(const char* path, int32 mode) {
  if (handle_ != nullptr) {
    std::fclose(handle_);
    handle_ = nullptr;
  }
  written_ = 0;
  path_ = path;
  mode_ = mode;
  handle_ = std::fopen(path, ModeString(mode));
  return handle_ != nullptr;
}

ssize32 File::ReadStream(void* buffer, ssize32 n) {
  if (handle_ == nullptr || n < 1) return 0;
  return ssize32(std::fread(buffer, 1, size_t(n), handle_));
}

int64 File::GetPosition() { return handle_ ? int64(ftello(handle_)) : -1; }

int64 File::GetFileSize() {
  struct stat st {};
  if (handle_ == nullptr || fstat(fileno(handle_), &st) != 0) return -1;
  return int64(st.st_size);
}

void File::Seek(int64 position) {
  if (handle_ != nullptr) fseeko(handle_, off_t(position), SEEK_SET);
}

void File::Close() {
  if (handle_ == nullptr) return;
  std::FILE* f = handle_;
  // Cleared before fclose, so that when an error is raised the object is already closed and the
  // destructor does not close the handle again.
  handle_ = nullptr;
  if (std::fclose(f) != 0 && IsWriteMode()) ThrowError(errno);
}

void File::WriteStream(const void* bytes, ssize32 n) {
  if (n < 1) return;
  if (handle_ == nullptr) ThrowError(EBADF);
  const size_t done = std::fwrite(bytes, 1, size_t(n), handle_);
  if (done < size_t(n)) ThrowError(errno);
  written_ += n;
}

void File::Flush() {
  if (handle_ != nullptr && std::fflush(handle_) != 0) ThrowError(errno);
}

void BufferToOutputStreamAdapter::WriteStream(const void* bytes, ssize32 n) {
  if (n < 1) return;
  // Tested before the copy, so a refused write leaves the cursor and counts as they were and a
  // smaller one may still fit.
  if (n > free_) throw BufferOverflowException();
  std::memcpy(cursor_, bytes, size_t(n));
  cursor_ += n;
  written_ += n;
  free_ -= n;
}

bool ReadTextFile(xstring& out, const char* path) {
  out.Clear();
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  xstring text;
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    const char* p = chunk;
    const char* end = chunk + n;
    while (p < end) {
      // Each '\r' ends a run and is skipped, so "a\r\nb" becomes "a\nb", also when the pair is
      // split between two chunks.
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
      const char* stop = cr ? cr : end;
      text.Append(p, stop);
      p = cr ? cr + 1 : end;
    }
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) out = static_cast<xstring&&>(text);
  return ok;
}

bool GetEnvVar(const char* name, xstring& out) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  out = value;
  return true;
}

}  // namespace orvo
