/*
 * Brings the program up step by step and takes it down again in the destructor. Start opens the
 * store, checks that the database is the program's own, opens the working set, the pool and the
 * end points, waits for a server's data if it is a client, and last makes the browser and the
 * arena. A step that fails leaves the earlier ones open in the member pointers, which the
 * destructor then closes. The steps also share the thread's current spaces, set by OpenStore,
 * because the locks taken here name no space. ToggleOnline later closes and reopens the end points
 * with the same functions that Start uses.
 */
#include "Tessel/shell/AppContext.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Tessel/world/Arena.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/shell/ConnectDialog.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/EventsLog.h"
#include "Tessel/shell/Toolkit.h"
#include "Tessel/world/UserIdFile.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovModel/gen/PAppVersionInfo.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GarbageCollector.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/SubString.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "tcp/EndPoint.h"
#include "tcp/IPv4.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

// Slept between the offline message and the deletion of the end point, after the lock has been
// released.
constexpr int kOfflinePauseMs = 100;

const xstring kLocalDatabaseCaption("Error in local database");

PersistStoreSettings StoreSettings() {
  PersistStoreSettings s;
  s.deltasDirPath = nullptr;
  s.lssSettings.flushTimeMilliSec = 1000;
  s.lssSettings.cleanerUtilisationPercent = 85.0;
  s.lssSettings.enableFileBuffering = false;
  s.lssSettings.enableWriteThrough = false;
  // This and numSegmentsPerCheckPoint count segments, so both amounts scale with segmentSize: 32 *
  // 524288 = 16777216 in the cache and 128 * 524288 = 67108864 between checkpoints.
  s.lssSettings.maxNumSegmentsInCache = 32;
  s.lssSettings.numSegmentsPerCheckPoint = 128;
  s.lssSettings.segmentSize = 524288;
  s.lssSettings.forceIncrementMSSN = false;
  s.lssSettings.validateSUTDuringCheckPoint = false;
  s.translationTable = nullptr;
  s.startObjectDeletion = true;
  return s;
}

MGuid ApplicationId() {
  MGuid id;
  // The version root holds an MGuid and the constant is a Guid, so the bytes are copied across.
  // The assertion stops the build if the sizes part, but it would not notice fields in another
  // order.
  static_assert(sizeof id == sizeof kApplicationId);
  std::memcpy(static_cast<void*>(&id), &kApplicationId, sizeof id);
  return id;
}

void TraceOpening(TextWriter& w, const char* which, const HPTime& time, const MVersion& version) {
  w << "  " << which << " opened : " << time.Format("%c") << " with version ";
  Print(w, version);
  w << '\n';
}

// The port must lie in 0 to 65535: the cast keeps the low 16 bits, so 70000 would become 4464.
uint16 PortOf(int32 port) { return static_cast<uint16>(port); }

// On a fresh machine the product's folder does not exist yet: it is made,
// for its owner alone, when the file lies in it.
void MakeDataFolderFor(const xstring& file) {
  // Just the direct parent counts: a file one folder deeper, or somewhere else, makes no folder
  // here. The result is a view into file, not a copy.
  const SubString folder = GetParentPath(SubString(file));
  if (GetAppDataFolder().Length() > 0 && folder == SubString(GetProductDataFolder()))
    MakePrivateFolders(GetProductDataFolder());
}

}  // namespace

// Both handlers receive this while the context is still being built. Members declared after them,
// such as store_ and pool_, have no values yet, so the handlers' constructors must not read those.
AppContext::AppContext() : serverHandler_(this, true), clientHandler_(this, false) {}

