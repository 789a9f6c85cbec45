// A hand-written persistable class for the store's tests: a number and one
// persistent reference, with a reflected class record of its own.
#pragma once

#include <string>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PersistableRecord.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xstring.h"

namespace orvo::test {

class Thing : public PersistableMixin<Thing, IObjectBaseMixin<Thing>> {
 public:
  int32 value = 0;
  pref<> link;
  // Where the destructor reports, when set.
  std::vector<const Thing*>* freed = nullptr;
  // Serialisations so far, of all things; all fail while failSerialise is
  // set.
  static inline int serialised = 0;
  static inline bool failSerialise = false;

  Thing() = default;
  explicit Thing(int32 v) : value(v) {}
  ~Thing() override {
    if (freed) freed->push_back(this);
  }

  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<Thing, IPersistable>(this, i); }
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitObjects(IObjectVisitor& v) { link.VisitPref(v); }
  void VisitPrefs(IPrefVisitor& v) { v.VisitPref(link); }
  bool RepresentsSubTree() { return true; }
  void Serialise(Archive& ar) {
    if (failSerialise) throw ProgrammingErrorException("Thing : cannot serialise");
    ++serialised;
    ar.WriteInt32(value);
    SerialisePref(ar, link);
  }
  InputArchive Deserialise(InputArchive in) { return DeserialisePref(ReadInt32(in, value), link); }
  void OnCreate(bool) {}

  static AnyInterface Create() {
    Thing* t = new Thing();
    return t->AsIPersistable();
  }

  // "orvo::test::Thing", registered on first use.
  static const ReflectedClass& Record() {
    static const ReflectedClass record = PersistableClassRecord<Thing>("orvo::test::Thing", &Thing::Create);
    static const bool registered = (RegisterReflectedClassGlobally(&record, nullptr), true);
    (void)registered;
    return record;
  }
};

}  // namespace orvo::test
