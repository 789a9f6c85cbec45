/*
 * Answers questions about a view and acts on its window by way of the view's context.
 * GetViewWindowOfView is the gate: the functions for focus, unlinking and tasks call it first and
 * do nothing, or give an empty answer, when it returns null. The ancestor walk needs only contexts
 * and works without a window.
 */
#include "ovView/IView.h"

#include <cstring>
#include <utility>

#include "ovObject/DGSystem.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/Trace.h"

namespace orvo {

void ViewLifecycleState::ReportFailure(const char* op, ptr<IView> view) const {
  {
    Tracer t;
    t << "Failure in " << op << " for view ";
    WriteAnyInterface(t, view);
    t << '\n';
    t << "context = " << static_cast<const void*>(context) << '\n';
    t << "calledOnLinkView : " << calledOnLinkView << '\n';
    t << "calledOnUnlinkView : " << calledOnUnlinkView << '\n';
    t << "calledOnCreateView : " << calledOnCreateView << '\n';
    t << "calledOnDestroyView : " << calledOnDestroyView << '\n';
  }
  if (context) {
    Tracer t;
    t << "parent view = ";
    // Only this exact text selects the report that reads nothing from the parent; a null parent
    // goes to WriteAnyInterface in either case.
    if (context->parentView && std::strcmp(op, "Destructor") == 0)
      t << static_cast<const void*>(context->parentView.Object);
    else
      WriteAnyInterface(t, context->parentView);
    t << '\n';
    t << "view window = " << static_cast<const void*>(context->viewWindow) << '\n';
  }
}

IViewWindow* GetViewWindowOfView(ptr<IView> view) {
  if (!view) return nullptr;
  IViewContext* c = view.GetContext();
  return c ? c->viewWindow : nullptr;
}

void UnlinkViewFromItsWindow(ptr<IView> view) {
  if (IViewWindow* w = GetViewWindowOfView(view)) w->UnlinkViewNotification(view);
}

bool IsSelfOrAncestorView(ptr<IView> view, ptr<IView> ancestor) {
  // Ends without a match at the root, whose parentView is null, or at a view with no context; a
  // null view gives false even for a null ancestor.
  while (view) {
    if (SameView(view, ancestor)) return true;
    IViewContext* c = view.GetContext();
    if (!c) break;
    view = c->parentView;
  }
  return false;
}

bool ViewHasFocus(ptr<IView> view) {
  IViewWindow* w = GetViewWindowOfView(view);
  if (!w) return false;
  const ViewWithFocus f = w->GetViewWithFocus();
  // The view has a window here and so is not null, which keeps an empty focus from matching it.
  return SameView(f.view, view) && f.hasKeyboardFocus;
}

ViewWithFocus GetViewWithFocusOfView(ptr<IView> view) {
  IViewWindow* w = GetViewWindowOfView(view);
  return w ? w->GetViewWithFocus() : ViewWithFocus{};
}

void TakeKeyboardFocus(ptr<IView> view) {
  if (IViewWindow* w = GetViewWindowOfView(view)) w->SetViewWithFocus(ViewWithFocus{view, true});
}

void PostViewTask(ptr<IView> view, std::function<void()> task) {
  if (IViewWindow* w = GetViewWindowOfView(view)) w->PostViewTask(ViewTask{view, std::move(task)});
}

void InvalidateTwoByteFieldNodes(const void* field) {
  DGSystem* system = FindThreadDGSystem();
  if (!system) return;
  const octet* first = static_cast<const octet*>(field);
  // Nodes are looked up by field address, so the second byte needs its own lookup.
  for (const octet* f : {first, first + 1})
    if (DGIndepNodeForDataModelField* node = system->GetDataModelFieldMap().Find(f)) node->Evict();
}

}  // namespace orvo
