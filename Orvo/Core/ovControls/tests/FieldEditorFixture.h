// The fixture of the field editors' unit tests: a store over memory with
// its persistent space current, a holder of one field of every kind in it,
// the standard controls installed, and a root view of 300 x 200 in a window
// core whose toolkit only records (ovView's TestWindow). FieldWrites, an
// operation hook put over the store's for its lifetime, records the batches
// and the field writes of the holder and of any other object, passing every
// call on.
#pragma once

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovControls/tests/EditorHolders.gen.h"
#include "ovControls/tests/EditorTestModels.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/text/TextBox.h"
#include "ovModel/tests/ModelStoreOf.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/OperationCallBacks.h"
#include "ovView/MouseEvent.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

inline void RegisterEditorTestTypes() {
  RegisterOvControlsModule();
  editortest::RegisterTypes_ovControlsEditorHolders();
}

// The field paths of the holder, by the field's index.
inline Path HolderPath(uint32 index) { return Path::MakeIndex(index); }

class FieldEditorFixture : public ModelStoreOf<&RegisterEditorTestTypes> {
 protected:
  void SetUp() override {
    ModelStoreOf::SetUp();
    Open(OM_OPEN_ALWAYS);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
    policy_ = FieldPolicy::Make();
    holder_ = New<editortest::MFieldHolder>();
    window_ = std::make_unique<TestWindow>();
    root_ = TestView::Make("root", &log_, 300, 200);
    window_->SetRootView(root_->AsView(), {300, 200});
  }
  void TearDown() override {
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
    ModelStoreOf::TearDown();
  }

  // The holder's field of type T at `field` (one of its model's members).
  template <class T>
  T* Field(const T& member) {
    return const_cast<T*>(&member);
  }
  const editortest::MFieldHolder_model& Model() { return holder_->GetModel(); }
  // The control shown at (10, 10) in 200 x 26, linked.
  void Show(ptr<IView> control, Box2d rect = {10, 10, 200, 26}) {
    root_->AddChild(control, rect);
    window_->BeginEvent();
  }
  static std::string ShownText(TextBox& box) { return pango_layout_get_text(box.GetTextLayout().layout); }

  Log log_;
  std::unique_ptr<TestWindow> window_;
  TestView* root_ = nullptr;
  ptr<IViewFactoryRegistry> registry_;
  FieldPolicy* policy_ = nullptr;
  editortest::MFieldHolder* holder_ = nullptr;
};

class FieldWrites final : public IOperationCallBacks {
 public:
  explicit FieldWrites(ptr<IObject> holder) : holder_(holder.Object), previous_(SetOperationCallBacks(this)) {}
  ~FieldWrites() override { SetOperationCallBacks(previous_); }
  FieldWrites(const FieldWrites&) = delete;
  FieldWrites& operator=(const FieldWrites&) = delete;

  // "Begin", "End", and per field write "<who> <slot> <path>", who being
  // "holder" or "other".
  std::vector<std::string> calls;

  void BeginWriteTxn(CSpace* s) override {
    calls.emplace_back("Begin");
    if (previous_) previous_->BeginWriteTxn(s);
  }
  void EndWriteTxn(CSpace* s) override {
    calls.emplace_back("End");
    if (previous_) previous_->EndWriteTxn(s);
  }
  void BeforeAssign(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::BeforeAssign, "Assign", e); }
  void AfterAssign(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AfterAssign, nullptr, e); }
  void AssignPref(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AssignPref, "AssignPref", e); }
  void OffsetInt64(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::OffsetInt64, "Offset", e); }
  void AfterVectorInsert(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::AfterVectorInsert, "Insert", e); }
  void BeforeVectorErase(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::BeforeVectorErase, "Erase", e); }
  void InsertIntoVector16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoVector16, "Insert16", e); }
  void EraseFromVector16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromVector16, "Erase16", e); }
  void InsertIntoSet(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoSet, "SetInsert", e); }
  void EraseFromSet(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromSet, "SetErase", e); }
  void InsertIntoSet16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::InsertIntoSet16, "SetInsert16", e); }
  void EraseFromSet16(ModelFieldEvent& e) override { Pass(&IOperationCallBacks::EraseFromSet16, "SetErase16", e); }

  // The calls about the holder, and the batches.
  std::vector<std::string> OfHolder() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("other", 0) != 0) out.push_back(c);
    return out;
  }

 private:
  void Pass(void (IOperationCallBacks::*slot)(ModelFieldEvent&), const char* name, ModelFieldEvent& e) {
    if (name) {
      std::string text = e.Object.Object == holder_ ? "holder " : "other ";
      text += name;
      text += " [";
      for (const octet* b = e.FieldPath.begin(); b != e.FieldPath.end(); ++b)
        text += (b == e.FieldPath.begin() ? "" : ",") + std::to_string(*b);
      calls.push_back(text + "]");
    }
    if (previous_) (previous_->*slot)(e);
  }

  void* holder_;
  IOperationCallBacks* previous_;
};

}  // namespace orvo::test
