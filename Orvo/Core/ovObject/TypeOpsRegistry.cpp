/*
 * Resolves a type byte code to the table of operations for its values. The lookup first reduces
 * the code to its underlying type, then tries the built-in tables, the descriptor of a class or
 * variant, the installed reference table and finally a mutex-guarded map. The reference table and
 * the two delta functions sit in atomic slots. A release store paired with an acquire load means
 * that a reader who sees a pointer also sees everything written before it was installed.
 */
#include <atomic>
#include <map>
#include <mutex>

#include "ovObject/BuiltinTypeOps.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/TypeOps.h"

namespace orvo {

struct TypeOpsRegistry::Impl {
  std::mutex mutex;
  std::map<ReflectionByteCodeValue, const TypeOps*> tables;
};

// Never deleting the registry keeps lookups valid even from destructors that run at process exit.
TypeOpsRegistry& GetTheTypeOpsRegistry() {
  static TypeOpsRegistry* registry = [] {
    auto* r = new TypeOpsRegistry;
    r->impl_ = new TypeOpsRegistry::Impl;
    return r;
  }();
  return *registry;
}

// Only the pointer is stored, so the table must outlive every later lookup.
bool TypeOpsRegistry::Register(const ReflectionByteCodeValue& type, const TypeOps* ops) {
  std::lock_guard lock(impl_->mutex);
  return impl_->tables.emplace(type, ops).second;
}

const TypeOps* TypeOpsRegistry::Find(const ReflectionByteCodeValue& type) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->tables.find(type);
  return it == impl_->tables.end() ? nullptr : it->second;
}

namespace {
std::atomic<const TypeOps*> prefTypeOps{nullptr};
std::atomic<PrefDeltaSerialiser> prefDeltaSerialiser{nullptr};
std::atomic<PrefDeltaDeserialiser> prefDeltaDeserialiser{nullptr};
}  // namespace

void InstallPrefTypeOps(const TypeOps* ops) { prefTypeOps.store(ops, std::memory_order_release); }

void InstallPrefDeltaSerialiser(PrefDeltaSerialiser serialiser) {
  prefDeltaSerialiser.store(serialiser, std::memory_order_release);
}
void InstallPrefDeltaDeserialiser(PrefDeltaDeserialiser deserialiser) {
  prefDeltaDeserialiser.store(deserialiser, std::memory_order_release);
}
PrefDeltaSerialiser GetPrefDeltaSerialiser() { return prefDeltaSerialiser.load(std::memory_order_acquire); }
PrefDeltaDeserialiser GetPrefDeltaDeserialiser() { return prefDeltaDeserialiser.load(std::memory_order_acquire); }

const TypeOps* GetTypeOpsFromByteCode(ReflectionByteCode type) {
  type.AdvanceToUnderlyingType();
  const ETypeByteCode code = type.ReadType();
  if (const TypeOps* builtin = GetBuiltinTypeOps(code)) return builtin;
  switch (code) {
    case FT_CLASS: {
      const ReflectedClass* c = type.GetReflectedClass();
      return c ? &c->Ops : nullptr;
    }
    case FT_VARIANT: {
      const ReflectedVariant* v = type.GetReflectedVariant();
      return v ? &v->Ops : nullptr;
    }
    case FT_PREF:
    case FT_CREF: return prefTypeOps.load(std::memory_order_acquire);
    // The key is built after the advance above, so a table registered under a qualified or typedef
    // form is not found here.
    default: return GetTheTypeOpsRegistry().Find(ReflectionByteCodeValue(type));
  }
}

}  // namespace orvo
