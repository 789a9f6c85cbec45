/*
 * Holds one borrowed table pointer per thread; setting it overwrites the earlier pointer without
 * freeing the table.
 */
#include "ovView/AmbientResourceTable.h"

namespace orvo {

namespace {
thread_local AmbientResourceTable* tAmbientResources = nullptr;
}

AmbientResourceTable* GetThreadAmbientResourceTable() { return tAmbientResources; }
void SetThreadAmbientResourceTable(AmbientResourceTable* p) { tAmbientResources = p; }

}  // namespace orvo
