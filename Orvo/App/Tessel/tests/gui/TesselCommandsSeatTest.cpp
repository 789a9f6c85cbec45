// The puzzle's actions menu on screen (its eight items against a golden) and
// its commands through the toolkit's real dialogs, answered with synthetic
// keys: the piece counts offered and one chosen, the shuffle's locality (the
// text entered is the next default, whatever it was), a new picture, the
// backdrop's pattern and image each from its own last file, and the
// backdrop's colour. The commands act on a board of a 10 x 12 puzzle in
// Ann's home room, which has an events log.
#include <gtest/gtest.h>

#include <wx/choicdlg.h>
#include <wx/defs.h>
#include <wx/listbox.h>
#include <wx/textdlg.h>

#include <optional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Tessel/TesselModule.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Menus.h"
#include "Tessel/tests/BoardSite.h"
#include "Tessel/tests/TesselTesting.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovModel/Colour.h"
#include "ovObject/CSpaceLock.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MChat.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo::test {
namespace tessel_commands_seat_test {

using guitest::DialogDriver;
using guitest::Press;

// The menu (with no manager behind it: the same items) on a canvas of its
// own, larger than the controls' fixture's.
class TesselActionsMenu : public CanvasFixture {
 protected:
  // With the menu placed at (5, 5), its suggested size may be at most 315 x 365; the test asserts
  // this before it draws, so a menu that grows needs larger numbers here.
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 370;

  // A static function hides the base's of the same name and gtest calls just this one, so the
  // base's suite set-up must be called from here.
  static void SetUpTestSuite() {
    CanvasFixture::SetUpTestSuite();
    RegisterOvControlsModule();
    RegisterTesselModule();
  }
  void SetUp() override {
    CanvasFixture::SetUp();
    frame_->SetClientSize(kWidth, kHeight);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Installed before the test asks for a menu view, and cleared in TearDown so that it does not
    // stay installed for later suites.
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
  }
  // The base takes its canvas down while the registry is still installed; only then is the
  // registry withdrawn.
  void TearDown() override {
    CanvasFixture::TearDown();
    SetTheViewFactoryRegistry(nullptr);
  }

  ptr<IViewFactoryRegistry> registry_;
  ptr<IView> menu_;
  Box2d rect_;
};

TEST_F(TesselActionsMenu, ShowsItsEightItems) {
  TestView* root = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    menu_ = CreateMenuCtrlView(TesselActionsMenuModel::Make(nullptr)->AsMenuModel());
    rect_ = Box2d{5, 5, menu_.GetSuggestedWidth(), menu_.GetSuggestedHeight()};
    ASSERT_LE(rect_.x + rect_.w, kWidth);
    ASSERT_LE(rect_.y + rect_.h, kHeight);
    root = View("root", kWidth, kHeight);
    root->AddChild(menu_, rect_);
    // The callback runs after this block has ended, so it captures the fixture and uses menu_ and
    // rect_, not locals. It fills the whole canvas first, so no compared pixel depends on what was
    // drawn before.
    root->draw = [this](TestView&) {
      Fill({0, 0, kWidth, kHeight}, 1, 1, 1);
      DrawChildViewInRect(rect_, menu_);
    };
    canvas_->SetRootView(root->AsView(), {kWidth, kHeight});
  }
  ShowAndSettle(root);
  // The paint handler is called directly, just before the back buffer is read, and outside the
  // transaction lock that was held while the view was built.
  canvas_->OnPaintInput();
  const guitest::RgbImage shot = guitest::ReadBackBuffer(0, 0, kWidth, kHeight, kHeight);
  EXPECT_EQ(guitest::CompareWithGolden(shot, std::string(ORVO_GOLDEN_DIR) + "/tessel-actions-menu.png",
                                       {2, 20, {{"the first item's text", 108, 14, 100, 20, 4}}}),
            "");
}

