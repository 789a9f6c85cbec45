/*
 * Tells the property GUI how to present the puzzle's model classes: the label of each field,
 * whether a field can be edited, and which picture files to offer at first. Labels are found by
 * reflected class and field index, while the enabled state is found by comparing the field's
 * address with members of the live model. Both the label tables and the index paths in OnFirstUse
 * therefore depend on the order of the model's fields.
 */
#include "Tessel/puzzle/TesselGuiPolicy.h"

#include <iterator>

#include "Tessel/world/Environment.h"
#include "ovTessel/gen/MBackdrop.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselBoard.h"
#include "ovTessel/gen/MTesselSoundSettings.h"
#include "ovTessel/gen/MThrowPieceSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"

namespace orvo {

namespace {

// The labels of each class's model fields by index; "" for fields that are
// not shown.
struct ClassLabels {
  // Holds the getter and not the class itself, so building the table calls none of them; the
  // lookup does.
  const ReflectedClass& (*Class)();
  const char* const* Labels;
  ssize32 NumLabels;
};

// The position is the field's index: entry 5 labels the number of rows. Entries without a label
// must stay, or the labels after them would move to the wrong fields.
const char* const kTesselLabels[] = {
    "",  // TesselBoard
    "Image",
    "Connect piece\ntolerance",
    "Geometry factor",
    "Random number\nseed",
    "Number of rows",
    "Number of columns",
    "",  // PiecePositions
    "",  // PieceJoins
    "Snap to ghost image",
    "Show ghost image",
    "Ghost image alpha",
    "",  // TesselUsers
    "Icon alpha",
    "Icon size factor",
    "Icon cursor size",
    "Icon cursor alpha",
};
const char* const kBoardLabels[] = {
    "", "", "", "",  // the backdrop fields dropped in row 1
    "Aspect ratio", "Area factor", "Backdrop",
};
const char* const kBackdropLabels[] = {
    "Enable Image", "Image", "Repeat pattern", "Colour (black)", "Colour (white)",
};
const char* const kUserSettingsLabels[] = {
    "Only test bounding box of piece\n(mouse hit testing)",
    "Accelerate pieces",
    "Curvature Factor",
    "Time (secs) for piece to move\nalong diagonal of backdrop",
    "",  // ThrowPiece
    "",  // SoundSettings
};
const char* const kThrowLabels[] = {
    "Enable",
    "Time to measure\nexit velocity (sec)",
    "Time to measure\ncurvature (sec)",
    "Min speed (pixels/sec)",
    "Flight time (sec)",
    "Gamma (1=linear)",
    "Curve Factor 1",
    "Curve Factor 2",
};
const char* const kSoundLabels[] = {
    "Enable local snap sounds",
    "Enable remote snap sounds",
    "Enable special snap sounds",
    "Num pieces to connect per\nspecial sound",
    "Enable completed tessel sounds",
};

// N is deduced from the array, so the bound checked in the lookup follows when a label is added.
template <size_t N>
constexpr ClassLabels Labels(const ReflectedClass& (*rc)(), const char* const (&labels)[N]) {
  return {rc, labels, static_cast<ssize32>(N)};
}

const ClassLabels kLabels[] = {
    Labels(&GetReflectedClass_MTessel, kTesselLabels),
    Labels(&GetReflectedClass_MTesselBoard, kBoardLabels),
    Labels(&GetReflectedClass_MBackdrop, kBackdropLabels),
    Labels(&GetReflectedClass_MUserTesselSettings, kUserSettingsLabels),
    Labels(&GetReflectedClass_MThrowPieceSettings, kThrowLabels),
    Labels(&GetReflectedClass_MTesselSoundSettings, kSoundLabels),
};

// Both sides are untyped addresses, so members of different types can be compared with one field
// pointer.
bool Is(const void* field, const void* member) { return field == member; }

// The switch a field of an MTessel depends on: -1 none, else its value.
int TesselFieldSwitch(MTessel& tessel, const void* field) {
  const MTessel_model& m = tessel.GetModel();
  const MBackdrop& backdrop = m.TesselBoard.Backdrop;
  // EnableImage itself is not listed, so turning it off does not disable the control that turns it
  // on again.
  if (Is(field, &backdrop.Image) || Is(field, &backdrop.RepeatPattern) || Is(field, &backdrop.Colour1))
    return tessel.GetTesselBoard_Backdrop_EnableImage() ? 1 : 0;
  if (Is(field, &m.GhostAlpha)) return tessel.GetEnableGhostImage() ? 1 : 0;
  return -1;
}

int UserSettingsFieldSwitch(MUserTesselSettings& settings, const void* field) {
  const MUserTesselSettings_model& m = settings.GetModel();
  const MThrowPieceSettings& t = m.ThrowPiece;
  // These seven depend on the throw switch; the special sound count below has a switch of its own.
  if (Is(field, &t.MeasureExitVelocityTime) || Is(field, &t.MeasureExitCurvatureTime) || Is(field, &t.MinSpeed) ||
      Is(field, &t.FlightTime) || Is(field, &t.Gamma) || Is(field, &t.CurveFactor1) || Is(field, &t.CurveFactor2))
    return settings.GetThrowPiece_Enable() ? 1 : 0;
  if (Is(field, &m.SoundSettings.ConnectsPerSpecialSound))
    return settings.GetSoundSettings_EnableSpecialSnapSounds() ? 1 : 0;
  return -1;
}

}  // namespace

bool GuiPolicy::IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams& params, ptr<IObject> obj, const Path&,
                               const void* field) {
  if (obj && field) {
    const ReflectedClass* rc = obj.GetReflectedClass();
    int on = -1;
    // The class is compared first because static_cast does no check at run time.
    if (rc == &GetReflectedClass_MTessel())
      on = TesselFieldSwitch(*static_cast<MTessel*>(obj.Object), field);
    else if (rc == &GetReflectedClass_MUserTesselSettings())
      on = UserSettingsFieldSwitch(*static_cast<MUserTesselSettings*>(obj.Object), field);
    // A field with a switch is decided by that switch alone, even against params.Enabled, which
    // counts only when the answer is -1.
    if (on >= 0) return on == 1;
  }
  return params.Enabled;
}

xstring GuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  for (const ClassLabels& c : kLabels) {
    if (&c.Class() != &rc) continue;
    // MTessel has 17 labels, so index 16 is its last and 17 gives an empty name, as does a class
    // that is not in the table.
    if (fieldIndex < 0 || fieldIndex >= c.NumLabels) return xstring();
    return xstring(c.Labels[fieldIndex]);
  }
  return xstring();
}

void GuiPolicy::OnFirstUse() {
  // The path steps through the tables above: field 6 of the board is the backdrop, and its field 1
  // is the image. GetLoadFilePath must be bound by reference, since the assignments below write
  // the stored path in place.
  xstring& pattern = GetLoadFilePath(GetReflectedClass_MTesselBoard(), Path::MakeIndices({6, 1}));
  pattern = GetInstallFolder();
  pattern += "/backdroppatterns/CampoLeather.jpg";
  // Here index 1 is the puzzle's own image, directly in MTessel.
  xstring& picture = GetLoadFilePath(GetReflectedClass_MTessel(), Path::MakeIndex(1));
  picture = GetInstallFolder();
  picture += "/images/inlet.jpg";
}

GuiPolicy* GetTesselGuiPolicy() { return GuiPolicy::Instance(); }

}  // namespace orvo
