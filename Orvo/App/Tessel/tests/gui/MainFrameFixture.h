// The fixture of the main frame's window tests: a context started in the
// test process over a folder of its own, as a data set's master without
// network whose user is "Ann", and the main frame built over it as the
// program builds it; message boxes are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/shell/MainFrame.h"
#include "Tessel/shell/Toolkit.h"
#include "guitest/GuiTest.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo::test {

inline std::string Utf8(const xstring& s) { return std::string(s.Data(), size_t(s.Length())); }

struct RecordedBox {
  std::string text, caption;
  bool errorIcon;
};

class MainFrameFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAllModules(); }
  void SetUp() override {
    MyFrame::ResetWarningShown();
    previous_ = SetMessageBoxSink([this](const xstring& text, const xstring& caption, bool errorIcon) {
      boxes_.push_back({Utf8(text), Utf8(caption), errorIcon});
    });
    context_.emplace();
    TesselConfig& c = context_->Config();
    c.user = xstring("Ann");
    c.icon = xstring();
    c.create = true;
    c.connectAsClient = false;
    c.listen = false;
    c.lss = xstring((dir_ / "tessel.js").c_str());
    c.userid = xstring((dir_ / "tessel.uid").c_str());
    ASSERT_TRUE(context_->Start());
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    frame_ = BuildMainFrame(&*context_, canvas_);
  }
  void TearDown() override {
    if (frame_ != nullptr) {
      frame_->Destroy();
      guitest::PumpEventsUntil([this] { return !wxTopLevelWindows.Find(frame_); });
    }
    context_.reset();
    SetMessageBoxSink(previous_);
    MyFrame::ResetWarningShown();
  }

  TempDir dir_;
  std::optional<AppContext> context_;
  MyFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
  std::vector<RecordedBox> boxes_;
  MessageBoxSink previous_;
};

}  // namespace orvo::test
