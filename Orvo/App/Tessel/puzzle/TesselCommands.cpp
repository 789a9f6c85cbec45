/*
 * Carries out the commands of the puzzle's actions menu and gives new puzzles their picture.
 * OnSelected maps a menu index to a command on the manager's current view; commands that need an
 * answer ask for it in a modal dialog, check it, and only then change the model through its
 * setters. Cancelling leaves the model as it was. Picture commands encode into a fresh image
 * object first, so a failed encoding changes nothing either. Shuffling and resizing both compute
 * the geometry from the model and then lay out the pieces, so model changes must come first.
 * Remembered answers live in one command state shared by all boards.
 */
#include "Tessel/puzzle/TesselCommands.h"

#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/colourdata.h>
#include <wx/intl.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Tessel/NewObject.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/Environment.h"
#include "ovImage/MagickImage.h"
#include "ovModel/Colour.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/NumberParsing.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"
#include "ovView/FileDialog.h"
#include "ovView/ModalScope.h"

namespace orvo {

namespace tessel_commands {

// The byte length is passed explicitly, so the conversion does not depend on a terminating zero.
wxString ToWx(const xstring& s) { return wxString::FromUTF8(s.Data(), static_cast<std::size_t>(s.Length())); }
xstring FromWx(const wxString& s) {
  // The named buffer keeps the UTF-8 bytes alive until the string has been built from them.
  const wxScopedCharBuffer utf8 = s.utf8_str();
  return xstring(utf8.data(), static_cast<ssize32>(utf8.length()));
}

// The remembered file, its initial path filled on first use.
xstring& RememberedFile(xstring& file, const char* underInstall) {
  // The caller gets a reference to the remembered string itself, so a change made through it is
  // still there at the next use.
  if (file.Length() == 0) file = GetInstallFolder() + xstring(underInstall);
  return file;
}

// Encodes the image into a new image object; null when it does not encode.
MImageRodObject* EncodeIntoNewObject(const MagickImage& image) {
  // An empty image is refused before an object is allocated for it.
  if (image.IsEmpty()) return nullptr;
  // An object that took no data is left to the collector.
  auto* object = NewRegistered<MImageRodObject>();
  if (!SetImageRodData(image, *object)) return nullptr;
  return object;
}

// A colour channel of 0 to 1 as the byte the colour dialog shows: the
// integer part of 255 times it (a value outside the range, or not a number,
// from a peer clamps).
uint8 ChannelByte(float32 v) {
  // Written as a negation so that a NaN, for which every comparison is false, also gives 0.
  // Together with the next test this keeps the cast in range: 0.5 gives 127.5 and so 127, and
  // infinity gives 255.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8>(255 * v);
}

}  // namespace tessel_commands

using namespace tessel_commands;

// The addition is done unsigned because signed overflow is undefined; 2147483647 wraps round to
// -2147483648.
int32 NextTesselSeed(int32 s) { return static_cast<int32>(static_cast<uint32>(s) + 1u); }

TesselCommandState& GetTesselCommandState() {
  // Made on the first call and kept until the process ends, so references into it stay valid.
  static TesselCommandState state;
  return state;
}

// ---- the pictures

namespace {

xstring& ConfiguredTesselPicture() {
  // Empty until SetConfiguredTesselPicture is called, which ReadNewTesselPicture takes as no
  // picture configured.
  static xstring path;
  return path;
}

// Turns both kinds of failure, an exception from the reader and an image left empty, into a trace
// line and false, so that the caller can try another file. Exceptions that are not an IException
// pass through.
bool ReadTesselPicture(MagickImage& image, const xstring& path) {
  try {
    ReadImageFromFile(image, path);
  } catch (IException& e) {
    Tracer t;
    t << "Couldn't read the tessel image " << path << ": " << ExceptionText(e) << '\n';
    return false;
  }
  if (!image.IsEmpty()) return true;
  Tracer t;
  t << "Couldn't read the tessel image " << path << ": it is empty\n";
  return false;
}

// The configured picture when it can be read, else the installed one;
// false when neither can.
bool ReadNewTesselPicture(MagickImage& image) {
  const xstring& configured = ConfiguredTesselPicture();
  // A configured picture that fails has already been traced by then, and the installed one is read
  // into the same image.
  if (configured.Length() > 0 && ReadTesselPicture(image, configured)) return true;
  return ReadTesselPicture(image, GetInstallFolder() + xstring("/images/inlet.jpg"));
}

}  // namespace

void SetConfiguredTesselPicture(const xstring& path) { ConfiguredTesselPicture() = path; }

void GiveNewTesselItsPicture(MTessel* model) {
  MagickImage image;
  if (ReadNewTesselPicture(image)) SetTesselImage(image, model);
}

bool SetTesselImage(const MagickImage& image, MTessel* model) {
  // Encoding comes before any setter, so on failure the puzzle keeps its old picture and size.
  MImageRodObject* object = EncodeIntoNewObject(image);
  if (object == nullptr) return false;
  model->SetImage_Ref(cref<MImageRodObject>(object));
  // The size is stored beside the reference and must change with it: PieceCountChoices works out
  // its rows and columns from this size, not from the image.
  model->SetImage_Size(MPoint2i{image.Width(), image.Height()});
  return true;
}

// Works as SetTesselImage does, but leaves the repeat flag alone; the caller sets that.
bool SetBackdropImage(const MagickImage& image, MTessel* model) {
  MImageRodObject* object = EncodeIntoNewObject(image);
  if (object == nullptr) return false;
  model->SetTesselBoard_Backdrop_Image_Ref(cref<MImageRodObject>(object));
  model->SetTesselBoard_Backdrop_Image_Size(MPoint2i{image.Width(), image.Height()});
  return true;
}

// ---- the commands

void PostTesselEvent(TesselView& view, const xstring& text) {
  if (Room* room = view.GetApp()->GetRoom()) room->PostEventMessage(text);
}

void ShuffleTesselCommand(TesselView& view) {
  xstring& last = GetTesselCommandState().localityText;
  // The first dialog proposes 0; later ones propose the last text entered.
  if (last.Length() == 0) last = xstring("0");
  int answer = wxID_CANCEL;
  wxString entered;
  {
    // The braces end the modal scope and destroy the dialog before the model is touched, which is
    // why the answer and the text are copied out to variables declared before them.
    ModalScope unlocked;
    wxTextEntryDialog dialog(nullptr, wxGetTranslation("Locality factor (0-100)"), wxGetTranslation("Shuffle tessel"),
                             ToWx(last), wxOK | wxCANCEL | wxCENTRE);
    answer = dialog.ShowModal();
    entered = dialog.GetValue();
  }
  if (answer != wxID_OK) return;
  // Remembered before it is checked, so a mistyped entry comes back for correction the next time
  // the command is chosen.
  last = FromWx(entered);
  float64 x = 0;
  xstring error;
  // The negated range test also rejects a NaN. Bad input ends the command without a message; a
  // good percentage is passed on as a fraction, 25 as 0.25.
  if (!ParseFloat64(last, x, error) || !(x >= 0 && x <= 100)) return;
  SetRandomPiecePositions(view, x / 100);
}

void SetRandomPiecePositions(TesselView& view, float64 locality) {
  PostTesselEvent(view, xstring("set random piece positions"));
  MTessel* model = view.GetTessel();
  TesselGeom geom;
  // The geometry is computed afresh from the model, so the layout fits its present rows, columns
  // and seed.
  ComputeTesselGeom(*model, geom);
  LayoutPieces(model, geom, locality);
}

void SetTesselImageCommand(TesselView& view) {
  xstring& last = RememberedFile(GetTesselCommandState().pictureFile, "/images/inlet.jpg");
  MagickImage image;
  if (!ShowOpenImageDialog(image, last)) return;
  // Started after the dialog has closed, so that the time measured is that of encoding and setting
  // the picture, not the user's choosing.
  TraceTimer timer;
  if (!SetTesselImage(image, view.GetTessel())) return;
  timer.Stop();
  timer.Label() << "Set tessel image";
  timer.Print();
  StringTextWriter text;
  text << "set new image of width " << image.Width() << " and height " << image.Height();
  PostTesselEvent(view, text.ToXString());
}

void SetBackdropImageCommand(TesselView& view, bool pattern) {
  TesselCommandState& state = GetTesselCommandState();
  // Patterns and images each remember their own file, so switching between the two commands does
  // not lose the other's place.
  xstring& last = pattern ? RememberedFile(state.backdropPatternFile, "/backdroppatterns/CampoLeather.jpg")
                          : RememberedFile(state.backdropImageFile, "/backdropimages/CampoLeather.jpg");
  MagickImage image;
  if (!ShowOpenImageDialog(image, last)) return;
  MTessel* model = view.GetTessel();
  if (!SetBackdropImage(image, model)) return;
  // Set only once the new backdrop is in the model; a cancelled or failed command thus leaves the
  // old backdrop drawn in its old mode.
  model->SetTesselBoard_Backdrop_RepeatPattern(pattern);
  StringTextWriter text;
  text << "set new backdrop " << (pattern ? "pattern" : "image") << " of width " << image.Width() << " and height "
       << image.Height();
  PostTesselEvent(view, text.ToXString());
}

void SetTesselSize(TesselView& view, int32 rows, int32 cols) {
  MTessel* model = view.GetTessel();
  model->SetNumRows(rows);
  model->SetNumCols(cols);
  // A new seed goes with the new size. The rows, the columns and the seed must all be set before
  // ComputeTesselGeom, which reads them from the model.
  model->SetRandomNumberSeed(NextTesselSeed(model->GetRandomNumberSeed()));
  TesselGeom geom;
  ComputeTesselGeom(*model, geom);
  LayoutPieces(model, geom, 0.0);
  StringTextWriter text;
  // Widened to 64 bits before multiplying, so the product of two large counts does not overflow.
  text << "set new tessel with " << int64{rows} * cols << " pieces";
  PostTesselEvent(view, text.ToXString());
}

std::vector<PieceCountChoice> PieceCountChoices(MPoint2i size) {
  static constexpr int32 kCounts[] = {4,   6,   12,   24,   50,   75,   100,  150,  250, 400,
                                      500, 750, 1000, 1500, 2000, 2500, 3000, 4000, 5000};
  if (size.x <= 0 || size.y <= 0) size = MPoint2i{1024, 768};
  std::vector<PieceCountChoice> choices;
  for (const int32 c : kCounts) {
    // Rows are chosen to make the pieces about square: rows / cols should equal height / width
    // while rows * cols is c. For 1024 x 768 and c = 100 this is the root of 75, 8.66, which
    // rounds to 9.
    const float64 v = std::floor(std::sqrt(static_cast<float64>(size.y) * c / size.x) + 0.5);
    PieceCountChoice choice;
    // An extremely wide picture would round to 0 rows and an extremely tall one to more rows than
    // pieces. Clamping to 1 .. c prevents a division by zero below and does so before the cast to
    // an integer.
    choice.rows = v < 1 ? 1 : v > c ? c : static_cast<int32>(v);
    // Rounded up, so a choice never has fewer pieces than its nominal count: 100 pieces in 9 rows
    // need 12 columns, and the label then shows the real total, 108 (9 x 12).
    choice.cols = (c + choice.rows - 1) / choice.rows;
    StringTextWriter label;
    label << int64{choice.rows} * choice.cols << " (" << choice.rows << " x " << choice.cols << ")";
    choice.label = label.ToXString();
    choices.push_back(choice);
  }
  return choices;
}

// Compares total piece counts only, not shapes. The strict comparison keeps the earlier entry on a
// tie, and an empty list gives 0, which is then no valid index.
int32 NearestPieceCountChoice(const std::vector<PieceCountChoice>& choices, int32 rows, int32 cols) {
  const int64 n = int64{rows} * cols;
  int32 best = 0;
  for (std::size_t i = 1; i < choices.size(); ++i) {
    const int64 d = std::abs(int64{choices[i].rows} * choices[i].cols - n);
    if (d < std::abs(int64{choices[best].rows} * choices[best].cols - n)) best = static_cast<int32>(i);
  }
  return best;
}

void SetNumPiecesCommand(TesselView& view) {
  MTessel* model = view.GetTessel();
  const std::vector<PieceCountChoice> choices = PieceCountChoices(model->GetImage_Size());
  const int32 preselected = NearestPieceCountChoice(choices, model->GetNumRows(), model->GetNumCols());
  wxArrayString labels;
  // The labels are added in the order of the choices, so the dialog's selection can index the
  // choices directly.
  for (const PieceCountChoice& c : choices) labels.Add(ToWx(c.label));
  int answer = wxID_CANCEL, chosen = -1;
  {
    ModalScope unlocked;
    wxSingleChoiceDialog dialog(nullptr, "Number of pieces", "Set number of pieces in tessel", labels);
    dialog.SetSelection(preselected);
    answer = dialog.ShowModal();
    chosen = dialog.GetSelection();
  }
  // The dialog reports a missing selection as a negative index, so the range is checked as well as
  // the button.
  if (answer != wxID_OK || chosen < 0 || chosen >= static_cast<int>(choices.size())) return;
  SetTesselSize(view, choices[static_cast<std::size_t>(chosen)].rows, choices[static_cast<std::size_t>(chosen)].cols);
}

BackdropColourStart GetBackdropColourStart(const ColourRGBA& colour) {
  BackdropColourStart start;
  start.rgba = {ChannelByte(colour.R), ChannelByte(colour.G), ChannelByte(colour.B), ChannelByte(colour.A)};
  // Sixteen greys in steps of 16, from 0 to 240, one for each custom colour slot of the wxWidgets
  // colour dialog.
  for (int i = 0; i < 16; ++i) start.greys[static_cast<std::size_t>(i)] = static_cast<uint8>(16 * i);
  return start;
}

void SetBackdropColourCommand(TesselView& view) {
  MTessel* model = view.GetTessel();
  // The model stores the colour as HSLA while the dialog works in RGB bytes, so it is converted
  // here and back again after the choice.
  const BackdropColourStart start = GetBackdropColourStart(HSLAToRGBA(model->GetTesselBoard_Backdrop_Colour2()));
  wxColourData data;
  for (int i = 0; i < 16; ++i) {
    const uint8 g = start.greys[static_cast<std::size_t>(i)];
    data.SetCustomColour(i, wxColour(g, g, g));
  }
  data.SetColour(wxColour(start.rgba[0], start.rgba[1], start.rgba[2], start.rgba[3]));
  int answer = wxID_CANCEL;
  wxColour chosen;
  {
    ModalScope unlocked;
    wxColourDialog dialog(nullptr, &data);
    answer = dialog.ShowModal();
    chosen = dialog.GetColourData().GetColour();
  }
  if (answer != wxID_OK || !chosen.IsOk()) return;
  // Bytes are scaled back to 0 .. 1, 255 giving exactly 1. Alpha is set to 1 whatever it was
  // before, so a chosen backdrop colour is opaque.
  const ColourRGBA rgba{chosen.Red() / 255.0f, chosen.Green() / 255.0f, chosen.Blue() / 255.0f, 1.0f};
  model->SetTesselBoard_Backdrop_Colour2(RGBAToHSLA(rgba));
}

void RemoveUserIconsCommand(TesselView& view) {
  BPlusTree& tree = const_cast<BPlusTree&>(view.GetTessel()->GetTesselUsers().Tree());
  // The records are collected first and reset afterwards, so that no record is changed while the
  // iterator is still walking the tree.
  std::vector<MTesselUser*> records;
  for (auto it = tree.begin(); !(it == tree.end()); ++it) {
    const ptr<IPersistable> bound = DerefPref(*static_cast<cref<MTesselUser>*>(it.Value()));
    records.push_back(static_cast<MTesselUser*>(bound.Object));
  }
  for (MTesselUser* record : records) ResetTesselUser(record);
}

// ---- the actions menu

TesselActionsMenuModel* TesselActionsMenuModel::Make(TesselApp* app) {
  auto* m = new TesselActionsMenuModel(app);
  RegisterGcObject(m->AsIObject());
  return m;
}

void TesselActionsMenuModel::VisitObjects(IObjectVisitor& visitor) {
  // The menu model reports its manager to the collector because it goes back to it at each
  // selection.
  if (app_ != nullptr) VisitPtr(visitor, app_->AsIObject());
}

xstring TesselActionsMenuModel::GetItemText(int64 index) {
  // The order of these texts is the order of the cases in OnSelected; an entry added or moved here
  // must be added or moved there, and the bound below adjusted.
  static const char* const kItems[] = {"Centre View",
                                       "Shuffle tessel pieces...",
                                       "Set num pieces...",
                                       "Set tessel image...",
                                       "Set backdrop image...",
                                       "Set backdrop pattern...",
                                       "Set backdrop colour...",
                                       "Remove extraneous user icons"};
  return index >= 0 && index < 8 ? xstring(kItems[index]) : xstring();
}

void TesselActionsMenuModel::OnSelected(int64 index) {
  // The view is looked up at the moment of selection and not stored in the menu, so a command acts
  // on the manager's latest board; with no board the selection does nothing.
  TesselView* view = app_ != nullptr ? app_->GetView() : nullptr;
  if (view == nullptr) return;
  switch (index) {
    case 0: CentreView(*view); break;
    case 1: ShuffleTesselCommand(*view); break;
    case 2: SetNumPiecesCommand(*view); break;
    case 3: SetTesselImageCommand(*view); break;
    case 4: SetBackdropImageCommand(*view, false); break;
    case 5: SetBackdropImageCommand(*view, true); break;
    case 6: SetBackdropColourCommand(*view); break;
    case 7: RemoveUserIconsCommand(*view); break;
    default: break;
  }
}

}  // namespace orvo
