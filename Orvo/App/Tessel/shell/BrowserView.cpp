/*
 * Shows the browser's current page as the child of an indirection control. The control works on a
 * model that asks the browser's handler for a view of the address.
 */
#include "Tessel/shell/BrowserView.h"

#include "Tessel/shell/Browser.h"
#include "ovControls/gen/CreateIndirectionCtrl.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

BrowserViewModel::BrowserViewModel(Browser* browser)
    : IndirectionNodeModelMixin("BrowserViewModel::GetChildView()"), browser_(browser) {}

ptr<IView> BrowserViewModel::MakeChildView() {
  // Read through the barrier, so that a navigation makes the page anew.
  const BrowserAddress address = browser_->GetAddress();
  return browser_->GetHandler().CreateView(address);
}

void BrowserViewModel::VisitObjects(IObjectVisitor& visitor) {
  // The browser is held by a raw pointer, so this visit is what reports it to the visitor.
  VisitPtr(visitor, browser_->AsIObject());
  VisitPtr(visitor, ic_);
  VisitPtr(visitor, child_.Last());
}

void BrowserViewModel::OnDestroyViewModel() {
  browser_->GetHandler().OnDestroyBrowserView();
  child_.Evict();
}

ptr<IView> CreateBrowserView(Browser* browser) {
  auto* model = new BrowserViewModel(browser);
  RegisterGcObject(model->AsIObject());
  return CreateIndirectionCtrl(model->AsModel());
}

}  // namespace orvo
