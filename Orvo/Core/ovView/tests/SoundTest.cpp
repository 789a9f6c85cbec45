// Wave files read by our own bounded reader, sound folders, and sounds played
// through ALSA's "file" output, which writes what it is given to a file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/Sound.h"
#include "ovView/SoundOutput.h"
#include "ovView/WaveFile.h"

namespace orvo {
namespace {

using Bytes = std::vector<octet>;
using test::TempDir;
namespace fs = std::filesystem;

// Longest wait for playback to end. The tests assert on the result of each wait, so a sound that
// is still playing after a minute fails its test instead of hanging it.
constexpr std::chrono::milliseconds kPlayLimit{60000};

// Low byte first, as RIFF stores numbers; bits above the sixteenth are dropped. 8000 (0x1F40) goes
// in as 0x40, 0x1F.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<octet>(v));
  b.push_back(static_cast<octet>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The declared size is separate from the body so that a test can write a false one. The pad byte
// after an odd body is not counted: 101 bytes are declared as 101 but take up 102.
void PutChunk(Bytes& b, const char* tag, const Bytes& body, uint32_t declared) {
  b.insert(b.end(), tag, tag + 4);
  Put32(b, declared);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
}
void PutChunk(Bytes& b, const char* tag, const Bytes& body) {
  PutChunk(b, tag, body, static_cast<uint32_t>(body.size()));
}

// The defaults describe a valid 8-bit mono PCM format, so a test sets just the fields it is about.
struct WaveSpec {
  uint16_t formatTag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 8;
  int blockAlignDelta = 0;
  Bytes samples;
  int64_t dataSizeDelta = 0;  // declared minus real
  Bytes before;               // chunks before "fmt "
  Bytes between;              // chunks between "fmt " and "data"
};

Bytes MakeWave(const WaveSpec& s) {
  Bytes fmt;
  Put16(fmt, s.formatTag);
  Put16(fmt, s.channels);
  Put32(fmt, s.rate);
  Put32(fmt, s.rate * s.channels * s.bits / 8);
  // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4. A nonzero delta makes the field disagree
  // with the channels and bits around it.
  Put16(fmt, static_cast<uint32_t>(s.channels * s.bits / 8 + s.blockAlignDelta));
  Put16(fmt, s.bits);
  Bytes body = {'W', 'A', 'V', 'E'};
  body.insert(body.end(), s.before.begin(), s.before.end());
  PutChunk(body, "fmt ", fmt);
  body.insert(body.end(), s.between.begin(), s.between.end());
  // The sum is made in 64 bits and then cut to the 32-bit field: 64 samples with a delta of
  // 0x7FFFFFF0 declare 0x80000030 bytes.
  PutChunk(body, "data", s.samples, static_cast<uint32_t>(static_cast<int64_t>(s.samples.size()) + s.dataSizeDelta));
  Bytes file = {'R', 'I', 'F', 'F'};
  // Counts "WAVE" and the chunks as really written, not the 8 bytes before them. A false data size
  // therefore leaves the RIFF size right.
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The i / 3 term makes the steps uneven, and values wrap at 256. With step 3 the bytes start 0, 3,
// 6, 10, so lost or shifted samples show up in a comparison.
Bytes Ramp(size_t n, int step) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<octet>(i * static_cast<size_t>(step) + i / 3);
  return b;
}

WaveSpec Mono8(size_t samples) {
  WaveSpec s;
  s.samples = Ramp(samples, 3);
  return s;
}

WaveSpec Stereo16(uint32_t rate, size_t frames) {
  WaveSpec s;
  s.channels = 2;
  s.bits = 16;
  s.rate = rate;
  s.samples = Ramp(4 * frames, 7);
  return s;
}

// The body is 8 + 4 + 5 = 17 bytes, an odd size, so a pad byte follows it. A reader that forgets
// the pad looks for the next chunk one byte too early.
Bytes ListChunk() {
  Bytes list;
  const std::string info = "INFOISFT";
  list.insert(list.end(), info.begin(), info.end());
  Put32(list, 5);
  list.insert(list.end(), {'o', 'r', 'v', 'o', 0});
  Bytes chunk;
  PutChunk(chunk, "LIST", list);
  return chunk;
}

// A file that cannot be opened gives an empty result, which fails the comparison with non-empty
// samples.
Bytes ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WaveFile, AcceptedFiles) {
  const WaveSpec mono8 = Mono8(101);
  const WaveSpec stereo16 = Stereo16(44100, 50);
  WaveSpec withList = stereo16;
  withList.before = ListChunk();
  withList.between = ListChunk();
  WaveSpec partialFrame = stereo16;
  // 43 bytes at 4 per frame: ten whole frames, 40 bytes, are kept and the last 3 bytes are
  // dropped.
  partialFrame.samples = Ramp(4 * 10 + 3, 5);  // the last frame is cut
  struct Case {
    const char* name;
    WaveSpec spec;
    int channels, bits, rate;
    size_t sampleBytes;
  };
  const Case cases[] = {
      {"8-bit mono, odd size", mono8, 1, 8, 8000, 101},
      {"16-bit stereo", stereo16, 2, 16, 44100, 200},
      {"LIST chunks around the format", withList, 2, 16, 44100, 200},
      {"a partial last frame", partialFrame, 2, 16, 44100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeWave(c.spec);
    const WaveSound wave = ParseWaveFile(file.data(), file.size());
    EXPECT_EQ(wave.channels, c.channels);
    EXPECT_EQ(wave.bitsPerSample, c.bits);
    EXPECT_EQ(wave.sampleRate, c.rate);
    EXPECT_EQ(wave.samples, Bytes(c.spec.samples.begin(), c.spec.samples.begin() + static_cast<long>(c.sampleBytes)));
  }
}

TEST(WaveFile, RefusedFiles) {
  // Starts from a spec that is valid with its 64 samples, so a refusal comes from the change
  // alone. Sizes are computed after the change: 24-bit samples carry a matching block alignment of
  // 3.
  auto spec = [](auto change) {
    WaveSpec s;
    s.samples = Ramp(64, 3);
    change(s);
    return MakeWave(s);
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes riffPastEnd = spec([](WaveSpec&) {});
  // Byte 4 is the low byte of the RIFF size. The size is 100 here, so adding 1 needs no carry and
  // claims one byte more than the file has.
  riffPastEnd[4] += 1;
  // The RIFF size of 4 covers exactly "WAVE", so the header is consistent and only the chunks are
  // absent.
  Bytes noData = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const std::string text = "these are not the samples you are looking for";
  const Case cases[] = {
      {"data size past the end", spec([](WaveSpec& s) { s.dataSizeDelta = 1; })},
      {"data size far past the end", spec([](WaveSpec& s) { s.dataSizeDelta = 0x7FFFFFF0; })},
      {"RIFF size past the end", riffPastEnd},
      {"floating-point samples", spec([](WaveSpec& s) { s.formatTag = 3; })},
      {"24-bit samples", spec([](WaveSpec& s) { s.bits = 24; })},
      {"three channels", spec([](WaveSpec& s) { s.channels = 3; })},
      {"no channel", spec([](WaveSpec& s) { s.channels = 0; })},
      {"rate 0", spec([](WaveSpec& s) { s.rate = 0; })},
      {"wrong block alignment", spec([](WaveSpec& s) { s.blockAlignDelta = 1; })},
      {"no format", noData},
      {"not a wave file", Bytes(text.begin(), text.end())},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ParseWaveFile(c.file.data(), c.file.size()), IException);
  }

  // Every prefix of a good file is refused without reading past its end
  // (each in a buffer of its own, for the address sanitizer).
  const Bytes good = MakeWave(WaveSpec{.samples = Ramp(30, 1), .before = {}, .between = {}});
  // Stops one short of the full size, because the whole file is valid and would not throw.
  for (size_t keep = 0; keep < good.size(); ++keep) {
    auto prefix = std::make_unique<octet[]>(keep + 1);
    std::memcpy(prefix.get(), good.data(), keep);
    EXPECT_THROW(ParseWaveFile(prefix.get(), keep), IException) << keep;
  }
}

TEST(Sound, AFolderKeepsItsWaveFiles) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "folder/sub");
  WaveSpec s;
  s.samples = Ramp(10, 1);
  const Bytes wave = MakeWave(s);
  dir.Write("folder/a.wav", wave);
  dir.Write("folder/b", wave);  // any name is tried
  const std::string text = dir.Write("folder/readme.txt", {'h', 'i'});
  dir.Write("folder/sub/c.wav", wave);  // not visited

