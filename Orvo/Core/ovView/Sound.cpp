/*
 * Loads wave files into memory and hands them to the asynchronous player. A Sound parses its file
 * in Create and passes the shared result to the player on each Play; a SoundList builds Sounds
 * from a folder and owns them until it is destroyed.
 */
#include "ovView/Sound.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "ovView/SoundOutput.h"
#include "ovView/WaveFile.h"

namespace orvo {
namespace {

// The whole file, or false when it can't be read.
bool ReadWholeFile(const char* path, std::vector<octet>& bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

Sound::Sound() = default;
Sound::~Sound() = default;

bool Sound::Create(const char* path) {
  // Dropped first, so that a failed reload leaves the Sound unloaded rather than with its former
  // wave.
  wave_.reset();
  ok_ = false;
  std::vector<octet> bytes;
  if (ReadWholeFile(path, bytes)) {
    try {
      wave_ = std::make_shared<const WaveSound>(ParseWaveFile(bytes.data(), bytes.size()));
      ok_ = true;
    } catch (const IException&) {
    }
  }
  if (!ok_) {
    Tracer t;
    t << "wxSound::Create() returned false for path: " << path << '\n';
  }
  return ok_;
}

bool Sound::Play() const {
  if (!ok_) return false;
  PlaySoundAsync(wave_);
  return true;
}

SoundList::~SoundList() {
  for (Sound* s : sounds_) delete s;
}

bool SoundList::LoadFolder(const char* folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(fs::status(folder, ec)) || ec) return false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // An error code of its own, because the loop stops on ec: an entry whose status can't be read
    // is only skipped.
    std::error_code statusError;
    if (!it->is_regular_file(statusError)) continue;
    auto sound = std::make_unique<Sound>();
    if (sound->Create(it->path().c_str())) sounds_.push_back(sound.release());
  }
  next_ = 0;
  return true;
}

}  // namespace orvo
