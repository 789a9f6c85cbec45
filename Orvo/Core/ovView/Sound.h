// Wave sounds loaded one by one or by whole folders, played asynchronously
// (SoundOutput.h).
#pragma once

#include <memory>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo {

struct WaveSound;

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Loads the wave file at the path (its bytes as they are: Linux paths need
  // no conversion). False, with the trace line "wxSound::Create() returned
  // false for path: " and the path, when it can't be read or isn't a wave
  // file of PCM samples.
  bool Create(const char* path);
  bool IsOk() const { return ok_; }

  // Starts playing the sound and returns at once; false when it isn't
  // loaded.
  bool Play() const;

 private:
  std::shared_ptr<const WaveSound> wave_;
  bool ok_ = false;
};

// The sounds of one folder, in the folder's order, and the index of the next
// one to play, which the list's user advances.
class SoundList {
 public:
  SoundList() = default;
  ~SoundList();
  SoundList(const SoundList&) = delete;
  SoundList& operator=(const SoundList&) = delete;

  // Loads every regular file of the folder (not its subfolders) as a Sound,
  // keeping those that load, and sets the next index to 0. False, changing
  // nothing, when the folder does not exist.
  bool LoadFolder(const char* folder);

  const std::vector<Sound*>& GetSounds() const { return sounds_; }
  int32 GetNextIndex() const { return next_; }
  void SetNextIndex(int32 i) { next_ = i; }

 private:
  std::vector<Sound*> sounds_;  // owned
  int32 next_ = 0;
};

}  // namespace orvo
