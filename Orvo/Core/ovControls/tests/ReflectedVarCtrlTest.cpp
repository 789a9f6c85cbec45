// The reflected-value editors made so far: a bool field's check box, made by
// the dispatch, reading the field and writing it through its object and
// path as one recorded batch per event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowlessFixture.h"
#include "ovControls/editors/EditingHints.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/tests/PolicyFields.gen.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/tests/RecordingHook.h"

namespace orvo::test {
namespace reflected_var_ctrl_test {

class BoolFieldEditor : public WindowlessControlTest {
 protected:
  BoolFieldEditor() { holder_ = CreateRegisteredObject<policytest::MEditedFields>(); }

  static const ReflectedClass& Fields() { return policytest::GetReflectedClass_MEditedFields(); }
  bool* FieldAt(ssize32 i) {
    return reinterpret_cast<bool*>(reinterpret_cast<char*>(holder_) + Fields().GetModelField(i).Offset);
  }
  ptr<IView> EditorOf(ssize32 i) {
    return CreateReflectedVarCtrl(GetTheDefaultGuiPolicy(), MetaDataParams{}, holder_->AsIObject(),
                                  Path::MakeIndex(static_cast<uint32>(i)),
                                  GetModelFieldByteCode(Fields(), Fields().GetModelField(i)), FieldAt(i));
  }
  // The model of field i as the dispatch would make it, with the field's
  // hints parsed.
  CheckBoxOnBoolFieldOfModel* ModelOf(ssize32 i) {
    MetaDataParams params;
    ParseMetaDataParams(params, GetModelFieldByteCode(Fields(), Fields().GetModelField(i)));
    auto* m = new CheckBoxOnBoolFieldOfModel(GetTheDefaultGuiPolicy(), params, xstring(), holder_->AsIObject(),
                                             Path::MakeIndex(static_cast<uint32>(i)), FieldAt(i));
    RegisterGcObject(m->AsIObject());
    return m;
  }
  // Clicks the model inside one event's transaction lock; the hook's calls
  // are those of the click alone.
  void ClickIn(CheckBoxOnBoolFieldOfModel* m) {
    hook_.calls.clear();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->OnStateChanged(!m->GetState());
  }

  policytest::MEditedFields* holder_ = nullptr;
  RecordingHook hook_;
};

TEST_F(BoolFieldEditor, TheDispatchMakesACheckBoxForABoolOnly) {
  EXPECT_TRUE(EditorOf(0));
  EXPECT_FALSE(EditorOf(3)) << "no editor of other kinds yet";
}

TEST_F(BoolFieldEditor, AClickIsOneRecordedByteWriteThroughTheFieldPath) {
  CheckBoxOnBoolFieldOfModel* m = ModelOf(0);
  std::vector<Path> paths;
  hook_.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    if (std::string(slot) == "BeforeAssign") {
      paths.push_back(e->FieldPath);
      EXPECT_EQ(e->Object.Object, static_cast<void*>(holder_));
    }
  };
  EXPECT_TRUE(m->IsEnabled());
  EXPECT_FALSE(m->GetState());
  ClickIn(m);
  EXPECT_TRUE(*FieldAt(0));
  EXPECT_TRUE(m->GetState());
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "BeforeAssign", "EndWriteTxn"}));
  EXPECT_EQ(paths, std::vector<Path>{Path::MakeIndex0()});
  ClickIn(m);
  EXPECT_FALSE(*FieldAt(0));
}

TEST_F(BoolFieldEditor, AReadOnlyFieldIgnoresClicksAndADisabledOneSaysSo) {
  CheckBoxOnBoolFieldOfModel* locked = ModelOf(1);
  ClickIn(locked);
  EXPECT_FALSE(*FieldAt(1));
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"BeginWriteTxn", "EndWriteTxn"}));
  EXPECT_TRUE(locked->IsEnabled());
  EXPECT_FALSE(ModelOf(2)->IsEnabled());
}

}  // namespace reflected_var_ctrl_test
}  // namespace orvo::test
