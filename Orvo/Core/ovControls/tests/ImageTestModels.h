// What the tests of the image views share: a store with a persistent space
// made current and the standard controls installed (ImageViewFixture),
// pictures made with GraphicsMagick, a gate at which the decoding jobs wait
// for the test, and a model object that holds an image field.
#pragma once

#include <gtest/gtest.h>

#include <Magick++.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovControls/images/ImageFieldView.h"
#include "ovControls/tests/ImageHolders.gen.h"
#include "ovModel/GraphicsMagick.h"
#include "ovModel/tests/ModelStoreOf.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"

namespace orvo::test {

inline void RegisterImageTestTypes() {
  RegisterOvControlsModule();
  imagetest::RegisterTypes_ovControlsImageHolders();
}

// A picture of w x h pixels of one colour, stored as PNG.
inline MagickImage Picture(int w, int h, const char* colour = "green") {
  InitialiseGraphicsMagick();
  Magick::Image image(Magick::Geometry(static_cast<unsigned>(w), static_cast<unsigned>(h)), Magick::Color(colour));
  image.magick("PNG");
  return MagickImage(image);
}

// Holds each decoding job that reaches it until the test lets it go, so
// that the order in which jobs end is the test's, never the clock's.
class DecodeGate {
 public:
  // The hook to give the model.
  std::function<void(int64)> Hook() {
    return [this](int64 stamp) {
      std::unique_lock lock(mutex_);
      arrived_.insert(stamp);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_.count(stamp) != 0; });
    };
  }
  // The hook of the jobs' ends.
  std::function<void(int64)> DoneHook() {
    return [this](int64 stamp) {
      std::lock_guard lock(mutex_);
      done_.insert(stamp);
      changed_.notify_all();
    };
  }
  // Waits until the job of the stamp has ended its work.
  void WaitDone(int64 stamp) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_.count(stamp) != 0; });
  }
  // Waits until the job of the stamp has read and stopped at the gate.
  void WaitArrived(int64 stamp) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_.count(stamp) != 0; });
  }
  void Release(int64 stamp) {
    std::lock_guard lock(mutex_);
    released_.insert(stamp);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int64> arrived_, released_, done_;
};

// A store over memory with its persistent space current, and the standard
// controls installed.
class ImageViewFixture : public ModelStoreOf<&RegisterImageTestTypes> {
 protected:
  void SetUp() override {
    ModelStoreOf::SetUp();
    Open(OM_OPEN_ALWAYS);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
  }
  // The models made by NewFieldModel end as their views would (unlinked,
  // then destroyed), and their jobs are waited for, before the store goes.
  void TearDown() override {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      for (ImageReadOnlyViewModel* m : models_) {
        m->OnUnlinkViewModel();
        m->OnDestroyViewModel();
      }
    }
    for (ImageReadOnlyViewModel* m : models_) m->WaitForJobsForTesting();
    SetTheViewFactoryRegistry(nullptr);
    ModelStoreOf::TearDown();
  }

  // A holder of an image field and the source that names its field.
  imagetest::MImageHolder* NewHolder() { return New<imagetest::MImageHolder>(); }
  static ImageFieldSource SourceOf(imagetest::MImageHolder* holder) {
    MImage* field = const_cast<MImage*>(&holder->GetModel().Picture);
    return ImageFieldSource{holder->AsIObject(), Path::MakeIndex(0), [field] { return field; }};
  }
  // Stores a picture in the holder's field as the "Set image..." button
  // does (under a transaction lock of its own).
  static void SetPicture(imagetest::MImageHolder* holder, const MagickImage& picture) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* setter =
        new SetImageButtonCtrlModel({}, xstring("Picture"), holder->AsIObject(), Path::MakeIndex(0),
                                    const_cast<MImage*>(&holder->GetModel().Picture));
    RegisterGcObject(setter->AsIObject());
    ASSERT_TRUE(setter->StoreImage(picture));
  }
  // A model of the holder's field within the limits, whose jobs stop at the
  // gate when one is given.
  ImageReadOnlyViewModel* NewFieldModel(imagetest::MImageHolder* holder, float64 maxW, float64 maxH,
                                        DecodeGate* gate = nullptr) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* model = new ImageReadOnlyViewModel(SourceOf(holder), maxW, maxH, {});
    RegisterGcObject(model->AsIObject());
    models_.push_back(model);
    if (gate) {
      model->beforeDecodeForTesting = gate->Hook();
      model->afterJobForTesting = gate->DoneHook();
    }
    return model;
  }

  ptr<IViewFactoryRegistry> registry_;
  std::vector<ImageReadOnlyViewModel*> models_;
};

}  // namespace orvo::test
