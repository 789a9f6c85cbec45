// Image views in a real window, driven through the X server: the editor of
// an image field whose "Set image..." button is clicked and its file dialog
// answered by ovView's dialog driver, and a library of ten pictures whose
// thumbnail is clicked. The pictures are decoded on the thread pool; the
// tests wait until every job has published, never for a time.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <wx/defs.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "ImageTesting.h"
#include "DialogDriver.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/CreateImageLibCtrl.h"
#include "ovControls/gen/CreateMImageCtrl.h"
#include "ovControls/gen/IsClassFieldHidden.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/images/ImageCtrl.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovControls/images/ImageImport.h"
#include "ovControls/images/ImageLibCtrl.h"
#include "ovModel/GraphicsMagick.h"
#include "ovObject/CSpace.h"
#include "ovObject/OperationCallBacks.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo::test {
namespace {

using guitest::DialogDriver;
using guitest::Press;
using guitest::TypeAndReturn;

// The toolkit's title of a file dialog given none.
constexpr const char* kOpenTitle = "Select a file";

// A policy that remembers one load path and makes no editors.
class LoadPathPolicy final : public NoEditorsGuiPolicyMixin<IObjectBaseMixin<LoadPathPolicy>> {
 public:
  static LoadPathPolicy* Make() {
    auto* p = new LoadPathPolicy;
    RegisterGcObject(p->AsIObject());
    return p;
  }
  ptr<IGuiPolicy> AsPolicy() { return gen::InterfaceOf<IGuiPolicy>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<LoadPathPolicy, IGuiPolicy>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  bool IsFieldEnabled(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&, const void*) { return true; }
  bool IsClassFieldHidden(const ReflectedClass&, int64) { return false; }
  xstring GetClassFieldDisplayName(const ReflectedClass&, int64) { return xstring(); }
  // The same string is returned for every class and path, by reference, so whatever the caller
  // stores through it can be read back from loadPath.
  xstring& GetLoadFilePath(const ReflectedClass&, const Path&) { return loadPath; }

  xstring loadPath;
};

// Records the field writes and batches of the GUI thread (the decoding jobs
// take transaction locks of their own on the pool's threads).
class GuiThreadWrites final : public IOperationCallBacks {
 public:
  // Installs this object as the operation callbacks and keeps the ones it replaces. The destructor
  // puts those back, so recorders must end in the reverse order of their making. A copy would
  // restore them a second time, hence no copying.
  GuiThreadWrites() : previous_(SetOperationCallBacks(this)) {}
  ~GuiThreadWrites() override { SetOperationCallBacks(previous_); }
  GuiThreadWrites(const GuiThreadWrites&) = delete;
  GuiThreadWrites& operator=(const GuiThreadWrites&) = delete;

  // Returns a copy taken under the mutex, so the caller can search it while further calls are
  // being recorded.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Paths are written as their bytes after `prefix`.
  Path prefix;

  void BeginWriteTxn(CSpace*) override { Record("BeginWriteTxn", nullptr); }
  void EndWriteTxn(CSpace*) override { Record("EndWriteTxn", nullptr); }
  // Of the field events only this one is recorded, so the list shows assignments in their order
  // between the batch begins and ends.
  void BeforeAssign(ModelFieldEvent& e) override { Record("BeforeAssign", &e); }
  void AfterAssign(ModelFieldEvent&) override {}
  void AssignPref(ModelFieldEvent&) override {}
  void OffsetInt64(ModelFieldEvent&) override {}
  void AfterVectorInsert(ModelFieldEvent&) override {}
  void BeforeVectorErase(ModelFieldEvent&) override {}
  void InsertIntoVector16(ModelFieldEvent&) override {}
  void EraseFromVector16(ModelFieldEvent&) override {}
  void InsertIntoSet(ModelFieldEvent&) override {}
  void EraseFromSet(ModelFieldEvent&) override {}
  void InsertIntoSet16(ModelFieldEvent&) override {}
  void EraseFromSet16(ModelFieldEvent&) override {}