// The first window of the toolkit's list that is a T.
template <class T>
T* TopLevel() {
  // Windows of other classes are passed over. The result is null when no T is open, so callers
  // test it before use.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// Searches depth first: a child is tested before its own descendants, and the first match ends the
// search. The window passed in is not tested itself and must not be null; no match gives null.
template <class T>
T* ChildOf(wxWindow* w) {
  for (wxWindow* c : w->GetChildren()) {
    if (auto* t = dynamic_cast<T*>(c)) return t;
    if (T* t = ChildOf<T>(c)) return t;
  }
  return nullptr;
}

// The conversion is to UTF-8 whatever the locale, so the result can be compared with the literals
// in the tests.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Each test gets a new site, board, events log and menu. It prepares a driver, runs a command
// through Choose, and then compares the model and the log, both read under a shared lock.
class TesselCommandsSeat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTesselModule(); }

  void SetUp() override {
    // The state outlives a test and holds the last locality and file names. Without the reset, one
    // test's answers would be the next one's defaults, and the shuffle test's first default of "0"
    // would depend on the test order.
    GetTesselCommandState() = TesselCommandState{};
    site_.emplace(users_.Path().string());
    app_ = site_->NewPuzzle(10, 12, 800, 600, true);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    events_ = AddEventsLog(*site_->room);
    view_ = TesselView::Make(app_);
    app_->SetView(view_);
    menu_ = TesselActionsMenuModel::Make(app_)->AsMenuModel();
  }
  // The menu was made for app_, which came from the site, so it is let go before the site is
  // destroyed.
  void TearDown() override {
    menu_ = {};
    site_.reset();
  }

  // Chooses the menu's item while the driver answers its dialogs.
  void Choose(int64 item, DialogDriver& driver) {
    // The driver must be ready first: a modal dialog keeps OnSelected from returning until it is
    // answered. The item numbers used below are 1 shuffle, 2 piece count, 3 picture, 4 backdrop
    // image, 5 backdrop pattern and 6 backdrop colour.
    driver.Begin();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    menu_.OnSelected(item);
  }
  // The plain auto return type drops references, so the result is copied out while the lock is
  // still held.
  template <class F>
  auto Read(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }
  // Returns the whole log, so expectations later in a test include the messages of its earlier
  // commands.
  std::vector<std::string> Events() {
    return Read([&] { return MessageTexts(*events_); });
  }
  // Copies the positions out, so that a snapshot taken before a command can be compared with one
  // taken after it.
  std::vector<Point2d> Positions() {
    return Read([&] {
      std::vector<Point2d> p;
      for (const TesselPiecePosition& r : app_->GetTessel()->GetPiecePositions()) p.push_back(PositionOf(r));
      return p;
    });
  }
  std::string WriteImage(const std::string& name, int w, int h) {
    MagickImage image = BoardPicture(w, h);
    image.Image().magick("PNG");
    image.Image().write(dir_ / name);
    return dir_ / name;
  }

  // Declared before site_, so the folder the site works in is destroyed after it.
  TempDir users_;
  TempDir dir_;
  std::optional<BoardSite> site_;
  // These three are plain pointers to objects of the site, valid from SetUp until TearDown resets
  // it.
  TesselApp* app_ = nullptr;
  TesselView* view_ = nullptr;
  MChat* events_ = nullptr;
  ptr<IMenuModel> menu_;
};