AppContext::~AppContext() {
  // The end points go before the pool they were created on and before the spaces their handlers
  // work with. Deleting a null pointer does nothing, so a side that is off line needs no test.
  delete clientEndPoint_;
  clientEndPoint_ = nullptr;
  delete serverEndPoint_;
  serverEndPoint_ = nullptr;
  ReleaseIocpPool(pool_);
  pool_ = nullptr;
  if (pspace_ != nullptr) {
    // The lock below names no space, so the thread is put back on this one first, whatever it used
    // last.
    SetThreadPSpace(pspace_);
    SetThreadCSpace(pspace_->GetCSpace());
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      // The registry of views is the process's: it must not outlive the
      // space that holds it.
      if (browser_ != nullptr) SetTheViewFactoryRegistry(ptr<IViewFactoryRegistry>());
      if (workingSet_ != nullptr) workingSet_->Close();
    }
    // These pointers are dropped, not deleted: the objects live in the space that is closed next.
    workingSet_ = nullptr;
    arena_ = nullptr;
    browser_ = nullptr;
    eventsLog_ = nullptr;
    // A destructor must not let an exception out, or the process ends at once. An IException is
    // therefore traced, and the store below still gets closed.
    try {
      pspace_->Close();
    } catch (IException& e) {
      Tracer t;
      t << "Error closing the persistent space: " << ExceptionText(e) << '\n';
    }
    pspace_ = nullptr;
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
  }
  // Tested apart from pspace_, because OpenStore can fail after the store was opened but before
  // its space was. The block above is then skipped and the store is still closed here.
  if (store_ != nullptr) {
    try {
      store_->Close();
    } catch (IException& e) {
      Tracer t;
      t << "Error closing the store: " << ExceptionText(e) << '\n';
    }
    store_ = nullptr;
  }
}

bool AppContext::Start() {
  // 1. Something to do.
  if (!config_.create && !config_.connectAsClient) {
    ShowMessageBox(xstring("Must connect as client if not creating tessel"), xstring("Error in config file"), false);
    return false;
  }
  // A puzzle made here takes the picture the configuration named, else the
  // installed one.
  SetConfiguredTesselPicture(config_.imageIsNamed ? config_.image : xstring());
  // 2. Who we are.
  MakeDataFolderFor(config_.userid);
  // Fills userId_, which GetHostInfo and the arena's Init read later. The folder is made first
  // because the file may have to be created in it.
  LoadOrCreateUserId(config_.userid, userId_);
  // 3.-6. The local database.
  if (!OpenStore()) return false;
  // This has to run before the working set is opened: it looks for the root named kWorkingSetName,
  // and a root made by step 7 would hide that an old store had none.
  if (!CheckVersionRoot()) return false;
  // 7. The working set.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    workingSet_ = OpenWorkingSetMachine(kWorkingSetName, config_.create);
    workingSet_->SetIsCustodian(config_.create);
  }
  // 8. The network.
  pool_ = CreateIocpPool();
  if (pool_ == nullptr) {
    Tracer t;
    t << "Couldn't create the completion pool\n";
    return false;
  }
  // 9. The end points; the host information is found here, not on a worker.
  GetHostInfo(userId_);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (config_.listen) OpenServerEndPoint();
    if (config_.connectAsClient) OpenClientEndPoint();
  }
  // A program without windows that cannot listen serves no one: it stops
  // (the reason was told). One with windows says so in a box and goes on;
  // its Online command tries again.
  if (config_.listen && serverEndPoint_ == nullptr) {
    if (!HaveWindows()) return false;
    ShowListenFailure();
  }
  // 10. A fresh database waits for the server's data.
  if (config_.connectAsClient) {
    // The dialog runs without the lock, which ended with the block above. Connected goes on to
    // step 11; Stopped also sets stopped_, so that the caller can tell an orderly stop from a
    // failure; another outcome just ends the start.
    const EConnectOutcome outcome = RunConnectDialog(*this);
    if (outcome == EConnectOutcome::Stopped) {
      stopped_ = true;
      Tracer t;
      t << "Stopped before the server's data arrived\n";
    }
    if (outcome != EConnectOutcome::Connected) return false;
  }
  // 11. The browser, the arena and the views' registry.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    BrowserHandler* handler = BrowserHandler::Make(this);
    browser_ = Browser::Make(handler->AsBrowserHandler());
    // The root is added straight after Make because browser_ is a plain pointer in an object that
    // the collector does not visit. The same holds for arena_ below.
    AddGcRoot(browser_->AsIObject());
    // arena_ is still null at this point, so the intro page must not count on GetArena().
    browser_->Navigate(BrowserAddress("intro"));
    arena_ = Arena::Make();
    AddGcRoot(arena_->AsIObject());
    // When this fails, the views' registry has not been set yet. The destructor goes by browser_
    // and clears it anyway.
    if (!arena_->Init(this, config_, *workingSet_, userId_, config_.usersFolder)) return false;
    const ptr<IViewFactoryRegistry> views = CreateViewFactoryRegistry();
    // The registry is filled before it becomes the process's, so that views are not looked up in
    // an empty one.
    RegisterStandardControls(views);
    SetTheViewFactoryRegistry(views);
  }
  return true;
}

