// Wave sounds: the samples of a RIFF/WAVE file of uncompressed PCM, read by a
// bounded reader of our own.
#pragma once

#include <cstddef>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo {

struct WaveSound {
  int32 channels = 0;       // 1 or 2, interleaved
  int32 bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
  int32 sampleRate = 0;     // frames per second
  std::vector<octet> samples;  // whole frames only

  int32 BytesPerFrame() const { return channels * bitsPerSample / 8; }
};

// Reads the bytes of a wave file: "RIFF", its size, "WAVE", then chunks, of
// which "fmt " (PCM, 1 or 2 channels, 8 or 16 bits) and "data" are needed
// and any other is skipped. Every size is checked against the bytes left.
// Anything else raises DeserialisationException (EndOfStreamException for a
// file cut short).
WaveSound ParseWaveFile(const octet* data, std::size_t size);

}  // namespace orvo
