// Models of the lists' tests, shared by the unit and the window tests.
//
// TestOptions answers the three item-list interfaces (ITextListBoxModel,
// IDropDownListModel, IComboBoxModel) over fields of its own: the items,
// the selected index and whether it is enabled are read through the model
// read barrier and written through the model-field writes, so a view that
// read them redraws when they change. It logs the calls that tell it
// something, and those that ask for an item, as "GetItem(3)".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovControls/ViewMixins.h"
#include "ovControls/ovControls.gen.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelMixin.h"
#include "ovObject/ObjectSpace.h"
#include "ovUtils/Path.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

class TestOptions final : public ViewModelBaseMixin<IObjectBaseMixin<TestOptions>> {
 public:
  static TestOptions* Make(std::vector<std::string> items, int64 selected = -1, bool enabled = true) {
    auto* m = new TestOptions;
    m->items_ = std::move(items);
    m->selected_ = selected;
    m->enabled_ = enabled;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ~TestOptions() override {
    if (FindThreadDGSystem()) RemoveObjectDgiNodes(this);
  }

  ptr<ITextListBoxModel> AsList() { return gen::InterfaceOf<ITextListBoxModel>(this); }
  ptr<IDropDownListModel> AsDropDown() { return gen::InterfaceOf<IDropDownListModel>(this); }
  ptr<IComboBoxModel> AsCombo() { return gen::InterfaceOf<IComboBoxModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestOptions, ITextListBoxModel, IDropDownListModel, IComboBoxModel>(this, i);
  }

  // ---- ITextListBoxModel
  int64 GetNumItems() {
    Observe(0);
    return static_cast<int64>(items_.size());
  }
  xstring GetItem(int64 i) {
    Observe(0);
    asked.push_back("GetItem(" + std::to_string(i) + ")");
    return i >= 0 && i < static_cast<int64>(items_.size()) ? xstring(items_[static_cast<size_t>(i)].c_str())
                                                             : xstring("<none>");
  }
  bool IsItemSelected(int64 i) { return i == GetItemSelected(); }
  int64 GetItemSelected() {
    Observe(1);
    return selected_;
  }
  EListBoxSelectionMode GetSelectionMode() { return EListBoxSelectionMode::Single; }
  void OnItemSelected(int64 i, bool commit) {
    calls.push_back("OnItemSelected(" + std::to_string(i) + (commit ? ",true)" : ",false)"));
  }

  // ---- IDropDownListModel, IComboBoxModel
  bool IsEnabled() {
    Observe(2);
    return enabled_;
  }
  int64 GetNumOptions() { return GetNumItems(); }
  xstring GetOption(int64 i) { return GetItem(i); }
  int64 GetSelectedOptionIndex() { return GetItemSelected(); }
  void OnOptionSelected(int64 i) {
    calls.push_back("OnOptionSelected(" + std::to_string(i) + ")");
    if (storesChoice) SetSelected(i);
  }

  // The model's own writes.
  void SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    gen::AssignField(PathOf(0), &version_, version_ + 1, AsIObject());
  }
  void SetSelected(int64 v) { gen::AssignField(PathOf(1), &selected_, v, AsIObject()); }
  void SetEnabled(bool v) { gen::AssignField(PathOf(2), &enabled_, v, AsIObject()); }

  std::vector<std::string> calls;
  std::vector<std::string> asked;
  bool storesChoice = true;

 private:
  static const Path& PathOf(int field) {
    static const Path paths[] = {Path::MakeIndices({0}), Path::MakeIndices({1}), Path::MakeIndices({2})};
    return paths[field];
  }
  void Observe(int field) {
    if (gen::IsObserving()) gen::ObserveField(PathOf(field), AsIObject());
  }

  std::vector<std::string> items_;
  int64 version_ = 0;
  int64 selected_ = -1;
  bool enabled_ = true;
};

}  // namespace orvo::test
