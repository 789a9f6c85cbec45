// Navigation of trees of named nodes through the reflected interface INsNode.
#pragma once

#include "ovObject/IObject.h"
#include "ovUtils/SubString.h"
#include "ovUtils/xstring.h"

namespace orvo {

enum ENavNamespaceResult : int32 {
  NPR_OK = 0,
  NPR_NOT_FOUND = 1,
  NPR_AMBIGUOUS = 2,
  NPR_SYNTAX_ERROR = 3,
};

// A node of a tree whose children have names.
struct INsNode {
  struct Table : IObject::Table {
    ssize32 (*GetNumNsChildren)(void* self);
    xstring (*GetChildNsNodeName)(void* self, ssize32 i);
    ptr<INsNode> (*GetChildNsNode)(void* self, ssize32 i);
    ENavNamespaceResult (*FindChildNsNode)(void* self, SubString name, ptr<INsNode>& node);
  };

  template <class Self>
  struct Calls : IObject::Calls<Self> {
    ssize32 GetNumNsChildren() const { return S().Table->GetNumNsChildren(S().Object); }
    xstring GetChildNsNodeName(ssize32 i) const { return S().Table->GetChildNsNodeName(S().Object, i); }
    ptr<INsNode> GetChildNsNode(ssize32 i) const { return S().Table->GetChildNsNode(S().Object, i); }
    ENavNamespaceResult FindChildNsNode(SubString name, ptr<INsNode>& node) const {
      return S().Table->FindChildNsNode(S().Object, name, node);
    }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  // The descriptor "orvo::INsNode" (base "orvo::IObject").
  static const ReflectedInterface& GetReflectedInterface();
};

// Scans the children 0..n-1 of parent by name: the first match is returned
// through child (cleared first); a second match gives NPR_AMBIGUOUS, none
// NPR_NOT_FOUND.
ENavNamespaceResult FindChildNsNodeWithLinearScan(ptr<INsNode> parent, SubString name, ptr<INsNode>& child);

// Follows the path, split at each delimiter, from start down through
// FindChildNsNode. An empty path binds start itself; an empty segment gives
// NPR_SYNTAX_ERROR; the first result other than NPR_OK is answered as it is.
// found is null unless the answer is NPR_OK.
ENavNamespaceResult BindPathDownwards(ptr<INsNode>& found, ptr<INsNode> start, SubString path, xchar delimiter);

}  // namespace orvo
