// The icon node of a user: the object its icon's reference designates,
// computed on first read, recomputed after the icon changes and telling its
// readers only of another object; copies of users, the collector's visit,
// and icons that are not (yet) in the store.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TesselFixtures.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/DGNode.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/Events.h"

namespace orvo {
namespace {

using test::Made;

constexpr int32 kNewNodeFlags = DGF_DEPENDENT | DGF_DIRTY | DGF_STALE | DGF_NO_STALE_PROPAGATION;

// A node that reads a user's icon, as a view that shows it would.
class IconReader final : public DGDepNode {
 public:
  explicit IconReader(std::function<MUser*()> user) : user_(std::move(user)) {}
  ~IconReader() override { Evict(); }

  // What the node saw, brought up to date first.
  void* Look() {
    Evaluate();
    return seen_;
  }
  bool Recalculate() override {
    ++recalculations;
    seen_ = user_()->GetIconImagePtr().Object;
    return true;
  }
  void OnInvalidated() override { invalidated.Set(); }

  int recalculations = 0;
  ManualResetEvent invalidated;

 private:
  std::function<MUser*()> user_;
  void* seen_ = nullptr;
};

// The objects a visit hands over, strong or evictable.
class Visits final : public IObjectVisitor {
 public:
  void Visit(void* object, const void*) override { objects.push_back(object); }
  void VisitEvictable(AnyInterface& reference) override { objects.push_back(reference.Object); }
  std::vector<void*> objects;
};

MImage Icon(MImageRodObject* object, int32 size = 16) { return MImage{{size, size}, cref<MImageRodObject>(object)}; }

using UserIcon = test::TesselObjects;

TEST_F(UserIcon, ANewUserComputesItsIconOnFirstRead) {
  Made<MUser> user;
  auto& node = user->_depnode_GetIconImagePtr;
  EXPECT_EQ(node.GetFlags(), kNewNodeFlags);
  EXPECT_EQ(std::string(node.GetDescription().CStr()), "MUser::GetIconImagePtr()");
  EXPECT_FALSE(user->GetIconImagePtr()) << "a null reference";
  EXPECT_FALSE(node.IsDirty());
  EXPECT_FALSE(node.IsStale());
}

// Readers recalculate when the icon is another object, not when it is only
// another image of the same object.
TEST_F(UserIcon, ReadersRecalculateOnlyForAnotherObject) {
  Made<MUser> user;
  Made<MImageRodObject> a, b;
  IconReader reader([&] { return user.object; });
  EXPECT_EQ(reader.Look(), nullptr);

  struct Step {
    const char* what;
    std::function<void()> change;
    void* seen;
    int recalculations;
  };
  const Step steps[] = {
      {"an icon", [&] { user->SetIconImage(Icon(a.object)); }, a.object, 2},
      {"the same object, another size", [&] { user->SetIconImage(Icon(a.object, 32)); }, a.object, 2},
      {"the same object through the reference alone", [&] { user->SetIconImage_Ref(cref<MImageRodObject>(a.object)); },
       a.object, 2},
      {"another object through the reference", [&] { user->SetIconImage_Ref(cref<MImageRodObject>(b.object)); },
       b.object, 3},
      {"no icon", [&] { user->SetIconImage(MImage{}); }, nullptr, 4},
      {"another field", [&] { user->SetName(xstring("ann")); }, nullptr, 4},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(reader.Look(), s.seen) << s.what;
    EXPECT_EQ(reader.recalculations, s.recalculations) << s.what;
    EXPECT_EQ(user->GetIconImagePtr().Object, s.seen) << s.what;
  }
}

// A copy's node starts dirty and stale, change-detecting as the source's,
// with the source's object; the collector's visit of a node hands over the
// object and the user.
TEST_F(UserIcon, ACopyStartsFromTheSourcesObject) {
  Made<MUser> user;
  Made<MImageRodObject> a, b;
  {
    MUser unread(*user.object);
    EXPECT_EQ(unread._depnode_GetIconImagePtr.GetFlags(), kNewNodeFlags);
    Visits visits;
    unread._depnode_GetIconImagePtr.VisitObjects(visits);
    EXPECT_EQ(visits.objects, std::vector<void*>{&unread}) << "nothing computed yet";
  }
  user->SetIconImage(Icon(a.object));
  ASSERT_EQ(user->GetIconImagePtr().Object, a.object);
  Visits source;
  user->_depnode_GetIconImagePtr.VisitObjects(source);
  EXPECT_EQ(source.objects, (std::vector<void*>{user.object, a.object}));

  MUser copy(*user.object);
  auto& node = copy._depnode_GetIconImagePtr;
  EXPECT_EQ(node.GetFlags(), kNewNodeFlags);
  Visits visits;
  node.VisitObjects(visits);
  EXPECT_EQ(visits.objects, (std::vector<void*>{&copy, a.object}));
  EXPECT_TRUE(copy == *user.object);
  IconReader reader([&] { return &copy; });
  EXPECT_EQ(reader.Look(), a.object);

  // An assignment copies the model; the node recalculates when next read.
  Made<MUser> other;
  other->SetIconImage(Icon(b.object));
  copy = *other.object;
  EXPECT_TRUE(node.IsStale());
  EXPECT_EQ(reader.Look(), b.object);
  EXPECT_EQ(reader.recalculations, 2);
}

using StoredUserIcon = test::TesselStore;

// An icon that is not resident is bound without waiting: null at first, the
// object once it has arrived; an icon that no store holds stays null.
TEST_F(StoredUserIcon, AnIconIsBoundWhenItArrives) {
  {
    PSpace& s = Open(OM_OPEN_ALWAYS);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* image = New<MImageRodObject>();
    ImageBlob blob;
    blob.Bytes.Resize(64, 7);
    image->SetImg(blob);
    auto* user = New<MUser>();
    user->SetIconImage(Icon(image, 4));
    ASSERT_TRUE(s.AddRoot("user", user->AsIPersistable()));
  }
  space_->WriteDirtyObjectsToLss(false);
  Open(OM_OPEN_EXISTING);

  MUser* user = nullptr;
  std::optional<IconReader> reader;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    user = Root<MUser>("user");
    reader.emplace([&] { return user; });
    EXPECT_EQ(reader->Look(), nullptr) << "not resident yet";
  }
  reader->invalidated.Wait();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* const seen = static_cast<MImageRodObject*>(reader->Look());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->GetPersistObjState().oid, user->GetIconImage().Ref.GetOid());
  EXPECT_FALSE(user->GetIconImage().Ref.GetOid().IsNull());
  EXPECT_EQ(seen->GetImg().Bytes.Count(), 64);
  EXPECT_EQ(reader->recalculations, 2);

  // An icon whose object no store holds.
  user->SetIconImage_Ref(cref<MImageRodObject>(OID{0x7777, 0x7777}));
  EXPECT_EQ(reader->Look(), nullptr);
  reader.reset();
}

}  // namespace
}  // namespace orvo
