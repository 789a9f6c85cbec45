// Decorators between two sites: a decorator added at A through the editor
// reaches B, whose view of the node is built again around it; a transform
// dragged at A moves the child at B, whose view is redrawn from the
// replicated settings without being built again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tessel/activities/decorators/DecoratorEditor.h"
#include "Tessel/activities/decorators/HomogTransDecorator.h"
#include "TesselTesting.h"
#include "ovControls/gen/CreateIndirectionCtrl.h"
#include "ovControls/gen/IIndirectionCtrlModel.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/PHomogTrans2d.h"

namespace orvo::test {
namespace decorator_two_sites_test {

using MT = EMouseEventType;

// The node's decorated view, built by a node of the dependency graph
// ("DecoratedNode::GetChildView()") under an indirection control, so that
// it is built again when something it was built from changes; counts the
// builds.
class DecoratedNode final : public IObjectBaseMixin<DecoratedNode> {
 public:
  explicit DecoratedNode(Activity* activity)
      : activity_(activity),
        child_(
            this, [](void* m) { return Of(m).AsIObject(); }, "DecoratedNode::GetChildView()",
            [](void* m) {
              ++Of(m).builds;
              return CreateDecoratedView(*Of(m).activity_);
            },
            [](void* m) -> IViewContext* { return Of(m).ic_ ? Of(m).ic_.CreateChildContext() : nullptr; }) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<DecoratedNode, IViewModel, IIndirectionCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, activity_->AsIObject());
    VisitPtr(visitor, ic_);
    VisitPtr(visitor, child_.Last());
  }

  void OnLinkViewModel() {}
  void OnUnlinkViewModel() {}
  void OnCreateViewModel() {}
  void OnDestroyViewModel() { child_.Evict(); }
  void SetView(ptr<IIndirectionCtrl> ic) { ic_ = ic; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  void VisitChildViews(IViewVisitor& visitor) {
    if (child_.Last()) visitor.Visit(child_.Last());
  }
  ptr<IView> GetChildView() { return child_.Get(); }
  const ptr<IView>& Last() const { return child_.Last(); }

  int builds = 0;

 private:
  static DecoratedNode& Of(void* m) { return *static_cast<DecoratedNode*>(m); }
  Activity* activity_;
  ptr<IIndirectionCtrl> ic_;
  ViewNode child_;
};

// What one site shows in a window of its own: the node's decorated view
// at (0, 0) in 300 x 300 and, at A, the editor at (300, 0).
struct SiteView {
  Replica* site = nullptr;
  MActivity* node = nullptr;
  Activity* activity = nullptr;
  DecoratedNode* decorated = nullptr;
  ptr<IView> holder, editor;
  TestView* root = nullptr;
  std::unique_ptr<TestWindow> window;
  ptr<IView> capture;
  std::vector<Box2d> childDrawnAt;
};

class DecoratorTwoSites : public TesselTypes {
 protected:
  static void SetUpTestSuite() {
    TesselTypes::SetUpTestSuite();
    RegisterAllModules();
  }
  void SetUp() override {
    a_ = InitArena(atA_, Id(1), "Ann", true, usersA_);
    ASSERT_NE(a_, nullptr);
    Sync();
    b_ = InitArena(atB_, Id(2), "Bob", false, usersB_);
    ASSERT_NE(b_, nullptr);
    Sync();
    Edit(atA_, [&] {
      const ptr<IViewFactoryRegistry> registry = CreateViewFactoryRegistry();
      RegisterStandardControls(registry);
      SetTheViewFactoryRegistry(registry);
      AppendActivity(*HomeVec(a_), cref<MActivity>(Leaf("x")));
    });
    Sync();
    Open(viewA_, atA_, a_, true);
    Open(viewB_, atB_, b_, false);
  }
  void TearDown() override {
    for (SiteView* v : {&viewA_, &viewB_}) {
      if (!v->site) continue;
      OnSite on(*v->site);
      v->window.reset();
    }
    Edit(atA_, [] { SetTheViewFactoryRegistry(nullptr); });
    sites_.CloseAll();
  }

  void Sync() { ASSERT_GT(SyncUntilQuiet(atA_, atB_), 0); }
  static MActivityVec* HomeVec(Arena* arena) {
    return VecOf(arena->GetHomeRoom(Id(1))->GetRoomModel()->GetRootActivity().Deref());
  }

