// What a host puts into the home room of the data set it creates (a service,
// or a program that listens for players, as the run command's first start
// does): the room's root lays its children out as a slide show over a
// puzzle ("Tessel") of the configuration's piece counts, geometry factor and
// picture, a chat ("Chat", over which the room shows its overlay) and the
// room's events log ("Events").
#pragma once

namespace orvo {

class MRoom;
struct TesselConfig;

// Seeds the room from the configuration's numRows, numCols and
// geometryFactor; the puzzle's node is the one "Add tessel" makes
// (CreateTesselActivity), with a new puzzle's picture: the configuration's
// image, else the installed one (a picture that can't be read is traced;
// with neither, the puzzle waits for "Set tessel image..." as an added one
// does). Every write is recorded: the caller holds the Transaction lock
// (the start-up's), so the seed is part of its batch.
void SeedHomeRoom(MRoom& room, const TesselConfig& config);

}  // namespace orvo
