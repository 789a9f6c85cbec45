#include "ovOperation/RodObjects.h"

#include <cstring>
#include <string>

#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void RodWriterHalf::WriteObject(Archive& ar, ptr<IPersistable> object) {
  if (!object) throw ProgrammingErrorException("RodWriter : no object to write");
  ItemSerialiserScope hook(ar, &oidHighs_);
  WriteStreamOid(ar, oidHighs_, GetOid(object));
  const ReflectedClass* c = object.GetReflectedClass();
  if (c == nullptr) throw ProgrammingErrorException("RodWriter : an object without a reflected class");
  WriteCachedString(ar, classNames_, std::string(c->GetName()));
  object.Serialise(ar);
}

InputArchive RodReaderHalf::ReadObject(InputArchive in, OID& oid, ptr<IPersistable>& object) {
  OidHighDeserialiserScope hook(&oidHighs_);
  in = ReadStreamOid(in, oidHighs_, oid);
  if (oid.IsNull()) ThrowDeserialisationException("An object replicated on demand came with a null OID");
  std::string name;
  in = ReadCachedString(in, classNames_, name);
  const ReflectedClass* c = ReflectedClassRegistry::Find(SubString(name.data(), name.data() + name.size()));
  // Only what replication on demand carries may be made from a peer's bytes.
  if (c == nullptr || !c->ReplicateOnDemand() || !c->CanCreate())
    ThrowDeserialisationException("An object replicated on demand names a class that cannot be made from it");
  // Registered with the thread's object space: should anything below fail,
  // its collector frees the instance.
  const AnyInterface created = c->Create();
  const ptr<IPersistable> made = ptr<IObject>::FromAny(created).Query<IPersistable>();
  if (!made) ThrowDeserialisationException("An object replicated on demand is not persistable");
  in = made.Deserialise(in);
  object = made;
  return in;
}

bool IsForeignRodOid(const WorkingSet& ws, OID oid) {
  return !oid.IsNull() && oid.high != ws.ownOidHigh && (ws.rodOidHigh == 0 || oid.high != ws.rodOidHigh);
}

RodWriter::RodWriter(WorkingSetMachine& machine) : half_(&machine.GetOidSpaceMap()) {}

RodReader::RodReader(WorkingSetMachine& machine) : machine_(machine), half_(&machine.GetOidSpaceMap()) {}

InputArchive RodReader::DeserialiseObject(InputArchive in, ptr<IPersistable>& object) {
  OID oid;
  ptr<IPersistable> made;
  // Read whole before anything is entered: a body that fails half-way
  // leaves nothing persistent behind.
  in = half_.ReadObject(in, oid, made);
  if (!IsForeignRodOid(machine_.GetWorkingSet(), oid))
    ThrowDeserialisationException("An object replicated on demand came for an OID this replica gives out");
  PSpace& space = *machine_.GetPSpace();
  if (space.MakeObjectPersistWithGivenOID(made, oid, false)) {
    made.OnCreate(false);
    object = made;
    return in;
  }
  // The OID is taken: the object held under it stays what it is.
  const ptr<IPersistable> held = space.TryBindObject(oid);
  if (!held) ThrowDeserialisationException("An object replicated on demand came for an OID that cannot hold it");
  object = held;
  return in;
}

}  // namespace orvo
