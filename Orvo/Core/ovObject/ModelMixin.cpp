/*
 * Records reads of model and transient fields against the node that the thread's DGSystem is
 * evaluating, and range-checks indexes for the edit templates. Observing does nothing unless a
 * node is under evaluation. Nodes of transient fields are found by the field's address: observing
 * may create one, while invalidating and evicting only look it up.
 */
#include "ovObject/ModelMixin.h"

#include "ovObject/DGSystem.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/Exceptions.h"

namespace orvo::gen {

bool IsObserving() {
  const DGSystem* system = FindThreadDGSystem();
  return system && system->GetNodeUnderEvaluation();
}

bool ObserveField(const Path& path, ptr<IObject> owner) {
  if (!IsObserving()) return false;
  ModelFieldReadBarrier(path, owner);
  return true;
}

bool ObserveElement(const Path& path, uint32 index, ptr<IObject> owner) {
  if (!IsObserving()) return false;
  Path elementPath(path);
  elementPath.PushIndex(index);
  ModelFieldReadBarrier(elementPath, owner);
  return true;
}

void CheckElementIndex(ssize32 index, ssize32 count, const char* what) {
  if (index < 0 || index >= count) throw ProgrammingErrorException(what);
}

// Comparing with size - count avoids the overflow that first + count could cause. With size 5 and
// count 2, first may be 0 to 3.
void CheckElementRange(ssize32 first, ssize32 count, ssize32 size, const char* what) {
  if (count < 0 || first < 0 || first > size - count) throw ProgrammingErrorException(what);
}

void ObserveTransientField(const void* field, ptr<IObject> owner, ConstStringZ description) {
  DGSystem* system = FindThreadDGSystem();
  if (!system || !system->GetNodeUnderEvaluation()) return;
  system->GetDataModelFieldMap().Get(DataModelFieldKey{field, owner, description}).ReadBarrier();
}

void InvalidateTransientField(const void* field, ptr<IObject>) {
  DGSystem* system = FindThreadDGSystem();
  if (!system) return;
  if (DGIndepNodeForDataModelField* node = system->GetDataModelFieldMap().Find(field)) node->InvalidateDependents();
}

void EvictTransientField(const void* field) {
  DGSystem* system = FindThreadDGSystem();
  if (!system) return;
  if (DGIndepNodeForDataModelField* node = system->GetDataModelFieldMap().Find(field)) node->Evict();
}

// Clearing object_ makes a second call do nothing. The destructor does not call this, so the
// holder must.
void ObservedObject::Release() {
  if (object_) RemoveObjectDgiNodes(object_);
  object_ = nullptr;
}

}  // namespace orvo::gen
