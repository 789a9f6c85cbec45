// The file dialogs through the toolkit's own (GTK) dialog, answered with
// synthetic keys: a typed path, Escape, and the error shown for a file that
// is not an image.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <wx/defs.h>
#include <wx/dialog.h>

#include <string>

#include "DialogDriver.h"
#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"
#include "ovUtils/testing/Strings.h"
#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/DrawingState.h"
#include "ovView/FileDialog.h"

namespace orvo {
namespace {

using guitest::DialogDriver;
using guitest::Press;
using guitest::TypeAndReturn;

// The toolkit's title of a file dialog given none.
constexpr const char* kDefaultTitle = "Select a file";

using test::Str;

// Every test gets a fixture of its own and so a temporary folder of its own. The expected results
// are full paths in that folder, compared as strings.
class FileDialogSeat : public testing::Test {
 protected:
  // Only joins the folder and the name and creates nothing, so it also serves for files that must
  // be missing.
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  std::string Write(const std::string& name, const std::string& bytes) const { return dir_.Write(name, bytes); }
  // The format is set by `magick` before writing. The library is initialised here, ahead of the
  // first Magick::Image.
  std::string WriteImage(const std::string& name, const char* magick, int w, int h) const {
    InitialiseGraphicsMagick();
    Magick::Image image(Magick::Geometry(w, h), Magick::Color("green"));
    image.magick(magick);
    image.write(PathOf(name));
    return PathOf(name);
  }

  test::TempDir dir_;
};

// ShowModal blocks until the dialog has gone, so the steps are added and the driver started before
// it; the driver's timer then acts from inside the dialog's loop. The result is 1 for a chosen
// file and 2 for a cancelled dialog.
TEST_F(FileDialogSeat, ATypedPathAndReturnChooseThatFile) {
  const std::string start = Write("start.txt", "x");
  const std::string typed = PathOf("chosen.png");  // need not exist
  FileDialog dialog;
  dialog.SetInitialPath(xstring(start.c_str()));
  DialogDriver driver;
  driver.When(kDefaultTitle, TypeAndReturn(typed), WXK_RETURN);
  driver.Begin();
  EXPECT_EQ(dialog.ShowModal(), 1);
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(Str(dialog.GetPath()), typed);
}

// A start path is set so that a path left alone can be told from one that was cleared.
TEST_F(FileDialogSeat, EscapeCancelsAndChangesNothing) {
  const std::string start = Write("start.txt", "x");
  FileDialog dialog;
  dialog.SetTitle(xstring("Pick one"));
  dialog.SetInitialPath(xstring(start.c_str()));
  DialogDriver driver;
  driver.When("Pick one", Press(WXK_ESCAPE), WXK_ESCAPE);
  driver.Begin();
  EXPECT_EQ(dialog.ShowModal(), 2);
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(Str(dialog.GetPath()), start);
}

// The driver's own way out: a dialog that takes no key (Escape neither)
// ends its step missed and is closed as its close button would close it,
// instead of holding the test in its modal loop for good.
TEST_F(FileDialogSeat, ADialogThatTakesNoKeyIsMissedAndClosed) {
  wxDialog dialog(nullptr, wxID_ANY, "Takes no key", wxDefaultPosition, wxSize(200, 100));
  // The handler doesn't call Skip(), so the key event ends here and neither 'x' nor Escape reaches
  // the dialog's own handling.
  dialog.Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent&) {});
  DialogDriver driver;
  // A limit of 2 in place of the default 10 gets to the miss sooner.
  driver.When("Takes no key", Press('x'), 'x', 2);
  driver.Begin();
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(driver.Missed());
}

