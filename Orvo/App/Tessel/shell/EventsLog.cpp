/*
 * Builds each entry of the events log and adds it to the Text field of the model, telling that
 * field's readers about both insertions. The first overload of Append passes the current clock
 * ticks on to the second as the file time.
 */
#include "Tessel/shell/EventsLog.h"

#include "Tessel/RunTimeClass.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Clock.h"

namespace orvo {

EventsLog::EventsLog() { RunTimeClass<EventsLog>::NoteModelOffset(*this); }

EventsLog* EventsLog::Make() {
  auto* log = new EventsLog();
  RegisterGcObject(log->AsIObject());
  return log;
}

const ReflectedClass& EventsLog::Record() { return RunTimeClass<EventsLog>::Record("orvo::EventsLog"); }

void EventsLog::Append(const xstring& text) { Append(text, HighResClock::Now().m_ticks); }

void EventsLog::Append(const xstring& text, int64 fileTime) {
  xstring stamp;
  // The line feed leads an entry rather than ending it, so the text never closes with an empty
  // line: "a" and then "b" give "Mon 09:41AM a\nMon 09:42AM b".
  if (_model_.Text.Length() > 0) stamp.PushBack('\n');
  stamp.Append(FormatFileTimeAsDayName(fileTime));
  stamp.PushBack(' ');
  stamp.Append(FormatFileTimeAsTime(fileTime));
  stamp.PushBack(' ');
  gen::InvalidateTransientField(&_model_.Text, AsIObject());
  _model_.Text.Append(stamp);
  gen::InvalidateTransientField(&_model_.Text, AsIObject());
  _model_.Text.Append(text);
}

void Print(TextWriter& w, const EventsLogState& v) { w << "EventsLog(" << v.Text << ')'; }

}  // namespace orvo
