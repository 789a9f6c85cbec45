// The users of a data set at run time: the local user, made the first time
// the user is seen (with a random colour, the configured icon and the
// default settings), the arena's user accounts, and the id files of every
// known user exported into "users/".
#pragma once

#include <map>
#include <memory>

#include "Tessel/world/TesselConfig.h"
#include "ovModel/Colour.h"
#include "ovObject/IObject.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/MUserSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovTessel/gen/TUserId.h"
#include "ovView/gen/IView.h"

namespace orvo {

class Arena;
class DGDepNode;
class MagickImage;
struct GLTextureId2;

class Users final : public IObjectBaseMixin<Users> {
 public:
  Users();
  ~Users() override;
  Users(const Users&) = delete;
  Users& operator=(const Users&) = delete;

  // A new users object registered with the thread's object space.
  static Users* Make();

  // Remembers the arena and its accounts, loads the configured icon (a
  // failure is traced, "Error loading image: ", and gives false), finds the
  // local user in the accounts or makes it (CreateMUser), and exports every
  // user's id file into the folder (relative to the current directory:
  // that of the configuration file). Under the start-up's Transaction lock.
  bool Init(Arena* arena, MUserAccounts* accounts, const TesselConfig& config, const TUserId& localUserId,
            const xstring& exportFolder = xstring("users"));

  Arena* GetArena() const { return arena_; }
  MUser* GetLocalUser() const { return localUser_; }
  MUserAccounts* GetAccounts() const { return accounts_; }
  // The main canvas's root view, which owns the users' icon textures.
  ptr<IView> GetRootView() const { return rootView_; }
  // A root view other than the one held evicts every icon texture first:
  // their names belong to the old root's window, which deletes them while
  // it still exists (the browser's view clears the root as it goes).
  void SetRootView(ptr<IView> view);

  void VisitObjects(IObjectVisitor& visitor);

  // ---- The users' icon textures: one per user id, shared by every view
  // that shows the user's icon, owned by the root view's window. GUI
  // thread, under the lock, with that window's OpenGL context current.
  //
  // The texture of the user's current icon image, brought up to date: the
  // node "Users::GetIconTextureId(MGuid(...))" of the id, made on first use,
  // is evaluated (and read by whatever is being evaluated), so a new icon
  // image uploads the texture again. An id the accounts do not hold, or
  // whose reference is null, raises DerefNullPrefException. Evicting the
  // node queues the texture's name with its window and drops the entry.
  const GLTextureId2& GetIconTextureId(const TUserId& id);
  // The node of an id's entry, made when absent (not evaluated).
  DGDepNode& GetIconTextureNode(const TUserId& id);
  // Entries held now.
  int32 GetNumIconTextures() const { return static_cast<int32>(icons_.size()); }

 private:
  class IconTexture;

  Arena* arena_ = nullptr;
  MUser* localUser_ = nullptr;
  MUserAccounts* accounts_ = nullptr;
  ptr<IView> rootView_;
  std::map<TUserId, std::unique_ptr<IconTexture>> icons_;
};

// A new user, every write recorded so that it is replicated: UserId, Name
// (the configuration's user; the login name, when no file gave one, is
// taken with " 2", " 3", ... when another user of the accounts bears it, so
// that two players on one machine are told apart), UserSettings (CreateMUserSettings), the icon
// (SetUserIconImage), Colour, then its entry under the id in the accounts.
MUser* CreateMUser(const TesselConfig& config, const MagickImage& icon, const ColourRGBA& colour,
                   const TUserId& id, MUserAccounts& accounts);
// New settings whose puzzle and chat-overlay settings are new objects with
// their defaults, linked by recorded writes.
MUserSettings* CreateMUserSettings();
// The name, or the first of "name 2", "name 3", ... that no user of the
// accounts bears.
xstring UnusedUserName(const xstring& name, MUserAccounts& accounts);
// A new image object filled from the image, then the icon's reference and
// size written (an empty image leaves the object empty, size 0 by 0).
void SetUserIconImage(const MagickImage& image, MUser& user);
// One of the 14 user colours, drawn by an ISAAC generator seeded with the
// current time.
ColourRGBA PickRandomUserColour();
// The user's puzzle settings through UserSettings and TesselSettings, both
// observed; a null link raises DerefNullPrefException.
MUserTesselSettings& GetTesselSettings(MUser& user);

}  // namespace orvo
