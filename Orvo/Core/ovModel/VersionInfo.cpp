// The hand-written value functions of the application's version record.
#include "ovModel/gen/PAppVersionInfo.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ObjectValueOps.h"

namespace orvo {

namespace {

// Times order as unsigned 64-bit numbers.
int OrderTimes(const HPTime& a, const HPTime& b) {
  // The cast decides where negative counts go: -1 becomes 2^64 - 1 and sorts after 5.
  return gen::Order(static_cast<uint64>(a.m_ticks), static_cast<uint64>(b.m_ticks));
}

// Only the time of day is printed, so records that differ by whole days can print alike and still
// compare unequal.
void PrintTime(TextWriter& w, const HPTime& t) {
  const xstring text = t.FormatTimeOfDay(4);
  w.WriteUnformatted(text.Data(), text.Length());
}

}  // namespace

// Covers the same six fields as operator<. A field added to one belongs in the other too, or
// unequal records could have neither less.
bool operator==(const PAppVersionInfo_model& a, const PAppVersionInfo_model& b) {
  return a.AppName == b.AppName && a.AppId == b.AppId && a.FirstOpenTime.m_ticks == b.FirstOpenTime.m_ticks &&
         a.LastOpenTime.m_ticks == b.LastOpenTime.m_ticks && a.FirstOpenVersion == b.FirstOpenVersion &&
         a.LastOpenVersion == b.LastOpenVersion;
}

bool operator<(const PAppVersionInfo_model& a, const PAppVersionInfo_model& b) {
  // The first field that differs decides: with equal names and ids, first-open times of 5 and 9
  // give a negative result and so true, whatever the later fields hold.
  if (const int c = gen::Order(a.AppName, b.AppName)) return c < 0;
  if (const int c = gen::Order(a.AppId, b.AppId)) return c < 0;
  if (const int c = OrderTimes(a.FirstOpenTime, b.FirstOpenTime)) return c < 0;
  if (const int c = OrderTimes(a.LastOpenTime, b.LastOpenTime)) return c < 0;
  if (const int c = gen::Order(a.FirstOpenVersion, b.FirstOpenVersion)) return c < 0;
  // Equal records get this far and give false, as a strict order needs.
  return a.LastOpenVersion < b.LastOpenVersion;
}

// PAppVersionInfo(name,MGuid({...}),hh:mm:ss.ffff,hh:mm:ss.ffff,MVersion(...),MVersion(...)),
// a zero time as "undef".
void Print(TextWriter& w, const PAppVersionInfo_model& v) {
  gen::PrintText(w, "PAppVersionInfo(");
  w.WriteUnformatted(v.AppName.Data(), v.AppName.Length());
  w.Put(',');
  Print(w, v.AppId);
  w.Put(',');
  PrintTime(w, v.FirstOpenTime);
  w.Put(',');
  PrintTime(w, v.LastOpenTime);
  w.Put(',');
  Print(w, v.FirstOpenVersion);
  w.Put(',');
  Print(w, v.LastOpenVersion);
  w.Put(')');
}

}  // namespace orvo
