// A puzzle board's world in this process, for the window tests of the board
// and its benchmark: one site of a working set (a store over a memory file,
// the data set's master) whose spaces are the thread's while it lives, the
// arena of its user "Ann" (id 1) with her home room, puzzles of a generated
// picture in that room with their managers, and more users with icons.
// Nothing here needs a window; the board views are made by whoever shows
// them (CreateTesselViewStack over the manager).
#pragma once

#include <Magick++.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/TesselConfig.h"
#include "Tessel/world/Users.h"
#include "ovImage/MagickImage.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MUser.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {

// The user id of n (ids order as their n do).
inline MGuid BoardUserId(uint64 n) { return MGuid{n, ~n}; }

// The images below are opaque: GraphicsMagick's fourth channel is the
// opacity (0 opaque).

// An image made pixel by pixel, encoded as PNG into a new image object.
inline MImageRodObject* NewImageObject(MagickImage image) {
  image.Image().magick("PNG");
  auto* object = NewRegistered<MImageRodObject>();
  if (!SetImageRodData(std::move(image), *object)) throw std::runtime_error("the image did not encode");
  return object;
}

// The boards' picture: w x h pixels of colour running red to the right and
// green downwards, with a dark line every 64 pixels each way, opaque; every
// piece therefore shows where it was cut from.
inline MagickImage BoardPicture(int w, int h) {
  return MakeImage(w, h, [w, h](int x, int y) {
    const bool line = x % 64 < 2 || y % 64 < 2;
    const int r = 40 + 200 * x / w, g = 40 + 200 * y / h;
    return line ? Bgro{40, g / 3, r / 3, 0} : Bgro{160, g, r, 0};
  });
}

// An icon of w x h pixels of one colour (opacity 0) with a white square in its middle.
inline MagickImage IconPicture(int w, int h, Bgro colour) {
  return MakeImage(w, h, [w, h, colour](int x, int y) {
    const bool middle = x >= w / 3 && x < w - w / 3 && y >= h / 3 && y < h - h / 3;
    return middle ? Bgro{255, 255, 255, 0} : colour;
  });
}

// The backdrop pattern: a grey checker of 128-pixel squares, 256 x 256.
inline MagickImage BackdropPattern() {
  return MakeImage(256, 256, [](int x, int y) {
    const int v = (x / 128 + y / 128) % 2 == 0 ? 90 : 200;
    return Bgro{v, v, v, 0};
  });
}

class BoardSite {
 public:
  // A fresh site whose arena belongs to Ann; the users' id files go into
  // usersFolder.
  explicit BoardSite(const std::string& usersFolder) {
    ReplicaOptions options;
    options.dataSetMaster = true;
    site_ = &sites_.Add(options);
    on_.emplace(*site_);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    arena = Arena::Make();
    AddGcRoot(arena->AsIObject());
    TesselConfig config;
    config.user = xstring("Ann");
    config.icon = xstring();
    config.create = true;
    if (!arena->Init(nullptr, config, *site_->machine, BoardUserId(1), xstring(usersFolder.c_str())))
      throw std::runtime_error("the arena did not start");
    users = arena->GetUsers();
    room = arena->GetHomeRoom(BoardUserId(1));
  }
  ~BoardSite() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      for (TesselApp* app : apps_) RemoveGcRoot(app->AsIObject());
      RemoveGcRoot(arena->AsIObject());
    }
    on_.reset();
    sites_.CloseAll();
  }
  BoardSite(const BoardSite&) = delete;
  BoardSite& operator=(const BoardSite&) = delete;

  Replica& Site() { return *site_; }

  // A new puzzle of rows x cols pieces of the board picture (width x
  // height) in Ann's home room, with its manager (a collector root while
  // the site lives). With layOut, its pieces are laid out and then left
  // resting where they landed; otherwise they have no positions yet. Under
  // a Transaction lock.
  TesselApp* NewPuzzle(int32 rows, int32 cols, int32 width, int32 height, bool layOut) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* model = NewRegistered<MTessel>();
    model->SetNumRows(rows);
    model->SetNumCols(cols);
    model->SetImage_Ref(cref<MImageRodObject>(NewImageObject(BoardPicture(width, height))));
    model->SetImage_Size(MPoint2i{width, height});
    if (layOut) {
      TesselGeom geom;
      ComputeTesselGeom(*model, geom);
      LayoutPieces(model, geom, 0.0);
      for (int32 i = 0; i < geom.NumPieces(); ++i)
        SetPiecePosition(model, i, RestingRecord(PositionOf(model->GetPiecePositionsAt(i))));
    }
    TesselApp* app = TesselApp::Make(room, model);
    AddGcRoot(app->AsIObject());
    apps_.push_back(app);
    return app;
  }

  // A new user named name with an icon, in the accounts. Under a
  // Transaction lock.
  MUser* NewUser(uint64 n, const char* name, const MagickImage& icon) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TesselConfig config;
    config.user = xstring(name);
    MagickImage encoded = icon;
    encoded.Image().magick("PNG");
    return CreateMUser(config, encoded, ColourRGBA{0.5f, 0, 0, 1}, BoardUserId(n), *users->GetAccounts());
  }

  Arena* arena = nullptr;
  Users* users = nullptr;
  Room* room = nullptr;

 private:
  ReplicaSet sites_;
  Replica* site_ = nullptr;
  std::optional<OnSite> on_;
  std::vector<TesselApp*> apps_;
};

}  // namespace orvo::test
