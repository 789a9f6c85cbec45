// The run-time node of an activity tree, as the generated interfaces name it
// in their signatures (its definition is Activity.h).
#pragma once

namespace orvo {

class Activity;

}  // namespace orvo