// Opens the store file, then the persistent space in it, and puts the calling thread on that
// space. A refusal is shown here and returns false, possibly with store_ already set.
bool AppContext::OpenStore() {
  MakeDataFolderFor(config_.lss);

  const xstring path = config_.lss;
  storePath_ = AbsolutePath(path);
  try {
    store_ = OpenPersistStore(xstring(path).CStr(), config_.reopenStore ? OM_OPEN_ALWAYS : OM_CREATE_ALWAYS,
                              StoreSettings());
    {
      Tracer t;
      t << (store_->CreatedNew() ? "Creating store " : "Opening existing store ") << path << '\n';
    }
    // CreatedNew tells which of the two happened and picks the mode for the space: a new store
    // gets a new space, while an old one must already hold it.
    pspace_ = OpenPSpace(store_, kPSpaceName, store_->CreatedNew() ? OM_CREATE_NEW : OM_OPEN_EXISTING, nullptr);
  } catch (OpenPSpaceException&) {
    ShowMessageBox(xstring("The database ") + path + xstring(" is not a OrvoTessel database file"),
                   kLocalDatabaseCaption, false);
    return false;
  } catch (const FileException& e) {
    // Passing false promises RefuseStore a FileException, to which it casts without a check. The
    // IException handler below must therefore pass true, and must stay last, since it would catch
    // file errors too.
    RefuseStore(e, "Couldn't open the local database ", false);
    return false;
  } catch (const IException& e) {
    // Bytes that do not read as a store.
    RefuseStore(e, "The local database ", true);
    return false;
  }
  // Both spaces must be set before the lock below is taken, and the later steps of Start rely on
  // them as well.
  SetThreadPSpace(pspace_);
  SetThreadCSpace(pspace_->GetCSpace());
  SetMilliSecsPerGc(1000);
  SetMaxNumDgsNodesToRetain(60000);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  eventsLog_ = EventsLog::Make();
  AddGcRoot(eventsLog_->AsIObject());
  return true;
}

// The caller's flag has to match the type of e: with damaged false, e is cast to FileException for
// its error code.
void AppContext::RefuseStore(const IException& e, const char* opening, bool damaged) {
  const xstring text = ExceptionText(e);
  {
    Tracer t;
    t << "Error opening store " << config_.lss << " : " << text << '\n';
  }
  StringTextWriter w;
  w << opening << storePath_;
  if (damaged) {
    // The reader's own words are its last line; the lines before it (the
    // store's diagnostics) are for the trace.
    SubString last(text.begin(), text.end());
    while (!last.Empty() && last.End[-1] == '\n') --last.End;
    // Walks back from the end to the newest line break. For "a\nbad header\n" the loop above drops
    // the final break, and this one stops after "a\n", leaving "bad header". A text without breaks
    // is kept whole, and an empty one stays empty. The result points into text, which must outlive
    // it.
    for (const xchar* p = last.End; p > last.Begin; --p)
      if (p[-1] == '\n') {
        last.Begin = p;
        break;
      }
    w << " is damaged (" << last << "): move it elsewhere, then start again to make a new one";
  } else if (const int32 code = static_cast<const FileException&>(e).GetCode(); code == EBUSY) {
    // The store's lock is held: another program (this one started twice on
    // one data folder) has the file open.
    w << ": another program has it open";
  } else {
    // The variable code, declared in the condition above, is still in scope in this branch.
    w << ": ";
    WriteSystemErrorMessage(w, code);
  }
  ShowMessageBox(w.ToXString(), kLocalDatabaseCaption, true);
}

