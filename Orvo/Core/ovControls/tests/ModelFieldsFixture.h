// The fixture of the editors' tests over the fields of one model object:
// an object of class C made in the thread's space (the types registered by
// Register first), its fields' addresses, byte codes and hints, editors
// made as the dispatch makes them, and a recording hook whose calls are
// those of the last InEvent.
#pragma once

#include "WindowlessFixture.h"
#include "ovControls/editors/EditingHints.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/ReflectedVarCtrl.h"
#include "ovControls/gen/GetTheDefaultGuiPolicy.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovUtils/Path.h"

namespace orvo::test {

template <class C, void (*Register)()>
class ModelFieldsFixture : public WindowlessControlTest {
 protected:
  static void SetUpTestSuite() {
    WindowlessControlTest::SetUpTestSuite();
    Register();
  }
  ModelFieldsFixture() { holder_ = CreateRegisteredObject<C>(); }

  static const ReflectedClass& Class() { return C::InitReflectedClass(); }
  template <class T = void>
  T* FieldAt(ssize32 i) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(holder_) + Class().GetModelField(i).Offset);
  }
  ReflectionByteCode CodeOf(ssize32 i) { return GetModelFieldByteCode(Class(), Class().GetModelField(i)); }
  MetaDataParams ParamsOf(ssize32 i) {
    MetaDataParams params;
    ParseMetaDataParams(params, CodeOf(i));
    return params;
  }
  ptr<IView> EditorOf(ssize32 i, ptr<IGuiPolicy> gp = GetTheDefaultGuiPolicy()) {
    return CreateReflectedVarCtrl(gp, MetaDataParams{}, holder_->AsIObject(), Path::MakeIndex(static_cast<uint32>(i)),
                                  CodeOf(i), FieldAt(i));
  }
  template <class M, class T>
  M* ModelOf(ssize32 i, auto&&... extra) {
    return MakeRegisteredEditorModel<M>(GetTheDefaultGuiPolicy(), ParamsOf(i), extra..., holder_->AsIObject(),
                                        Path::MakeIndex(static_cast<uint32>(i)), FieldAt<T>(i));
  }
  // Runs f inside one event's transaction lock; the hook's calls are those
  // of f alone.
  template <class F>
  void InEvent(F&& f) {
    hook_.calls.clear();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    f();
  }

  C* holder_ = nullptr;
  RecordingHook hook_;
};

}  // namespace orvo::test
