/*
 * Tracks which model fields were read during evaluation, so that a later write can invalidate
 * their readers. A read barrier walks the object's tree along the field's path and makes the
 * levels and the field node it lacks; a write walks the same path and invalidates what it meets.
 * Evicting a node takes it out of the tree and prunes the levels left empty, while removing an
 * object drops its whole tree under the busy_ flag. Transient fields use a flat map by address
 * instead. The free functions at the end apply all this to the calling thread's DGSystem.
 */
#include "ovObject/ModelFieldNodes.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "ovObject/DGSystem.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelPathWalker.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

uintptr_t AddressKey(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void AppendHex(xstring& out, const void* p) {
  // Two digits for each byte of a pointer and the terminator: with 8-byte pointers, 0x1A2B is
  // written as 0000000000001A2B.
  char text[2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)), AddressKey(p));
  out += text;
}

// The field node that a slot stands for: the node itself, or the whole-field
// node of an internal node.
DGIndepNodeForModelField* FieldNodeOf(DgiNode* n) {
  if (!n) return nullptr;
  if (n->kind == DgiNode::kField) return static_cast<DGIndepNodeForModelField*>(n);
  return static_cast<InternalDgiNode*>(n)->whole;
}

// The child slot of an internal node for the next step of the path, or null
// when there is none. Map keys are serialised values of one type, so none is
// a proper prefix of another: the key of the step is the greatest key not
// above the rest of the path, when that key is a prefix of it.
DgiNode** ChildSlot(DgiNode* n, InputArchive& in) {
  if (n->kind == DgiNode::kVector) {
    auto& children = static_cast<VecDgiNode*>(n)->children;
    uint32 i;
    in = DecodeCompactUInt32(in, i);
    // The vector is only as long as the highest index read so far, so a larger index means that
    // nothing there was read.
    return i < children.size() ? &children[i] : nullptr;
  }
  auto& children = static_cast<MapDgiNode*>(n)->children;
  const octet* rest = in.GetCursor();
  // With the keys 05 and 09 and the rest 09 02, upper_bound passes 09, since a prefix sorts before
  // the longer string, and returns the end. The step back lands on 09, which matches, and one byte
  // is skipped to leave 02 for the next step.
  auto it = children.upper_bound(MapKeyBytes{rest, in.GetEnd()});
  if (it == children.begin()) return nullptr;
  --it;
  const xstring& key = it->first;
  const auto length = static_cast<size_t>(key.Length());
  if (length > in.GetRemaining() || !EqualBytes(key.begin(), key.end(), rest)) return nullptr;
  in = in.Skip(length);
  return &it->second;
}

// RemoveFieldNode clears slots without removing them from their container, so a level is empty
// when it holds no non-null child, whatever the container's size.
bool IsEmptyInternal(const DgiNode* n) {
  if (static_cast<const InternalDgiNode*>(n)->whole) return false;
  if (n->kind == DgiNode::kVector) {
    for (const DgiNode* c : static_cast<const VecDgiNode*>(n)->children)
      if (c) return false;
    return true;
  }
  for (const auto& [key, c] : static_cast<const MapDgiNode*>(n)->children)
    if (c) return false;
  return true;
}

// Makes sure a slot holds an internal node of the kind; a field node found
// there becomes its whole-field node.
template <class Internal>
Internal* MakeInternal(DgiNode** slot) {
  DgiNode* n = *slot;
  // The cast is unchecked: the steps taken from one place in an object's tree must all be map
  // steps or all be indexed steps.
  if (n && n->kind != DgiNode::kField) return static_cast<Internal*>(n);
  auto* internal = new Internal;
  // An empty slot gives a null whole-field node here; a field node moves down one level, so
  // earlier reads of the whole field stay recorded.
  internal->whole = static_cast<DGIndepNodeForModelField*>(n);
  *slot = internal;
  return internal;
}

