// The checksummed buffer file: {magic 0x221F49C7, CRC-32 of the data, data
// size as int64, data}, all integers little-endian.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

class PagedBuffer;

inline constexpr uint32 kBufferFileMagic = 0x221F49C7;

// CRC-32 of the content of a paged buffer; 0 when it is empty.
uint32 ComputeCrc32(const PagedBuffer& buffer);

// Creates or truncates the file and writes the buffer with its header.
// Raises FileException when the file cannot be created or written.
void WriteBufferFileWithCrc(const PagedBuffer& buffer, const char* path);

// Reads a file written by WriteBufferFileWithCrc into out. Every kind of
// damage (missing file, short header, wrong magic, a size that is negative,
// 2^31 or more, or beyond the file, short data, checksum mismatch) gives
// false; nothing is allocated for a size the file cannot hold.
bool ReadBufferFileWithCrc(xvector<octet>& out, const char* path);

}  // namespace orvo