  // The site's window showing the node's decorated view (and the editor).
  void Open(SiteView& v, Replica& site, Arena* arena, bool withEditor) {
    v.site = &site;
    OnSite on(site);
    v.window = std::make_unique<TestWindow>();
    Edit(site, [&] {
      MActivityVec& vec = *HomeVec(arena);
      v.node = vec.GetActivities()[vec.GetActivities().Count() - 1].Deref();
      v.activity = Activity::Make(nullptr, v.node, FindActivityModel(*v.node));
      v.decorated = new DecoratedNode(v.activity);
      RegisterGcObject(v.decorated->AsIObject());
      AddGcRoot(v.decorated->AsIObject());
      v.holder = CreateIndirectionCtrl(gen::InterfaceOf<IIndirectionCtrlModel>(v.decorated));
      v.root = TestView::Make("root", nullptr, 600, 300);
      v.root->AddChild(v.holder, Box2d{0, 0, 300, 300});
      if (withEditor) {
        v.editor = CreateEditDecoratorsTable(*v.activity);
        v.root->AddChild(v.editor, Box2d{300, 0, 300, 300});
      }
      v.root->draw = [&v](TestView&) {
        for (const TestView::Child& c : v.root->Children()) DrawChildViewInRect(c.rect, c.view);
      };
      v.window->SetRootView(v.root->AsView(), {600, 300});
      v.window->OnSizeInput(600, 300);
    });
    Paint(v);
  }
  // Paints the site's window (which builds what is stale), then paints it
  // again with the node's own view recording where it was drawn.
  void Paint(SiteView& v) {
    OnSite on(*v.site);
    v.window->OnPaintInput();
    Edit(*v.site, [&] {
      if (TestView* own = OwnView(v)) own->draw = [&v](TestView&) { v.childDrawnAt.push_back(TheViewRect); };
    });
    v.childDrawnAt.clear();
    v.window->OnPaintInput();
  }
  // The transform decorator the node's view is now (null when it is not).
  static HomogTransDecorator* Transform(SiteView& v) {
    const ptr<IView> view = v.decorated->Last();
    if (!view || AsIObject(view).GetReflectedClass() != &HomogTransDecorator::Record()) return nullptr;
    return static_cast<HomogTransDecorator*>(view.Object);
  }
  // The node's own view: the decorated view itself, or the transform's
  // child.
  static TestView* OwnView(SiteView& v) {
    ptr<IView> view = v.decorated->Last();
    if (HomogTransDecorator* t = Transform(v)) view = t->GetChildView();
    return view ? static_cast<TestView*>(view.Object) : nullptr;
  }
  // A mouse event at the site straight to the view, in a transaction.
  void MouseAt(SiteView& v, ptr<IView> view, MT type, const Point2d& p) {
    Edit(*v.site, [&] {
      MouseEvent e;
      e.type = type;
      e.pos = p;
      e.isMouseInView = true;
      e.view = view;
      e.captureView = v.capture;
      view.OnMouseEvent(e);
      v.capture = type == MT::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    });
  }
  // The editor's add button of the label, pressed at A.
  void PressAddButton(const char* label) {
    ptr<IView> button;
    Edit(atA_, [&] {
      struct Views final : IViewVisitor {
        std::vector<ptr<IView>> views;
        void Visit(ptr<IView> v) override { views.push_back(v); }
      } box;
      viewA_.editor.VisitChildViews(box);
      for (ssize_t k = 0; k < kNumDecoratorKinds; ++k)
        if (std::string(kDecoratorKinds[k].label) == label) button = box.views.at(static_cast<size_t>(k + 1));
    });
    ASSERT_TRUE(button) << label;
    for (MT type : {MT::MOVE, MT::LBUTTON_DOWN, MT::LBUTTON_UP}) MouseAt(viewA_, button, type, {5, 5});
  }

  NumberedIdentifiers ids_;
  ReplicaSet sites_;
  Replica& atA_ = sites_.Add({.dataSetMaster = true});
  Replica& atB_ = sites_.Add();
  TempDir usersA_, usersB_;
  Arena* a_ = nullptr;
  Arena* b_ = nullptr;
  SiteView viewA_, viewB_;
};

TEST_F(DecoratorTwoSites, ADecoratorAddedAndATransformDraggedAtAReachB) {
  ASSERT_EQ(viewB_.decorated->builds, 1);
  ASSERT_EQ(viewB_.childDrawnAt, (std::vector<Box2d>{{0, 0, 300, 300}})) << "undecorated, the view fills its place";

  PressAddButton("Add homogenous transformation");
  Sync();
  const int refreshesAtB = viewB_.window->refreshes;
  Paint(viewB_);
  ASSERT_NE(Transform(viewB_), nullptr) << "B's view is built again inside the new decorator";
  EXPECT_EQ(viewB_.decorated->builds, 2);
  EXPECT_GT(refreshesAtB, 0);
  EXPECT_EQ(viewB_.childDrawnAt, (std::vector<Box2d>{{0, 0, 100, 100}})) << "at scale 1 the child has its own size";

  // Dragged at A: the first press takes the focus and starts a move.
  Paint(viewA_);
  HomogTransDecorator* atA = Transform(viewA_);
  ASSERT_NE(atA, nullptr);
  MouseAt(viewA_, atA->AsView(), MT::LBUTTON_DOWN, {50, 50});
  MouseAt(viewA_, atA->AsView(), MT::MOVE, {80, 70});
  MouseAt(viewA_, atA->AsView(), MT::LBUTTON_UP, {80, 70});
  const int refreshesBefore = viewB_.window->refreshes;
  Sync();
  EXPECT_GT(viewB_.window->refreshes, refreshesBefore) << "B's window is asked to paint again";
  EXPECT_EQ(Read(atB_, [&] {
              PHomogTrans2d* s = Transform(viewB_)->GetSettings();
              return Point2d{s->GetTranslation_x(), s->GetTranslation_y()};
            }),
            (Point2d{30, 20}));
  Paint(viewB_);
  EXPECT_EQ(viewB_.childDrawnAt, (std::vector<Box2d>{{30, 20, 100, 100}}));
  EXPECT_EQ(viewB_.decorated->builds, 2) << "redrawn, not built again";
}

}  // namespace decorator_two_sites_test
}  // namespace orvo::test
