// Objects replicated on demand as they travel between replicas. Such an
// object is written once and never changed; it goes out whole:
//
//   OID        its OidHigh through the stream's OidHigh coder, then its
//              compact OidLow when the OidHigh is not 0
//   class      one byte k: 0 is followed by the compact byte length and the
//              bytes of the class's qualified name, which enters the
//              half's name cache; 1 to 255 name cache slot k - 1
//   body       what the object's Serialise writes; every reference inside
//              writes its OidHigh through the same coder
//
// A writer half and the reader half that reads its output start empty
// together and see the same objects in the same order. Each half is used by
// one thread at a time, under the object-space lock.
#pragma once

#include "ovObject/IObject.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/OidHighCoder.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

class WorkingSet;
class WorkingSetMachine;

class RodWriterHalf {
 public:
  explicit RodWriterHalf(OidSpaceMap* map) : oidHighs_(map) {}
  RodWriterHalf(const RodWriterHalf&) = delete;
  RodWriterHalf& operator=(const RodWriterHalf&) = delete;

  // Appends the object's encoding. The archive's OidHigh hook is the
  // half's coder while the body is written, and is restored even when
  // Serialise raises.
  void WriteObject(Archive& ar, ptr<IPersistable> object);
  // An OID as the object's first field writes it.
  void WriteOid(Archive& ar, OID oid) { WriteStreamOid(ar, oidHighs_, oid); }
  void WriteOidHigh(Archive& ar, OidHigh high) { oidHighs_.Write(ar, high); }

  OidHighWriter& GetOidHighWriter() { return oidHighs_; }

 private:
  StringCache classNames_;
  OidHighWriter oidHighs_;
};

class RodReaderHalf {
 public:
  explicit RodReaderHalf(OidSpaceMap* map) : oidHighs_(map) {}
  RodReaderHalf(const RodReaderHalf&) = delete;
  RodReaderHalf& operator=(const RodReaderHalf&) = delete;

  // Reads one encoding into a new instance registered with the thread's
  // object space (its collector frees it unless it is kept): the OID, the
  // class and the body. The thread's OidHigh deserialiser is the half's
  // while the body is read. Refused with DeserialisationException: a null
  // OID, a class that is not registered, not replicated on demand, cannot
  // be created or has no IPersistable.
  InputArchive ReadObject(InputArchive in, OID& oid, ptr<IPersistable>& object);
  InputArchive ReadOid(InputArchive in, OID& oid) { return ReadStreamOid(in, oidHighs_, oid); }
  InputArchive ReadOidHigh(InputArchive in, OidHigh& high) { return oidHighs_.Read(in, high); }

  OidHighReader& GetOidHighReader() { return oidHighs_; }

 private:
  StringCache classNames_;
  OidHighReader oidHighs_;
};

// Whether an object of the OID may come from a peer: not in a space in
// which this replica gives out OIDs itself (its own space and its space of
// objects replicated on demand), whose objects only it makes.
bool IsForeignRodOid(const WorkingSet& ws, OID oid);

const ReflectedClass& GetReflectedClass_RodWriter();
const ReflectedClass& GetReflectedClass_RodReader();

// One object's encoding for other code; made by the machine's
// CreateRodWriter and owned by whoever asked for it.
class RodWriter {
 public:
  explicit RodWriter(WorkingSetMachine& machine);

  void SerialiseObject(Archive& ar, ptr<IPersistable> object) { half_.WriteObject(ar, object); }
  // Deletes the writer.
  void Close() { delete this; }

 private:
  RodWriterHalf half_;
};

// Reads what a RodWriter wrote, into the machine's persistent space, which
// must be the thread's; made by the machine's CreateRodReader.
class RodReader {
 public:
  explicit RodReader(WorkingSetMachine& machine);

  // Reads one object and answers it: a new one, entered under its OID and
  // told OnCreate(false); or, when the OID has an object already (resident
  // or stored), that object, untouched, the one read being left to the
  // collector. An OID in one of this replica's own allocation spaces, or
  // one the space cannot enter and holds nothing under, raises
  // DeserialisationException, as does everything ReadObject refuses.
  InputArchive DeserialiseObject(InputArchive in, ptr<IPersistable>& object);
  // Deletes the reader.
  void Close() { delete this; }

 private:
  WorkingSetMachine& machine_;
  RodReaderHalf half_;
};

}  // namespace orvo
