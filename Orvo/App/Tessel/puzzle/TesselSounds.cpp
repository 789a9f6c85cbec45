/*
 * Loads a board's sounds from an installation folder and plays a list in rotation, keeping the
 * position in the list itself between calls.
 */
#include "Tessel/puzzle/TesselSounds.h"

namespace orvo {

namespace {

xstring Under(const xstring& folder, const char* path) {
  xstring s = folder;
  s += path;
  return s;
}

}  // namespace

TesselSounds::TesselSounds(const xstring& installFolder) {
  localSnap.Create(Under(installFolder, "/sounds/localsnap.wav").CStr());
  remoteSnap.Create(Under(installFolder, "/sounds/remotesnap.wav").CStr());
  snapList.LoadFolder(Under(installFolder, "/sounds/snap").CStr());
  endList.LoadFolder(Under(installFolder, "/sounds/end").CStr());
}

void PlayNext(SoundList& list) {
  PlayNext(list, [](const Sound& s) {
    if (s.IsOk()) s.Play();
  });
}

void PlayNext(SoundList& list, const std::function<void(const Sound&)>& play) {
  const auto n = static_cast<int32>(list.GetSounds().size());
  if (n == 0) return;
  int32 i = list.GetNextIndex();
  // A stored index may no longer fit the list, so it starts again at the first sound.
  if (i < 0 || i >= n) i = 0;
  if (const Sound* s = list.GetSounds()[static_cast<std::size_t>(i)]; s != nullptr) play(*s);
  // Moves on even past an empty entry, so one missing sound does not block the rotation.
  list.SetNextIndex(i + 1 == n ? 0 : i + 1);
}

}  // namespace orvo
