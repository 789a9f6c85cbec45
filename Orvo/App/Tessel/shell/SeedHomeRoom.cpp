#include "Tessel/shell/SeedHomeRoom.h"

#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/world/TesselConfig.h"
#include "ovImage/MagickImage.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/ovTessel.gen.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

// The configuration's puzzle with a new puzzle's picture (the configured
// one, else the installed one); null when neither can be read.
MTessel* SeededPuzzle(const TesselConfig& config) {
  MagickImage image;
  if (!ReadNewTesselPicture(image)) return nullptr;
  MTessel* model = CreateTesselModel(config.numRows, config.numCols, config.geometryFactor);
  SetTesselImage(image, model);
  return model;
}

}  // namespace

void SeedHomeRoom(MRoom& room, const TesselConfig& config) {
  MActivity* root = room.GetRootActivity().Get();
  if (root == nullptr) return;
  auto* vec = static_cast<MActivityVec*>(root->GetActivity().Deref().Object);
  if (vec == nullptr) return;
  vec->SetLayoutType(EActivityVecLayoutType::SlideShow);
  if (MTessel* puzzle = SeededPuzzle(config))
    AppendActivity(*vec, cref<MActivity>(CreateMActivity(pref<IPersistable>(puzzle->AsIPersistable()), xstring("Tessel"))));
  AppendActivity(*vec, cref<MActivity>(CreateChatActivity()));
  AppendActivity(*vec, cref<MActivity>(CreateEventsActivity()));
}

}  // namespace orvo
