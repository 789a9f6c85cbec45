// The puzzle's commands: the actions menu and what its items run, and the
// board's view commands that its keys share (zoom, centre, tidy the picture's
// area, send edge pieces home).
//
// Every routine runs on the GUI thread with the object-space lock held in
// Transaction mode; its writes are recorded model-field assignments, so they
// form the event's batch and reach every peer. The dialogs are shown with the
// lock fully released (ModalScope), so the model may change while one is
// open: everything is read again after it closes. Most commands post a line
// to the room's events log as the local user (nothing when the room has
// none).
#pragma once

#include <array>
#include <vector>

#include "Tessel/gen/IMenuModel.h"
#include "ovGeom/Geom2D.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovTessel/gen/MTessel.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class MagickImage;
class MTessel;
class TesselApp;
class TesselView;
struct WindowsKeyEvent;

// What the commands remember in this process: the last file of each file
// command (each starts in the installation's own picture, filled on first
// use) and the last locality text (first "0").
struct TesselCommandState {
  xstring pictureFile;
  xstring backdropPatternFile;
  xstring backdropImageFile;
  xstring localityText;
};
TesselCommandState& GetTesselCommandState();

// The random-number seed after s (a new piece geometry), wrapping at the end
// of its range.
int32 NextTesselSeed(int32 s);

// ---- the pictures

// The picture a new puzzle takes (one added through the settings screen, or
// a seeded home room's): the configured file when it can be read, else the
// installation's "/images/inlet.jpg"; each that can't be read is traced,
// and the puzzle stays without a picture when neither can. The start sets
// the configured file from the configuration's `image` (relative to the
// current directory, that of the configuration file); none is set at
// first.
void SetConfiguredTesselPicture(const xstring& path);
void GiveNewTesselItsPicture(MTessel* model);

// Encodes the image into a new registered image object and points the
// puzzle's picture at it: Image.Ref, then Image.Size (width, height). The
// piece positions stay; the geometry follows the new size. False, with no
// write, when the image does not encode (an empty image).
bool SetTesselImage(const MagickImage& image, MTessel* model);
// The same for the board's backdrop image (TesselBoard.Backdrop.Image).
bool SetBackdropImage(const MagickImage& image, MTessel* model);

// ---- the commands of the actions menu

// Posts the text to the board's room's events log as the local user.
void PostTesselEvent(TesselView& view, const xstring& text);

// "Shuffle tessel pieces...": asks for a locality of 0 to 100 (the last text
// entered is the next default); a number in range lays the pieces out again.
void ShuffleTesselCommand(TesselView& view);
// Posts "set random piece positions" and lays every piece out with the
// locality (0: around the desktop centre, 1: at its place in the picture).
void SetRandomPiecePositions(TesselView& view, float64 locality);
// "Set tessel image...": a picture file read through the open dialog
// becomes the puzzle's picture; posts its size.
void SetTesselImageCommand(TesselView& view);
// "Set backdrop image..." (pattern false) and "Set backdrop pattern..."
// (pattern true): the file becomes the backdrop image, repeated or not;
// each remembers its own last file.
void SetBackdropImageCommand(TesselView& view, bool pattern);
// A new piece grid: NumRows, NumCols and a new seed, then a new layout
// around the centre; posts "set new tessel with N pieces".
void SetTesselSize(TesselView& view, int32 rows, int32 cols);

// One entry of the piece-count dialog.
struct PieceCountChoice {
  int32 rows = 0;
  int32 cols = 0;
  xstring label;  // "12 (3 x 4)"
};
// The nineteen choices for a picture of the size: rows = round(sqrt(h * c
// / w)) for each candidate count c, at least 1, and enough columns for c. A
// size that is not positive counts as 1024 x 768.
std::vector<PieceCountChoice> PieceCountChoices(MPoint2i pictureSize);
// The index of the first choice whose piece count is nearest rows * cols.
int32 NearestPieceCountChoice(const std::vector<PieceCountChoice>& choices, int32 rows, int32 cols);

// "Set num pieces...": the piece-count dialog; the choice goes through
// SetTesselSize.
void SetNumPiecesCommand(TesselView& view);
// What the backdrop's colour dialog starts with: the colour as bytes, each
// the integer part of 255 times its channel (a channel outside 0 to 1, or
// not a number, clamps), and sixteen greys (16 i, 16 i, 16 i) as the
// custom colours.
struct BackdropColourStart {
  std::array<uint8, 4> rgba{};
  std::array<uint8, 16> greys{};
};
BackdropColourStart GetBackdropColourStart(const ColourRGBA& colour);
// "Set backdrop colour...": the colour dialog with sixteen greys as its
// custom colours; the choice becomes the backdrop's Colour2, opaque.
void SetBackdropColourCommand(TesselView& view);
// "Remove extraneous user icons": every user's drag, home and cursor
// forgotten (a record whose account is missing raises
// DerefNullPrefException).
void RemoveUserIconsCommand(TesselView& view);

// ---- the board's keys and view commands

// The board's keys (arrows and page keys pan and zoom, Space shows the whole
// picture while held, Home centres, Ctrl combinations reshape the desktop,
// make a new geometry, replay animations, tidy pieces away); any other key,
// and every key without the keyboard focus, goes to the focus handling.
// Not handled while the board has no window.
bool HandleTesselKey(TesselView& view, const WindowsKeyEvent& e);

// Zooms by the factor about a board point, which stays where it is on the
// screen. With stopAtOneToOne a zoom in from at most the 1:1 scale (one
// picture pixel a screen pixel) ends at it; the scale stays within minFactor
// and maxFactor times the 1:1 scale.
void ZoomBoard(TesselView& view, Point2d point, float64 factor, bool stopAtOneToOne, float64 minFactor,
               float64 maxFactor);
// "Centre View" and Home: the whole desktop fitted in the view.
void CentreView(TesselView& view);
// Where ClearGhostArea sends a piece centred at k: the point of the ray from
// the desktop's centre through k on the margin lines (x or y at just below
// 0.05 or at 0.95), else (0, 0).
Point2d GhostAreaExit(Point2d k);
// Ctrl+X: every loose piece over the picture's area (1.05 times its size,
// centred) goes to free desktop towards the rim.
void ClearGhostArea(TesselView& view);
// Ctrl+arrows: with a home spot, the loose pieces of the first column (left),
// first row (top), last column or last row go to free places near it.
void SendEdgePiecesHome(TesselView& view, bool left, bool top, bool right, bool bottom);

// ---- the actions menu

// The puzzle's actions menu: eight commands on the manager's current board,
// which is looked up when an item is chosen (nothing without one).
class TesselActionsMenuModel final : public IObjectBaseMixin<TesselActionsMenuModel> {
 public:
  explicit TesselActionsMenuModel(TesselApp* app) : app_(app) {}
  // A new menu registered with the thread's object space.
  static TesselActionsMenuModel* Make(TesselApp* app);

  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }

  // IObject
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TesselActionsMenuModel, IMenuModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  // IViewModel
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() {}

  // IMenuModel
  int64 GetNumMenuItems() { return 8; }
  int64 GetNumColumns() { return 1; }
  // The item's text; empty for an index out of range.
  xstring GetItemText(int64 index);
  // Runs the item's command on the board; nothing for an index out of range.
  void OnSelected(int64 index);

 private:
  TesselApp* app_;
};

}  // namespace orvo
