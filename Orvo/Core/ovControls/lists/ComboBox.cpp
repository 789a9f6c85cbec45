/*
 * Makes combo boxes through the view factory registry, looked up under "ComboBox", so a box takes
 * its look from the factory registered there; the archive functions carry a factory's Params and
 * nothing else of it.
 */
#include "ovControls/gen/CreateComboBox.h"
#include "ovControls/gen/CreateComboBoxFactory.h"
#include "ovControls/lists/ComboBox.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

ptr<IViewFactory> CreateComboBoxFactory(const MComboBoxFactory& m) { return MakeRegisteredFactory<ComboBoxFactoryObject>(m); }

void SerialiseValue(Archive& ar, const ComboBoxFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, ComboBoxFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateComboBox(ptr<IComboBoxModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("ComboBox", &IComboBoxModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
