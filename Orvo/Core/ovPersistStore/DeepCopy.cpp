#include "ovPersistStore/DeepCopy.h"

#include <new>
#include <unordered_map>
#include <vector>

#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

namespace {

// A copy of the object alone, registered with the thread's object space;
// null when its class cannot copy it.
ptr<IPersistable> CopyOne(ptr<IPersistable> po) {
  const ReflectedClass* c = po.GetReflectedClass();
  if (c == nullptr || c->Ops.CopyConstructN == nullptr || c->IObjectTable == nullptr) return {};
  void* memory = ::operator new(static_cast<size_t>(c->Size));
  try {
    c->Ops.CopyConstructN(memory, c->Size, po.Object, c->Size, 1);
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
  const ptr<IObject> object(memory, c->IObjectTable);
  RegisterGcObject(object);
  return QueryIPersistable(object);
}

// Fills the copies: each reference of a copy is bound and made a transient
// reference to the copy of its object. Depth first with a stack of its own,
// so that a long chain cannot exhaust the thread's.
class DeepCopier final : public IPrefVisitor {
 public:
  ptr<IPersistable> Copy(ptr<IPersistable> root) {
    const ptr<IPersistable> copy = CopyOne(root);
    if (!copy) return {};
    copies_[root.Object] = copy;
    pending_.push_back(copy);
    while (!pending_.empty() && !failed_) {
      current_ = pending_.back();
      pending_.pop_back();
      current_.VisitPrefs(*this);
    }
    return failed_ ? ptr<IPersistable>() : copy;
  }

  void VisitPref(PrefBase& p) override {
    if (failed_) return;
    const ptr<IPersistable> target = DerefPref(p);
    if (!target) return;
    ptr<IPersistable>& copy = copies_[target.Object];
    if (!copy) {
      copy = CopyOne(target);
      if (!copy) {
        failed_ = true;
        return;
      }
      pending_.push_back(copy);
    }
    p = PrefBase(copy);
  }
  void SetCopyTarget(void* address) override { *static_cast<PrefBase*>(address) = PrefBase(current_); }

 private:
  std::unordered_map<const void*, ptr<IPersistable>> copies_;
  std::vector<ptr<IPersistable>> pending_;
  ptr<IPersistable> current_;
  bool failed_ = false;
};

}  // namespace

ptr<IPersistable> SynchronousDeepCopyPersistableObject(ptr<IPersistable> po) {
  if (!po) return {};
  DeepCopier copier;
  return copier.Copy(po);
}

}  // namespace orvo
