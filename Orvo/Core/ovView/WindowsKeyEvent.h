// Key and focus input as views receive it (IView::OnKey).
#pragma once

#include "ovView/ViewFwd.h"
#include "ovView/gen/EKeyEventType.h"
#include "ovView/gen/EKeyModfier.h"
#include "ovView/gen/WindowsKeyEvent.h"

namespace orvo {

// Which of the window toolkit's key events a WindowsKeyEvent copies.
enum class EKeyStroke : int32 {
  None,     // a synthetic event: it carries only its EKeyEventType
  KeyDown,  // a key pressed (repeated while held)
  KeyUp,    // a key released
  Char,     // the character a key press produced
};

// A copy of the toolkit's key event (its kind, key code, character and
// modifier keys) with an EKeyEventType: StandardEvent for a real key event,
// or one of the focus kinds for a synthetic event whose key fields are
// empty. It holds plain values so that views handle keys without the
// toolkit's headers; key codes are the toolkit's (letters as upper-case
// codes, WXK_ values for the other keys).
struct WindowsKeyEvent {
  WindowsKeyEvent() = default;
  explicit WindowsKeyEvent(EKeyEventType kind) : keyEventType(kind) {}

  EKeyEventType keyEventType = EKeyEventType::StandardEvent;
  EKeyStroke stroke = EKeyStroke::None;
  int32 keyCode = 0;
  // The character, 0 when the key gives none.
  int32 unicodeKey = 0;
  // EKeyModfier bits of the modifier keys held.
  uint32 modifiers = 0;
  // The platform's own key code and flags.
  uint32 rawKeyCode = 0;
  uint32 rawKeyFlags = 0;

  bool IsKeyDown() const { return stroke == EKeyStroke::KeyDown; }
  bool IsKeyUp() const { return stroke == EKeyStroke::KeyUp; }
  bool IsChar() const { return stroke == EKeyStroke::Char; }
  int32 GetKeyCode() const { return keyCode; }
  int32 GetUnicodeKey() const { return unicodeKey; }
  bool AltDown() const { return (modifiers & static_cast<uint32>(EKeyModfier::Alt)) != 0; }
  bool ControlDown() const { return (modifiers & static_cast<uint32>(EKeyModfier::Ctrl)) != 0; }
  bool ShiftDown() const { return (modifiers & static_cast<uint32>(EKeyModfier::Shift)) != 0; }
  bool MetaDown() const { return (modifiers & static_cast<uint32>(EKeyModfier::Meta)) != 0; }
};

// The toolkit's key code of Escape (WXK_ESCAPE).
constexpr int32 kKeyEscape = 27;

}  // namespace orvo