// Walks a subtree depth first: onField(field node) for every field node,
// whole-field nodes of internal nodes included, and onInternal(node) for
// every internal node after its whole-field node.
template <class OnField, class OnInternal>
void WalkTree(DgiNode* root, OnField&& onField, OnInternal&& onInternal) {
  // An explicit stack keeps deep trees off the call stack. The callbacks may delete the field node
  // they are given, because the walk doesn't touch it afterwards.
  std::vector<DgiNode*> pending{root};
  while (!pending.empty()) {
    DgiNode* n = pending.back();
    pending.pop_back();
    if (!n) continue;
    if (n->kind == DgiNode::kField) {
      onField(static_cast<DGIndepNodeForModelField*>(n));
      continue;
    }
    auto* internal = static_cast<InternalDgiNode*>(n);
    if (internal->whole) onField(internal->whole);
    if (n->kind == DgiNode::kVector) {
      auto& children = static_cast<VecDgiNode*>(n)->children;
      pending.insert(pending.end(), children.begin(), children.end());
    } else {
      for (auto& [key, c] : static_cast<MapDgiNode*>(n)->children) pending.push_back(c);
    }
    onInternal(internal);
  }
}

// The model field of the object's class at the offset, or null.
const ReflectedModelField* FindModelFieldAt(ptr<IObject> object, int64 offset) {
  const ReflectedClass* cls = object.GetReflectedClass();
  if (!cls) return nullptr;
  // When the class only refers to an embedded model, the offset is made relative to that model:
  // offset 40 with the model at 16 is looked up as 24 in the model's own class.
  if (cls->ReferencesModel()) {
    const ReflectedModelField& embedded = *cls->GetEmbeddedModel();
    offset -= embedded.Offset;
    cls = ReflectedClassRegistry::Find(embedded.Name);
    if (!cls) return nullptr;
  }
  for (ssize32 i = 0; i < cls->NumModelFields; ++i) {
    // Only the exact start of a field matches; an offset inside a field finds nothing.
    if (cls->ModelFields[i].Offset == offset) return &cls->ModelFields[i];
  }
  return nullptr;
}

}  // namespace

// The two mixed overloads let the map be searched with bytes still inside a path, without building
// an xstring. They must order keys exactly as the xstring comparison does, or lookups would miss
// entries.
bool MapKeyLess::operator()(const xstring& a, MapKeyBytes b) const {
  return CompareBytes(a.begin(), a.end(), b.begin, b.end) < 0;
}
bool MapKeyLess::operator()(MapKeyBytes a, const xstring& b) const {
  return CompareBytes(a.begin, a.end, b.begin(), b.end()) < 0;
}

void AppendObjectDescription(xstring& out, ptr<IObject> object) {
  if (!object) {
    out += "null";
    return;
  }
  if (const ReflectedClass* cls = object.GetReflectedClass()) {
    out += cls->Name;
  } else {
    out += "[?]";
  }
  out += ':';
  AppendHex(out, object.Object);
}

// ---------------------------------------------------------------------------

void DGIndepNodeForModelField::OnEvict() { index_.RemoveFieldNode(this); }

xstring DGIndepNodeForModelField::GetDescription() {
  xstring d;
  AppendObjectDescription(d, object_);
  const ReflectedClass* cls = object_ ? object_.GetReflectedClass() : nullptr;
  if (cls) {
    // The text is built apart from d, so that a path which fails halfway leaves no partial field
    // text before the raw steps.
    xstring fields;
    try {
      AppendModelPathText(fields, path_, *cls, object_.Object);
      d += fields;
      return d;
    } catch (...) {
      // A description never raises: fall back to the raw steps.
    }
  }
  // The raw form is a dot and two hexadecimal digits per path byte: the bytes 01 0A give ".010A".
  d += '.';
  for (octet b : path_) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    d += text;
  }
  return d;
}

void DGIndepNodeForModelField::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, object_); }

// ---------------------------------------------------------------------------

