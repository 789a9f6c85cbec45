/*
 * Shows the picture of a stored image field at a bounded size and lets the user replace it from a
 * file. The view reads a display size and the last published picture, while a job on the thread
 * pool reads the field, decodes without the lock and publishes. Both sides meet in a cached agent
 * value that records what it read, so that a change to the field invalidates it and posts another
 * job. The button writes the field's reference and then its size as recorded writes, which is how
 * a newly chosen picture reaches the reading side.
 */
#include "ovControls/images/ImageFieldView.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "ovControls/editors/HBox.h"
#include "ovControls/gen/CreateImageCtrl.h"
#include "ovControls/gen/CreateMImageCtrl.h"
#include "ovControls/gen/FindTextButtonViewFactory.h"
#include "ovControls/images/ImageFieldNumbers.h"
#include "ovModel/ImageObject.h"
#include "ovModel/gen/MImage.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ThreadPool.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"
#include "ovView/FileDialog.h"
#include "ovView/gen/IViewFactory.h"

namespace orvo {

namespace {

// Extends a copy, so that the owner's field path can be used again for the next member.
Path FieldPath(const Path& path, uint32 index) {
  Path p(path);
  p.PushIndex(index);
  return p;
}

// A picture side for the resize: the display size truncated toward zero,
// at least one pixel.
int32 ResizeSide(float64 v) { return std::max<int32>(1, static_cast<int32>(std::trunc(v))); }

}  // namespace

Point2d FitImageDisplaySize(const MPoint2i& size, float64 maxWidth, float64 maxHeight, bool& resize) {
  resize = false;
  if (size.x < 1 || size.y < 1) return Point2d{0, 0};
  float64 w = size.x, h = size.y;
  // The other side is scaled before this one is overwritten, because the ratio needs the old
  // value. A 400 x 200 image within 100 x 40 first becomes 100 x 50, and the height step then
  // makes it 80 x 40.
  if (w > maxWidth) {
    resize = true;
    h = h * maxWidth / w;
    w = maxWidth;
  }
  if (h > maxHeight) {
    resize = true;
    w = maxHeight * w / h;
    h = maxHeight;
  }
  return Point2d{w, h};
}

// ---- ImageReadOnlyViewModel

struct ImageReadOnlyViewModel::JobInput {
  bool taken = false;
  int64 stamp = 0;
  ptr<IObject> imageObject;
  xvector<octet> bytes;
  bool resize = false;
  Point2d size;
};

ImageReadOnlyViewModel::ImageReadOnlyViewModel(ImageFieldSource source, float64 maxWidth, float64 maxHeight,
                                               ptr<IMImageCtrlModel> inner)
    : inner_(inner),
      source_(std::move(source)),
      maxWidth_(maxWidth),
      maxHeight_(maxHeight),
      space_(GetThreadCSpace()),
      pspace_(GetThreadPSpace()) {}

ImageReadOnlyViewModel::~ImageReadOnlyViewModel() {
  // Every job has ended its work (the model was a root until then): the
  // executers wait only for the jobs' last return.
  executer_.reset();
  retired_.clear();
  calcImageAgent_.Evict();
  output_.Evict();
}

// The agent value's plain image pointer needs no visit of its own: imageObject refers to the same
// object and keeps it reachable.
void ImageReadOnlyViewModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, source_.owner);
  VisitPtr(visitor, inner_);
  VisitPtr(visitor, agentValue_.imageObject);
}

void ImageReadOnlyViewModel::OutputNode::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, owner_.AsIObject());
}

// Resetting the agent value drops the reference to the image object, which VisitObjects would
// otherwise go on reporting.
void ImageReadOnlyViewModel::OnDestroyViewModel() {
  calcImageAgent_.Evict();
  agentValue_ = AgentValue{};
  output_.Evict();
}

Point2d ImageReadOnlyViewModel::DisplaySize() {
  bool resize = false;
  const MImage* field = source_.field ? source_.field() : nullptr;
  if (field == nullptr) return Point2d{0, 0};
  // Only the size member is recorded as read here, so that a change of the reference alone does
  // not disturb the layout.
  ModelFieldReadBarrier(FieldPath(source_.path, kImageSizeField), source_.owner);
  return FitImageDisplaySize(field->Size, maxWidth_, maxHeight_, resize);
}

