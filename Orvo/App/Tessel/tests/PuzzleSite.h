// The fixture of the puzzle's tests without a window: at one site of the
// working set (TesselSite), Ann's arena, her home room (with an events log
// when the test asks for one) and a new 10 x 12 puzzle of a 1024 x 768
// picture in it, its pieces not yet placed, with its manager, a collector
// root until TearDown. The test makes the board it needs (view_).
#pragma once

#include <string>
#include <vector>

#include "TesselTesting.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"

namespace orvo::test {

class PuzzleSite : public TesselSite {
 protected:
  explicit PuzzleSite(bool eventsLog = false) : eventsLog_(eventsLog) {}

  // A test's own SetUp calls this first and stops on a fatal failure.
  void SetUp() override {
    TesselSite::SetUp();
    arena_ = InitArena(Id(1), "Ann");
    ASSERT_NE(arena_, nullptr);
    InTransaction([&] {
      room_ = arena_->GetHomeRoom(Id(1));
      if (eventsLog_) events_ = AddEventsLog(*room_);
      model_ = NewModel<MTessel>();
      model_->SetImage_Size(MPoint2i{1024, 768});
      app_ = TesselApp::Make(room_, model_);
      AddGcRoot(app_->AsIObject());
    });
  }
  void TearDown() override {
    if (app_ != nullptr) InTransaction([&] { RemoveGcRoot(app_->AsIObject()); });
    TesselSite::TearDown();
  }

  // The texts of the events log's messages in order.
  std::vector<std::string> Events() {
    return Locked([&] { return MessageTexts(*events_); });
  }

  Arena* arena_ = nullptr;
  Room* room_ = nullptr;
  MChat* events_ = nullptr;
  MTessel* model_ = nullptr;
  TesselApp* app_ = nullptr;
  TesselView* view_ = nullptr;

 private:
  bool eventsLog_;
};

}  // namespace orvo::test
