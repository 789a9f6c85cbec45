// The reflected records of the application's run-time classes (written by
// hand, not generated): a class implementing IObject whose transient model
// (a model struct of Tessel.ovd with its transient mixin) lies embedded in
// the object, or which has none.
#pragma once

#include "ovObject/IObject.h"
#include "ovObject/Reflection.h"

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
      }
      return c;
    }();
    return record;
  }
  static void NoteModelOffset(const Final& instance) { model_.Offset = instance.GetModelOffset(); }

 private:
  static inline ReflectedModelField model_ = {nullptr, 0, nullptr, 0, -1, nullptr};
};

}  // namespace orvo
