/*
 * Supplies row labels for the two chat settings screens by choosing a label table from the
 * reflected class it is asked about.
 */
#include "Tessel/chat/ChatSettingsGuiPolicy.h"

#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatOverlaySettings.h"

namespace orvo {

namespace {

constexpr const char* kChatLabels[] = {"For events", "Icon width", "Font", "Text Colour"};
constexpr const char* kOverlayLabels[] = {
    "Font size",
    "Text colour",
    "Show message bubble",
    "Glow colour",
    "Enable message expiry",
    "Expiry time (secs)",
    "Name width",
    "Message width",
    "Max icon width",
    "Max icon height",
    "Max num recent messages",
};

}  // namespace

xstring ChatSettingsGuiPolicy::GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex) {
  // Compares addresses, so it relies on each class having one reflected record. Classes other than
  // MChat go on to the overlay's table.
  if (&rc == &GetReflectedClass_MChat()) return RowLabel(rc, fieldIndex, rc, kChatLabels);
  return RowLabel(rc, fieldIndex, GetReflectedClass_MChatOverlaySettings(), kOverlayLabels);
}

ptr<IGuiPolicy> GetChatSettingsGuiPolicy() { return ChatSettingsGuiPolicy::Instance()->AsPolicy(); }

}  // namespace orvo
