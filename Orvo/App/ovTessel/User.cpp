// The icon of a user. Icons are replicated on demand, so the image object
// may not be here yet: it is bound without waiting, and its arrival makes
// the node recalculate.
#include "ovPersistStore/Pref.h"
#include "ovTessel/gen/MUser.h"

namespace orvo {

ptr<IPersistable> MUser::Compute_GetIconImagePtr() { return AsyncDerefPref(GetIconImage().Ref); }

}  // namespace orvo
