/*
 * Makes reflection descriptors findable by name in two structures: one mutex-guarded sorted map
 * per descriptor kind, and a tree of namespaces divided at "::". Both store plain descriptor
 * pointers, which they neither copy nor free, and neither replaces an entry that is already
 * present. In the tree a qualified name is first split into identifiers; all but the last select
 * child namespaces, and the last names the element.
 */
#include "ovObject/ReflectionRegistry.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

namespace {
// The view points at the caller's characters, so lookups copy nothing; a name becomes a
// std::string only where a map has to keep it.
std::string_view View(SubString s) { return std::string_view(s.Begin, static_cast<size_t>(s.Length())); }
SubString Sub(std::string_view s) { return SubString(s.data(), s.data() + s.size()); }
}  // namespace

// ---------------------------------------------------------------------------
// Registries

// std::string orders as unsigned bytes with a proper prefix first.
template <class T>
struct ReflectionRegistry<T>::Impl {
  mutable std::mutex mutex;
  // std::less<> lets find compare a string_view directly, without building a std::string key.
  std::map<std::string, const T*, std::less<>> map;
};

template <class T>
ReflectionRegistry<T>::ReflectionRegistry() : impl_(new Impl) {}

template <class T>
ReflectionRegistry<T>& ReflectionRegistry<T>::Get() {
  // Initialising a local static is thread-safe, so concurrent first calls get the same registry.
  // It is held by pointer so that no destructor runs at exit.
  static ReflectionRegistry* const registry = new ReflectionRegistry();
  return *registry;
}

template <class T>
const T* ReflectionRegistry<T>::Lookup(SubString name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->map.find(View(name));
  return it == impl_->map.end() ? nullptr : it->second;
}

template <class T>
bool ReflectionRegistry<T>::Insert(SubString name, const T* descriptor) {
  std::lock_guard lock(impl_->mutex);
  return impl_->map.try_emplace(std::string(View(name)), descriptor).second;
}

template <class T>
ssize32 ReflectionRegistry<T>::Size() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<ssize32>(impl_->map.size());
}

// The member templates are defined only in this source file, so each descriptor kind needs its
// instantiation here for other files to link against it.
template class ReflectionRegistry<ReflectedInterface>;
template class ReflectionRegistry<ReflectedClass>;
template class ReflectionRegistry<ReflectedVariant>;
template class ReflectionRegistry<ReflectedEnum>;
template class ReflectionRegistry<ReflectedFunctor>;
template class ReflectionRegistry<ReflectedTypedef>;
template class ReflectionRegistry<ReflectedGlobalFunction>;
template class ReflectionRegistry<ReflectedGlobalVariable>;

// ---------------------------------------------------------------------------
// The namespace tree

namespace {

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// Splits "a::b::c" into its identifiers; answers the syntax error, if any.
ENameSpaceError SplitQualifiedName(std::string_view name, std::vector<std::string_view>& ids) {
  // For "a::bc" the first pass stores "a" and moves pos from 1 to 3, the second stores "bc" and
  // ends at 5. "a:b" stops at pos 1 with NSE_COLON_EXPECTED, while "" and "a::" give
  // NSE_IDENTIFIER_EXPECTED. Identifiers found before an error stay in ids, and they are views
  // into name.
  size_t pos = 0;
  for (;;) {
    size_t start = pos;
    if (pos < name.size() && IsIdentifierStart(name[pos])) {
      ++pos;
      while (pos < name.size() && IsIdentifierChar(name[pos])) ++pos;
    }
    if (pos == start) return NSE_IDENTIFIER_EXPECTED;
    ids.push_back(name.substr(start, pos - start));
    if (pos == name.size()) return NSE_OK;
    if (name.substr(pos, 2) != "::") return NSE_COLON_EXPECTED;
    pos += 2;
  }
}

// Walks the live map rather than a snapshot, so the namespace must outlive the iterator. Next and
// the getters need AtEnd to be false.
template <class Map, class Base>
class MapIterator : public Base {
 public:
  explicit MapIterator(const Map& map) : it_(map.begin()), end_(map.end()) {}
  bool AtEnd() const override { return it_ == end_; }
  void Next() override { ++it_; }
  SubString GetName() const override { return Sub(it_->first); }
  // The object must have come from new, and nothing may touch it after this call.
  void Close() override { delete this; }