DgiNodeMap::~DgiNodeMap() {
  for (auto& [address, entry] : objects_) {
    if (!entry.root) continue;
    xstring object;
    AppendObjectDescription(object, entry.object);
    Tracer t;
    t << "ERROR: Object with indep nodes remaining : " << object << '\n';
    // While this is set, RemoveFieldNode returns at once and leaves the tree being walked alone.
    busy_ = true;
    DeleteTree(entry.root, false);
  }
}

DgiNode* DgiNodeMap::GetRoot(const void* object) const {
  auto it = objects_.find(AddressKey(object));
  return it == objects_.end() ? nullptr : it->second.root;
}

// An empty path yields the root slot. The slot returned may itself hold null, which callers have
// to test.
DgiNode* const* DgiNodeMap::FindSlot(const Path& path, const void* object) const {
  auto it = objects_.find(AddressKey(object));
  if (it == objects_.end()) return nullptr;
  DgiNode* const* slot = &it->second.root;
  InputArchive in(path.begin(), path.end());
  while (!in.AtEnd()) {
    DgiNode* n = *slot;
    // A field node has no children, so a path that goes on below it leads to nothing recorded.
    if (!n || n->kind == DgiNode::kField) return nullptr;
    slot = ChildSlot(n, in);
    if (!slot) return nullptr;
  }
  return slot;
}

DGIndepNodeForModelField* DgiNodeMap::FindFieldNode(const Path& path, const void* object) const {
  DgiNode* const* slot = FindSlot(path, object);
  return slot ? FieldNodeOf(*slot) : nullptr;
}

// The common case is a field already in the index, which needs one lookup and no decoding into
// steps.
void DgiNodeMap::ReadBarrier(const Path& path, ptr<IObject> object) {
  if (DGIndepNodeForModelField* node = FindFieldNode(path, object.Object)) {
    node->ReadBarrier();
    return;
  }

  // First read of the field: take the steps apart (checking them against
  // the object's type when it is reflected) before anything is made. An
  // object whose class is not reflected has only indexed steps.
  std::vector<ModelPathStepInfo> steps;
  if (const ReflectedClass* cls = object.GetReflectedClass()) {
    ModelPathWalker walker(path, *cls, object.Object);
    while (!walker.AtEnd()) steps.push_back(walker.Next());
  } else {
    for (InputArchive in(path.begin(), path.end()); !in.AtEnd();) {
      ModelPathStepInfo& step = steps.emplace_back();
      step.kind = EModelPathStep::Element;
      in = DecodeCompactUInt32(in, step.index);
    }
  }

  Entry& entry = objects_[AddressKey(object.Object)];
  entry.object = object;
  DgiNode** slot = &entry.root;
  // Each step turns the current slot into an internal node and moves to its child. For the indexed
  // steps 2 and 5 in an empty tree, the root becomes a vector of 3 slots, its slot 2 a vector of
  // 6, and the field node goes into slot 5.
  for (const ModelPathStepInfo& step : steps) {
    if (step.kind == EModelPathStep::MapEntry) {
      auto& children = MakeInternal<MapDgiNode>(slot)->children;
      // The key bytes are copied into the map, and an existing child under the same key is kept.
      slot = &children.try_emplace(xstring(reinterpret_cast<const xchar*>(step.begin),
                                           static_cast<ssize32>(step.end - step.begin)),
                                   nullptr)
                  .first->second;
    } else {
      auto& children = MakeInternal<VecDgiNode>(slot)->children;
      // Growing can move the slots, so the address of the child is taken only afterwards.
      if (children.size() <= step.index) children.resize(static_cast<size_t>(step.index) + 1, nullptr);
      slot = &children[step.index];
    }
  }

  DGIndepNodeForModelField* node;
  if (!*slot) {
    *slot = node = new DGIndepNodeForModelField(*this, object, path);
  } else {
    // A field node in this slot would have been found by the lookup at the top, so what is here
    // must be an internal node without a whole-field node.
    auto* internal = static_cast<InternalDgiNode*>(*slot);
    internal->whole = node = new DGIndepNodeForModelField(*this, object, path);
  }
  node->ReadBarrier();
}

