// The process-wide lists of field-change listeners.
#pragma once

#include <atomic>
#include <mutex>

#include "ovObject/IObject.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

// A process-wide list of listeners of one interface. Passes over the list
// call the entries present when the pass began; entries added meanwhile wait
// for the next pass, and removed ones are blanked and no longer called. The
// blanks are dropped when a pass ends with no other pass running and more
// than 256 of them.
class FieldNotificationListeners {
 public:
  static constexpr int32 kCompactAfter = 256;

  FieldNotificationListeners() = default;
  FieldNotificationListeners(const FieldNotificationListeners&) = delete;
  FieldNotificationListeners& operator=(const FieldNotificationListeners&) = delete;

  void Add(const AnyInterface& listener);
  // Blanks the last entry of the listener and answers its index, or -1 when
  // it is not listed.
  ssize32 Remove(const AnyInterface& listener);

  // Calls call(AnyInterface) for each entry of one pass.
  template <class F>
  void Fire(F&& call) {
    if (numSlots_ == 0) return;
    Pass pass(*this);
    for (ssize32 i = 0; i < pass.count; ++i) {
      const AnyInterface entry = EntryAt(i);
      if (entry.Object) call(entry);
    }
  }

  // Entries, blanks included.
  ssize32 GetNumSlots() const;
  int32 GetNumRemoved() const;

 private:
  struct Pass {
    explicit Pass(FieldNotificationListeners& l) : list(l), count(l.BeginPass()) {}
    ~Pass() { list.EndPass(); }
    FieldNotificationListeners& list;
    ssize32 count;
  };

  ssize32 BeginPass();
  void EndPass();
  AnyInterface EntryAt(ssize32 i) const;

  mutable std::mutex mutex_;
  int32 depth_ = 0;
  int32 removed_ = 0;
  xvector<AnyInterface> entries_;
  // The entry count, readable without the mutex so that a pass over an
  // empty list costs nothing.
  std::atomic<ssize32> numSlots_{0};
};

}  // namespace orvo