 private:
  // Calls from a thread other than the one that made the recorder are dropped. Batch events pass a
  // null e and are recorded whatever the prefix; field events are kept only if their path starts
  // with it.
  void Record(const char* slot, ModelFieldEvent* e) {
    if (std::this_thread::get_id() != gui_) return;
    std::string text = slot;
    if (e) {
      const Path& p = e->FieldPath;
      // The size is compared first because std::equal reads as many bytes of the path as the
      // prefix has.
      if (p.GetSize() < prefix.GetSize() || !std::equal(prefix.begin(), prefix.end(), p.begin())) return;
      text += " ";
      // Bytes are written in decimal with nothing between them: a single byte 1 after the prefix
      // gives "BeforeAssign 1", and the bytes 1 and 0 would give "BeforeAssign 10".
      for (const octet* b = p.begin() + prefix.GetSize(); b != p.end(); ++b) text += std::to_string(*b);
    }
    std::lock_guard lock(mutex_);
    calls_.push_back(text);
  }

  IOperationCallBacks* previous_;
  std::thread::id gui_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class ImageSeat : public ControlSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    InitialiseGraphicsMagick();
  }
  std::string WritePicture(const std::string& name, int w, int h, const char* colour) {
    Magick::Image image(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)), Magick::Color(colour));
    image.magick("PNG");
    image.write(dir_ / name);
    return dir_ / name;
  }
  // A library of one empty entry "field", whose first level is the field
  // the editor edits.
  MImageLib* LibraryWithAnEmptyField() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* lib = static_cast<MImageLib*>(MImageLib::InitReflectedClass().CreateFn().Object);
    RegisterGcObject(lib->AsIObject());
    MMultiScaleImage& entry = lib->GetModel().Map[xstring("field")];
    // Images and NumImages have to agree, so both are set to one. The image itself stays as
    // constructed, which is what the tests take for an empty field: Size.x is 0 and Ref has no
    // cached object.
    entry.Images.Resize(1, MImage{});
    entry.NumImages = 1;
    return lib;
  }
  // Names the same image that FieldIn returns: the map entry "field", its Images, element 0.
  // Editors are given both the path and the reference, so a change to one function needs the same
  // change in the other. The library is not read, since the path depends only on the key and the
  // indices.
  static Path FieldPathIn(MImageLib* lib) {
    Path p = gen::MapEntryPath(MImageLib::ModelPath_Map(), xstring("field"));
    p.PushIndex(0);  // Images
    p.PushIndex(0);  // the first
    (void)lib;
    return p;
  }
  // The library must hold the entry "field" with at least one image. The reference points into
  // Images, so it must not be kept across a resize of that vector.
  static MImage& FieldIn(MImageLib* lib) { return lib->GetModel().Map.Find(xstring("field"))->Images[0]; }
  // Waits until every job of the models has ended and the window has drawn
  // what they published.
  bool WaitForPictures(const std::vector<ImageReadOnlyViewModel*>& models) {
    return guitest::PumpEventsUntil([&] { return PicturesReady(models); });
  }

  TempDir dir_;
};

