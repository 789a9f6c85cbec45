// The editors of reflected values. For now every one answers "no editor"
// (a null view): the check box, drop-down, string box, grid and dispatch
// models are not written yet, and callers already show nothing for a null
// editor.
#include "ovControls/ovControls.gen.h"

namespace orvo {

ptr<IView> CreateReflectedVarCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                  const ReflectionByteCode&, void*) {
  return {};
}

ptr<IView> CreateBoolVarCtrl(ptr<IGuiPolicy>, const MetaDataParams&, const xstring&, ptr<IObject>, const Path&,
                             bool*) {
  return {};
}

ptr<IView> CreateDropDownListOnEnumFieldOfModel(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                                const ReflectedEnum&, int32*) {
  return {};
}

ptr<IView> CreateEditBoxOnVectorField_xstring(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                              xstring*) {
  return {};
}

ptr<IView> CreateReflectedClassInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                            const ReflectedClass&, void*) {
  return {};
}

ptr<IView> CreateReflectedArrayInstanceCtrl(ptr<IGuiPolicy>, const MetaDataParams&, ptr<IObject>, const Path&,
                                            const ReflectionByteCode&, int64, void*) {
  return {};
}

}  // namespace orvo
