/*
 * Finds or makes the local user, has the users' id files exported, and keeps one icon texture per
 * user id. Init sets the accounts, and each texture node looks its user up there again whenever it
 * is recalculated. The textures are made for the current root view, so SetRootView evicts them
 * before it changes that view. The free functions build a user and its settings from registered
 * objects and enter the user into the accounts as the last step.
 */
#include "Tessel/world/Users.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/UserIdFile.h"
#include "ovImage/MagickImage.h"
#include "ovModel/ImageObject.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ObjectSpace.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/MUserSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Random.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"
#include "ovView/Texture.h"
#include "ovView/ViewWindowCore.h"

namespace orvo {

namespace {

// PickRandomUserColour uses the literal 14 as well, so the two must change together.
const ColourRGBA kUserColours[14] = {
    {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.3f, 0, 0, 1},   {0, 0.3f, 0, 1},   {0, 0, 0.3f, 1},
    {0.3f, 0.3f, 0, 1},       {0, 0.3f, 0.3f, 1},    {0.3f, 0, 0.3f, 1}, {0.5f, 0, 0, 1},   {0, 0.5f, 0, 1},
    {0, 0, 0.5f, 1},          {0.5f, 0.5f, 0, 1},    {0, 0.5f, 0.5f, 1}, {0.5f, 0, 0.5f, 1}};

}  // namespace

// One user's icon texture: the node that uploads the user's icon, and the
// texture it fills.
class Users::IconTexture final : public DGDepNode {
 public:
  // Keeps a plain reference to the Users object, whose map owns this node; the key is a copy, used
  // for finding the user and for erasing the entry.
  IconTexture(Users& users, const TUserId& key) : users_(users), key_(key) {}

  bool Recalculate() override {
    // An id without an entry is turned into a null reference, so Deref treats it just like an
    // entry whose reference is null.
    const cref<MUser>* found = users_.accounts_ ? users_.accounts_->GetMap().Find(key_) : nullptr;
    MUser* user = (found ? *found : cref<MUser>()).Deref();
    texture.SetImage(users_.rootView_, DecodeImageObject(AsImageObject(user->GetIconImagePtr())));
    return true;
  }
  // Drops the entry, and with it this node.
  void OnEvict() override {
    texture.Release();
    // Destroys this object, so no member may be used after this line.
    users_.icons_.erase(key_);
  }
  xstring GetDescription() override {
    StringTextWriter w;
    w << "Users::GetIconTextureId(";
    Print(w, key_);
    w << ")";
    return w.ToXString();
  }
  void VisitObjects(IObjectVisitor& visitor) override { VisitPtr(visitor, users_.AsIObject()); }

  GLTextureId2 texture;

