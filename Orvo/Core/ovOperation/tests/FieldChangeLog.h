// Test helper: what the field listeners are told while it lives, one line
// per call ("insert[i,j)", "erase[i,j)", "assign", "set insert", "set
// delete"; " local" added for changes made at this site).
#pragma once

#include <string>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovObject/GeneratedInterfaces.h"

namespace orvo::test {

// The constructor adds this object to three listener lists, each time with a different function
// table, and the destructor takes it out again. The lists are given its address, so it must stay
// in place while registered; calls come back through the static functions below, which append to
// log in call order.
class FieldChangeLog : public IObjectBaseMixin<FieldChangeLog> {
 public:
  FieldChangeLog() {
    GetVectorFieldListeners().Add(AnyInterface{this, &kVector});
    GetAssignableFieldListeners().Add(AnyInterface{this, &kAssign});
    GetSetFieldListeners().Add(AnyInterface{this, &kSet});
  }
  ~FieldChangeLog() {
    // The same pair of object and table that was added names the entry to remove.
    GetVectorFieldListeners().Remove(AnyInterface{this, &kVector});
    GetAssignableFieldListeners().Remove(AnyInterface{this, &kAssign});
    GetSetFieldListeners().Remove(AnyInterface{this, &kSet});
  }
  std::vector<std::string> log;

 private:
  static void Log(void* p, std::string what, bool local) {
    // p is the object pointer given at registration, so the cast restores the type it had there.
    static_cast<FieldChangeLog*>(p)->log.push_back(what + (local ? " local" : ""));
  }
  // The end is excluded: 2 and 5 give "[2,5)".
  static std::string Range(ssize32 i1, ssize32 i2) {
    return "[" + std::to_string(i1) + "," + std::to_string(i2) + ")";
  }
  static void OnInsert(void* p, bool local, ptr<IObject>, const Path&, FieldAddress, ssize32 i1, ssize32 i2) {
    Log(p, "insert" + Range(i1, i2), local);
  }
  static void OnErase(void* p, bool local, ptr<IObject>, const Path&, FieldAddress, ssize32 i1, ssize32 i2) {
    Log(p, "erase" + Range(i1, i2), local);
  }
  static void OnAssign(void* p, bool local, ptr<IObject>, const Path&, FieldAddress) { Log(p, "assign", local); }
  static void OnSetInsert(void* p, bool local, ptr<IObject>, const Path&, FieldAddress) { Log(p, "set insert", local); }
  static void OnSetDelete(void* p, bool local, ptr<IObject>, const Path&, FieldAddress) { Log(p, "set delete", local); }
  // Insert and erase have the same signature: swapped here, they would still compile and log each
  // other's words.
  static constexpr IVectorFieldNotifications::Table kVector{kIObjectTable, &OnInsert, &OnErase};
  static constexpr IAssignableFieldNotifications::Table kAssign{kIObjectTable, &OnAssign};
  static constexpr ISetFieldNotifications::Table kSet{kIObjectTable, &OnSetInsert, &OnSetDelete};
};

}  // namespace orvo::test
