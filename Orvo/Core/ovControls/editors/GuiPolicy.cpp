#include "ovControls/editors/GuiPolicy.h"

#include <memory>

#include "ovControls/gen/GetTheDefaultGuiPolicy.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"

namespace orvo {

xstring& LoadFilePaths::Get(const ReflectedClass& rc, const Path& path) { return paths_[Key{&rc, path}]; }

bool IsClassFieldHidden(const ReflectedClass& rc, int64 fieldIndex) {
  if (fieldIndex < 0 || fieldIndex >= rc.GetNumModelFields()) return false;
  const ReflectedModelField& f = rc.GetModelField(static_cast<ssize32>(fieldIndex));
  MetaData md(ReflectionByteCode(f.ByteCode, rc.Strings));
  ssize32 arity = 0;
  return md.FindFunctor("hidden", arity);
}

namespace {

// The process's default policy; null before the first use and again once
// the object space that owned it has destroyed it.
TheDefaultGuiPolicy* gTheDefaultGuiPolicy = nullptr;

}  // namespace

TheDefaultGuiPolicy::~TheDefaultGuiPolicy() {
  if (gTheDefaultGuiPolicy == this) gTheDefaultGuiPolicy = nullptr;
}

ptr<IGuiPolicy> GetTheDefaultGuiPolicy() {
  if (gTheDefaultGuiPolicy == nullptr) {
    auto made = std::make_unique<TheDefaultGuiPolicy>();
    RegisterGcObject(made->AsIObject());
    gTheDefaultGuiPolicy = made.release();
    AddGcRoot(gTheDefaultGuiPolicy->AsIObject());
  }
  return gTheDefaultGuiPolicy->AsPolicy();
}

}  // namespace orvo
