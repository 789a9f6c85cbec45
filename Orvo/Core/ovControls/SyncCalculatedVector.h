// A vector of elements calculated one per element of a model vector field
// (a container model's pair of views per message, say), kept in step with
// the field through its insert and erase notifications instead of being
// rebuilt, so that one new element of the field costs one new element here.
//
//   class M final : public SyncCalculatedVectorMixin<M, Row, ...<IObjectBaseMixin<M>>> { ... };
//
// Final gives:
//   FieldAddress GetSyncedField();                 the field followed
//   ssize_t GetSyncedCount();                      its element count now
//   bool IsSyncedElementBuilt(const Element& e);   false for Element{}
//   void BuildSyncedElement(ssize_t i, Element& e);
//   void ReleaseSyncedElement(Element& e);
//   void RenumberSyncedElement(Element& e, ssize_t i);
//
// The first read builds every element and registers the listener. The
// notifications may come on any thread that changes the field under the
// object-space lock (a completion-port worker applying a peer's changes
// among them): there they only make room for new elements, set removed ones
// aside, renumber the elements after them and invalidate the node. Building
// and releasing happen at the node's next evaluation, on the thread that
// reads it (the GUI thread), so a worker never makes or unlinks a view.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObject.h"

namespace orvo {

// A listener of every vector field's insertions and erasures, listed while
// it is added; it hands them to its owner's function. Add and Remove run
// under the object-space lock.
class VectorFieldListener final : public IObjectBaseMixin<VectorFieldListener> {
 public:
  using Fn = void (*)(void* owner, bool insert, bool localOp, ptr<IObject> obj, FieldAddress fa, ssize32 i1,
                      ssize32 i2);
  VectorFieldListener(void* owner, Fn fn) : owner_(owner), fn_(fn) {}
  ~VectorFieldListener() override { Remove(); }
  VectorFieldListener(const VectorFieldListener&) = delete;
  VectorFieldListener& operator=(const VectorFieldListener&) = delete;

  void Add() {
    if (registered_) return;
    AddVectorFieldListener(AsListener());
    registered_ = true;
  }
  void Remove() {
    if (!registered_) return;
    RemoveVectorFieldListener(AsListener());
    registered_ = false;
  }
  bool IsRegistered() const { return registered_; }

 private:
  ptr<IVectorFieldNotifications> AsListener() { return ptr<IVectorFieldNotifications>(this, &kTable); }
  static void Insert(void* p, bool localOp, ptr<IObject> obj, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    auto* l = static_cast<VectorFieldListener*>(p);
    l->fn_(l->owner_, true, localOp, obj, fa, i1, i2);
  }
  static void Erase(void* p, bool localOp, ptr<IObject> obj, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    auto* l = static_cast<VectorFieldListener*>(p);
    l->fn_(l->owner_, false, localOp, obj, fa, i1, i2);
  }
  // The IObject slots are made here rather than copied from kIObjectTable,
  // which a constant expression may not read.
  static constexpr IVectorFieldNotifications::Table kTable{gen::MakeTable<IObject, VectorFieldListener>(), &Insert,
                                                           &Erase};

  void* owner_;
  Fn fn_;
  bool registered_ = false;
};

template <class Final, class Element, class Base>
class SyncCalculatedVectorMixin : public Base {
 public:
  using Base::Base;
  SyncCalculatedVectorMixin(const SyncCalculatedVectorMixin&) = delete;
  SyncCalculatedVectorMixin& operator=(const SyncCalculatedVectorMixin&) = delete;
  // Final is gone by now: the elements are dropped without being released
  // (the owner's OnDestroyViewModel evicts them first).
  ~SyncCalculatedVectorMixin() {
    listener_.Remove();
    node_.DropWithoutRelease();
  }

  // The elements, brought up to date (the read is recorded).
  const std::vector<Element>& GetSyncedElements() {
    node_.Evaluate();
    return elements_;
  }
  // The elements as they stand (nothing is built).
  const std::vector<Element>& LastSyncedElements() const { return elements_; }
  // The elements an erasure took out, which the next read releases: the
  // owner's VisitObjects visits them with the rest (the collector would
  // otherwise take what they hold before they are released).
  const std::vector<Element>& SetAsideElements() const { return setAside_; }
  bool IsSyncedVectorBuilt() const { return built_; }
  bool IsSyncListenerRegistered() const { return listener_.IsRegistered(); }
  DGDepNode& SyncedVectorNode() { return node_; }

