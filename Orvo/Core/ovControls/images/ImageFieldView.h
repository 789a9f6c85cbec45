// The views of stored images (MImage values inside model objects):
//
// - ImageReadOnlyViewModel: the model of an ImageCtrl that shows the picture
//   of an MImage, scaled down to fit a largest width and height. Its size
//   is the field's Size fitted to those limits; the picture is decoded from
//   the field's image object (MImageRodObject) by a job on the process
//   thread pool, started by the first GetImage after the model was made or
//   linked again, and run again whenever what it read changes (the field's
//   Ref or Size, or the image object arriving from a peer).
// - CreateMImageCtrl: the editor of an MImage field, its picture beside a
//   "Set image..." button (SetImageButtonCtrlModel) that loads a picture
//   from a file into the field.
//
// The job reads the model's state and the image object's bytes under the
// object-space lock (Transaction mode), decodes and resizes without it,
// and publishes under it again; from each post until the end of its job the
// model is a collector root, and so is the image object while it is
// decoded. A result is published only while the model's view is linked and
// only when it is newer than the published one: jobs of one model may
// finish in any order, and a job that read an older picture never replaces
// a newer one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/IGuiPolicy.h"
#include "ovControls/gen/IImageCtrlModel.h"
#include "ovControls/gen/IMImageCtrlModel.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovGeom/gen/MPoint2i.h"
#include "ovImage/MagickImage.h"
#include "ovModel/gen/MImage.h"
#include "ovObject/DGNode.h"
#include "ovObject/ModelMixin.h"
#include "ovUtils/Path.h"

namespace orvo {

class CSpace;
class ITaskExecuter;
class PSpace;

// Where an MImage lives: the model object that holds it, the field's path
// inside that object, and a function giving the current value (null when
// there is none).
struct ImageFieldSource {
  ptr<IObject> owner;
  Path path;
  std::function<MImage*()> field;
};

// The size at which an image of `size` is shown within the limits: kept
// when it fits, else shrunk with its aspect ratio kept (first to the width,
// then to the height), never enlarged; `resize` tells whether it shrank. A
// size below 1 on either axis (a peer's value as much as an empty field)
// shows nothing: (0, 0), not resized.
Point2d FitImageDisplaySize(const MPoint2i& size, float64 maxWidth, float64 maxHeight, bool& resize);

class ImageReadOnlyViewModel final : public IObjectBaseMixin<ImageReadOnlyViewModel> {
 public:
  // The model of the field at `source`, shown within maxWidth x maxHeight,
  // passing its input to `inner`. Made on the thread of its object space
  // (whose persistent space the jobs bind the image objects in).
  ImageReadOnlyViewModel(ImageFieldSource source, float64 maxWidth, float64 maxHeight,
                         ptr<IMImageCtrlModel> inner);
  ~ImageReadOnlyViewModel() override;
  ImageReadOnlyViewModel(const ImageReadOnlyViewModel&) = delete;
  ImageReadOnlyViewModel& operator=(const ImageReadOnlyViewModel&) = delete;

  ptr<IImageCtrlModel> AsModel() { return gen::InterfaceOf<IImageCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<ImageReadOnlyViewModel, IViewModel, IImageCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor);

  // ---- IViewModel: unlinking stops publishing; destroying drops the
  // cached values.
  void OnLinkViewModel() {}
  void OnCreateViewModel() {}
  void OnUnlinkViewModel() { jobActive_ = false; }
  void OnDestroyViewModel();

  // ---- IImageCtrlModel
  bool OnKey(const WindowsKeyEvent& e) { return inner_ && inner_.OnKey(e); }
  bool OnMouseEvent(MouseEvent& e) { return inner_ && inner_.OnMouseEvent(e); }
  coord_t GetWidth() { return DisplaySize().x; }
  coord_t GetHeight() { return DisplaySize().y; }
  // The output picture (empty until a job published one), after starting
  // the jobs when they are not active; the read is recorded.
  MagickImage GetImage(const Point2d& size);

  // The display size, recording the read of the field's Size.
  Point2d DisplaySize();

