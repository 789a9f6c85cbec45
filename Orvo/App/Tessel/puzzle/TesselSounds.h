// The sounds of a board: a snap of the local user's and of another user's
// join, the special snap sounds, and the sounds of a completed puzzle, all
// from the installation's "sounds" folder. Missing files and folders only
// leave sounds unloaded or lists empty: playing them does nothing.
#pragma once

#include <functional>

#include "ovView/Sound.h"
#include "ovUtils/xstring.h"

namespace orvo {

struct TesselSounds {
  // Loads "/sounds/localsnap.wav", "/sounds/remotesnap.wav" and the folders
  // "/sounds/snap" and "/sounds/end" under the installation folder.
  explicit TesselSounds(const xstring& installFolder);

  Sound localSnap;
  Sound remoteSnap;
  SoundList snapList;
  SoundList endList;
};

// Plays the list's next sound, when it is loaded, and moves on to the one
// after it (back to the first after the last); nothing for an empty list.
void PlayNext(SoundList& list);
// The same, the sound played by play (whatever it is, loaded or not).
void PlayNext(SoundList& list, const std::function<void(const Sound&)>& play);

}  // namespace orvo
