// The reflected records of the application's run-time classes (written by
// hand, not generated): a class implementing IObject whose transient model
// (a model struct of Tessel.ovd with its transient mixin) lies embedded in
// the object, or which has none. An object with a model compares and prints
// as its model does.
#pragma once

#include "ovObject/IObject.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

// The record of Final, whose embedded model (when Final has one) is at the
// offset that its first instance reports (NoteModelOffset, called by
// Final's constructor): paths of model fields are walked only on instances.
template <class Final>
class RunTimeClass {
 public:
  static const ReflectedClass& Record(const char* name) {
    static const ReflectedClass record = [name] {
      ReflectedClass c{};
      c.Flags = RcfBit(RCF_CLASS);
      c.Name = name;
      c.Size = static_cast<ssize32>(sizeof(Final));
      c.IObjectTable = &Final::kIObjectTable;
      if constexpr (requires { Final::kModelStructName; }) {
        c.Flags |= RcfBit(RCF_REFERENCES_MODEL);
        model_.Name = Final::kModelStructName;
        c.ModelFields = &model_;
        c.Ops.Equal = [](const void* a, const void* b) { return Of(a).GetModel() == Of(b).GetModel(); };
        c.Ops.Less = [](const void* a, const void* b) { return Of(a).GetModel() < Of(b).GetModel(); };
        c.Ops.Print = [](TextWriter& w, const void* v) { Print(w, Of(v).GetModel()); };
      }
      return c;
    }();
    return record;
  }
  static void NoteModelOffset(const Final& instance) { model_.Offset = instance.GetModelOffset(); }

 private:
  static const Final& Of(const void* object) { return *static_cast<const Final*>(object); }

  static inline ReflectedModelField model_ = {nullptr, 0, nullptr, 0, -1, nullptr};
};

}  // namespace orvo
