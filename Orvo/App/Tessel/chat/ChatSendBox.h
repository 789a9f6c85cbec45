// What the chat's two send boxes (the chat's edit box and the overlay's)
// share over their generated model level (Base, which holds Text): the text
// is Text, edited by recorded writes with the offsets clamped to the text
// (an empty edit records nothing); the box is dirty while it holds text and
// pans at its ambient width; the view's destruction drops the nodes of
// Text. What Enter does is each box's own.
#pragma once

#include <algorithm>

#include "ovModel/gen/EPanPolicy.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

template <class Base>
class ChatSendBoxMixin : public Base {
 public:
  using Base::Base;

  void OnDestroyViewModel() { RemoveObjectDgiNodes(this->AsIObject().Object); }

  // IEditTextCtrlModel
  EPanPolicy GetPanPolicyX() { return EPanPolicy::AmbientSize; }
  bool IsDirty() { return !this->GetText().Empty(); }
  const xstring& AccessText() { return this->GetText(); }
  void InsertText(int64 i, const xchar* s, int64 n) {
    if (n <= 0) return;
    const int64 at = std::clamp<int64>(i, 0, this->_model_.Text.Length());
    this->InsertIntoText(static_cast<ssize32>(at), s, static_cast<ssize32>(n));
  }
  void DeleteText(int64 i1, int64 i2) {
    const int64 length = this->_model_.Text.Length();
    const int64 from = std::clamp<int64>(i1, 0, length);
    const int64 to = std::clamp<int64>(i2, from, length);
    if (from == to) return;
    this->EraseFromText(static_cast<ssize32>(from), static_cast<ssize32>(to));
  }
};

}  // namespace orvo
