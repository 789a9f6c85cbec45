#include "ovLss/RootBlockFile.h"

#include <algorithm>

#include "ovLss/RAS.h"

namespace orvo {

namespace {

// A sector-aligned buffer of the random-access store, for the duration of
// one transfer.
class IoBuffer {
 public:
  IoBuffer(IRAS& ras, int32 size) : ras_(ras), data_(static_cast<octet*>(ras.AllocBuffer(size))) {}
  ~IoBuffer() { ras_.FreeBuffer(data_); }
  IoBuffer(const IoBuffer&) = delete;
  IoBuffer& operator=(const IoBuffer&) = delete;
  octet* Data() const { return data_; }

 private:
  IRAS& ras_;
  octet* data_;
};

bool AllZero(const octet* p, int64 n) { return std::all_of(p, p + n, [](octet b) { return b == 0; }); }

}  // namespace

bool RootBlockFile::HoldsNoStore(IRAS& ras) {
  int64 size = ras.GetSize();
  if (size == 0) return true;
  if (size > kFileGrowthStep) return false;
  // A creation cut short: the first division may have been written (whole,
  // in part or not at all), nothing else.
  auto n = static_cast<int32>(size);
  IoBuffer file(ras, n);
  ras.Read(file.Data(), 0, n);
  const octet* p = file.Data();
  return AllZero(p, kDivisionAOffset) &&
         AllZero(p + kRootBlockSize, std::max<int64>(0, size - kRootBlockSize));
}

RootBlock RootBlockFile::Read() {
  IoBuffer block(ras_, kRootBlockSize);
  ras_.Read(block.Data(), 0, kRootBlockSize);
  RootBlock rb = DecodeRootBlock(block.Data(), ras_.GetSize(), ras_.GetSectorSize());
  sequence_ = rb.sequence;
  const DivisionState& other = rb.current == EDivision::A ? rb.divisionB : rb.divisionA;
  leftOver_.reset();
  if (!other.valid) leftOver_ = std::pair{other.msn1, other.msn2};
  return rb;
}

void RootBlockFile::CommitDivision(const DivisionBody& body) {
  int32 sequence = NextDivisionSequence(sequence_);
  // A division that fails its check where this one goes may be a write of
  // this very number that a power loss tore: its first sectors (the body
  // and the first copy) on the device, its last not. Were this write torn
  // the other way, the two would make a division that checks, with the
  // body of a check point whose log the opening has since written over.
  // Another number of the same parity makes every mix of the two fail.
  if (leftOver_)
    while (sequence == leftOver_->first || sequence == leftOver_->second)
      sequence = NextDivisionSequence(NextDivisionSequence(sequence));
  IoBuffer division(ras_, kDivisionSize);
  EncodeDivision(division.Data(), sequence, body);
  // The log that the division points at is durable before the division.
  ras_.Sync();
  ras_.Write(division.Data(), DivisionFileOffset(DivisionForSequence(sequence)), kDivisionSize);
  ras_.Sync();
  sequence_ = sequence;
  leftOver_.reset();
}

void RootBlockFile::WriteNewHeader(int32 segmentSize) {
  IoBuffer header(ras_, kRootHeaderSize);
  EncodeRootHeaderFirstHalf(header.Data(), segmentSize, ras_.GetSectorSize());
  EncodeRootHeaderSecondHalf(header.Data() + kRootHeaderHalfSize, false);
  ras_.Sync();
  ras_.Write(header.Data(), 0, kRootHeaderSize);
  ras_.Sync();
}

void RootBlockFile::WriteGracefulShutdown(bool graceful) {
  IoBuffer half(ras_, kRootHeaderHalfSize);
  EncodeRootHeaderSecondHalf(half.Data(), graceful);
  ras_.Sync();
  ras_.Write(half.Data(), kRootHeaderHalfSize, kRootHeaderHalfSize);
  ras_.Sync();
}

}  // namespace orvo
