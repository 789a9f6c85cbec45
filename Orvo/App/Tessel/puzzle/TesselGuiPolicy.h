// The settings policy of the puzzle's screens (the puzzle's settings, its
// board, and the local user's puzzle, sound and throw settings): the
// default policy with the screens' labels and with fields greyed out while
// the switch they depend on is off.
//
// - IsFieldEnabled: the backdrop's image, repeat flag and first colour of an
//   MTessel follow TesselBoard.Backdrop.EnableImage, its GhostAlpha follows
//   EnableGhostImage; every ThrowPiece field of an MUserTesselSettings but
//   Enable follows ThrowPiece.Enable, SoundSettings.ConnectsPerSpecialSound
//   follows SoundSettings.EnableSpecialSnapSounds (each switch read through
//   the getter, so an editor is redrawn when it changes). A field is known
//   by its address inside the edited object; any other field is enabled as
//   its hints say.
// - GetClassFieldDisplayName: the label of each shown field of MTessel,
//   MTesselBoard, MBackdrop, MUserTesselSettings, MThrowPieceSettings and
//   MTesselSoundSettings, by field index; empty for hidden and dropped
//   fields and for other classes (the grid then shows the field's name).
// - Every other operation is the default one, the load paths included.
//
// GetTesselGuiPolicy answers the process's one policy, made on first use
// on the GUI thread, registered with that thread's object space as one of
// its collector roots, and remembering the install folder's backdrop
// pattern for MTesselBoard's Backdrop.Image and its picture for MTessel's
// Image.
#pragma once

#include "Tessel/activities/SettingsEditors.h"

namespace orvo {

class GuiPolicy final : public SettingsGuiPolicy<GuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::GuiPolicy";

  // The process's policy remembers the installation's pictures.
  void OnFirstUse();

  bool IsFieldEnabled(ptr<IGuiPolicy> gp, const MetaDataParams& params, ptr<IObject> obj, const Path& path,
                      const void* field);
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

GuiPolicy* GetTesselGuiPolicy();

}  // namespace orvo
