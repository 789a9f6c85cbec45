// A connection's writer for tests: it counts the times the engine told it
// to write.
#pragma once

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObject.h"
#include "ovOperation/gen/IMoreToSend.h"

namespace orvo::test {

class CountingNotifier final : public IObjectBaseMixin<CountingNotifier> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<CountingNotifier, IMoreToSend>(this, i);
  }
  void NotifyMoreToSend() { ++count; }
  AnyInterface Pair() {
    const ptr<IMoreToSend> p = gen::InterfaceOf<IMoreToSend>(this);
    return AnyInterface{p.Object, p.Table};
  }
  int count = 0;
};

}  // namespace orvo::test