  // ---- for the tests
  // Called by each job on its worker between reading and decoding, with
  // the job's read stamp (1, 2, ... in the order the jobs read); set it
  // before the first GetImage.
  std::function<void(int64 stamp)> beforeDecodeForTesting;
  // Called by each job that read, after it published (or not), still a
  // root, without the lock.
  std::function<void(int64 stamp)> afterJobForTesting;
  bool IsJobActive() const { return jobActive_; }
  // Jobs posted and not yet finished (a snapshot).
  int32 GetNumJobsPending() const;
  // Waits until every job posted so far has ended; call without the lock.
  void WaitForJobsForTesting();
  // The output picture, unobserved and without starting jobs.
  const MagickImage& GetOutputForTesting() const { return output_picture_; }

 private:
  // The agent's value: the image object, whether it must shrink, and its
  // display size.
  struct AgentValue {
    ptr<IObject> imageObject;
    MImageRodObject* image = nullptr;
    bool resize = false;
    Point2d size;
  };
  // The job's view of the model taken under the lock.
  struct JobInput;

  static ptr<IObject> OwnerOf(void* self) { return static_cast<ImageReadOnlyViewModel*>(self)->AsIObject(); }
  static bool RecalculateAgent(void* self);
  static void OnAgentInvalidated(void* self);

  // Adds the model to the roots and posts one job (under the lock).
  void PostJob();
  void RunJob();
  bool ReadForJob(JobInput& in);
  void Publish(const JobInput& in, MagickImage& picture);

  class OutputNode final : public DGIndepNode {
   public:
    explicit OutputNode(ImageReadOnlyViewModel& owner) : owner_(owner) {}
    xstring GetDescription() override { return xstring("ImageReadOnlyViewModel::output_"); }
    void VisitObjects(IObjectVisitor& visitor) override;

   private:
    ImageReadOnlyViewModel& owner_;
  };

  ptr<IMImageCtrlModel> inner_;
  ImageFieldSource source_;
  float64 maxWidth_;
  float64 maxHeight_;
  CSpace* space_;
  PSpace* pspace_;
  // The executer of the jobs posted since the last start, and the ones
  // replaced before, kept until their jobs have finished: none is waited
  // for under the lock.
  std::unique_ptr<ITaskExecuter> executer_;
  std::vector<std::unique_ptr<ITaskExecuter>> retired_;
  bool jobActive_ = false;
  AgentValue agentValue_;
  gen::DGAgentMember calcImageAgent_{gen::NodeOwner{this, &OwnerOf}, "ImageReadOnlyViewModel::calcImageAgent_",
                                &RecalculateAgent, &OnAgentInvalidated};
  MagickImage output_picture_;
  OutputNode output_{*this};
  // Stamps of the jobs' reads, and of the read whose picture is shown.
  int64 lastReadStamp_ = 0;
  int64 publishedStamp_ = 0;
};

// An MImage view's input that nobody takes.
class NullMImageCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<NullMImageCtrlModel>> {
 public:
  ptr<IMImageCtrlModel> AsModel() { return gen::InterfaceOf<IMImageCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<NullMImageCtrlModel, IViewModel, IMImageCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
};

// The "Set image..." button of an MImage field: on EndPressed it lets the
// user choose a picture file (starting on the GUI policy's remembered path
// for this field of the owner's class; the object-space lock is released
// while the dialog is up and taken back as it was), and stores the picture
// in a new image object: the field's Ref, then its Size, as recorded
// model-field writes. A cancelled or failed dialog changes nothing.
class SetImageButtonCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<SetImageButtonCtrlModel>> {
 public:
  SetImageButtonCtrlModel(ptr<IGuiPolicy> gp, const xstring& label, ptr<IObject> owner, const Path& path,
                          MImage* field)
      : gp_(gp), label_(label), owner_(owner), path_(path), field_(field) {}

  ptr<ITextButtonModel> AsModel() { return gen::InterfaceOf<ITextButtonModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<SetImageButtonCtrlModel, IViewModel, ITextButtonModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, gp_);
    VisitPtr(visitor, owner_);
  }

  bool IsEnabled() { return true; }
  EHorizJustification GetHorizJust() { return EHorizJustification::Centre; }
  EVertJustification GetVertJust() { return EVertJustification::Centre; }
  xstring GetLabel() { return xstring("Set image..."); }
  void OnButtonEvent(EButtonEvent e);

  // Stores the picture in a new image object and writes the field's Ref,
  // then its Size; an empty picture, or one that does not encode, changes
  // nothing. Answers whether it wrote.
  bool StoreImage(const MagickImage& image);

 private:
  ptr<IGuiPolicy> gp_;
  xstring label_;
  ptr<IObject> owner_;
  Path path_;
  MImage* field_;
};

}  // namespace orvo
