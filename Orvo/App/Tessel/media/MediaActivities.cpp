/*
 * Builds the nodes for new text, image and image library activities through one shared template,
 * which differs between them only in model class and node name.
 */
#include "Tessel/media/MediaActivities.h"

#include "Tessel/NewObject.h"
#include "ovModel/gen/MImageLib.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/PImageBackdrop.h"

namespace orvo {

namespace {

template <class Model>
MActivity* NewMediaNode(const char* name) {
  // The model is registered before the node takes its persistent reference to it.
  auto* model = NewRegistered<Model>();
  return CreateMActivity(pref<IPersistable>(model->AsIPersistable()), xstring(name));
}

}  // namespace

MActivity* CreateTextActivity() { return NewMediaNode<MTextDoc>("Text"); }

MActivity* CreateImageActivity() { return NewMediaNode<PImageBackdrop>("Image"); }

MActivity* CreateImageLibActivity() { return NewMediaNode<MImageLib>("Images"); }

}  // namespace orvo