  // Stops following the field: the listener goes and the next read builds
  // every element anew (releasing those held).
  void UnsyncVector() {
    listener_.Remove();
    built_ = false;
    node_.Invalidate();
  }
  // Releases every element and stops following the field.
  void EvictSyncedVector() {
    listener_.Remove();
    node_.Evict();
    node_.ReleaseAll();
  }

 private:
  class Node final : public DGDepNode {
   public:
    explicit Node(SyncCalculatedVectorMixin& m) : m_(m) {}
    ~Node() override { Evict(); }
    bool Recalculate() override {
      m_.Refresh();
      return true;
    }
    void OnEvict() override { ReleaseAll(); }
    xstring GetDescription() override { return xstring("SyncCalculatedVectorMixin::elements_"); }
    void VisitObjects(IObjectVisitor& visitor) override {
      if (!dropped_) VisitPtr(visitor, m_.Self().AsIObject());
    }
    void ReleaseAll() {
      if (dropped_) return;
      m_.SetAside(0, static_cast<ssize_t>(m_.elements_.size()));
      m_.ReleaseSetAside();
      m_.built_ = false;
    }
    void DropWithoutRelease() {
      dropped_ = true;
      Evict();
    }

   private:
    SyncCalculatedVectorMixin& m_;
    bool dropped_ = false;
  };

  Final& Self() { return static_cast<Final&>(*this); }

  void Refresh() {
    Final& f = Self();
    // A count that disagrees with the field (a notification that never
    // came) is mended by building everything again.
    if (built_ && static_cast<ssize_t>(elements_.size()) != f.GetSyncedCount()) built_ = false;
    if (!built_) {
      SetAside(0, static_cast<ssize_t>(elements_.size()));
      elements_.assign(static_cast<size_t>(std::max<ssize_t>(f.GetSyncedCount(), 0)), Element{});
      built_ = true;
      listener_.Add();
    }
    ReleaseSetAside();
    for (size_t i = 0; i < elements_.size(); ++i)
      if (!f.IsSyncedElementBuilt(elements_[i])) f.BuildSyncedElement(static_cast<ssize_t>(i), elements_[i]);
  }

  void SetAside(ssize_t i1, ssize_t i2) {
    for (ssize_t i = i1; i < i2; ++i) setAside_.push_back(std::move(elements_[static_cast<size_t>(i)]));
    elements_.erase(elements_.begin() + i1, elements_.begin() + i2);
  }
  void ReleaseSetAside() {
    std::vector<Element> gone = std::move(setAside_);
    setAside_.clear();
    for (Element& e : gone)
      if (Self().IsSyncedElementBuilt(e)) Self().ReleaseSyncedElement(e);
  }
  void RenumberFrom(ssize_t i) {
    for (size_t j = static_cast<size_t>(i); j < elements_.size(); ++j)
      if (Self().IsSyncedElementBuilt(elements_[j])) Self().RenumberSyncedElement(elements_[j], static_cast<ssize_t>(j));
  }

  static void Heard(void* p, bool insert, bool, ptr<IObject>, FieldAddress fa, ssize32 i1, ssize32 i2) {
    auto& m = *static_cast<SyncCalculatedVectorMixin*>(p);
    if (!m.built_ || fa != m.Self().GetSyncedField()) return;
    const ssize_t n = static_cast<ssize_t>(m.elements_.size());
    if (insert) {
      const ssize_t at = std::clamp<ssize_t>(i1, 0, n);
      const ssize_t count = std::max<ssize_t>(i2 - i1, 0);
      m.elements_.insert(m.elements_.begin() + at, static_cast<size_t>(count), Element{});
      m.RenumberFrom(at + count);
    } else {
      const ssize_t from = std::clamp<ssize_t>(i1, 0, n);
      const ssize_t to = std::clamp<ssize_t>(i2, from, n);
      m.SetAside(from, to);
      m.RenumberFrom(from);
    }
    m.node_.Invalidate();
  }

  std::vector<Element> elements_;
  // Elements removed by an erasure, released at the next evaluation.
  std::vector<Element> setAside_;
  bool built_ = false;
  VectorFieldListener listener_{this, &Heard};
  Node node_{*this};
};

}  // namespace orvo
