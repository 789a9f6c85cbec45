// An object space: the population of framework objects that share one lock,
// one collector and one dependency-graph system.
#pragma once

#include <mutex>

#include "ovObject/DGSystem.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace {
 public:
  static constexpr ssize32 kDefaultMaxNumDgsNodesToRetain = 10000;

  CSpace() = default;
  // Evicts every cached dependency-graph node first.
  ~CSpace();
  CSpace(const CSpace&) = delete;
  CSpace& operator=(const CSpace&) = delete;

  DGSystem& GetDGSystem() { return dgSystem_; }

  // Evicts every node of the least-recently-used list, agents included.
  void EvictAllDgsNodes();
  // Evicts the least recently used evictable nodes until at most `max`
  // remain; answers the number left in the list.
  ssize32 TryEvictDgsNodes(ssize32 max);

  ssize32 GetMaxNumDgsNodesToRetain() const;
  void SetMaxNumDgsNodesToRetain(ssize32 n);

 private:
  mutable std::mutex retainMutex_;
  ssize32 maxNumDgsNodesToRetain_ = kDefaultMaxNumDgsNodesToRetain;
  DGSystem dgSystem_;
};

}  // namespace orvo
