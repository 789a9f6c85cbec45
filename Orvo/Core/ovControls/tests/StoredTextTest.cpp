// Typing into an edit-text control over the string field of a stored object
// of an open working set: each key is one event of the window, whose
// Transaction lock makes the key's edits one recorded batch; the text
// reaches a second replica through the replication engine, and reads back
// whole, still editable, after the program reopens its store.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextHolders.gen.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/text/EditTextCtrl.h"
#include "ovControls/text/TextBox.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

using texttest::MTextHolder;

// An edit-text control's model over a holder's Text: the text read through
// the field's read barrier, the edits written as the field's insertions and
// erasures, which the working set records.
class StoredTextModel final
    : public EditTextCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<StoredTextModel>>> {
 public:
  static StoredTextModel* Make(MTextHolder* holder) {
    auto* m = new StoredTextModel;
    m->holder_ = holder;
    m->holderObject_ = holder->AsIObject();
    RegisterGcObject(m->AsIObject());
    return m;
  }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<StoredTextModel, IEditTextCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, holderObject_); }
  ptr<IEditTextCtrlModel> AsEditText() { return gen::InterfaceOf<IEditTextCtrlModel>(this); }

  const xstring& AccessText() { return holder_->GetText(); }
  void InsertText(int64 i, const xchar* s, int64 n) {
    const int64 len = holder_->GetModel().Text.Length();
    holder_->InsertIntoText(static_cast<ssize32>(std::clamp<int64>(i, 0, len)), s, static_cast<ssize32>(n));
  }
  void DeleteText(int64 i1, int64 i2) {
    const int64 len = holder_->GetModel().Text.Length();
    i1 = std::clamp<int64>(i1, 0, len);
    i2 = std::clamp<int64>(i2, i1, len);
    holder_->EraseFromText(static_cast<ssize32>(i1), static_cast<ssize32>(i2));
  }

 private:
  MTextHolder* holder_ = nullptr;
  ptr<IObject> holderObject_;
};

std::string TextOf(MTextHolder* holder) {
  const xstring& t = holder->GetModel().Text;
  return std::string(t.begin(), t.end());
}

class TypingIntoStoredText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvOperationModule();
    RegisterOvControlsModule();
    texttest::RegisterTypes_ovControlsTextHolders();
  }
  void TearDown() override {
    CloseEditor();
    sites_.CloseAll();
  }

  // A holder at A, a root of its space, and its copy at B.
  void MakeHolders() {
    atA_ = NewObject<MTextHolder>(a_);
    Read(a_, [&] { ASSERT_TRUE(a_.space->AddRoot("text", atA_->AsIPersistable())); });
    atB_ = ShareObject(a_, atA_, b_);
  }

  // An edit-text control over the holder's text in a window of its own at
  // site r, with the window's keyboard focus and the control's caret.
  TextBox& OpenEditor(Replica& r, MTextHolder* holder) {
    editorSite_ = &r;
    OnSite on(r);
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
    window_ = std::make_unique<TestWindow>();
    TestView* root = TestView::Make("root", nullptr, 300, 200);
    window_->SetRootView(root->AsView(), {300, 200});
    TextBox* box = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      const ptr<IView> control = CreateEditTextCtrl(StoredTextModel::Make(holder)->AsEditText());
      root->AddChild(control, {10, 10, 200, 40});
      window_->BeginEvent();
      box = TextBoxOf(control);
    }
    EXPECT_TRUE(box && box->IsLinked());
    box->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
    window_->OnFocusInput(true);
    EXPECT_TRUE(window_->RunInEvent([box] { box->OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)); }));
    return *box;
  }
  void CloseEditor() {
    if (!window_) return;
    OnSite on(*editorSite_);
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
    registry_ = nullptr;
  }

  // A key as the window delivers it, at the editor's site.
  void Press(const WindowsKeyEvent& key) {
    OnSite on(*editorSite_);
    window_->OnKeyInput(key);
  }
  static std::string ShownText(Replica& r, TextBox& box) {
    return Read(r, [&] { return std::string(pango_layout_get_text(box.GetTextLayout().layout)); });
  }

  NumberedIdentifiers ids_;
  ReplicaSet sites_;
  Replica& a_ = sites_.Add({.dataSetMaster = true});
  Replica& b_ = sites_.Add();
  MTextHolder* atA_ = nullptr;
  MTextHolder* atB_ = nullptr;

  Replica* editorSite_ = nullptr;
  ptr<IViewFactoryRegistry> registry_;
  std::unique_ptr<TestWindow> window_;
  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

