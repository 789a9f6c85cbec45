// A store over the in-memory file with one persistent space, as
// HistoryStoreFixture makes it, whose new identifiers are numbered: the n-th
// identifier made is Id(n), so sites are ordered as they are taken.
#pragma once

#include "ovLss/LogStructuredStore.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/tests/HistoryStoreFixture.h"

namespace orvo::test {

// The value of a history map's key, or null.
template <class M, class K>
auto Lookup(M& map, const K& k) -> decltype(&map.Find(k).value()) {
  const auto it = map.Find(k);
  return it == map.end() ? nullptr : &it.value();
}

class WorkingSetFixture : public HistoryStoreFixture {
 protected:
  static Guid Id(uint32 n) {
    Guid g;
    g.Data1 = n;
    return g;
  }

  void SetUp() override {
    RegisterOvOperationModule();
    SetIdentifierSource(&NextId, &made_);
    HistoryStoreFixture::SetUp();
  }
  void TearDown() override {
    HistoryStoreFixture::TearDown();
    SetIdentifierSource(nullptr, nullptr);
  }

  int32 Mssn() { return store_->GetLss()->GetMSSN(); }
  // Writes every dirty object and opens the store again; with
  // forceIncrementMssn as after a crash.
  void Reopen(bool forceIncrementMssn = false) {
    settings_.lssSettings.forceIncrementMSSN = forceIncrementMssn;
    HistoryStoreFixture::Reopen();
    settings_.lssSettings.forceIncrementMSSN = false;
  }

 private:
  static Guid NextId(void* context) { return Id(++*static_cast<uint32*>(context)); }

  uint32 made_ = 0;
};

}  // namespace orvo::test