// The requested size is ignored, since the job fits the picture to the model's own limits. The
// call never waits for decoding: it returns what was last published, and the read barrier on
// output_ lets Publish tell the reader that a newer picture is there.
MagickImage ImageReadOnlyViewModel::GetImage(const Point2d&) {
  if (!jobActive_) {
    if (IThreadPool* pool = GetTheThreadPool()) {
      // The executer of earlier jobs may still have some running: it is
      // kept until they have ended, never waited for here.
      std::erase_if(retired_, [](const std::unique_ptr<ITaskExecuter>& e) { return e->GetNumPending() == 0; });
      if (executer_) retired_.push_back(std::move(executer_));
      executer_ = pool->CreateTaskExecuter();
      jobActive_ = true;
      PostJob();
    } else {
      // Without a pool jobActive_ stays false, so the next call tries again.
      Tracer t;
      t << "ImageReadOnlyViewModel : no thread pool\n";
    }
  }
  output_.ReadBarrier();
  return output_picture_;
}

int32 ImageReadOnlyViewModel::GetNumJobsPending() const {
  int32 n = executer_ ? executer_->GetNumPending() : 0;
  for (const auto& e : retired_) n += e->GetNumPending();
  return n;
}

void ImageReadOnlyViewModel::WaitForJobsForTesting() {
  std::vector<ITaskExecuter*> executers;
  {
    // The executers are gathered under the lock but waited for after it is released: a job needs
    // the same lock to read, to publish and to end, so waiting while holding it would never
    // finish.
    CSpaceLock lock(space_, ECSpaceLockMode::Exclusive);
    if (executer_) executers.push_back(executer_.get());
    for (const auto& e : retired_) executers.push_back(e.get());
  }
  for (ITaskExecuter* e : executers) e->WaitAll();
}

bool ImageReadOnlyViewModel::RecalculateAgent(void* p) {
  auto& self = *static_cast<ImageReadOnlyViewModel*>(p);
  AgentValue v;
  if (MImage* field = self.source_.field ? self.source_.field() : nullptr) {
    ModelFieldReadBarrier(FieldPath(self.source_.path, kImageRefField), self.source_.owner);
    // A resident object at once; one not in memory yet starts loading, and
    // its arrival invalidates this node.
    const ptr<IPersistable> po = AsyncDerefPref(field->Ref);
    // With no image object at hand, image stays null while the size is still filled in. The job
    // then has nothing to decode, and the picture published before stays.
    if (MImageRodObject* image = AsImageObject(po)) {
      v.imageObject = orvo::AsIObject(po);
      v.image = image;
    }
    ModelFieldReadBarrier(FieldPath(self.source_.path, kImageSizeField), self.source_.owner);
    v.size = FitImageDisplaySize(field->Size, self.maxWidth_, self.maxHeight_, v.resize);
  }
  self.agentValue_ = v;
  return true;
}

// Unlinking clears jobActive_, so later changes post nothing until GetImage starts the jobs again.
void ImageReadOnlyViewModel::OnAgentInvalidated(void* p) {
  auto& self = *static_cast<ImageReadOnlyViewModel*>(p);
  if (self.jobActive_ && self.executer_) self.PostJob();
}

void ImageReadOnlyViewModel::PostJob() {
  // The job captures a plain this, so the model must be a root before the job can start. RunJob
  // removes one root for each post, whatever the job's outcome.
  space_->AddGcRoot(AsIObject());
  executer_->Submit([this] { RunJob(); });
}

bool ImageReadOnlyViewModel::ReadForJob(JobInput& in) {
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  // An unlinked model leaves in.taken false and no image object, so RunJob goes straight to its
  // cleanup.
  if (!jobActive_) return false;
  calcImageAgent_.Evaluate();
  in.taken = true;
  // Counted under the lock, so the order of the stamps is the order of the reads, whichever worker
  // finishes first.
  in.stamp = ++lastReadStamp_;
  in.resize = agentValue_.resize;
  in.size = agentValue_.size;
  if (agentValue_.image != nullptr) {
    in.imageObject = agentValue_.imageObject;
    // The bytes are copied here: a peer may replace the blob while the
    // picture is decoded.
    in.bytes = agentValue_.image->GetModel().Img.Bytes;
    space_->AddGcRoot(in.imageObject);
  }
  return true;
}

void ImageReadOnlyViewModel::Publish(const JobInput& in, MagickImage& picture) {
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  // If the jobs with stamps 1 and 2 overlap and 2 publishes first, publishedStamp_ is 2 and job 1
  // returns here with its older picture unused.
  if (!jobActive_ || in.stamp <= publishedStamp_) return;
  publishedStamp_ = in.stamp;
  output_.InvalidateDependents();
  output_picture_ = picture;
  picture = MagickImage();  // the job's copy goes inside the lock
}

