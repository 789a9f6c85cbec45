// The browser's root view: the page of the current address, through an
// indirection control.
#pragma once

#include "ovControls/containers/IndirectionNodeModel.h"
#include "ovControls/gen/IIndirectionCtrlModel.h"
#include "ovObject/ModelMixin.h"

namespace orvo {

class Browser;

// The root view's model: the page the browser's handler makes for the
// current address, remade whenever the address changes; the child,
// "BrowserViewModel::GetChildView()", is the page of the address.
class BrowserViewModel final
    : public IndirectionNodeModelMixin<BrowserViewModel, IObjectBaseMixin<BrowserViewModel>> {
 public:
  explicit BrowserViewModel(Browser* browser);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<BrowserViewModel, IViewModel, IIndirectionCtrlModel>(this, i);
  }
  ptr<IIndirectionCtrlModel> AsModel() { return gen::InterfaceOf<IIndirectionCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // IViewModel
  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  // Tells the handler, then drops the page.
  void OnDestroyViewModel();

  // The page of the current address, made anew.
  ptr<IView> MakeChildView();

 private:
  Browser* browser_;
};

// The browser's root view.
ptr<IView> CreateBrowserView(Browser* browser);

}  // namespace orvo
