/*
 * Turns the bytes written through an archive into one flat path.
 */
#include "ovUtils/PathStreams.h"

#include <memory>

namespace orvo {

void PathArchive::GetPath(Path& path) {
  // The archive writes into the adapter, so it is flushed first, and the size is read after both.
  archive_.Flush();
  adapter_.Flush();
  const ssize32 n = buffer_.GetSize();
  if (n <= Path::kInlineCapacity) {
    octet bytes[Path::kInlineCapacity];
    buffer_.CopyTo(bytes);
    path = Path(bytes, n);
  } else {
    std::unique_ptr<octet[]> bytes(new octet[static_cast<std::size_t>(n)]);
    buffer_.CopyTo(bytes.get());
    path = Path(bytes.get(), n);
  }
}

}  // namespace orvo