void ImageReadOnlyViewModel::RunJob() {
  SetThreadName("ImageReadOnlyViewModel");
  // A worker thread must be bound to the model's object space and persistent space before the
  // agent is evaluated, because resolving the field's reference goes through them.
  CSpaceSwitch cspace(space_);
  PSpaceSwitch pspace(pspace_);
  JobInput in;
  // Exceptions of the two caught kinds are traced and end here, so that the roots below are still
  // released. Otherwise the model and its image object would stay reachable for good.
  try {
    if (ReadForJob(in) && beforeDecodeForTesting) beforeDecodeForTesting(in.stamp);
    if (in.imageObject) {
      // The pool's workers are the parallelism: GraphicsMagick's own teams
      // on each of them would only over-subscribe the processors.
      const OneImageThreadHere oneThread;
      MagickImage picture;
      // A picture shown smaller than it is is decoded at a reduced scale
      // where its format allows: far less work and memory than its whole
      // pixels, which the shrink would throw away.
      const auto count = static_cast<std::size_t>(in.bytes.Count());
      // A display size of 100 x 66.7 asks for 100 x 66 pixels, and a very flat picture with a
      // height of 0.4 still asks for one. An image that already fits is decoded whole.
      const bool decoded =
          in.resize ? DecodeImageToFit(picture, in.bytes.Data(), count, ResizeSide(in.size.x), ResizeSide(in.size.y))
                    : DecodeImageFromBytes(picture, in.bytes);
      if (decoded && !picture.IsEmpty()) Publish(in, picture);
    }
  } catch (const IException& e) {
    Tracer t;
    t << "ImageReadOnlyViewModel : ";
    e.Write(t);
    t << "\n";
  } catch (const std::exception& e) {
    Tracer t;
    t << "ImageReadOnlyViewModel : " << e.what() << "\n";
  }
  if (in.taken && afterJobForTesting) afterJobForTesting(in.stamp);
  // This runs even when the model was unlinked or nothing was read, because PostJob added a root
  // for this job in any case.
  CSpaceLock lock(space_, ECSpaceLockMode::Transaction);
  if (in.imageObject) space_->RemoveGcRoot(in.imageObject);
  space_->RemoveGcRoot(AsIObject());  // the last touch of the model
}

// ---- the "Set image..." button

void SetImageButtonCtrlModel::OnButtonEvent(EButtonEvent e) {
  if (e != EButtonEvent::EndPressed || !gp_ || !owner_) return;
  const ReflectedClass* rc = owner_.GetReflectedClass();
  if (rc == nullptr) return;
  xstring& remembered = gp_.GetLoadFilePath(*rc, path_);
  MagickImage image;
  bool chosen = false;
  {
    // The block ends before StoreImage is called, so the lock is held again when the field is
    // written.
    CSpaceUnlock unlock;
    chosen = ShowOpenImageDialog(image, remembered);
  }
  if (chosen) StoreImage(image);
}

bool SetImageButtonCtrlModel::StoreImage(const MagickImage& image) {
  if (image.IsEmpty() || field_ == nullptr) return false;
  auto* object = static_cast<MImageRodObject*>(MImageRodObject::InitReflectedClass().CreateFn().Object);
  RegisterGcObject(object->AsIObject());
  // The new object is filled before the field is touched. If encoding fails, nothing refers to the
  // object and the field keeps its old picture.
  if (!SetImageRodData(image, *object)) return false;
  gen::AssignField(FieldPath(path_, kImageRefField), &field_->Ref, cref<MImageRodObject>(object), owner_);
  // The size stored is that of the whole picture, not the displayed one; each view fits it to its
  // own limits.
  gen::AssignField(FieldPath(path_, kImageSizeField), &field_->Size, MPoint2i{image.Width(), image.Height()}, owner_);
  return true;
}

// ---- the editor of an MImage field

ptr<IView> CreateMImageCtrl(ptr<IGuiPolicy> gp, const MetaDataParams& params, const xstring& label, ptr<IObject> obj,
                            const Path& path, MImage& field) {
  // The lambda keeps only the field's address. The owner in the same source is visited by the
  // model, which keeps the object that holds the field alive.
  ImageFieldSource source{obj, path, [f = &field] { return f; }};
  auto* none = new NullMImageCtrlModel;
  RegisterGcObject(none->AsIObject());
  auto* setter = new SetImageButtonCtrlModel(gp, label, obj, path, &field);
  RegisterGcObject(setter->AsIObject());
  const ptr<IViewFactory> buttons = FindTextButtonViewFactory();
  // Without a button factory the box gets a null second view beside the picture.
  const ptr<IView> button =
      buttons ? buttons.CreateView(&ITextButtonModel::GetReflectedInterface(), setter->AsModel()) : ptr<IView>();
  auto* model = new ImageReadOnlyViewModel(source, params.MaxImageWidth, params.MaxImageHeight, none->AsModel());
  RegisterGcObject(model->AsIObject());
  return CreateHBoxOf2Views(CreateImageCtrl(model->AsModel()), button);
}

}  // namespace orvo
