// The settings policy of a chat's two settings screens (the chat and its
// overlay settings): the default policy with the screens' labels.
#pragma once

#include "Tessel/activities/SettingsEditors.h"

namespace orvo {

// GetClassFieldDisplayName: the labels of the rows the grid shows, for
// MChat ("For events", "Icon width", "Font", "Text Colour") and for
// MChatOverlaySettings ("Font size" to "Max num recent messages"); empty for
// other classes. Every other operation is the default one.
class ChatSettingsGuiPolicy final : public SettingsGuiPolicy<ChatSettingsGuiPolicy> {
 public:
  static constexpr const char* kClassName = "orvo::ChatSettingsGuiPolicy";

  xstring GetClassFieldDisplayName(const ReflectedClass& rc, int64 fieldIndex);
};

ptr<IGuiPolicy> GetChatSettingsGuiPolicy();

}  // namespace orvo
