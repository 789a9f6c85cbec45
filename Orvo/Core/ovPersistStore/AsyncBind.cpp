/*
 * Gives the answer of an asynchronous bind its collector visit, its equality and order, and its
 * printed form, in which an answer without an object is described through a null reference.
 */
#include "ovPersistStore/AsyncBind.h"

#include <cstdint>
#include <functional>

#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

void MAsyncBind::VisitObjects(IObjectVisitor& visitor) const { VisitPtr(visitor, po); }

bool operator==(const MAsyncBind& a, const MAsyncBind& b) { return a.result == b.result && a.po.Object == b.po.Object; }

bool operator<(const MAsyncBind& a, const MAsyncBind& b) {
  if (a.result != b.result) return static_cast<int32>(a.result) < static_cast<int32>(b.result);
  // std::less orders pointers to unrelated objects consistently, which the built-in operator does
  // not promise.
  return std::less<const void*>()(a.po.Object, b.po.Object);
}

void Print(TextWriter& w, const MAsyncBind& v) {
  w.WriteCStr("MAsyncBind(");
  w.WriteInt32(static_cast<int32>(v.result));
  w.Put(',');
  xstring object;
  AppendObjectDescription(object, v.po ? AsIObject(v.po) : ptr<IObject>());
  w.WriteUnformatted(object.Data(), object.Length());
  w.Put(')');
}

}  // namespace orvo
