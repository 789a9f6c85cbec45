/*
 * Hands each sound to one background thread and feeds it to ALSA in small chunks. A caller only
 * fills a one-slot mailbox under a mutex and wakes the thread, so a newer sound replaces one still
 * waiting. The thread takes the sound, releases the mutex while it opens the device, writes and
 * closes it, and between chunks polls a flag that tells it to stop early. Waiting for idle watches
 * both the slot and the playing flag.
 */
#include "ovView/SoundOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

// ALSA writes its own diagnostics to stderr; ours go to the trace.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Frames written at a time: a playing sound is cut off within one of these.
constexpr snd_pcm_uframes_t kChunkFrames = 1024;
// The output's buffer, in microseconds.
constexpr unsigned kLatencyUs = 100'000;

// mutex_ guards next_, device_, playing_ and interrupt_, which callers share with the player
// thread; lastFailure_ needs no lock because only that thread touches it.
class SoundPlayer {
 public:
  SoundPlayer() {
    snd_lib_error_set_handler(&SilentAlsaErrors);
    std::thread([this] { Run(); }).detach();
  }

  // Made on first use and never destroyed: its thread runs until the
  // process ends.
  static SoundPlayer& Instance() {
    static SoundPlayer* player = new SoundPlayer;
    return *player;
  }

  void Play(std::shared_ptr<const WaveSound> sound) {
    std::lock_guard lock(mutex_);
    next_ = std::move(sound);
    interrupt_ = playing_;
    wake_.notify_all();
  }

  void SetDevice(const std::string& name) {
    std::lock_guard lock(mutex_);
    device_ = name;
  }

  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Both tests matter: between Play and the thread waking, playing_ is still false although a
    // sound is due.
    return idle_.wait_for(lock, limit, [&] { return !next_ && !playing_; });
  }

 private:
  void Run() {
    SetThreadName("Sound player");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return next_ != nullptr; });
      // Emptying the slot and setting playing_ happen under one hold of the lock, so WaitIdle
      // can't see a false idle moment between them.
      std::shared_ptr<const WaveSound> sound = std::move(next_);
      next_.reset();
      const std::string device = device_;
      playing_ = true;
      interrupt_ = false;
      lock.unlock();
      PlayOne(*sound, device);
      lock.lock();
      playing_ = false;
      if (!next_) idle_.notify_all();
    }
  }

  bool Interrupted() {
    std::lock_guard lock(mutex_);
    return interrupt_;
  }

  void Failed(const std::string& device, const char* what, int error) {
    std::string text = "Sound output \"" + device + "\": " + what + ": " + snd_strerror(error);
    if (text == lastFailure_) return;
    lastFailure_ = text;
    Tracer t;
    t << text.c_str() << '\n';
  }

  void PlayOne(const WaveSound& sound, const std::string& device) {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) return Failed(device, "cannot open", rc);
    const snd_pcm_format_t format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    rc = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(sound.channels),
                            static_cast<unsigned>(sound.sampleRate), 1, kLatencyUs);
    if (rc < 0) {
      snd_pcm_close(pcm);
      return Failed(device, "cannot play the sound's format", rc);
    }
    const std::size_t frameBytes = static_cast<std::size_t>(sound.BytesPerFrame());
    const octet* p = sound.samples.data();
    // Counts whole frames only: with 4-byte frames, 10 bytes give 2 frames and the last 2 bytes
    // are not played.
    snd_pcm_uframes_t left = sound.samples.size() / frameBytes;
    bool cut = false;
    while (left > 0) {
      if (Interrupted()) {
        cut = true;
        break;
      }
      // A write may take fewer frames than offered, so the position moves on by n and not by the
      // chunk size.
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, std::min(left, kChunkFrames));
      if (n < 0) {
        // An underrun or a suspended device: recover and go on.
        rc = snd_pcm_recover(pcm, static_cast<int>(n), 1);
        if (rc < 0) {
          Failed(device, "cannot write", rc);
          cut = true;
          break;
        }
        // Neither p nor left has moved, so the same frames are offered again.
        continue;
      }
      p += static_cast<std::size_t>(n) * frameBytes;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
    // Drop discards what is still buffered, for a quick stop; drain blocks until it has been
    // heard, which keeps playing_ true until then. Only a sound played to its end clears
    // lastFailure_, so an interrupted one doesn't cause the same failure to be traced again.
    if (cut) {
      snd_pcm_drop(pcm);
    } else {
      snd_pcm_drain(pcm);
      lastFailure_.clear();
    }
    snd_pcm_close(pcm);
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::shared_ptr<const WaveSound> next_;
  std::string device_ = "default";
  bool playing_ = false;
  bool interrupt_ = false;
  std::string lastFailure_;  // the player thread's own
};

}  // namespace

void PlaySoundAsync(std::shared_ptr<const WaveSound> sound) {
  // A null sound returns here without creating the player or disturbing what is playing.
  if (sound) SoundPlayer::Instance().Play(std::move(sound));
}

void SetSoundOutputDevice(const std::string& pcmName) { SoundPlayer::Instance().SetDevice(pcmName); }

bool WaitForSoundsPlayed(std::chrono::milliseconds limit) { return SoundPlayer::Instance().WaitIdle(limit); }

}  // namespace orvo
