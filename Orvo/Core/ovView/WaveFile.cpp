/*
 * Walks the chunks of a RIFF/WAVE image in memory with a bounded InputArchive and copies out the
 * sound. ParseWaveFile checks the 12-byte header, narrows the reader to the bytes the RIFF size
 * covers, then loops over the chunks. A format chunk fills the WaveSound at once, while a data
 * chunk is only remembered as a pointer into the caller's buffer, because it can be cut to whole
 * frames only when the format is known. Skip and the read helpers return an advanced reader and
 * leave the original in place, so a step moves on only where its result is assigned.
 */
#include "ovView/WaveFile.h"

#include <cstring>

#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

constexpr uint16 kFormatPcm = 1;

bool IsTag(const octet* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

InputArchive ReadUInt16(InputArchive in, uint16& v) { return ReadScalar(in, v); }
InputArchive ReadUInt32(InputArchive in, uint32& v) { return ReadScalar(in, v); }

}  // namespace

WaveSound ParseWaveFile(const octet* data, std::size_t size) {
  InputArchive in(data, size);
  in.Require(12);
  if (!IsTag(in.GetCursor(), "RIFF") || !IsTag(in.GetCursor() + 8, "WAVE"))
    ThrowDeserialisationException("Not a RIFF/WAVE file");
  uint32 riffSize = 0;
  ReadUInt32(in.Skip(4), riffSize);
  // The RIFF chunk holds "WAVE" and the chunks.
  if (riffSize < 4) ThrowDeserialisationException("Bad RIFF size");
  InputArchive chunks = in.Skip(8).Take(riffSize).Skip(4);

  WaveSound wave;
  bool haveFormat = false, haveData = false;
  const octet* samples = nullptr;
  std::size_t sampleBytes = 0;
  // The first chunk of each kind counts, in either order; once both are found, the chunks after
  // them are not read.
  while (!chunks.AtEnd() && !(haveFormat && haveData)) {
    chunks.Require(8);
    const octet* tag = chunks.GetCursor();
    uint32 chunkSize = 0;
    ReadUInt32(chunks.Skip(4), chunkSize);
    const InputArchive body = chunks.Skip(8).Take(chunkSize);
    if (IsTag(tag, "fmt ") && !haveFormat) {
      uint16 formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
      uint32 rate = 0, byteRate = 0;
      InputArchive f = body;
      f = ReadUInt16(f, formatTag);
      f = ReadUInt16(f, channels);
      f = ReadUInt32(f, rate);
      f = ReadUInt32(f, byteRate);
      f = ReadUInt16(f, blockAlign);
      ReadUInt16(f, bits);
      if (formatTag != kFormatPcm) ThrowDeserialisationException("Wave data is not PCM");
      if (channels < 1 || channels > 2) ThrowDeserialisationException("Wave channels not 1 or 2");
      if (bits != 8 && bits != 16) ThrowDeserialisationException("Wave samples not of 8 or 16 bits");
      // The upper bound also keeps the cast to int32 below exact.
      if (rate == 0 || rate > 1'000'000) ThrowDeserialisationException("Bad wave sample rate");
      if (blockAlign != channels * bits / 8) ThrowDeserialisationException("Bad wave block alignment");
      wave.channels = channels;
      wave.bitsPerSample = bits;
      wave.sampleRate = static_cast<int32>(rate);
      haveFormat = true;
    } else if (IsTag(tag, "data") && !haveData) {
      samples = body.GetCursor();
      sampleBytes = chunkSize;
      haveData = true;
    }
    // Chunks are padded to an even size; the last one may lack its pad byte.
    chunks = chunks.Skip(8 + std::size_t{chunkSize});
    if ((chunkSize & 1) != 0 && !chunks.AtEnd()) chunks = chunks.Skip(1);
  }
  if (!haveFormat) ThrowDeserialisationException("Wave file without a format chunk");
  if (!haveData) ThrowDeserialisationException("Wave file without a data chunk");
  // At least 1, since the format was checked. 10 bytes of 16-bit stereo, at 4 bytes a frame, are
  // cut to 8.
  const std::size_t frame = static_cast<std::size_t>(wave.BytesPerFrame());
  wave.samples.assign(samples, samples + sampleBytes / frame * frame);
  return wave;
}

}  // namespace orvo
