// The puzzle's settings policy: its labels, the fields it greys out while
// their switch is off, its remembered load paths, and its registration.
#include <gtest/gtest.h>

#include <string>

#include "TesselTesting.h"
#include "Tessel/puzzle/TesselGuiPolicy.h"
#include "Tessel/world/Environment.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUserTesselSettings.h"

namespace orvo::test {
namespace tessel_gui_policy_test {

// Fixture whose helpers put each question to the one shared policy through its interface, the way
// a settings grid would. A field is named by its address inside the model that obj owns.
class TesselGuiPolicy : public PuzzleObjects {
 protected:
  ptr<IGuiPolicy> Policy() { return GetTesselGuiPolicy()->AsPolicy(); }
  // hinted becomes params.Enabled, the answer a field gets when no rule covers it. A rule that
  // greys a field out must therefore win over the default of true. The Path is empty, so the
  // address and obj alone pick the field.
  bool Enabled(ptr<IObject> obj, const void* field, bool hinted = true) {
    MetaDataParams params;
    params.Enabled = hinted;
    return Policy().IsFieldEnabled(Policy(), params, obj, Path(), field);
  }
  // Copies the label into a std::string, so that the tests can compare it with a literal and gtest
  // can print it.
  static std::string Label(const ptr<IGuiPolicy>& gp, const ReflectedClass& rc, int64 i) {
    const xstring label = gp.GetClassFieldDisplayName(rc, i);
    return std::string(label.begin(), label.end());
  }
};

// The table pins exact texts, including the empty answer for an index of -1; the sweep after it
// then checks only whether a label exists.
TEST_F(TesselGuiPolicy, LabelsEveryShownFieldAndNoOther) {
  const ptr<IGuiPolicy> gp = Policy();
  const struct {
    const ReflectedClass& rc;
    int64 field;
    const char* label;
  } cases[] = {
      {GetReflectedClass_MTessel(), 2, "Connect piece\ntolerance"},
      {GetReflectedClass_MTessel(), 4, "Random number\nseed"},
      {GetReflectedClass_MTessel(), 16, "Icon cursor alpha"},
      {GetReflectedClass_MTesselBoard(), 4, "Aspect ratio"},
      {GetReflectedClass_MTesselBoard(), 6, "Backdrop"},
      {GetReflectedClass_MBackdrop(), 0, "Enable Image"},
      {GetReflectedClass_MBackdrop(), 4, "Colour (white)"},
      {GetReflectedClass_MUserTesselSettings(), 3, "Time (secs) for piece to move\nalong diagonal of backdrop"},
      {GetReflectedClass_MThrowPieceSettings(), 5, "Gamma (1=linear)"},
      {GetReflectedClass_MTesselSoundSettings(), 3, "Num pieces to connect per\nspecial sound"},
      {GetReflectedClass_MTessel(), 17, ""},
      {GetReflectedClass_MTessel(), -1, ""},
      {GetReflectedClass_MTesselUser(), 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Label(gp, c.rc, c.field), c.label) << c.rc.GetName() << " " << c.field;

  // Exactly the fields the grid shows have a label: not hidden, not dropped.
  for (const ReflectedClass* rc :
       {&GetReflectedClass_MTessel(), &GetReflectedClass_MTesselBoard(), &GetReflectedClass_MBackdrop(),
        &GetReflectedClass_MUserTesselSettings(), &GetReflectedClass_MThrowPieceSettings(),
        &GetReflectedClass_MTesselSoundSettings()}) {
    // The comparison works in both directions: a shown field without a label fails, and so does a
    // label on a hidden or dropped field.
    for (ssize32 i = 0; i < rc->GetNumModelFields(); ++i) {
      const bool shown = !gp.IsClassFieldHidden(*rc, i) && rc->GetModelField(i).Rsn2 == -1;
      EXPECT_EQ(!Label(gp, *rc, i).empty(), shown) << rc->GetName() << " " << rc->GetModelField(i).Name;
    }
  }
}

TEST_F(TesselGuiPolicy, GreysOutThePuzzlesFieldsWhileTheirSwitchIsOff) {
  MTessel* t = NewTessel();
  const ptr<IObject> obj = t->AsIObject();
  // m must refer to the live model and not to a copy, because the rules match addresses inside
  // obj. The addresses stay valid while the setters below change the values.
  const MTessel_model& m = t->GetModel();
  const MBackdrop& b = m.TesselBoard.Backdrop;
  // Colour1 follows the image switch but Colour2 does not, as the checks after the switch goes off
  // show.
  const void* followsImage[] = {&b.Image, &b.RepeatPattern, &b.Colour1};
  for (const void* f : followsImage) EXPECT_TRUE(Enabled(obj, f));
  EXPECT_TRUE(Enabled(obj, &m.GhostAlpha));
  t->SetTesselBoard_Backdrop_EnableImage(false);
  for (const void* f : followsImage) EXPECT_FALSE(Enabled(obj, f));
  EXPECT_TRUE(Enabled(obj, &b.Colour2));
  EXPECT_TRUE(Enabled(obj, &b.EnableImage));
  // The two switches are independent: turning the backdrop image off leaves GhostAlpha enabled
  // until the ghost image is turned off too.
  EXPECT_TRUE(Enabled(obj, &m.GhostAlpha));
  t->SetEnableGhostImage(false);
  EXPECT_FALSE(Enabled(obj, &m.GhostAlpha));
  EXPECT_TRUE(Enabled(obj, &m.IconAlpha));
  // Fields without a rule follow their hints.
  EXPECT_FALSE(Enabled(obj, &m.IconAlpha, false));
  EXPECT_FALSE(Enabled(obj, &b.Colour2, false));
}

TEST_F(TesselGuiPolicy, GreysOutTheThrowAndSoundSettingsWhileTheirSwitchIsOff) {
  auto* s = NewModel<MUserTesselSettings>();
  const ptr<IObject> obj = s->AsIObject();
  const MUserTesselSettings_model& m = s->GetModel();
  const MThrowPieceSettings& t = m.ThrowPiece;
  // Enable is left out, since it has to stay editable while off; otherwise the user could not turn
  // the throw back on.
  const void* followsThrow[] = {&t.MeasureExitVelocityTime, &t.MeasureExitCurvatureTime, &t.MinSpeed,
                                &t.FlightTime, &t.Gamma, &t.CurveFactor1, &t.CurveFactor2};
  // This switch starts off, unlike those of the puzzle, so the greyed state is checked first. An
  // assertion stops the test if that default changes, as the checks below depend on it.
  ASSERT_FALSE(s->GetThrowPiece_Enable());
  for (const void* f : followsThrow) EXPECT_FALSE(Enabled(obj, f));
  EXPECT_TRUE(Enabled(obj, &t.Enable));
  s->SetThrowPiece_Enable(true);
  // The same addresses now give the opposite answer, so the switch is read from the object at each
  // call.
  for (const void* f : followsThrow) EXPECT_TRUE(Enabled(obj, f));

  ASSERT_FALSE(s->GetSoundSettings_EnableSpecialSnapSounds());
  EXPECT_FALSE(Enabled(obj, &m.SoundSettings.ConnectsPerSpecialSound));
  EXPECT_TRUE(Enabled(obj, &m.SoundSettings.EnableSpecialSnapSounds));
  s->SetSoundSettings_EnableSpecialSnapSounds(true);
  EXPECT_TRUE(Enabled(obj, &m.SoundSettings.ConnectsPerSpecialSound));
  EXPECT_TRUE(Enabled(obj, &m.CurvatureFactor));

  // The same address in another class's object or in a value reached
  // without an owner is not one of these fields.
  EXPECT_TRUE(Enabled({}, &m.SoundSettings.ConnectsPerSpecialSound));
}

TEST_F(TesselGuiPolicy, IsOneRootedPolicyRememberingThePictureFolders) {
  // Held as a raw pointer, so that this test adds no reference of its own that could keep the
  // policy alive through the collection below.
  GuiPolicy* policy = GetTesselGuiPolicy();
  space_.SynchronousGc();
  EXPECT_EQ(GetTesselGuiPolicy(), policy);
  const std::string install(GetInstallFolder().begin(), GetInstallFolder().end());
  auto path = [&](const ReflectedClass& rc, const Path& p) {
    const xstring& s = Policy().GetLoadFilePath(rc, p);
    return std::string(s.begin(), s.end());
  };
  // The path starts at the given class: 6 is the board's Backdrop, 1 a field inside it. Asking for
  // that same field with MBackdrop as the start finds nothing, as the last of these three checks
  // shows.
  EXPECT_EQ(path(GetReflectedClass_MTesselBoard(), Path::MakeIndices({6, 1})),
            install + "/backdroppatterns/CampoLeather.jpg");
  EXPECT_EQ(path(GetReflectedClass_MTessel(), Path::MakeIndex(1)), install + "/images/inlet.jpg");
  EXPECT_EQ(path(GetReflectedClass_MBackdrop(), Path::MakeIndex(1)), "");
  // The defaults stay: hidden fields and the editors' decisions.
  EXPECT_TRUE(Policy().IsClassFieldHidden(GetReflectedClass_MTessel(), 0));
  EXPECT_FALSE(Policy().IsClassFieldHidden(GetReflectedClass_MTessel(), 1));
}

TEST_F(TesselGuiPolicy, ItsClassMakesFreshPolicies) {
  // Looks the class up by its registered name; the result must be the very record that GuiPolicy
  // returns, not an equal one.
  const ReflectedClass* rc = ReflectedClassRegistry::Find("orvo::GuiPolicy");
  ASSERT_EQ(rc, &GuiPolicy::Record());
  ASSERT_TRUE(rc->CanCreate());
  const AnyInterface made = rc->Create();
  ASSERT_NE(made.Object, nullptr);
  // Creating through the record must give a separate object, never the shared policy.
  EXPECT_NE(made.Object, static_cast<void*>(GetTesselGuiPolicy()));
  EXPECT_EQ(AsIObject(made).GetReflectedClass(), rc);
  // The interface query must lead back to the same object, not to a wrapper around it.
  const auto gp = AsIObject(made).QueryInterface(IGuiPolicy::GetReflectedInterface());
  EXPECT_EQ(gp.Object, made.Object);
  // A fresh policy remembers no load path.
  const ptr<IGuiPolicy> fresh = static_cast<GuiPolicy*>(made.Object)->AsPolicy();
  // The shared policy answers this same query with inlet.jpg, so the remembered paths belong to
  // that instance and not to the class.
  EXPECT_TRUE(fresh.GetLoadFilePath(GetReflectedClass_MTessel(), Path::MakeIndex(1)).Empty());
}

}  // namespace tessel_gui_policy_test
}  // namespace orvo::test