// Sorts the database by its version root: a new store is stamped with name, id and first opening,
// one stamped with this name and id is accepted, and the rest are refused. The time is read once,
// so a new store's first and last openings are equal.
bool AppContext::CheckVersionRoot() {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const HPTime now = HighResClock::Now();
  // A database without its version root is refused before one is made, so
  // that the refusal leaves the file as it was.
  const bool hasRoot = static_cast<bool>(GetPSpaceRoot("AppVersion"));
  if (!hasRoot && !store_->CreatedNew()) {
    ShowMessageBox(xstring("The local database is incompatible with OrvoTessel version ") +
                       xstring(kProgramVersionText) + xstring(" and must be manually deleted"),
                   kLocalDatabaseCaption, false);
    return false;
  }
  const ptr<IPersistable> root = BootstrapAppVersionRoot(PAppVersionInfo::InitReflectedClass());
  auto* info = root ? static_cast<PAppVersionInfo*>(AsIObject(root).Object) : nullptr;
  const xstring product(kProductName);
  // An empty name marks a root that has not been stamped. A null info enters this branch to be
  // refused by the next test.
  if (info == nullptr || info->GetAppName().Length() > 0) {
    if (info == nullptr || !(info->GetAppId() == ApplicationId()) || info->GetAppName() != product) {
      ShowMessageBox(xstring("??? Unexpected OrvoTessel AppId.  The local database is corupt"),
                     xstring("Error in in local database"), false);
      return false;
    }
    // Traced before the last opening is overwritten at the end, so the trace shows the previous
    // run's time and version.
    Tracer t;
    t << "Store: " << config_.lss << '\n';
    TraceOpening(t, "first", info->GetFirstOpenTime(), info->GetFirstOpenVersion());
    TraceOpening(t, "last ", info->GetLastOpenTime(), info->GetLastOpenVersion());
  } else if (!store_->CreatedNew()) {
    // Here the root exists but carries no name, although the store was there before this start.
    ShowMessageBox(xstring("The local database is incompatible with OrvoTessel version ") +
                       xstring(kProgramVersionText) + xstring(" and must be manually deleted"),
                   kLocalDatabaseCaption, false);
    return false;
  } else {
    // Reached just for a store that this start made. CheckDataSetOfExistingStore accepts such a
    // store, so the stamp is not followed by a refusal.
    info->SetAppName(product);
    info->SetAppId(ApplicationId());
    info->SetFirstOpenTime(now);
    info->SetFirstOpenVersion(kProgramVersion);
  }
  // Refused before the opening is recorded: the file stays as it was.
  if (!CheckDataSetOfExistingStore()) return false;
  info->SetLastOpenTime(now);
  info->SetLastOpenVersion(kProgramVersion);
  return true;
}

bool AppContext::CheckDataSetOfExistingStore() {
  // With create set, an old store without the root "WS" is refused. A client with the same store
  // passes, because its create flag is off and its data comes from the server.
  if (!config_.create || store_->CreatedNew() || GetPSpaceRoot(kWorkingSetName)) return true;
  {
    Tracer t;
    t << "Error opening store " << config_.lss << " : it holds no data set, and it is not new\n";
  }
  ShowMessageBox(xstring("The local database ") + storePath_ +
                     xstring(" holds no data set: a new one is made only in a new database. Move it elsewhere, then "
                             "start again to make a new one"),
                 kLocalDatabaseCaption, true);
  return false;
}