  test::TraceCapture trace;
  SoundList list;
  // A nonzero index shows that a successful load sets it back to 0; the failed load further down
  // must leave its 3 alone.
  list.SetNextIndex(5);
  ASSERT_TRUE(list.LoadFolder((dir / "folder").c_str()));
  EXPECT_EQ(list.GetSounds().size(), 2u);
  for (const Sound* sound : list.GetSounds()) EXPECT_TRUE(sound->IsOk());
  EXPECT_EQ(list.GetNextIndex(), 0);
  const std::string line = "wxSound::Create() returned false for path: " + text + "\n";
  const std::string traced = trace.Text();
  EXPECT_NE(traced.find(line), std::string::npos) << traced;
  // First and last match at the same place means a single match. Both would also be npos with no
  // match at all, which the check before this one rules out.
  EXPECT_EQ(traced.find("returned false"), traced.rfind("returned false")) << traced;

  SoundList missing;
  missing.SetNextIndex(3);
  EXPECT_FALSE(missing.LoadFolder((dir / "no such folder").c_str()));
  EXPECT_TRUE(missing.GetSounds().empty());
  EXPECT_EQ(missing.GetNextIndex(), 3);

  Sound sound;
  EXPECT_FALSE(sound.Create((dir / "missing.wav").c_str()));
  EXPECT_FALSE(sound.IsOk());
  EXPECT_FALSE(sound.Play());
}

TEST(Sound, PlayedSamplesReachTheOutputByteForByte) {
  TempDir dir;
  const WaveSpec mono8 = Mono8(3001);
  WaveSpec stereo16 = Stereo16(22050, 5000);
  // The LIST chunk must be skipped: none of its bytes may turn up in the output.
  stereo16.before = ListChunk();
  int n = 0;
  for (const WaveSpec& spec : {mono8, stereo16}) {
    SCOPED_TRACE(spec.bits);
    Sound sound;
    ASSERT_TRUE(sound.Create(dir.Write("s" + std::to_string(n) + ".wav", MakeWave(spec)).c_str()));
    const std::string out = dir / ("out" + std::to_string(n++) + ".raw");
    // Set after the sound is created, so the device must not be fixed at loading. The raw format
    // writes no header, which lets the file be compared directly with the samples.
    SetSoundOutputDevice("file:FILE=" + out + ",FORMAT=raw");
    EXPECT_TRUE(sound.Play());
    // The output is read only after playing has ended; before that it could hold just part of the
    // samples.
    ASSERT_TRUE(WaitForSoundsPlayed(kPlayLimit));
    EXPECT_EQ(ReadFile(out), spec.samples);
  }
}

TEST(Sound, WithoutAnOutputSoundsLoadAndPlayingIsTracedOnce) {
  TempDir dir;
  WaveSpec s;
  s.samples = Ramp(100, 1);
  Sound sound;
  ASSERT_TRUE(sound.Create(dir.Write("a.wav", MakeWave(s)).c_str()));

  test::TraceCapture trace;
  SetSoundOutputDevice("null");  // a device that takes everything
  EXPECT_TRUE(sound.Play());
  ASSERT_TRUE(WaitForSoundsPlayed(kPlayLimit));
  EXPECT_EQ(trace.Text(), "");

  SetSoundOutputDevice("hw:99,0");  // no such card
  // Play returns true even though the device cannot be opened; the failure is reported only in the
  // trace.
  EXPECT_TRUE(sound.Play());
  ASSERT_TRUE(WaitForSoundsPlayed(kPlayLimit));
  // The second attempt on the same device must add no further line to the trace.
  EXPECT_TRUE(sound.Play());
  ASSERT_TRUE(WaitForSoundsPlayed(kPlayLimit));
  const std::string traced = trace.Text();
  EXPECT_NE(traced.find("Sound output \"hw:99,0\": cannot open"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("Sound output"), traced.rfind("Sound output")) << traced;
}

}  // namespace
}  // namespace orvo
