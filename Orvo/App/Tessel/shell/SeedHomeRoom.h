// What a service puts into the home room of the data set it creates: the
// room's root lays its children out as a slide show over a puzzle
// ("Tessel") of the configuration's piece counts, geometry factor and
// picture, and the room's events log ("Events").
#pragma once

namespace orvo {

class MRoom;
struct TesselConfig;

// Seeds the room from the configuration's numRows, numCols, geometryFactor
// and image (a path, relative to the configuration file's folder). A
// picture that cannot be read leaves the puzzle out, with a trace line; the
// events log is always added. Every write is recorded: the caller holds the
// Transaction lock (the start-up's), so the seed is part of its batch.
void SeedHomeRoom(MRoom& room, const TesselConfig& config);

}  // namespace orvo
