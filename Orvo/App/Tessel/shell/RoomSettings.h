// The room settings screen, below the room page's settings button: the
// room's activity tree on the left (node names, expandable), and on the
// right the tabs of the node under the tree's caret: "General" (the node's
// name and visibility, the activity's own editor and actions menu), the
// activity's settings tabs, one tab per decorator and "Decorators". In the
// tree Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste nodes between activity
// vectors, as recorded edits of one batch.
//
// GUI thread only, under the object-space lock of the canvas's event.
#pragma once

#include "Tessel/activities/SettingsEditors.h"
#include "ovControls/containers/ViewNodeCells.h"
#include "ovControls/containers/ViewNodeStack.h"
#include "ovControls/gen/ISimpleTabCtrlModel.h"
#include "ovControls/gen/ITreeCtrlModel.h"
#include "ovControls/gen/MTabColours.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovObject/ModelMixin.h"
#include "ovView/Texture.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace orvo {

class Activity;
class Room;

// The screen's state: the room and the Activity under the tree's caret
// (null at first), read through its node "RasModel::_model_.CaretPos".
class RasModel {
 public:
  RasModel(Room* room, gen::NodeOwner owner) : room_(room), caretPos_(owner, "RasModel::_model_.CaretPos", nullptr) {}
  ~RasModel() { caretPos_.Evict(); }
  Room* GetRoom() const { return room_; }
  Activity* GetCaretPos() { return caretPos_.Get(); }
  void SetCaretPos(Activity* a) { caretPos_.Set(a); }

 private:
  Room* room_;
  gen::DGIndepMember<Activity*> caretPos_;
};

// The screen's outer model: one child, the table, 670 x 550 suggested.
class RasStackModel final : public ViewNodeStackMixin<RasStackModel, 1> {
 public:
  explicit RasStackModel(Room* room);
  void VisitObjects(IObjectVisitor& visitor);
  RasModel& GetRasModel() { return model_; }

  coord_t GetSuggestedWidth() { return 670; }
  coord_t GetSuggestedHeight() { return 550; }
  MMargins GetChildMargins(int64) { return MMargins{5, 15, 5, 5}; }
  MJustify GetChildJustification(int64);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }

 private:
  RasModel model_;
};

// The two panes side by side: the tree 150 wide, the tabs taking the rest.
class RasTableModel final : public ViewNodeCellsMixin<RasTableModel, 2, CellLine::Row> {
 public:
  RasTableModel(RasModel* model, ptr<IObject> owner);
  void VisitObjects(IObjectVisitor& visitor);

  coord_t GetColMargin(int64) { return 5; }
  coord_t GetRowMargin(int64) { return 5; }
  coord_t GetSpecifiedColWidth(int64 col) { return col == 0 ? 150 : 0; }
  coord_t GetSpecifiedRowHeight(int64) { return 0; }
  float64 GetColProportion(int64 col) { return col == 0 ? 0 : 1; }
  float64 GetRowProportion(int64) { return 1; }
  MJustify GetJustification(int64, int64);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }

  ptr<IView> MakeLeftPane();
  ptr<IView> MakeRightPane();

 private:
  RasModel* model_;
  ptr<IObject> owner_;  // the stack model holding model_
};

// The tree of the room's activities; a node is an Activity.
class RasTreeCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<RasTreeCtrlModel>> {
 public:
  RasTreeCtrlModel(RasModel* model, ptr<IObject> owner);
  ~RasTreeCtrlModel() override;
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<RasTreeCtrlModel, IViewModel, ITreeCtrlModel>(this, i);
  }
  ptr<ITreeCtrlModel> AsModel() { return gen::InterfaceOf<ITreeCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);
  void OnDestroyViewModel();

  // ITreeCtrlModel
  void SetView(ptr<IView> tc) { view_ = tc; }
  coord_t GetIndent() { return 10; }
  ColourRGBA GetConnectionLinesColour() { return ColourRGBA{0, 0, 0, 0.2f}; }
  bool ShowConnectionLines() { return false; }
  Point2d GetExpandTextureSize() { return Point2d{9, 9}; }
  Point2d GetExpandSelectionSize() { return Point2d{15, 15}; }
  void BindExpandCollapseTexture(bool expanded, bool mouseOver);
  ColourRGBA GetMouseOverColour() { return ColourRGBA{0, 0, 1, 0.03f}; }
  ColourRGBA GetCaretColour(bool isCaretEnabled) {
    return isCaretEnabled ? ColourRGBA{0, 0, 1, 0.2f} : ColourRGBA{0, 0, 1, 0.08f};
  }
  bool IsEnabled() { return true; }
  TreeCtrlNode* GetRoot();
  bool ShowRoot() { return true; }
  bool HasChildren(TreeCtrlNode* node);
  void GetChildren(TreeCtrlNode* parent, xvector<TreeCtrlNode*>& children);
  ptr<IView> CreateNodeView(TreeCtrlNode* node);
  TreeCtrlNode* GetCaretPos();
  void SetCaretPos(TreeCtrlNode* node);
  bool GetExpanded(TreeCtrlNode* node);
  void SetExpanded(TreeCtrlNode* node, bool expanded);
  // Ctrl+C, Ctrl+X and Ctrl+V (key-down with Ctrl held).
  bool OnKey(const WindowsKeyEvent& e);
  bool OnMouseEvent(MouseEvent&) { return false; }

  Activity* GetCutNode() const { return cut_; }
  Activity* GetCopiedNode() const { return copied_; }
  PangoFontDescription* GetFontDescription() const { return font_; }

 private:
  void Paste();

  RasModel* model_;
  ptr<IObject> owner_;
  ptr<IView> view_;
  PangoFontDescription* font_;
  Activity* cut_ = nullptr;
  Activity* copied_ = nullptr;
  GLTextureId2 textures_[4];
};

// The tabs of one node: "General", the activity's own, the decorators',
// "Decorators".
class RasActivityTabsModel final : public ViewModelBaseMixin<IObjectBaseMixin<RasActivityTabsModel>> {
 public:
  explicit RasActivityTabsModel(Activity* activity) : activity_(activity) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<RasActivityTabsModel, IViewModel, ISimpleTabCtrlModel>(this, i);
  }
  ptr<ISimpleTabCtrlModel> AsModel() { return gen::InterfaceOf<ISimpleTabCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  void SetView(ptr<IView> tc) { view_ = tc; }
  int64 GetNumTabs();
  xstring GetTabText(int64 i);
  ptr<IView> CreateChildView(int64 i);
  MTabColours GetTabColours();

 private:
  Activity* activity_;
  ptr<IView> view_;
};

// The policy of the "General" tab's grid: an MActivity's rows are labelled
// "Name" and "Visible"; every other class's fields get no label.
class ActivitySettingsGuiPolicy final : public SettingsGuiPolicy<ActivitySettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ActivitySettingsGuiPolicy";
  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

}  // namespace orvo
