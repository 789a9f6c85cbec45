// The browser: the address of the page the main window shows and the
// addresses shown before it, like a web browser's history. Its page
// factory (an IBrowserHandler, BrowserHandler.h) makes the view of each
// address. Its fields are a transient model: views that read them follow
// every navigation.
#pragma once

#include "Tessel/gen/BrowserAddress.h"
#include "Tessel/gen/BrowserState.h"
#include "Tessel/gen/IBrowserHandler.h"
#include "ovObject/IObject.h"

namespace orvo {

class Browser final : public BrowserState_model_mixin<Browser, IObjectBaseMixin<Browser>> {
 public:
  explicit Browser(ptr<IBrowserHandler> handler);
  // A new browser over the page factory, registered with the thread's
  // object space.
  static Browser* Make(ptr<IBrowserHandler> handler);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }

  ptr<IBrowserHandler> GetHandler() const { return handler_; }

  // Goes to the address: the current one (when not empty) joins the end of
  // the history, then the address becomes current.
  void Navigate(const BrowserAddress& address);
  // Goes back to the last address of the history, which leaves it; with an
  // empty history nothing happens.
  void Back();

  // The page factory.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  ptr<IBrowserHandler> handler_;
};

}  // namespace orvo
