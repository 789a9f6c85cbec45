/*
 * Stores bytes in separately allocated pages and finds any byte by dividing its position: the
 * quotient is the page, the remainder the offset in it. Writing grows the buffer through Resize
 * before it copies; reading clips to size_ and walks page by page. The input adapter keeps its own
 * position, so it doesn't disturb the buffer's write position.
 */
#include "ovUtils/PagedBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orvo {

PagedBuffer::~PagedBuffer() {
  Resize(0);
  pages_.Clear();
}

void PagedBuffer::Resize(ssize32 n) {
  if (n < 0) ThrowSizeOutOfRange();
  // Rounds up without adding to n, which could overflow: 4096 bytes need 1 page, 4097 need 2.
  ssize32 want = n / pageSize_ + (n % pageSize_ ? 1 : 0);
  ssize32 have = pages_.Count();
  if (have < want) {
    pages_.ReserveExact(want * static_cast<ssize32>(sizeof(octet*)));
    for (; have < want; ++have) {
      void* page = std::malloc(static_cast<size_t>(pageSize_));
      // Pages obtained before a failure stay in pages_ while size_ keeps its old value. The next
      // Resize counts them in have, and the destructor frees them.
      if (!page) throw std::bad_alloc();
      pages_.PushBack(static_cast<octet*>(page));
    }
  } else {
    for (ssize32 i = want; i < have; ++i) std::free(pages_[i]);
    pages_.Resize(want);
  }
  size_ = n;
}

void PagedBuffer::Append(const void* bytes, ssize32 n) {
  if (n <= 0) return;
  ssize32 end = AddSizes(position_, n);
  if (end > size_) Resize(end);
  const octet* src = static_cast<const octet*>(bytes);
  while (n > 0) {
    ssize32 offset = position_ % pageSize_;
    // A chunk ends at the page's end at the latest: 10 bytes at position 4090 go as 6 into page 0
    // and 4 into page 1.
    ssize32 chunk = std::min(n, pageSize_ - offset);
    std::memcpy(pages_[position_ / pageSize_] + offset, src, static_cast<size_t>(chunk));
    src += chunk;
    n -= chunk;
    position_ += chunk;
  }
}

void PagedBuffer::CopyTo(void* out) const { ReadAt(0, out, size_); }

ssize32 PagedBuffer::ReadAt(int64 offset, void* out, ssize32 n) const {
  // The 64-bit offset is checked before it is narrowed, so the cast below can't change it.
  if (offset < 0 || offset >= size_ || n <= 0) return 0;
  ssize32 pos = static_cast<ssize32>(offset);
  ssize32 total = std::min(n, size_ - pos);
  octet* dst = static_cast<octet*>(out);
  for (ssize32 left = total; left > 0;) {
    ssize32 inPage = pos % pageSize_;
    ssize32 chunk = std::min(left, pageSize_ - inPage);
    std::memcpy(dst, pages_[pos / pageSize_] + inPage, static_cast<size_t>(chunk));
    dst += chunk;
    pos += chunk;
    left -= chunk;
  }
  return total;
}

void PagedBuffer::WriteTo(IOutputStream& out) const {
  ssize32 left = size_;
  for (ssize32 i = 0; left > 0; ++i) {
    ssize32 chunk = std::min(left, pageSize_);
    out.WriteStream(pages_[i], chunk);
    left -= chunk;
  }
}

ssize32 PagedBufferToInputStreamAdapter::ReadStream(void* buffer, ssize32 n) {
  PagedBufferReader& r = reader_;
  const PagedBuffer& b = *buffer_;
  if (n <= 0 || r.position < 0 || r.position >= b.GetSize()) return 0;
  // The page and offset follow from the position, so a reader stays right
  // when the buffer grows or shrinks between reads.
  const ssize32 pageSize = b.GetPageSize();
  ssize32 pos = static_cast<ssize32>(r.position);
  r.pageIndex = pos / pageSize;
  r.offset = pos % pageSize;
  r.page = b.GetPage(r.pageIndex);
  ssize32 total = std::min(n, b.GetSize() - pos);
  octet* dst = static_cast<octet*>(buffer);
  for (ssize32 done = 0; done < total;) {
    // The next page is fetched only when more bytes are wanted, so a read that ends exactly at the
    // last page's end never asks for a page past it.
    if (r.offset == pageSize) {
      r.page = b.GetPage(++r.pageIndex);
      r.offset = 0;
    }
    ssize32 chunk = std::min(total - done, pageSize - r.offset);
    std::memcpy(dst + done, r.page + r.offset, static_cast<size_t>(chunk));
    done += chunk;
    r.offset += chunk;
  }
  r.position += total;
  return total;
}

void PagedBufferToInputStreamAdapter::Seek(int64 position) {
  // A position at or beyond the end leaves nothing to read.
  reader_.position = position;
  // ReadStream finds the page again from the position.
  reader_.page = nullptr;
}

}  // namespace orvo
