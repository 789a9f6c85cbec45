// Independent dependency-graph nodes for model fields.
//
// Model fields carry no node of their own. A node is made for a field when
// the field is read while a dependent node is being evaluated, and kept in an
// index that mirrors the field's Path: one tree per object, one level per
// step. A write invalidates the nodes of the written field, of every field
// that encloses it and of every field below it.
//
// Fields of transient (non-persistent) data models have a simpler index keyed
// by the field's address.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovObject/IObject.h"
#include "ovObject/gen/GetNumObjects.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Path.h"
#include "ovUtils/xstring.h"

namespace orvo {

class DgiNodeMap;
class DataModelFieldMap;

// A node of an object's tree in the index.
class DgiNode {
 public:
  enum Kind : int32 { kField = 0, kVector = 1, kMap = 2 };
  explicit DgiNode(Kind kind) : kind(kind) {}
  virtual ~DgiNode() = default;
  DgiNode(const DgiNode&) = delete;
  DgiNode& operator=(const DgiNode&) = delete;

  const Kind kind;
};

// The independent node of one model field of one object.
class DGIndepNodeForModelField final : public DgiNode, public DGIndepNode {
 public:
  DGIndepNodeForModelField(DgiNodeMap& index, ptr<IObject> object, const Path& path)
      : DgiNode(kField), index_(index), object_(object), path_(path) {}

  ptr<IObject> GetObject() const { return object_; }
  const Path& GetPath() const { return path_; }

  // Removes the node from its index and destroys it.
  void OnEvict() override;
  // The object (its class name, or "null"), ':' and its address, then the
  // fields along the path: ".Field", "[index]" or "[map key]".
  xstring GetDescription() override;
  void VisitObjects(IObjectVisitor& visitor) override;

 private:
  DgiNodeMap& index_;
  ptr<IObject> object_;
  Path path_;
};

// A level of the tree with children; its whole-field node, when present,
// stands for reads of the whole field at this level.
class InternalDgiNode : public DgiNode {
 public:
  using DgiNode::DgiNode;
  DGIndepNodeForModelField* whole = nullptr;
};

// Children indexed by field index, array index or dynamic-array index.
class VecDgiNode final : public InternalDgiNode {
 public:
  VecDgiNode() : InternalDgiNode(kVector) {}
  std::vector<DgiNode*> children;
};

// The serialised key of a map entry, as it stands inside a path.
struct MapKeyBytes {
  const octet* begin;
  const octet* end;
};

// Orders keys as unsigned byte strings, a proper prefix first.
struct MapKeyLess {
  using is_transparent = void;
  bool operator()(const xstring& a, const xstring& b) const { return a < b; }
  bool operator()(const xstring& a, MapKeyBytes b) const;
  bool operator()(MapKeyBytes a, const xstring& b) const;
};

// Children keyed by the serialised key of a map entry.
class MapDgiNode final : public InternalDgiNode {
 public:
  MapDgiNode() : InternalDgiNode(kMap) {}
  std::map<xstring, DgiNode*, MapKeyLess> children;
};

// The per-space index of model-field nodes.
class DgiNodeMap {
 public:
  DgiNodeMap() = default;
  // Traces every object that still has nodes, then frees the trees.
  ~DgiNodeMap();
  DgiNodeMap(const DgiNodeMap&) = delete;
  DgiNodeMap& operator=(const DgiNodeMap&) = delete;

  // Finds or makes the node of the field and applies its read barrier.
  void ReadBarrier(const Path& path, ptr<IObject> object);
  // Invalidates the nodes of the field, of the fields enclosing it and of
  // the fields below it.
  void Invalidate(const Path& path, const void* object);
  // Evicts and deletes every node of the object.
  void RemoveObject(const void* object);

  // The node of exactly this field, or null.
  DGIndepNodeForModelField* FindFieldNode(const Path& path, const void* object) const;
  // The root of the object's tree, or null.
  DgiNode* GetRoot(const void* object) const;
  ssize32 GetNumObjects() const { return static_cast<ssize32>(objects_.size()); }

  // Calls f(ptr<IObject>) for every object that has nodes.
  template <class F>
  void ForEachObject(F&& f) const {
    for (const auto& [address, entry] : objects_) f(entry.object);
  }

 private:
  friend class DGIndepNodeForModelField;

  struct Entry {
    ptr<IObject> object;
    DgiNode* root = nullptr;
  };

  // The slot that holds the field's node (directly or as the whole-field
  // node of an internal node), or null when the tree does not reach it.
  DgiNode* const* FindSlot(const Path& path, const void* object) const;
  void RemoveFieldNode(DGIndepNodeForModelField* node);
  void DeleteTree(DgiNode* root, bool evict);

  std::map<uintptr_t, Entry> objects_;
  bool busy_ = false;  // set while a whole tree is being deleted
};

// ---------------------------------------------------------------------------
// Fields of transient data models

// What identifies a transient field and names it in diagnostics.
struct DataModelFieldKey {
  const void* fieldAddress = nullptr;
  ptr<IObject> object;
  // Null or empty when the name should be found from the object's class.
  ConstStringZ description = nullptr;
};

class DGIndepNodeForDataModelField final : public DGIndepNode {
 public:
  DGIndepNodeForDataModelField(DataModelFieldMap& map, const DataModelFieldKey& key) : map_(map), key_(key) {}

  const DataModelFieldKey& GetKey() const { return key_; }

  // Removes the node from its map and destroys it.
  void OnEvict() override;
  // The description text when given; else the class name, "::" and the
  // model field's name; else the object, " + " and the field's offset.
  xstring GetDescription() override;
  void VisitObjects(IObjectVisitor& visitor) override;

 private:
  DataModelFieldMap& map_;
  DataModelFieldKey key_;
};

class DataModelFieldMap {
 public:
  DataModelFieldMap() = default;
  ~DataModelFieldMap();
  DataModelFieldMap(const DataModelFieldMap&) = delete;
  DataModelFieldMap& operator=(const DataModelFieldMap&) = delete;

  DGIndepNodeForDataModelField* Find(const void* fieldAddress) const;
  // The field's node, made when absent.
  DGIndepNodeForDataModelField& Get(const DataModelFieldKey& key);
  ssize32 GetCount() const { return static_cast<ssize32>(nodes_.size()); }

  template <class F>
  void ForEachObject(F&& f) const {
    for (const auto& [address, node] : nodes_) f(node->GetKey().object);
  }

 private:
  friend class DGIndepNodeForDataModelField;
  std::map<uintptr_t, DGIndepNodeForDataModelField*> nodes_;
};

// ---------------------------------------------------------------------------
// Entry points on the calling thread's object space

// Records a read of a model field, when the thread has a space and one of
// its nodes is being evaluated; otherwise does nothing.
void ModelFieldReadBarrier(const Path& path, ptr<IObject> object);
// Invalidates the readers of a model field; nothing when the thread has no
// space.
void InvalidateModelField(const Path& path, const void* object);
// Discards the model-field nodes of an object; nothing when the thread has
// no space. Destructors of objects whose fields may have been read call it.
void RemoveObjectDgiNodes(const void* object);

// The node of a transient field in the thread's space, or null.
DGIndepNodeForDataModelField* FindDataModelFieldIndepNode(const DataModelFieldKey& key);
// The same, made when absent.
DGIndepNodeForDataModelField& GetDataModelFieldIndepNode(const DataModelFieldKey& key);

// The description of an object: "null", or its class name, or "[?]" when
// its class is not reflected, then ':' and its address in upper-case
// hexadecimal.
void AppendObjectDescription(xstring& out, ptr<IObject> object);

}  // namespace orvo