TEST_F(TesselCommandsSeat, ThePieceCountsOfferedAndTheOneChosen) {
  std::vector<std::string> labels;
  std::string selected;
  DialogDriver driver;
  // Runs while the dialog is open. The list has to be read before the keys are sent, because
  // Return closes the dialog.
  driver.When("Set number of pieces in tessel", [&](wxUIActionSimulator& input) {
    if (auto* dialog = TopLevel<wxSingleChoiceDialog>()) {
      if (wxListBox* list = ChildOf<wxListBox>(dialog)) {
        for (unsigned i = 0; i < list->GetCount(); ++i) labels.push_back(Utf8(list->GetString(i)));
        // GetSelection gives -1 when nothing is selected, so it is tested before the cast to
        // unsigned.
        if (list->GetSelection() >= 0) selected = Utf8(list->GetString(static_cast<unsigned>(list->GetSelection())));
      }
    }
    // The third: 12 pieces.
    input.Char(WXK_HOME);
    // Home goes to index 0 and two Downs to index 2, whichever entry was preselected; index 2 is
    // the "12 (3 x 4)" checked below.
    input.Char(WXK_DOWN);
    input.Char(WXK_DOWN);
    input.Char(WXK_RETURN);
  }, WXK_RETURN);
  Choose(2, driver);
  EXPECT_FALSE(driver.Missed());
  // This has to stop the test on failure: if the dialog was not found, labels is empty and the
  // indexing below would be out of range.
  ASSERT_EQ(labels.size(), 19u);
  EXPECT_EQ(labels[2], "12 (3 x 4)");
  EXPECT_EQ(labels[18], "5002 (61 x 82)");
  // The board has 10 x 12 = 120 pieces, yet the entry offered as selected is the one of 108.
  EXPECT_EQ(selected, "108 (9 x 12)");
  Read([&] {
    EXPECT_EQ(app_->GetTessel()->GetNumRows(), 3);
    EXPECT_EQ(app_->GetTessel()->GetNumCols(), 4);
  });
  EXPECT_EQ(Events(), (std::vector<std::string>{"set new tessel with 12 pieces"}));
  // Cancelled: nothing.
  DialogDriver cancel;
  cancel.When("Set number of pieces in tessel", Press(WXK_ESCAPE), WXK_ESCAPE);
  Choose(2, cancel);
  EXPECT_FALSE(cancel.Missed());
  // Still the 3 rows of the first choice, and still just its one message.
  Read([&] { EXPECT_EQ(app_->GetTessel()->GetNumRows(), 3); });
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(TesselCommandsSeat, TheShuffleTakesALocalityOf0To100AndRemembersWhateverWasEntered) {
  struct Step {
    const char* typed;
    const char* shownBefore;
    bool shuffles;
  };
  // Each shownBefore is the typed text of the step before: "150" is refused as a locality and
  // still appears as the default when "-1" is entered.
  const Step steps[] = {{"50", "0", true}, {"150", "50", false}, {"-1", "150", false}, {"abc", "-1", false}};
  // Counts the shuffles that took place. Only "50" adds one, so the log must stay at a single
  // message through the three refused steps.
  std::size_t posted = 0;
  for (const Step& s : steps) {
    const std::vector<Point2d> before = Positions();
    std::string shown;
    DialogDriver driver;
    driver.When("Shuffle tessel", [&](wxUIActionSimulator& input) {
      if (auto* dialog = TopLevel<wxTextEntryDialog>()) shown = Utf8(dialog->GetValue());
      // Selects the default text so that typing replaces it; otherwise "50" would be added to the
      // "0" already there.
      input.Char('a', wxMOD_CONTROL);
      input.Text(s.typed);
      input.Char(WXK_RETURN);
    }, WXK_RETURN);
    Choose(1, driver);
    EXPECT_FALSE(driver.Missed()) << s.typed;
    EXPECT_EQ(shown, s.shownBefore) << s.typed;
    if (s.shuffles) {
      ++posted;
      EXPECT_NE(Positions(), before) << s.typed;
    } else {
      EXPECT_EQ(Positions(), before) << s.typed;
    }
    EXPECT_EQ(Events(), std::vector<std::string>(posted, "set random piece positions")) << s.typed;
  }
  EXPECT_EQ(Str(GetTesselCommandState().localityText), "abc");
}

TEST_F(TesselCommandsSeat, ANewPictureKeepsThePositionsAndPostsItsSize) {
  const std::string file = WriteImage("picture.png", 1024, 768);
  const std::vector<Point2d> before = Positions();
  DialogDriver driver;
  driver.When("Select a file", guitest::TypeAndReturn(file), WXK_RETURN);
  Choose(3, driver);
  EXPECT_FALSE(driver.Missed());
  Read([&] { EXPECT_EQ(app_->GetTessel()->GetImage_Size(), (MPoint2i{1024, 768})); });
  EXPECT_EQ(Positions(), before);
  EXPECT_EQ(Events(), (std::vector<std::string>{"set new image of width 1024 and height 768"}));
  EXPECT_EQ(Str(GetTesselCommandState().pictureFile), file);
}

TEST_F(TesselCommandsSeat, APatternThenAnImageEachFromItsOwnLastFile) {
  // Cancelled first: the installation's pattern is remembered, nothing
  // changes.
  DialogDriver cancel;
  cancel.When("Select a file", Press(WXK_ESCAPE), WXK_ESCAPE);
  Choose(5, cancel);
  EXPECT_FALSE(cancel.Missed());
  EXPECT_EQ(Str(GetTesselCommandState().backdropPatternFile),
            Str(GetInstallFolder()) + "/backdroppatterns/CampoLeather.jpg");
  EXPECT_TRUE(Events().empty());
  // The two sizes differ, so the checks below can tell which file was loaded.
  const std::string pattern = WriteImage("pattern.png", 256, 256);
  const std::string image = WriteImage("image.png", 300, 200);
  DialogDriver driver;
  driver.When("Select a file", guitest::TypeAndReturn(pattern), WXK_RETURN);
  Choose(5, driver);
  EXPECT_FALSE(driver.Missed());
  Read([&] {
    // Both commands write the same backdrop image field; this flag is what tells a repeated
    // pattern from a single image.
    EXPECT_TRUE(app_->GetTessel()->GetTesselBoard_Backdrop_RepeatPattern());
    EXPECT_EQ(app_->GetTessel()->GetTesselBoard_Backdrop_Image_Size(), (MPoint2i{256, 256}));
  });
  DialogDriver second;
  second.When("Select a file", guitest::TypeAndReturn(image), WXK_RETURN);
  Choose(4, second);
  EXPECT_FALSE(second.Missed());
  Read([&] {
    EXPECT_FALSE(app_->GetTessel()->GetTesselBoard_Backdrop_RepeatPattern());
    EXPECT_EQ(app_->GetTessel()->GetTesselBoard_Backdrop_Image_Size(), (MPoint2i{300, 200}));
  });
  EXPECT_EQ(Events(), (std::vector<std::string>{"set new backdrop pattern of width 256 and height 256",
                                                "set new backdrop image of width 300 and height 200"}));
  // Checked after both commands, which shows that choosing the image left the pattern's file name
  // alone.
  EXPECT_EQ(Str(GetTesselCommandState().backdropPatternFile), pattern);
  EXPECT_EQ(Str(GetTesselCommandState().backdropImageFile), image);
}

TEST_F(TesselCommandsSeat, TheColourDialogStartsOnTheBackdropsColourAndGivesItBackOpaque) {
  // Channels whose 255 multiples have fractions of about a half.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The multiples are 76.5, 155.55 and 229.5. The alpha of 0.5 lets the test see that the result
    // becomes opaque.
    app_->GetTessel()->SetTesselBoard_Backdrop_Colour2(RGBAToHSLA(ColourRGBA{0.3f, 0.61f, 0.9f, 0.5f}));
  }
  // The expected bytes are computed from the colour as stored. Converting to HSLA and back can
  // move 76.5 slightly to either side, so bytes worked out from the literals could be off by one.
  const BackdropColourStart start =
      Read([&] { return GetBackdropColourStart(HSLAToRGBA(app_->GetTessel()->GetTesselBoard_Backdrop_Colour2())); });
  DialogDriver driver;
  driver.When("Choose colour", Press(WXK_RETURN), WXK_RETURN);
  Choose(6, driver);
  EXPECT_FALSE(driver.Missed());
  // Taken as it was offered: the bytes, opaque.
  const ColourRGBA result = Read([&] { return HSLAToRGBA(app_->GetTessel()->GetTesselBoard_Backdrop_Colour2()); });
  // One byte step is 1/255, about 0.0039, so this tolerance absorbs the float conversions but not
  // a wrong byte.
  EXPECT_NEAR(result.R, start.rgba[0] / 255.0, 1e-5);
  EXPECT_NEAR(result.G, start.rgba[1] / 255.0, 1e-5);
  EXPECT_NEAR(result.B, start.rgba[2] / 255.0, 1e-5);
  EXPECT_EQ(result.A, 1.0f);
  // Cancelled: nothing changes.
  DialogDriver cancel;
  cancel.When("Choose colour", Press(WXK_ESCAPE), WXK_ESCAPE);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    app_->GetTessel()->SetTesselBoard_Backdrop_Colour2(ColourHSLA{0.5f, 0.5f, 0.5f, 0.25f});
  }
  Choose(6, cancel);
  EXPECT_FALSE(cancel.Missed());
  // Exact equality holds because nothing was written back; an accepted colour would have come back
  // with alpha 1.
  Read([&] { EXPECT_EQ(app_->GetTessel()->GetTesselBoard_Backdrop_Colour2(), (ColourHSLA{0.5f, 0.5f, 0.5f, 0.25f})); });
  // Neither the accepted colour nor the cancelled one posts a message.
  EXPECT_TRUE(Events().empty());
}

}  // namespace tessel_commands_seat_test
}  // namespace orvo::test