// The sides differ, 120 by 60, so a swap of width and height would show in the suggested size
// checked after the write.
TEST_F(ImageSeat, SetImageChosenInTheDialogWritesRefThenSizeInOneBatchAndShowsThePicture) {
  const std::string file = WritePicture("chosen.png", 120, 60, "#3060c0");
  MImageLib* lib = LibraryWithAnEmptyField();
  LoadPathPolicy* policy = LoadPathPolicy::Make();
  ptr<IView> editor;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    editor = CreateMImageCtrl(policy->AsPolicy(), MetaDataParams{}, xstring("Picture"), lib->AsIObject(),
                              FieldPathIn(lib), FieldIn(lib));
  }
  Show(editor, Box2d{10, 10, 280, 130});
  auto& box = *static_cast<TableCtrl*>(editor.Object);
  Box2d button;
  ptr<IView> picture;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    button = box.GetChildRect(0, 1);
    picture = box.Model().GetCellView(0, 0);
    EXPECT_EQ(picture.GetSuggestedWidth(), 0) << "an empty field shows nothing";
  }

  // Installed only after the editor has been built and shown, so those steps leave no entries. The
  // prefix has to be set before the click: with an empty one the entries would carry the whole
  // path and "BeforeAssign 1" would not be found.
  GuiThreadWrites writes;
  writes.prefix = FieldPathIn(lib);
  DialogDriver driver;
  // The answer is set up before the click because the click's own wait ends only once the field is
  // written, and that needs the dialog answered.
  driver.When(kOpenTitle, TypeAndReturn(file), WXK_RETURN);
  driver.Begin();
  ASSERT_TRUE(Click(control_, {button.x + button.w / 2, button.y + button.h / 2}, [&] {
    // Size is expected to be written after Ref, so a width other than 0 means that both writes
    // have been made.
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return FieldIn(lib).Size.x != 0;
  }));
  EXPECT_FALSE(driver.Missed());
  const std::vector<std::string> calls = writes.Calls();
  // The event's one batch: Ref (field 1), then Size (field 0).
  const auto ref = std::find(calls.begin(), calls.end(), "BeforeAssign 1");
  ASSERT_NE(ref, calls.end()) << ::testing::PrintToString(calls);
  // Guards the dereference of ref + 1 below. The next entry must be the write of Size itself, so
  // no batch end or other recorded call may lie between the two.
  ASSERT_NE(ref + 1, calls.end());
  EXPECT_EQ(*(ref + 1), "BeforeAssign 0");
  // Exactly one batch may be open when Ref is written. For example Begin, End, Begin before it
  // counts one end and two begins, and 1 + 1 equals 2; a write outside a batch, or within two
  // nested ones, fails.
  EXPECT_EQ(std::count(calls.begin(), ref, std::string("EndWriteTxn")) + 1,
            std::count(calls.begin(), ref, std::string("BeginWriteTxn")))
      << "both inside one open batch: " << ::testing::PrintToString(calls);
  EXPECT_EQ(std::string(policy->loadPath.begin(), policy->loadPath.end()), file) << "the dialog remembers the file";

  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The cell is asked again, so the check does not rely on the editor keeping the view it had
    // before the write. The size is expected at once, without waiting for the decoding.
    picture = box.Model().GetCellView(0, 0);
    EXPECT_EQ(picture.GetSuggestedWidth(), 120);
    EXPECT_EQ(picture.GetSuggestedHeight(), 60);
  }
  ASSERT_TRUE(WaitForPictures({FieldModelOf(picture)}));
  ExpectGolden("ImageFieldSetAndShown", {2, 10, {{"the picture's corner", 0, 30, 12, 12, 2}}});
}

// Cancelled, the dialog changes nothing; the handler holds the lock as
// before, at its depth and mode.
TEST_F(ImageSeat, ACancelledDialogLeavesTheFieldAndTheLockAsTheyWere) {
  MImageLib* lib = LibraryWithAnEmptyField();
  LoadPathPolicy* policy = LoadPathPolicy::Make();
  SetImageButtonCtrlModel* setter = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The button's model is made on its own, without a view, and the test delivers the button
    // events by calling it. It gets a pointer to the image inside the library as well as its path.
    setter = new SetImageButtonCtrlModel(policy->AsPolicy(), xstring("Picture"), lib->AsIObject(), FieldPathIn(lib),
                                         &FieldIn(lib));
    RegisterGcObject(setter->AsIObject());
  }
  // Two locks of different modes, so that restoring only one level, or only the inner mode, would
  // be noticed: afterwards the depth must be 2 and the space still modifying.
  CSpaceLock outer(ECSpaceLockMode::Transaction);
  CSpaceLock inner(ECSpaceLockMode::SharedRead);
  // No real depth is -1, so the check for 0 also fails if the dialog never came up.
  int depthInside = -1;
  DialogDriver driver;
  driver.When(kOpenTitle, [&](wxUIActionSimulator& input) {
    // Runs while the dialog is open. The expected 0 means that the handler has let go of both
    // locks for that time, not just of the inner one.
    depthInside = space_.GetLockDepth();
    input.Char(WXK_ESCAPE);
  }, WXK_ESCAPE);
  driver.Begin();
  setter->OnButtonEvent(EButtonEvent::BeginPressed);  // ignored
  // No events are pumped after this call, and the driver must be done at once, so the call has to
  // return only when the dialog has been answered.
  setter->OnButtonEvent(EButtonEvent::EndPressed);
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(depthInside, 0);
  EXPECT_EQ(space_.GetLockDepth(), 2);
  EXPECT_TRUE(space_.IsModifying());
  EXPECT_EQ(FieldIn(lib).Size.x, 0);
  EXPECT_FALSE(FieldIn(lib).Ref.GetCachedObject());
}

