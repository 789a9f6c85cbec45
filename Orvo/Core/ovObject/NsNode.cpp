/*
 * Describes INsNode to reflection and supplies two walks that work on such nodes: a search of one
 * node's children by name, and a descent along a delimited path. The descent goes through each
 * node's own FindChildNsNode, so a node decides itself how a name is matched.
 */
#include "ovObject/NsNode.h"

#include "ovObject/Reflection.h"
#include "ovObject/TypeByteCode.h"

namespace orvo {

namespace {

const ConstStringZ kStrings[] = {"orvo::INsNode", "orvo::ENavNamespaceResult"};
const ConstStringZ kBases[] = {"orvo::IObject"};

const octet kInt32[] = {FT_INT32};
const octet kString[] = {FT_STRING8};
const octet kNode[] = {FT_INTERFACE_POINTER, FT_INTERFACE, 0, 0};
const octet kNodeOut[] = {FT_REFERENCE, FT_INTERFACE_POINTER, FT_INTERFACE, 0, 0};
const octet kNavResult[] = {FT_ENUM, 1, 0};

const ReflectedArg kIndexArgs[] = {{"i", kInt32}};
const ReflectedArg kFindArgs[] = {{"name", kString}, {"node", kNodeOut}};

const ReflectedInterfaceMethod kMethods[] = {
    {{"GetNumNsChildren", kInt32, nullptr, 0, 0}, false},
    {{"GetChildNsNodeName", kString, kIndexArgs, 1, 0}, false},
    {{"GetChildNsNode", kNode, kIndexArgs, 1, 0}, false},
    {{"FindChildNsNode", kNavResult, kFindArgs, 2, 0}, false},
};

const ReflectedInterface kINsNode = {"orvo::INsNode", 0, kBases, 1, 7, kMethods, 4, nullptr, 0, kStrings};

}  // namespace

const ReflectedInterface& INsNode::GetReflectedInterface() { return kINsNode; }

ENavNamespaceResult FindChildNsNodeWithLinearScan(ptr<INsNode> parent, SubString name, ptr<INsNode>& child) {
  child = nullptr;
  bool found = false;
  // The child count is read once, so the children must not change during the scan. It runs on
  // after a match, because only a full pass shows that the name is unique.
  for (ssize32 i = 0, n = parent.GetNumNsChildren(); i < n; ++i) {
    if (SubString(parent.GetChildNsNodeName(i)) != name) continue;
    // The child still holds the first match here, so callers have to go by the result and not by a
    // non-null child.
    if (found) return NPR_AMBIGUOUS;
    child = parent.GetChildNsNode(i);
    found = true;
  }
  return found ? NPR_OK : NPR_NOT_FOUND;
}

ENavNamespaceResult BindPathDownwards(ptr<INsNode>& found, ptr<INsNode> start, SubString path, xchar delimiter) {
  found = nullptr;
  ptr<INsNode> node = start;
  if (!path.Empty()) {
    // Every segment must be non-empty before the first node is asked.
    if (path.Begin[0] == delimiter || path.End[-1] == delimiter) return NPR_SYNTAX_ERROR;
    // Looks at neighbouring pairs: "a//b" with delimiter '/' fails at the second slash, while a
    // one-character path has no pair to check.
    for (const xchar* q = path.Begin + 1; q != path.End; ++q) {
      if (*q == delimiter && q[-1] == delimiter) return NPR_SYNTAX_ERROR;
    }
    const xchar* p = path.Begin;
    for (;;) {
      const xchar* end = p;
      while (end != path.End && *end != delimiter) ++end;
      ptr<INsNode> child;
      // For "a/b" this asks start for "a", then that child for "b", and stops as the segment ends
      // at path.End. An early return leaves found null, since it is set only after the last step.
      if (ENavNamespaceResult r = node.FindChildNsNode(SubString(p, end), child); r != NPR_OK) return r;
      node = child;
      if (end == path.End) break;
      p = end + 1;
    }
  }
  found = node;
  return NPR_OK;
}

}  // namespace orvo
