#include "Tessel/media/MediaActivities.h"

#include "Tessel/NewObject.h"
#include "ovModel/ovModel.gen.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {

namespace {

template <class Model>
MActivity* NewMediaNode(const char* name) {
  auto* model = NewRegistered<Model>();
  return CreateMActivity(pref<IPersistable>(model->AsIPersistable()), xstring(name));
}

}  // namespace

MActivity* CreateTextActivity() { return NewMediaNode<MTextDoc>("Text"); }

MActivity* CreateImageActivity() { return NewMediaNode<PImageBackdrop>("Image"); }

MActivity* CreateImageLibActivity() { return NewMediaNode<MImageLib>("Images"); }

}  // namespace orvo
