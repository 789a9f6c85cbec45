// Preparing the objects a new value reaches before its operation is
// recorded. A local write may put into a replicated field references to
// objects the application made a moment ago: walking the new value by its
// type byte codes, every new object is made persistent in the working
// set's own OID space (a new object of a class replicated on demand in the
// working set's space for such objects), and every object met in a
// position that owns its target (a `movable` reference) is placed there in
// the object-placement history (an object that had an OID already with a
// new Vdom of its position). What the walk found goes to the delta
// writers through PreparedObjects.
#pragma once

#include <vector>

#include "ovObject/IObject.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovOperation/FieldId.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

class OidOps;
class PSpace;
class PrefBase;
class RawBuffer;
class WorkingSet;

class NonModelPrefPreparer {
 public:
  // Takes the working set's OidOps (DerefNullPrefException for a null
  // reference) and the thread's persistent space, whose OidHigh for new
  // objects becomes the working set's own until the preparer is destroyed.
  NonModelPrefPreparer(WorkingSet& ws, RunStamp stamp, PreparedObjects& out);
  ~NonModelPrefPreparer();
  NonModelPrefPreparer(const NonModelPrefPreparer&) = delete;
  NonModelPrefPreparer& operator=(const NonModelPrefPreparer&) = delete;

  // Walks a value of the type at `value`, held by the model object holder;
  // position: where the value sits (null: nothing in it is placed). The
  // objects the walk makes persistent are walked in turn before this
  // returns.
  void WalkValue(ptr<IPersistable> holder, ReflectionByteCode type, void* value, FieldId* position);
  // Prepares one reference held by holder (position as above).
  void PrepareReference(ptr<IPersistable> holder, PrefBase& reference, const FieldId* position);
  // Walks the objects made persistent so far and not walked yet.
  void Finish();

 private:
  void Walk(ptr<IPersistable> holder, ReflectionByteCode type, void* value, FieldId* position);
  void WalkClass(ptr<IPersistable> holder, const ReflectedClass& c, void* value, FieldId* position);
  void Prepare(ptr<IPersistable> holder, PrefBase& reference, const FieldId* position);
  // A new object's vector of references that does not own them is recorded
  // as inserted whole by the operation that made the object: its elements
  // enter the vector's insertion runs and their places as if they had been
  // inserted once it was placed (a peer takes them so, with the Vdoms of
  // those that moved there), and a null leaves a covered position. Written
  // before the object was recorded (a copy, a duplicate), its elements
  // would have no place, and their erasure would reach no peer.
  void RecordAsInserted(ptr<IPersistable> holder, RawBuffer& vector, const FieldId& position);
  // Takes the null references out of a new object's vector at the
  // position, each leaving a covered position behind.
  void CoverNulls(ptr<IPersistable> holder, RawBuffer& vector, const FieldId& position);
  void MakeNewPersistent(ptr<IPersistable> holder, ptr<IPersistable> object);
  void DeclareRodObject(ptr<IPersistable> holder, ptr<IPersistable> object);

  WorkingSet& ws_;
  OidOps& oidOps_;
  PSpace& space_;
  OidHigh savedHigh_;
  RunStamp stamp_;
  PreparedObjects& out_;
  // Objects made persistent whose contents are still to walk.
  std::vector<ptr<IPersistable>> pending_;
};

// Prepares every reference it visits, without a position.
class PrepareNonModelPrefVisitor final : public IPrefVisitor {
 public:
  PrepareNonModelPrefVisitor(NonModelPrefPreparer& preparer, ptr<IPersistable> holder)
      : preparer_(preparer), holder_(holder) {}
  void VisitPref(PrefBase& p) override { preparer_.PrepareReference(holder_, p, nullptr); }

 private:
  NonModelPrefPreparer& preparer_;
  ptr<IPersistable> holder_;
};

}  // namespace orvo