 protected:
  typename Map::const_iterator it_, end_;
};

}  // namespace

struct NameSpace::Impl {
  std::string name;
  std::map<std::string, NameSpaceElement, std::less<>> elements;
  // Owning the children through unique_ptr keeps NameSpace addresses stable as the map grows, and
  // deleting a namespace deletes its whole subtree.
  std::map<std::string, std::unique_ptr<NameSpace>, std::less<>> children;
};

namespace {

using ElementMap = std::map<std::string, NameSpaceElement, std::less<>>;
using ChildMap = std::map<std::string, std::unique_ptr<NameSpace>, std::less<>>;

class ElementIterator final : public MapIterator<ElementMap, NameSpaceElementIterator> {
 public:
  using MapIterator::MapIterator;
  NameSpaceElement GetElement() const override { return it_->second; }
};

class ChildIterator final : public MapIterator<ChildMap, ChildNameSpaceIterator> {
 public:
  using MapIterator::MapIterator;
  NameSpace* GetNameSpace() const override { return it_->second.get(); }
};

}  // namespace

NameSpace::NameSpace(SubString name) : impl_(new Impl{std::string(View(name)), {}, {}}) {}
NameSpace::~NameSpace() { delete impl_; }

SubString NameSpace::GetName() const { return Sub(impl_->name); }

NameSpaceElement NameSpace::FindElement(SubString name) const {
  auto it = impl_->elements.find(View(name));
  return it == impl_->elements.end() ? NameSpaceElement{} : it->second;
}

NameSpace* NameSpace::FindChildNameSpace(SubString name) const {
  auto it = impl_->children.find(View(name));
  return it == impl_->children.end() ? nullptr : it->second.get();
}

NameSpaceElementIterator* NameSpace::GetElementIterator() const { return new ElementIterator(impl_->elements); }
ChildNameSpaceIterator* NameSpace::GetChildNameSpaceIterator() const { return new ChildIterator(impl_->children); }

ENameSpaceError NameSpace::FindElementWithRelativePath(SubString path, NameSpaceElement& element) const {
  // Cleared before parsing, so the caller sees an empty element on each error path.
  element = {};
  std::vector<std::string_view> ids;
  if (ENameSpaceError e = SplitQualifiedName(View(path), ids); e != NSE_OK) return e;
  const NameSpace* ns = this;
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    ns = ns->FindChildNameSpace(Sub(ids[i]));
    if (!ns) return NSE_NAME_NOT_FOUND;
  }
  // A successful split yields at least one identifier, so back() is valid; a path of one
  // identifier is looked up in this namespace itself.
  element = ns->FindElement(Sub(ids.back()));
  return element.Type == NST_Unknown && element.Descriptor == nullptr ? NSE_NAME_NOT_FOUND : NSE_OK;
}

ENameSpaceError NameSpace::Insert(SubString qualifiedName, NameSpaceElement element) {
  // The whole name is checked before anything is created, so a failed
  // insertion leaves the tree as it was.
  std::vector<std::string_view> ids;
  if (ENameSpaceError e = SplitQualifiedName(View(qualifiedName), ids); e != NSE_OK) return e;
  NameSpace* ns = this;
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    NameSpace* child = ns->FindChildNameSpace(Sub(ids[i]));
    if (!child) {
      auto owned = std::make_unique<NameSpace>(Sub(ids[i]));
      child = owned.get();
      ns->impl_->children.emplace(std::string(ids[i]), std::move(owned));
    }
    ns = child;
  }
  // A duplicate can only turn up in a namespace that existed before the call, because a newly
  // created one is empty. This error therefore leaves no new children behind either.
  if (!ns->impl_->elements.try_emplace(std::string(ids.back()), element).second) return NSE_NAME_ALREADY_IN_USE;
  return NSE_OK;
}

NameSpace& GetTheRootNameSpace() {
  static NameSpace* const root = new NameSpace("");
  return *root;
}

}  // namespace orvo
