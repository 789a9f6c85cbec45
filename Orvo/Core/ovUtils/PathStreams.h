// Building paths through streams: `PathArchive` collects steps written with
// an archive's writers, `PathAsOutputStream` appends whatever is written to
// it (a serialised map key, say) to the end of a path.
#pragma once

#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/Path.h"
#include "ovUtils/Streams.h"

namespace orvo {

class PathArchive {
 public:
  PathArchive() : adapter_(&buffer_), archive_(&adapter_) {}

  Archive& GetArchive() noexcept { return archive_; }

  // Makes path hold exactly what was written so far.
  void GetPath(Path& path);

 private:
  PagedBuffer buffer_;
  PagedBufferToOutputStreamAdapter adapter_;
  Archive archive_;
};

class PathAsOutputStream : public IOutputStream {
 public:
  PathAsOutputStream() = default;
  explicit PathAsOutputStream(const Path& start) : path(start) {}

  // Appends the bytes, growing the capacity to size + n + 64 when they don't fit.
  void WriteStream(const void* bytes, ssize32 n) override { path.Append(bytes, n); }
  void Flush() override {}

  Path path;
};

}  // namespace orvo
