// The view of a puzzle activity: a stack of the board, shown through a
// zoom-and-pan transform, and on top of it, in the bottom right corner, the
// status text that Tab shows and hides.
//
// - TesselViewStackModel: the stack's model; ShowScores is this machine's
//   own, a transient field, so the stack is laid out again when it changes.
// - HomogTrans2DTesselViewModel: the transform's model; it stretches the
//   board's unit square to the largest box of the desktop's shape that fits
//   the view, zoomed by the manager's Scale and moved by its Translate.
// - ScoresText: the status text; CreateScoresView: the text on a gradient.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include "Tessel/gen/TesselViewStackState.h"
#include "ovControls/containers/IndirectionNodeModel.h"
#include "ovControls/containers/StackCtrl.h"
#include "ovControls/gen/IHomogTrans2DCtrlModel.h"
#include "ovControls/gen/IIndirectionCtrlModel.h"
#include "ovControls/scrolling/ViewNode.h"
#include "ovControls/ViewMixins.h"

namespace orvo {

class TesselApp;
class TextWriter;

class TesselViewStackModel final
    : public TesselViewStackState_model_mixin<
          TesselViewStackModel, StackCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<TesselViewStackModel>>>> {
 public:
  explicit TesselViewStackModel(TesselApp* app);
  static const ReflectedClass& Record();
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TesselViewStackModel, IViewModel, IStackCtrlModel>(this, i);
  }
  ptr<IStackCtrlModel> AsModel() { return gen::InterfaceOf<IStackCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // Drops both children.
  void OnDestroyViewModel();

  // IStackCtrlModel
  // Tab (a key-down of code 9) shows or hides the status text; any other
  // key goes on to the board.
  bool OnKey(const WindowsKeyEvent& e);
  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }
  int64 GetNumChildren() { return 2; }
  void VisitChildViews(IViewVisitor& visitor);
  // 0: the status text while it is shown; 1: the board in its transform.
  ptr<IView> GetChildView(int64 i);
  // The status text in the bottom right corner, the board stretched.
  MJustify GetChildJustification(int64 i);

 private:
  TesselApp* app_;
  ViewNode scores_;
  ViewNode board_;
};

class HomogTrans2DTesselViewModel final
    : public IndirectionNodeModelMixin<HomogTrans2DTesselViewModel,
                                       ViewModelBaseMixin<IObjectBaseMixin<HomogTrans2DTesselViewModel>>> {
 public:
  explicit HomogTrans2DTesselViewModel(TesselApp* app);
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<HomogTrans2DTesselViewModel, IViewModel, IIndirectionCtrlModel,
                               IHomogTrans2DCtrlModel>(this, i);
  }
  ptr<IHomogTrans2DCtrlModel> AsModel() { return gen::InterfaceOf<IHomogTrans2DCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // Drops the board.
  void OnDestroyViewModel() { child_.Evict(); }

  // "HomogTrans2DTesselViewModel::GetChildView()": a new board, which
  // becomes the manager's view.
  ptr<IView> MakeChildView();

  // IHomogTrans2DCtrlModel: s times the largest box of the desktop's shape
  // that fits the ambient size, moved by the manager's Translate; nothing
  // is changed through the transform.
  coord_t GetScaleX();
  coord_t GetScaleY();
  coord_t GetTranslateX();
  coord_t GetTranslateY();
  bool IsMutableTranslation() { return false; }
  bool IsMutableRotation() { return false; }
  bool IsMutableScale() { return false; }
  void SetScaleX(coord_t) {}
  void SetScaleY(coord_t) {}
  void SetTranslateX(coord_t) {}
  void SetTranslateY(coord_t) {}

 private:
  // The ambient size of the transform's view, (0, 0) before it has one.
  Point2d AmbientSize();

  TesselApp* app_;
};

void Print(TextWriter& w, const TesselViewStackState& v);

// The transform's scale factors (x, y) for a desktop of aspect a (height
// over width) in an ambient size, zoomed by s: s times the largest box of
// the desktop's shape that fits.
Point2d FitBoardScale(float64 a, Point2d ambient, float64 s);

// The puzzle's view: the stack over a new stack model.
ptr<IView> CreateTesselViewStack(TesselApp* app);
// The status text, white Arial of 13 pixels with margins of 10 on a blue
// gradient.
ptr<IView> CreateScoresView(TesselApp* app);
// Writes the status text: the connections and operations, the picture's
// size, the pieces, those still to connect, the local user's score and
// every user's joins. A user whose record or account is not here is left
// out.
void ScoresText(TextWriter& w, TesselApp& app);

}  // namespace orvo
