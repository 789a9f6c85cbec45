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
// geometryFactor and a new puzzle's picture (ReadNewTesselPicture: the
// configuration's image, else the installed one). When neither picture can
// be read the puzzle is left out, with trace lines; the chat and the events
// log are always added. Every write is recorded: the caller holds the
// Transaction lock (the start-up's), so the seed is part of its batch.
void SeedHomeRoom(MRoom& room, const TesselConfig& config);

}  // namespace orvo