// Two nested locks make a depth of 2. The dialog has to let go of both, not just the inner one,
// for the depth to read 0 inside, and has to take both again before ShowModal returns.
TEST_F(FileDialogSeat, AHandlerHoldingTheLockLetsItGoWhileTheDialogIsUpAndHasItBackAfter) {
  CSpace space;
  CSpaceSwitch current(&space);
  CSpaceLock outer(ECSpaceLockMode::Transaction);
  CSpaceLock inner(ECSpaceLockMode::SharedRead);
  TheClipRect = {1, 2, 3, 4};
  // Both start at values the checks below reject, so a step that never ran can't pass for a
  // released lock.
  int depthInside = -1;
  bool heldInside = true;
  DialogDriver driver;
  driver.When("Pick one", [&](wxUIActionSimulator& input) {
    depthInside = space.GetLockDepth();
    heldInside = space.IsLockedByCallingThread();
    TheClipRect = {0, 0, 640, 480};  // as an event handled inside the loop does
    input.Char(WXK_ESCAPE);
  }, WXK_ESCAPE);
  driver.Begin();
  FileDialog dialog;
  dialog.SetTitle(xstring("Pick one"));
  EXPECT_EQ(dialog.ShowModal(), 2);
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(depthInside, 0);
  EXPECT_FALSE(heldInside);
  EXPECT_EQ(space.GetLockDepth(), 2);
  EXPECT_TRUE(space.IsLockedByCallingThread());
  EXPECT_EQ(TheClipRect, (Box2d{1, 2, 3, 4}));
}

// The extension is given without a dot and the name typed without an extension: "second" and "jpg"
// come back as "second.jpg".
TEST_F(FileDialogSeat, SaveModeTakesTheTypedNameWithTheDefaultExtension) {
  FileDialog dialog;
  dialog.SetOpenMode(false);
  dialog.SetDefaultExtension(xstring("jpg"));
  dialog.SetTitle(xstring("Save as"));
  dialog.SetInitialPath(xstring(PathOf("first.jpg").c_str()));
  DialogDriver driver;
  driver.When("Save as", [](wxUIActionSimulator& input) {
    input.Char('a', wxMOD_CONTROL);  // the name field holds the initial name
    input.Text("second");
    input.Char(WXK_RETURN);
  }, WXK_RETURN);
  driver.Begin();
  EXPECT_EQ(dialog.ShowModal(), 1);
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(Str(dialog.GetPath()), PathOf("second.jpg"));
}

// `path` starts as another file's, so the comparison shows that it was replaced; unequal sides
// would show up width and height being swapped.
TEST_F(FileDialogSeat, OpenImageReadsTheChosenFile) {
  WriteImage("photo.jpg", "JPEG", 30, 20);
  xstring path(PathOf("old.png").c_str());
  MagickImage image;
  DialogDriver driver;
  driver.When(kDefaultTitle, TypeAndReturn(PathOf("photo.jpg")), WXK_RETURN);
  driver.Begin();
  EXPECT_TRUE(ShowOpenImageDialog(image, path));
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(Str(path), PathOf("photo.jpg"));
  EXPECT_EQ(image.Width(), 30);
  EXPECT_EQ(image.Height(), 20);
}

TEST_F(FileDialogSeat, OpenImageCancelledKeepsThePath) {
  xstring path(PathOf("old.png").c_str());
  MagickImage image;
  DialogDriver driver;
  driver.When(kDefaultTitle, Press(WXK_ESCAPE), WXK_ESCAPE);
  driver.Begin();
  EXPECT_FALSE(ShowOpenImageDialog(image, path));
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(Str(path), PathOf("old.png"));
}

TEST_F(FileDialogSeat, AFileThatCantBeReadAsAnImageShowsTheError) {
  struct Case {
    const char* name;
    std::string path;
    const char* traced;
  };
  // The first file has an image's extension but text inside, so it is its content that is refused;
  // the second is never written.
  const Case cases[] = {
      {"not an image", Write("notes.png", "not a picture\n"), "Caught exception: Unsupported image format"},
      {"no such file", PathOf("missing.png"), "Unable to open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xstring path;
    MagickImage image;
    // Made before the dialog is shown, so that it is there when the load fails.
    test::TraceCapture trace;
    DialogDriver driver;
    driver.When(kDefaultTitle, TypeAndReturn(c.path), WXK_RETURN);
    // The error appears within the same ShowOpenImageDialog call, so its step has to be queued
    // beforehand too. Without it nothing would answer the second dialog.
    driver.When("Error loading image", Press(WXK_RETURN), WXK_RETURN);
    driver.Begin();
    EXPECT_FALSE(ShowOpenImageDialog(image, path));
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(driver.Missed());
    EXPECT_EQ(driver.Answered().size(), 2u);
    EXPECT_EQ(Str(path), c.path);  // the chosen file, though unreadable
    EXPECT_TRUE(image.IsEmpty());
    // Searched for as a part, since the trace may hold other text as well.
    EXPECT_NE(trace.Text().find(c.traced), std::string::npos) << trace.Text();
  }
}

}  // namespace
}  // namespace orvo
