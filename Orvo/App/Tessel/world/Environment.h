// Where the program finds its things: the per-user application data folder
// (which holds the default configuration and local database), the folder
// of the running executable and the installation folder beside it, whose
// files (pictures, icons, sounds) are found by appending a path that
// begins with "/".
#pragma once

#include "ovUtils/xstring.h"

namespace orvo {

// The product's folder under the application data folder, which holds the
// default configuration file and local database.
inline constexpr const char* kAppDataSubFolder = "/Quolvex/OrvoTessel";

// Fills the application data folder from the environment: LOCALAPPDATA,
// else APPDATA, else XDG_DATA_HOME, else $HOME/.local/share. False, after
// the trace line "Missing environment variables LOCALAPPDATA and APPDATA",
// when none of them is set.
bool CheckEnvironment();
// The application data folder CheckEnvironment found (empty before).
const xstring& GetAppDataFolder();
// Replaces it (tests).
void SetAppDataFolder(const xstring& folder);
// The application data folder followed by kAppDataSubFolder.
xstring GetProductDataFolder();

// The folder of the running executable (/proc/self/exe up to its last
// '/'), computed once; empty when it can't be read.
const xstring& GetExecutableFolder();
// The executable's folder joined with "..".
const xstring& GetInstallFolder();

// The built-in icon: "/icons/bird-icon.png" of the installation folder.
xstring BuiltInIconPath();

// Makes the folder and any missing parents, each new one readable by its
// owner only (mode 0700). False, traced, when one can't be made (a file in
// a folder's place among them): `why`, when given, takes the trace's text.
bool MakePrivateFolders(const xstring& folder, xstring* why = nullptr);

// The path as the user finds it from anywhere: itself when it begins with
// '/', else joined to the current directory.
xstring AbsolutePath(const xstring& path);

// How a user of this platform deletes the local database at the path: the
// file named, to be deleted by hand.
xstring HowToDeleteTheLocalDatabase(const xstring& storePath);

// The login name of the user running the program (the password database,
// else $USER); empty when neither is known.
xstring GetLoginName();
// The running user's full name (the password database's comment field up to
// its first comma), else the login name.
xstring GetFullUserName();

}  // namespace orvo