 private:
  Users& users_;
  TUserId key_;
};

Users::Users() = default;

Users::~Users() {
  // Evicting an entry erases it: take them out of the map first.
  std::map<TUserId, std::unique_ptr<IconTexture>> icons = std::move(icons_);
  // The nodes themselves are destroyed when the local map goes out of scope, after the loop has
  // released every texture.
  for (auto& [key, entry] : icons) entry->texture.Release();
}

void Users::SetRootView(ptr<IView> view) {
  if (view.Object == rootView_.Object) return;
  // Evicting an entry erases it from the map.
  std::vector<TUserId> ids;
  // The ids are copied first, because an eviction would invalidate the iterator of a loop over the
  // map itself.
  for (const auto& [key, entry] : icons_) ids.push_back(key);
  for (const TUserId& id : ids) {
    // Looked up afresh, so an id whose entry has meanwhile gone is skipped.
    auto found = icons_.find(id);
    if (found != icons_.end()) found->second->Evict();
  }
  // Set only after the evictions, so the old textures are let go while the old view is still held.
  rootView_ = view;
}

DGDepNode& Users::GetIconTextureNode(const TUserId& id) {
  // For a new id, operator[] puts in a null pointer, which the next line fills. Later insertions
  // into the map do not move the node.
  std::unique_ptr<IconTexture>& entry = icons_[id];
  if (!entry) entry = std::make_unique<IconTexture>(*this, id);
  return *entry;
}

const GLTextureId2& Users::GetIconTextureId(const TUserId& id) {
  // The cast holds because the map contains only IconTexture nodes. The reference returned points
  // into the node and ends with its eviction.
  auto& node = static_cast<IconTexture&>(GetIconTextureNode(id));
  node.Evaluate();
  return node.texture;
}

Users* Users::Make() {
  auto* users = new Users();
  RegisterGcObject(users->AsIObject());
  return users;
}

// The icon is loaded before the user is looked up, so an unreadable icon file gives false even
// when the user is already known. In that case the arena and accounts are set, but localUser_ is
// not assigned and nothing is exported.
bool Users::Init(Arena* arena, MUserAccounts* accounts, const TesselConfig& config, const TUserId& localUserId,
                 const xstring& exportFolder) {
  arena_ = arena;
  accounts_ = accounts;
  MagickImage icon;
  if (!config.icon.Empty()) {
    try {
      ReadImageFromFile(icon, config.icon);
    } catch (const IException& e) {
      Tracer t;
      t << "Error loading image: " << ExceptionText(e) << "\n";
      return false;
    }
  }
  // A known user is taken as it is; the configured name and icon and the random colour go only
  // into a new one.
  if (const cref<MUser>* known = accounts->GetMap().Find(localUserId))
    localUser_ = known->Deref();
  else
    localUser_ = CreateMUser(config, icon, PickRandomUserColour(), localUserId, *accounts);
  // Comes after the local user has been entered, so that a first start exports that user too.
  ExportUserIdFiles(*accounts, exportFolder);
  return true;
}

void Users::VisitObjects(IObjectVisitor& visitor) {
  // These three pointers are null until Init has set them.
  if (arena_ != nullptr) VisitPtr(visitor, arena_->AsIObject());
  if (localUser_ != nullptr) VisitPtr(visitor, localUser_->AsIObject());
  if (accounts_ != nullptr) VisitPtr(visitor, accounts_->AsIObject());
  VisitPtr(visitor, rootView_);
}

MUser* CreateMUser(const TesselConfig& config, const MagickImage& icon, const ColourRGBA& colour,
                   const TUserId& id, MUserAccounts& accounts) {
  auto* user = NewRegistered<MUser>();
  user->SetUserId(id);
  // Only a login name is made unique; a configured name is used as given, even when another user
  // bears it.
  user->SetName(config.userIsLoginName ? UnusedUserName(config.user, accounts) : config.user);
  user->SetUserSettings(cref<MUserSettings>(CreateMUserSettings()));
  SetUserIconImage(icon, *user);
  user->SetColour(RGBAToHSLA(colour));
  // The entry goes in last, so the name search above does not meet this user itself.
  gen::AssignMapEntry(MUserAccounts::ModelPath_Map(), accounts.GetModel().Map, id, cref<MUser>(user),
                      accounts.AsIObject());
  return user;
}

xstring UnusedUserName(const xstring& name, MUserAccounts& accounts) {
  std::set<std::string> taken;
  BPlusTree& tree = accounts.GetMap().Tree();
  // Users that cannot be reached are passed over, and their names do not count as taken.
  for (auto it = tree.begin(); !(it == tree.end()); ++it)
    if (auto* user = static_cast<MUser*>(TryDerefPref(*static_cast<cref<MUser>*>(it.Value())).Object)) {
      const xstring& n = user->GetName();
      taken.emplace(n.Data(), size_t(n.Length()));
    }
  const std::string base(name.Data(), size_t(name.Length()));
  std::string candidate = base;
  // With "sam" and "sam 2" taken, the result is "sam 3". The set is finite, so a free number is
  // found.
  for (int n = 2; taken.count(candidate) != 0; ++n) candidate = base + " " + std::to_string(n);
  return xstring(candidate.c_str());
}

MUserSettings* CreateMUserSettings() {
  auto* settings = NewRegistered<MUserSettings>();
  auto* tessel = NewRegistered<MUserTesselSettings>();
  auto* chat = NewRegistered<MChatOverlaySettings>();
  settings->SetTesselSettings(cref<MUserTesselSettings>(tessel));
  settings->SetChatSettings(cref<MChatOverlaySettings>(chat));
  return settings;
}

// Makes a new image object on each call and leaves the former one unaltered. The reference and the
// size are separate writes that must describe the same image.
void SetUserIconImage(const MagickImage& image, MUser& user) {
  auto* object = NewRegistered<MImageRodObject>();
  SetImageRodData(image, *object);
  user.SetIconImage_Ref(cref<MImageRodObject>(object));
  user.SetIconImage_Size(MPoint2i{image.Width(), image.Height()});
}

ColourRGBA PickRandomUserColour() {
  const auto now = static_cast<uint64>(HighResClock::Now().m_ticks);
  IsaacRandom random;
  // The low and high halves of the tick count are the only varying seeds, so two calls within one
  // tick give the same colour.
  random.Seed(static_cast<uint32>(now), static_cast<uint32>(now >> 32), 0, 0);
  // The remainder picks an index from 0 to 13: a draw of 30 gives 2.
  return kUserColours[random.Next() % 14];
}

// CreateMUser and CreateMUserSettings set the two links followed here, so a user made by them has
// both.
MUserTesselSettings& GetTesselSettings(MUser& user) {
  return *user.GetUserSettings().Deref()->GetTesselSettings().Deref();
}

}  // namespace orvo
