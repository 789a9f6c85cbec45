// Persistable objects: the interface every persistent object implements, the
// persistent state it keeps beside its system state, the visitor of its
// persistent references, and the mixin that supplies the state.
#pragma once

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObject.h"
#include "ovPersistStore/Oid.h"
#include "ovUtils/Archive.h"

namespace orvo {

class PrefBase;

// Bits of ObjSysState::Flags that belong to the store.
enum : int32 {
  // The object is in its persistent space's dirty set.
  OSF_DIRTY = 0x2,
  // Seen by the deletion walk.
  OSF_VISITED = 0x4,
  // Deleted for good: its record goes at the next write.
  OSF_DELETED = 0x8,
};

// What a persistable object keeps directly after its system state.
struct PersistObjState {
  // Null until the object is made persistent.
  OID oid;
};

// Told of the persistent references an object holds.
class IPrefVisitor {
 public:
  // Once for every reference the object reports.
  virtual void VisitPref(PrefBase& reference) = 0;
  // Called by no code of the store itself: the deep copy stores a transient
  // reference to the copy it fills at the given address. Empty for every
  // other visitor.
  virtual void SetCopyTarget(void* /*address*/) {}

 protected:
  ~IPrefVisitor() = default;
};

// The interface of every persistable object. Its table begins with
// IObject's seven slots.
struct IPersistable {
  using BaseInterface = IObject;

  struct Table : IObject::Table {
    // Hands every persistent reference the object holds (its reference
    // fields and those inside its vector and map fields) to the visitor.
    void (*VisitPrefs)(void* self, IPrefVisitor& visitor);
    // Whether the deletion walk deletes the object as a unit of its own.
    bool (*RepresentsSubTree)(void* self);
    // Writes the object's body.
    void (*Serialise)(void* self, Archive& ar);
    // Reads what Serialise wrote; returns the position after it.
    InputArchive (*Deserialise)(void* self, InputArchive in);
    // The object was attached to a persistent one (local true) or received
    // from a peer (local false).
    void (*OnCreate)(void* self, bool local);
    PersistObjState& (*GetPersistObjState)(void* self);
  };

  template <class Self>
  struct Calls : IObject::Calls<Self> {
    void VisitPrefs(IPrefVisitor& visitor) const { S().Table->VisitPrefs(S().Object, visitor); }
    bool RepresentsSubTree() const { return S().Table->RepresentsSubTree(S().Object); }
    void Serialise(Archive& ar) const { S().Table->Serialise(S().Object, ar); }
    InputArchive Deserialise(InputArchive in) const { return S().Table->Deserialise(S().Object, in); }
    void OnCreate(bool local) const { S().Table->OnCreate(S().Object, local); }
    PersistObjState& GetPersistObjState() const { return S().Table->GetPersistObjState(S().Object); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  // The slots of a class Final call its members of the same names.
  template <class Final>
  struct Thunks {
    static Final* F(void* p) { return static_cast<Final*>(p); }
    static void VisitPrefs(void* p, IPrefVisitor& visitor) { F(p)->VisitPrefs(visitor); }
    static bool RepresentsSubTree(void* p) { return F(p)->RepresentsSubTree(); }
    static void Serialise(void* p, Archive& ar) { F(p)->Serialise(ar); }
    static InputArchive Deserialise(void* p, InputArchive in) { return F(p)->Deserialise(in); }
    static void OnCreate(void* p, bool local) { F(p)->OnCreate(local); }
    static PersistObjState& GetPersistObjState(void* p) { return F(p)->GetPersistObjState(); }
  };
  template <class Final>
  static constexpr Table MakeTable() {
    return Table{gen::MakeTable<IObject, Final>(),    &Thunks<Final>::VisitPrefs, &Thunks<Final>::RepresentsSubTree,
                 &Thunks<Final>::Serialise,           &Thunks<Final>::Deserialise, &Thunks<Final>::OnCreate,
                 &Thunks<Final>::GetPersistObjState};
  }

  // The descriptor "orvo::IPersistable".
  static const ReflectedInterface& GetReflectedInterface();
};

// Supplies the persistent state of class Final, which derives from it
// (through further mixins); Base supplies the system state
// (IObjectBaseMixin). A copy is a new object: its state starts null, and
// assignment leaves the target's state alone.
template <class Final, class Base>
class PersistableMixin : public Base {
 public:
  PersistableMixin() = default;
  PersistableMixin(const PersistableMixin& o) : Base(o) {}
  PersistableMixin& operator=(const PersistableMixin& o) {
    Base::operator=(o);
    return *this;
  }

  PersistObjState& GetPersistObjState() { return persistState_; }
  const PersistObjState& GetPersistObjState() const { return persistState_; }

  // The object with its IPersistable table.
  ptr<IPersistable> AsIPersistable() { return gen::InterfaceOf<IPersistable>(static_cast<Final*>(this)); }

 private:
  PersistObjState persistState_;
};

// The object's persistent state (its OID); a null object has the null OID.
OID GetOid(ptr<IPersistable> object);
// The object's IPersistable pair; null for a null object and for one that is
// not persistable.
ptr<IPersistable> QueryIPersistable(ptr<IObject> object);

// The collector's hook for persistable objects, called from their
// OnGarbageCollect: the object leaves its persistent space's table of
// resident objects.
void OnGarbageCollectPersistable(ptr<IPersistable> object);

}  // namespace orvo
