// The dependency-graph system of one object space: the node under
// evaluation, the least-recently-used list of every node that has been read
// (from which old caches are evicted) and the indexes of the nodes of model
// fields and of transient data-model fields.
#pragma once

#include "ovObject/DGNode.h"
#include "ovObject/DoubleLinkedList.h"
#include "ovObject/IObject.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class IObjectVisitor;

// A framework object of its space (the space is the owner in its system
// state), not collected: the collector marks from it as a root.
class DGSystem : public IObjectBaseMixin<DGSystem> {
 public:
  DGSystem() = default;
  // Nodes still listed are only unlinked: their owners evict them.
  ~DGSystem() override;
  DGSystem(const DGSystem&) = delete;
  DGSystem& operator=(const DGSystem&) = delete;

  DGDepNode* GetNodeUnderEvaluation() const { return nodeUnderEvaluation_; }

  int32 GetNumLruNodes() const { return lru_.GetCount(); }
  DGBaseNode* GetLeastRecentlyUsed() const { return lru_.GetFirst(); }
  DGBaseNode* GetMostRecentlyUsed() const { return lru_.GetLast(); }
  static DGBaseNode* GetMoreRecentlyUsed(const DGBaseNode* node) { return DoubleLinkedList<DGBaseNode>::Next(node); }

  // Evicts every listed node in order, agents included.
  void EvictAll();
  // Examines at most as many nodes as the list holds, from the least
  // recently used end, while more than `max` remain: evictable nodes are
  // evicted, the others moved to the most recently used end. Answers the
  // number of nodes left.
  int32 TryEvict(int32 max);

  // Hands the objects that have model-field or data-model-field nodes, then
  // the objects kept by every listed node, to the visitor.
  void VisitObjects(IObjectVisitor& visitor);

  DgiNodeMap& GetDgiNodeMap() { return dgiNodeMap_; }
  DataModelFieldMap& GetDataModelFieldMap() { return dataModelFields_; }

 private:
  friend class DGBaseNode;
  friend class DGDepNode;
  friend struct DGGraphOps;

  // Edges come and go with every evaluation; up to this many freed ones are
  // kept for reuse.
  static constexpr int32 kMaxSpareEdges = 16384;
  DGEdge* NewEdge();
  void FreeEdge(DGEdge* edge);

  // Moves a node to the most recently used end, listing it when needed.
  void Touch(DGBaseNode* node);
  void EvictNode(DGBaseNode* node);

  DGDepNode* nodeUnderEvaluation_ = nullptr;
  DoubleLinkedList<DGBaseNode> lru_;
  DGEdge* spareEdges_ = nullptr;  // linked through nextInput
  int32 numSpareEdges_ = 0;
  DgiNodeMap dgiNodeMap_;
  DataModelFieldMap dataModelFields_;
};

// The dependency-graph system of the calling thread's object space. Raises
// ProgrammingErrorException when the thread has no current space.
DGSystem& GetThreadDGSystem();
// The same, or null when the thread has no current space.
DGSystem* FindThreadDGSystem();

}  // namespace orvo