TEST_F(TypingIntoStoredText, EachEditingKeyIsOneRecordedBatchThatReachesThePeerAndSurvivesAReopen) {
  MakeHolders();
  TextBox& box = OpenEditor(a_, atA_);
  const struct {
    const char* what;
    WindowsKeyEvent key;
    std::string after;
    GSN batches;
  } keys[] = {
      {"h", CharKey('h'), "h", 1},
      {"e acute, two bytes", CharKey(0xE9), "h\xC3\xA9", 1},
      {"l", CharKey('l'), "h\xC3\xA9l", 1},
      {"l", CharKey('l'), "h\xC3\xA9ll", 1},
      {"o", CharKey('o'), "h\xC3\xA9llo", 1},
      {"Left", KeyDown(314), "h\xC3\xA9llo", 0},
      {"Backspace", KeyDown(8), "h\xC3\xA9lo", 1},
      {"End", KeyDown(312), "h\xC3\xA9lo", 0},
      {"!", CharKey('!'), "h\xC3\xA9lo!", 1},
      {"Shift+Left", KeyDown(314, kShift), "h\xC3\xA9lo!", 0},
      {"? over the selection: an erasure and an insertion", CharKey('?'), "h\xC3\xA9lo?", 1},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.what);
    const GSN before = RecordedBatches(a_);
    Press(k.key);
    EXPECT_EQ(RecordedBatches(a_) - before, k.batches);
    EXPECT_EQ(Read(a_, [&] { return TextOf(atA_); }), k.after);
    EXPECT_EQ(ShownText(a_, box), k.after) << "the box follows its own edits";
  }
  const std::string typed = "h\xC3\xA9lo?";
  {
    // What the history holds of the field: every typed byte inserted, the
    // two erased bytes deleted.
    const FieldId text(Read(a_, [&] { return GetOid(atA_->AsIPersistable()); }), Path::MakeIndex(0));
    Read(a_, [&] {
      auto& map = a_.machine->GetCompOps().GetVectorOps().GetMap();
      const auto it = map.Find(text);
      ASSERT_TRUE(it != map.end());
      int32 inserted = 0, deleted = 0;
      for (const InsertionRunValue& run : it.value().insertions.Values()) inserted += run.count;
      for (const DeletionRunValue& run : it.value().deletions.Values()) deleted += run.count;
      EXPECT_EQ(inserted, 8);
      EXPECT_EQ(deleted, 2);
    });
  }

  ASSERT_GT(SyncUntilQuiet(a_, b_), 0) << "the sites still had operations to send";
  EXPECT_EQ(Read(b_, [&] { return TextOf(atB_); }), typed);

  CloseEditor();
  RestartReplica(a_, false);
  atA_ = Read(a_, [&] { return static_cast<MTextHolder*>(a_.space->GetRoot("text").Object); });
  ASSERT_NE(atA_, nullptr);
  EXPECT_EQ(Read(a_, [&] { return TextOf(atA_); }), typed);

  // Typing goes on over the reopened store, and reaches the peer.
  TextBox& again = OpenEditor(a_, atA_);
  EXPECT_EQ(ShownText(a_, again), typed);
  Press(KeyDown(312));
  const GSN before = RecordedBatches(a_);
  Press(CharKey('.'));
  EXPECT_EQ(RecordedBatches(a_) - before, 1);
  ASSERT_GT(SyncUntilQuiet(a_, b_), 0) << "the sites still had operations to send";
  EXPECT_EQ(Read(b_, [&] { return TextOf(atB_); }), typed + ".");
}

}  // namespace
}  // namespace orvo::test
