// Playing wave sounds through ALSA, on a player thread of its own so that
// playing never waits for the sound. The PCM "default" reaches the desktop's
// sound server through its ALSA plugin, or the first card.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ovView/WaveFile.h"

namespace orvo {

// Plays the sound on the process's player thread and returns at once. A
// sound still playing is cut off (and one waiting to play dropped), as one
// sound at a time is heard. When the output can't be opened or refuses the
// sound's format, the sound is skipped and the failure traced (once, until
// the output works again).
void PlaySoundAsync(std::shared_ptr<const WaveSound> sound);

// The ALSA PCM that sounds are played on, "default" until set; taken by the
// next sound played. Tests name "null", or "file:FILE=<path>,FORMAT=raw"
// which writes the played samples to a file.
void SetSoundOutputDevice(const std::string& pcmName);

// Waits until no sound is playing or waiting, or the limit has passed;
// answers whether the player is idle.
bool WaitForSoundsPlayed(std::chrono::milliseconds limit);

}  // namespace orvo