// The walk follows the path from the root down, so enclosing fields are invalidated before the
// written one. With the path 2, 5, the whole-field nodes of the root and of level 2 are hit first,
// then everything at 5 and below.
void DgiNodeMap::Invalidate(const Path& path, const void* object) {
  auto it = objects_.find(AddressKey(object));
  if (it == objects_.end()) return;
  DgiNode* n = it->second.root;
  InputArchive in(path.begin(), path.end());
  while (n) {
    // The path may have steps left here: writing a part of a field also changes the field that was
    // read.
    if (n->kind == DgiNode::kField) {
      static_cast<DGIndepNodeForModelField*>(n)->Invalidate();
      return;
    }
    if (in.AtEnd()) {
      // The whole field was written: so was every part of it.
      WalkTree(n, [](DGIndepNodeForModelField* f) { f->Invalidate(); }, [](InternalDgiNode*) {});
      return;
    }
    if (auto* whole = static_cast<InternalDgiNode*>(n)->whole) whole->Invalidate();
    DgiNode** slot = ChildSlot(n, in);
    // A missing child ends the walk, since no read was recorded at or below it.
    n = slot ? *slot : nullptr;
  }
}

void DgiNodeMap::RemoveFieldNode(DGIndepNodeForModelField* node) {
  // DeleteTree deletes the nodes itself in this state; going on would change the tree under its
  // walk and delete the node twice.
  if (busy_) return;
  auto it = objects_.find(AddressKey(node->GetObject().Object));
  if (it != objects_.end()) {
    // Walk down to the node, remembering the slots passed.
    std::vector<DgiNode**> slots{&it->second.root};
    InputArchive in(node->GetPath().begin(), node->GetPath().end());
    bool found = true;
    while (!in.AtEnd()) {
      DgiNode* n = *slots.back();
      DgiNode** child = n && n->kind != DgiNode::kField ? ChildSlot(n, in) : nullptr;
      if (!child) {
        found = false;
        break;
      }
      slots.push_back(child);
    }
    DgiNode** last = slots.back();
    // The slot is cleared only if it holds this very node, either directly or as the whole-field
    // node of a level.
    if (found && *last == node) {
      *last = nullptr;
    } else if (found && *last && (*last)->kind != DgiNode::kField &&
               static_cast<InternalDgiNode*>(*last)->whole == node) {
      static_cast<InternalDgiNode*>(*last)->whole = nullptr;
    }
    // On the way back, drop the levels left empty.
    for (auto s = slots.rbegin(); s != slots.rend(); ++s) {
      // Slots are visited deepest first, so a level is deleted only after the slots inside it are
      // done with. If 2, 5 was the only node, the inner vector goes, then the root vector, and
      // then the object's entry. A level that still has a node stops the climb.
      DgiNode* n = **s;
      if (!n) continue;
      if (n->kind == DgiNode::kField || !IsEmptyInternal(n)) break;
      delete n;
      **s = nullptr;
    }
    if (!it->second.root) objects_.erase(it);
  }
  delete node;
}

// Internal nodes don't own their children, so both sorts are deleted explicitly. Field nodes go
// during the walk, internal nodes after it.
void DgiNodeMap::DeleteTree(DgiNode* root, bool evict) {
  std::vector<InternalDgiNode*> internals;
  WalkTree(
      root,
      [&](DGIndepNodeForModelField* field) {
        if (evict) field->Evict();
        delete field;
      },
      [&](InternalDgiNode* internal) { internals.push_back(internal); });
  for (InternalDgiNode* n : internals) delete n;
}

