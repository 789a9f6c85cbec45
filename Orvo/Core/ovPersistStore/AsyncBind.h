// Asynchronous binding: the answer of an asynchronous bind, and the handler
// that a persistent space asks for objects its store does not hold (the
// replication engine fetches them from a peer).
//
// An asynchronous bind answers at once: Bound with the object when it is
// resident; otherwise Pending, after queuing a load of the object on the
// store's load queue and making the dependency-graph node being evaluated
// depend on that load, so that it is recalculated once the object has been
// installed (PSpace::AsyncBind2, AsyncDerefPref).
#pragma once

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObject.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

class IObjectVisitor;
class TextWriter;

enum class EAsyncBindResult : int32 { Bound = 0, Pending = 1, DoesNotExist = 2, NotHandled = 3 };

struct MAsyncBind {
  EAsyncBindResult result = EAsyncBindResult::Bound;
  ptr<IPersistable> po;

  // The collector's visit: the object is held strongly.
  void VisitObjects(IObjectVisitor& visitor) const;
};

// By result, then by the object's address (unsigned).
bool operator==(const MAsyncBind& a, const MAsyncBind& b);
bool operator<(const MAsyncBind& a, const MAsyncBind& b);
// "MAsyncBind(" the result in decimal "," the object's reference form ")".
void Print(TextWriter& w, const MAsyncBind& v);

// Asked by a persistent space for an object that its store does not hold.
struct IAsyncBindRequestHandler {
  using BaseInterface = IObject;

  struct Table : IObject::Table {
    // Bound with the object when it can be had at once; Pending when the
    // handler will deliver it later, by making it persistent under the OID
    // (PSpace::MakeObjectPersistWithGivenOID); anything else when it cannot.
    MAsyncBind (*BeginAsyncBindRequest)(void* self, OID oid);
    // Once for every request answered Pending, when the space no longer
    // waits for it.
    void (*EndAsyncBindRequest)(void* self, OID oid);
  };

  template <class Self>
  struct Calls : IObject::Calls<Self> {
    MAsyncBind BeginAsyncBindRequest(OID oid) const { return S().Table->BeginAsyncBindRequest(S().Object, oid); }
    void EndAsyncBindRequest(OID oid) const { S().Table->EndAsyncBindRequest(S().Object, oid); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  template <class Final>
  struct Thunks {
    static Final* F(void* p) { return static_cast<Final*>(p); }
    static MAsyncBind BeginAsyncBindRequest(void* p, OID oid) { return F(p)->BeginAsyncBindRequest(oid); }
    static void EndAsyncBindRequest(void* p, OID oid) { F(p)->EndAsyncBindRequest(oid); }
  };
  template <class Final>
  static constexpr Table MakeTable() {
    return Table{gen::MakeTable<IObject, Final>(), &Thunks<Final>::BeginAsyncBindRequest,
                 &Thunks<Final>::EndAsyncBindRequest};
  }

  // The descriptor "orvo::IAsyncBindRequestHandler".
  static const ReflectedInterface& GetReflectedInterface();
};

}  // namespace orvo
