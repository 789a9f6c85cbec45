/*
 * Keeps the current page address and a stack of earlier ones in a model whose readers are told of
 * each change. Navigate pushes and Back pops at the end of the history, and both invalidate a
 * field just before they write it.
 */
#include "Tessel/shell/Browser.h"

#include "Tessel/RunTimeClass.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

Browser::Browser(ptr<IBrowserHandler> handler) : handler_(handler) { RunTimeClass<Browser>::NoteModelOffset(*this); }

Browser* Browser::Make(ptr<IBrowserHandler> handler) {
  auto* browser = new Browser(handler);
  RegisterGcObject(browser->AsIObject());
  return browser;
}

const ReflectedClass& Browser::Record() { return RunTimeClass<Browser>::Record("orvo::Browser"); }

void Browser::Navigate(const BrowserAddress& address) {
  if (_model_.Address.Length() > 0) {
    gen::InvalidateTransientField(&_model_.History, AsIObject());
    _model_.History.PushBack(_model_.Address);
  }
  gen::InvalidateTransientField(&_model_.Address, AsIObject());
  _model_.Address = address;
}

void Browser::Back() {
  if (_model_.History.Empty()) return;
  // The last entry is copied into the address before Erase drops it: with history [a, b] and
  // address c, this leaves address b and history [a].
  gen::InvalidateTransientField(&_model_.Address, AsIObject());
  _model_.Address = _model_.History[_model_.History.Count() - 1];
  gen::InvalidateTransientField(&_model_.History, AsIObject());
  _model_.History.Erase(_model_.History.Count() - 1, 1);
}

void Browser::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, handler_); }

void Print(TextWriter& w, const BrowserState& v) {
  w << "Browser(" << v.Address << ",[";
  for (ssize32 i = 0; i < v.History.Count(); ++i) w << (i > 0 ? "," : "") << v.History[i];
  w << "])";
}

}  // namespace orvo