void DgiNodeMap::RemoveObject(const void* object) {
  auto it = objects_.find(AddressKey(object));
  if (it == objects_.end()) return;
  DgiNode* root = it->second.root;
  // The entry is erased before the nodes are evicted, so a lookup made meanwhile finds no tree for
  // the object.
  objects_.erase(it);
  struct BusyScope {
    bool& flag;
    // The destructor clears the flag even when an eviction raises.
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
  } busy(busy_);
  DeleteTree(root, true);
}

// ---------------------------------------------------------------------------

void DGIndepNodeForDataModelField::OnEvict() {
  auto it = map_.nodes_.find(AddressKey(key_.fieldAddress));
  // The entry is erased only if it still refers to this node. The key is a member, so it is used
  // before the node deletes itself, and nothing may touch the node after that.
  if (it != map_.nodes_.end() && it->second == this) map_.nodes_.erase(it);
  delete this;
}

xstring DGIndepNodeForDataModelField::GetDescription() {
  if (key_.description && *key_.description) return xstring(key_.description);
  xstring d;
  int64 offset = 0;
  if (key_.object) {
    // The offset is the field's distance from the start of the object. If it matches no model
    // field, the text ends in, say, " + 24"; without an object it is "null + 0".
    offset = static_cast<const octet*>(key_.fieldAddress) - static_cast<const octet*>(key_.object.Object);
    if (const ReflectedModelField* field = FindModelFieldAt(key_.object, offset)) {
      d += key_.object.GetReflectedClass()->Name;
      d += "::";
      d += field->Name;
      return d;
    }
  }
  AppendObjectDescription(d, key_.object);
  char text[32];
  std::snprintf(text, sizeof text, " + %" PRId64, offset);
  d += text;
  return d;
}

void DGIndepNodeForDataModelField::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, key_.object); }

DataModelFieldMap::~DataModelFieldMap() {
  // Nodes are deleted directly, because OnEvict would erase entries from the map during this loop.
  for (auto& [address, node] : nodes_) delete node;
}

DGIndepNodeForDataModelField* DataModelFieldMap::Find(const void* fieldAddress) const {
  auto it = nodes_.find(AddressKey(fieldAddress));
  return it == nodes_.end() ? nullptr : it->second;
}

DGIndepNodeForDataModelField& DataModelFieldMap::Get(const DataModelFieldKey& key) {
  // Only the address identifies the field: an existing node keeps the object and description it
  // was first made with.
  DGIndepNodeForDataModelField*& node = nodes_[AddressKey(key.fieldAddress)];
  if (!node) node = new DGIndepNodeForDataModelField(*this, key);
  return *node;
}

// ---------------------------------------------------------------------------

void ModelFieldReadBarrier(const Path& path, ptr<IObject> object) {
  DGSystem* system = FindThreadDGSystem();
  // Outside an evaluation there is no reader to record, so no node is made.
  if (system && system->GetNodeUnderEvaluation()) system->GetDgiNodeMap().ReadBarrier(path, object);
}

void InvalidateModelField(const Path& path, const void* object) {
  if (DGSystem* system = FindThreadDGSystem()) system->GetDgiNodeMap().Invalidate(path, object);
}

// Trees are keyed by address. If they outlived the object, a new object at the same address would
// be taken for the old one.
void RemoveObjectDgiNodes(const void* object) {
  if (DGSystem* system = FindThreadDGSystem()) system->GetDgiNodeMap().RemoveObject(object);
}

DGIndepNodeForDataModelField* FindDataModelFieldIndepNode(const DataModelFieldKey& key) {
  return GetThreadDGSystem().GetDataModelFieldMap().Find(key.fieldAddress);
}

DGIndepNodeForDataModelField& GetDataModelFieldIndepNode(const DataModelFieldKey& key) {
  // This returns a reference, so there is no null case as in the calls above: the thread is
  // expected to have a space.
  return GetThreadDGSystem().GetDataModelFieldMap().Get(key);
}

}  // namespace orvo
