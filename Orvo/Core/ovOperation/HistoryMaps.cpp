/*
 * Initialises the reflection records of the nine history maps, three for each map: the map class,
 * its internal node and its leaf node, all through one fold expression.
 */
#include "ovOperation/HistoryMaps.h"

namespace orvo {

namespace {
template <class... Maps>
void RegisterAll() {
  ((Maps::InitReflectedClass(), Maps::Internal::InitReflectedClass(), Maps::Leaf::InitReflectedClass()), ...);
}
}  // namespace

void RegisterHistoryMapClasses() {
  RegisterAll<FieldIdToVdomMap, FieldIdToVectorInsertionsMap, FieldIdToVectorTombstonesMap,
              FieldIdToVectorInsertionsAndDeletionsMap, FieldIdToOffsetOpsOnInt64FieldMap, FieldIdToKeyPresentInfoMap,
              OidToFieldIdMap, OidToVdomMap, SiteNumTot_oidsMap>();
}

}  // namespace orvo
