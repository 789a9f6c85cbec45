// A growable in-memory byte buffer made of fixed 4096-byte pages, and the two
// adapters that present it as an output or a seekable input stream. Pages
// never move, so appending is linear and nothing copies the whole content.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"
#include "ovUtils/xvector.h"

namespace orvo {

class PagedBuffer {
 public:
  static constexpr ssize32 kPageSize = 4096;

  PagedBuffer() = default;
  PagedBuffer(const PagedBuffer&) = delete;
  PagedBuffer& operator=(const PagedBuffer&) = delete;
  ~PagedBuffer();

  // Sets the size to n bytes, allocating (uninitialised) or freeing whole pages.
  void Resize(ssize32 n);
  // Writes n bytes at the write position, growing the buffer when they pass
  // its end, and advances the position. Nothing for n <= 0.
  void Append(const void* bytes, ssize32 n);
  // Copies the whole content into flat memory of GetSize() bytes.
  void CopyTo(void* out) const;
  // Copies up to n bytes from `offset` into out; returns how many were copied
  // (0 at or beyond the end).
  ssize32 ReadAt(int64 offset, void* out, ssize32 n) const;
  // One WriteStream per page, the last one with its used bytes only.
  void WriteTo(IOutputStream& out) const;

  ssize32 GetPageSize() const { return pageSize_; }
  ssize32 GetSize() const { return size_; }
  ssize32 GetPageCount() const { return pages_.Count(); }
  ssize32 GetPosition() const { return position_; }
  // Moves the write position; a later Append past the end grows the buffer.
  void SetPosition(ssize32 position) { position_ = position; }
  octet* GetPage(ssize32 index) const { return pages_[index]; }

 private:
  ssize32 pageSize_ = kPageSize;
  xvector<octet*> pages_;
  ssize32 size_ = 0;
  ssize32 position_ = 0;
};

// The read state of a PagedBufferToInputStreamAdapter.
struct PagedBufferReader {
  const PagedBuffer* buffer = nullptr;
  ssize32 pageIndex = 0;
  const octet* page = nullptr;  // null before the first read
  ssize32 offset = 0;           // within the current page
  int64 position = 0;
};

class PagedBufferToOutputStreamAdapter : public IOutputStream {
 public:
  explicit PagedBufferToOutputStreamAdapter(PagedBuffer* buffer) : buffer_(buffer) {}
  void WriteStream(const void* bytes, ssize32 n) override { buffer_->Append(bytes, n); }
  void Flush() override {}

 private:
  PagedBuffer* buffer_;
};

class PagedBufferToInputStreamAdapter : public ISeekableInputStream {
 public:
  explicit PagedBufferToInputStreamAdapter(const PagedBuffer* buffer) : buffer_(buffer) {
    reader_.buffer = buffer;
  }
  ssize32 ReadStream(void* buffer, ssize32 n) override;
  int64 GetLength() override { return buffer_->GetSize(); }
  int64 GetPosition() override { return reader_.position; }
  void Seek(int64 position) override;

 private:
  const PagedBuffer* buffer_;
  PagedBufferReader reader_;
};

}  // namespace orvo
