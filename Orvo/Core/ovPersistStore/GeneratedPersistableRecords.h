// The records and type-operation tables of generated persistent model
// classes. Included by generated sources only.
#pragma once

#include "ovObject/GeneratedCode.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOpsTemplates.h"
#include "ovPersistStore/GeneratedPersistable.h"
#include "ovPersistStore/PersistableRecord.h"

namespace orvo::gen {

// The operations of persistent class X on whole objects: equality, order and
// printing of the model fields where the declaration has them (Bits), the
// object form (the module's newest version row, then the fields), and, for a
// class that holds references, their visits. Construction gives the declared
// defaults; a copy is a new object (fresh system and persistent state) with
// the fields copied; assignment copies the fields alone.
template <class X, uint32 Bits>
struct PersistentClassOps {
  static bool Equal(const X& a, const X& b)
    requires((Bits & kOpEqual) != 0)
  {
    return a == b;
  }
  static bool Less(const X& a, const X& b)
    requires((Bits & kOpLess) != 0)
  {
    return a < b;
  }
  static void Print(TextWriter& w, const X& v)
    requires((Bits & kOpPrint) != 0)
  {
    PrintField(w, v);
  }
  static void Serialise(Archive& ar, const X& v) { v.Serialise(ar); }
  static InputArchive Deserialise(InputArchive in, X& v) { return v.Deserialise(in); }
  static void VisitObjects(IObjectVisitor& visitor, const X& v)
    requires(X::kHoldsReferences)
  {
    v.VisitObjects(visitor);
  }
  static void VisitPrefs(IPrefVisitor& visitor, X& v)
    requires(X::kHoldsReferences)
  {
    v.VisitPrefs(visitor);
  }
};

// The record of persistent class X: a model class whose objects implement
// IObject and IPersistable, with its model fields, its IObject table, its
// create function and its type-operation table; replicateOnDemand sets the
// class flag by which the replication engine fetches objects' contents only
// when a peer asks for them.
template <class X, uint32 Bits = kOpEqual | kOpLess | kOpPrint | kOpSerialise>
ReflectedClass PersistentClassRecord(const char* name, const ReflectedModelField* fields, ssize32 numFields,
                                     StringTable strings, bool replicateOnDemand = false) {
  ReflectedClass r = PersistableClassRecord<X>(name, &CreatePersistentObject<X>,
                                               replicateOnDemand ? RcfBit(RCF_REPLICATE_ON_DEMAND) : 0u);
  r.ModelFields = fields;
  r.NumModelFields = numFields;
  r.Strings = strings;
  r.Ops = MakeTypeOps<X, PersistentClassOps<X, Bits>>();
  return r;
}

}  // namespace orvo::gen