// The application's side of a library: thumbnails of index 0 and the names
// of those clicked.
class ClickedNames final : public ViewModelBaseMixin<IObjectBaseMixin<ClickedNames>> {
 public:
  static ClickedNames* Make() {
    auto* m = new ClickedNames;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ptr<IImageLibCtrlModel> AsModel() { return gen::InterfaceOf<IImageLibCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ClickedNames, IViewModel, IImageLibCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}
  ssize_t GetThumbsIndex() { return 0; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKeyOnImage(const ImageName&, const WindowsKeyEvent&) { return false; }
  // Only the press adds a name, so a full click, press and release, adds one entry. Every event is
  // answered with true, whatever its type.
  bool OnMouseEventOnImage(const ImageName& name, MouseEvent& e) {
    if (e.type == EMouseEventType::LBUTTON_DOWN) clicked.push_back(std::string(name.begin(), name.end()));
    return true;
  }
  std::vector<std::string> clicked;
};

TEST_F(ImageSeat, ALibraryOfTenPicturesInRowsOfThreeAndAClickedThumbnailNamed) {
  const char* const colours[] = {"red", "green", "blue", "yellow", "cyan", "magenta", "orange", "purple", "gray", "black"};
  // Runs parallel to colours: picture i takes entry i of both, so the two arrays and the loop's
  // count must change together. The shapes mix wide, tall and square.
  const std::pair<int, int> sizes[] = {{60, 30}, {30, 60}, {20, 20}, {100, 50}, {40, 10},
                                       {10, 40}, {33, 33}, {64, 64}, {80, 20}, {16, 32}};
  ClickedNames* app = ClickedNames::Make();
  ptr<IView> table;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* lib = static_cast<MImageLib*>(MImageLib::InitReflectedClass().CreateFn().Object);
    RegisterGcObject(lib->AsIObject());
    for (int i = 0; i < 10; ++i) {
      Magick::Image image(Magick::Geometry(static_cast<unsigned>(sizes[i].first), static_cast<unsigned>(sizes[i].second)),
                          Magick::Color(colours[i]));
      image.magick("PNG");
      // With one digit, the order of the names as text is also the order of insertion. An eleventh
      // picture, "pic10", would sort before "pic2".
      const std::string name = "pic" + std::to_string(i);
      AddImageToLibrary(*lib, xstring(name.c_str()), MagickImage(image));
    }
    table = CreateImageLibCtrl(*lib, app->AsModel());
  }
  Show(table, Box2d{10, 10, 100, 150});
  auto& grid = *static_cast<TableCtrl*>(table.Object);
  std::vector<ImageReadOnlyViewModel*> models;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Ten pictures in rows of three need four rows, the last with one picture. Asserted before the
    // cells are indexed by the same 3.
    ASSERT_EQ(grid.Model().GetNumCols(), 3);
    ASSERT_EQ(grid.Model().GetNumRows(), 4);
    // Picture 4 is at row 1, column 1, and picture 9 at row 3, column 0. The two cells after it
    // have no picture and are left out, as the wait below requires an output from every model in
    // the list.
    for (ssize_t i = 0; i < 10; ++i) models.push_back(FieldModelOf(grid.Model().GetCellView(i / 3, i % 3)));
  }
  ASSERT_TRUE(WaitForPictures(models));
  ExpectGolden("ImageLibraryTenPictures", {2, 20, {{"pic4's thumbnail", 30, 45, 40, 20, 4}}});

  // pic4 is the middle of the second row.
  Box2d cell;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    cell = grid.GetChildRect(1, 1);
  }
  ASSERT_TRUE(Click(control_, {cell.x + cell.w / 2, cell.y + cell.h / 2}, [&] { return !app->clicked.empty(); }));
  // Comparing the whole vector also shows that the click was reported once and to no other
  // thumbnail.
  EXPECT_EQ(app->clicked, (std::vector<std::string>{"pic4"}));
}

}  // namespace
}  // namespace orvo::test
