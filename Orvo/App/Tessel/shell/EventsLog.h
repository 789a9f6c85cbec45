// The network events log of the application context: what happened to the
// connections, one entry a line, each stamped with the local day name and
// time. Views read its Text through the dependency graph
// ("EventsLogState::_model_.Text"), so an append refreshes them.
#pragma once

#include "Tessel/gen/EventsLogState.h"
#include "ovObject/IObject.h"

namespace orvo {

class EventsLog final : public EventsLogState_model_mixin<EventsLog, IObjectBaseMixin<EventsLog>> {
 public:
  EventsLog();
  // A new empty log registered with the thread's object space.
  static EventsLog* Make();
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  // Appends an entry: a line feed unless the log is empty, the day name
  // ("Mon"), a blank, the time ("09:41AM"), a blank and the text; the stamp
  // and the text are two insertions, each invalidating the readers first.
  // Under the lock of the log's object space.
  void Append(const xstring& text);
  // The same with the stamp of a given file time.
  void Append(const xstring& text, int64 fileTime);
};

}  // namespace orvo
