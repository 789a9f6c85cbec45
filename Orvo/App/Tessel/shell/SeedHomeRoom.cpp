/*
 * Fills a room's root vector with a puzzle, a chat and an events log, in that order, and lays it
 * out as a slide show; a room without a root, or whose root has no model, is left unchanged.
 */
#include "Tessel/shell/SeedHomeRoom.h"

#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/world/TesselConfig.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MTessel.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

void SeedHomeRoom(MRoom& room, const TesselConfig& config) {
  MActivity* root = room.GetRootActivity().Get();
  if (root == nullptr) return;
  // The cast doesn't check the class, so the root's model has to be an MActivityVec; only null is
  // caught below.
  auto* vec = static_cast<MActivityVec*>(root->GetActivity().Deref().Object);
  if (vec == nullptr) return;
  vec->SetLayoutType(EActivityVecLayoutType::SlideShow);
  MTessel* puzzle = CreateTesselModel(config.numRows, config.numCols, config.geometryFactor);
  AppendActivity(*vec, cref<MActivity>(CreateTesselActivity(puzzle)));
  AppendActivity(*vec, cref<MActivity>(CreateChatActivity()));
  AppendActivity(*vec, cref<MActivity>(CreateEventsActivity()));
}

}  // namespace orvo