void AppContext::OpenServerEndPoint() {
  // The handler gets its working set before the end point exists, since a connection may arrive on
  // a worker as soon as listening begins.
  serverHandler_.SetWorkingSet(workingSet_);
  uint32 address = kLoopbackAddress;
  ParseIPv4(xstring(config_.listenAddress).CStr(), address);
  EndPointLimits limits;
  limits.maxConnectionsPerAddress = config_.maxConnectionsPerAddress;
  serverEndPoint_ = CreateListeningMEndPoint(pool_, &serverHandler_, PortOf(config_.listenPort),
                                             config_.socketSettings, address, limits);
  // Cleared on each try, so that a reason left from an earlier failure is not shown after a
  // success.
  listenFailure_ = xstring();
  if (serverEndPoint_ == nullptr) {
    // The trace and whoever started the program learn why; the user of a
    // window learns it from the caller's box.
    const int32 error = GetLastSocketError();
    // The error code is fetched before any text is written, because later system calls could
    // replace it.
    StringTextWriter w;
    w << "Couldn't listen on " << config_.listenAddress << " port " << config_.listenPort << ": ";
    WriteSocketErrorMessage(w, error);
    listenFailure_ = w.ToXString();
    Tracer t;
    t << listenFailure_ << '\n';
    // The length is passed along, so the text need not end in a zero byte.
    std::fprintf(stderr, "%.*s\n", int(listenFailure_.Length()), listenFailure_.Data());
    std::fflush(stderr);
    return;
  }
  Tracer t;
  // The port is asked of the end point, not of the configuration: when port 0 is requested, the
  // system picks a free one.
  t << "Listening on " << config_.listenAddress << " port " << int32(serverEndPoint_->GetPort()) << '\n';
}

void AppContext::ShowListenFailure() {
  if (listenFailure_.Length() == 0 || !HaveWindows()) return;
  ShowMessageBox(listenFailure_ + xstring("\n\nTessel goes on without listening: nobody else can join this arena."),
                 xstring(kErrorRunningCaption), true);
}

void AppContext::OpenClientEndPoint() {
  clientHandler_.SetWorkingSet(workingSet_);
  // A null result is stored as it is: IsOnline and the next toggle then take the client to be off
  // line.
  clientEndPoint_ = CreateConnectingMEndPoint(pool_, &clientHandler_, xstring(config_.remoteHostName).CStr(),
                                              PortOf(config_.remotePort), config_.socketSettings);
}

// The inner block ends the lock before the sleep; otherwise the space would stay locked for the
// whole pause. The arena is null until the last step of Start.
void AppContext::PostAndPause(const char* text) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (arena_ != nullptr) arena_->PostEventMessage(xstring(text));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kOfflinePauseMs));
}

// The pointer comes by reference so that the member itself is cleared. The function open must fill
// that same member: a mismatched pair would overwrite the other side's end point.
void AppContext::ToggleEndPoint(MEndPoint*& endPoint, const char* side, void (AppContext::*open)()) {
  const std::string offline = std::string(side) + " going offline", online = std::string(side) + " going online";
  if (endPoint != nullptr) {
    PostAndPause(offline.c_str());
    delete endPoint;
    endPoint = nullptr;
    return;
  }
  // Held through the call of open, since the server's opening expects a Transaction lock. The
  // closing branch above takes none while it deletes.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  if (arena_ != nullptr) arena_->PostEventMessage(xstring(online.c_str()));
  (this->*open)();
}

void AppContext::ToggleOnline() {
  if (pspace_ == nullptr) return;
  PSpaceSwitch onPSpace(pspace_);
  CSpaceSwitch onCSpace(pspace_->GetCSpace());
  // The sides are toggled one by one. If the client is on line and the server failed to listen, a
  // single command takes the client off line and tries the server again.
  if (config_.connectAsClient) ToggleEndPoint(clientEndPoint_, "client", &AppContext::OpenClientEndPoint);
  if (config_.listen) {
    // Noted before the toggle, because afterwards a null pointer could mean either a server just
    // closed on purpose or one that failed to open.
    const bool opening = serverEndPoint_ == nullptr;
    ToggleEndPoint(serverEndPoint_, "server", &AppContext::OpenServerEndPoint);
    if (opening && serverEndPoint_ == nullptr) ShowListenFailure();
  }
}

AppContext* AppContextOf(Arena* arena) {
  // The cast gives null when the arena's host is of another kind, and also when there is no host.
  return arena != nullptr ? dynamic_cast<AppContext*>(arena->GetHost()) : nullptr;
}

}  // namespace orvo
