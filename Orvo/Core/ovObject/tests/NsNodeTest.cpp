/*
 * Runs the namespace-node helpers over a small in-memory tree. TreeNode exposes itself through a
 * hand-filled INsNode table, whose Find entry goes back into the linear scan under test;
 * BindPathDownwards then resolves whole paths over the same nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/NsNode.h"

namespace orvo {
namespace {

// A tree node whose children are looked up by linear scan.
class TreeNode : public IObjectBaseMixin<TreeNode> {
 public:
  explicit TreeNode(std::string name) : name_(std::move(name)) {}
  TreeNode* Add(const std::string& name) {
    children_.emplace_back(new TreeNode(name));
    return children_.back().get();
  }
  // Pairs this object with the static table; the result points into the tree, so the root must
  // outlive it.
  ptr<INsNode> AsNsNode() { return ptr<INsNode>(this, &kNsNodeTable); }

  // Interfaces are told apart by the address of their record; whatever is not INsNode is left to
  // the mixin.
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    if (&i == &INsNode::GetReflectedInterface()) return AsNsNode();
    return IObjectBaseMixin::QueryInterface(i);
  }

  static const INsNode::Table kNsNodeTable;

 private:
  // The table functions receive the untyped pointer that AsNsNode stored, which was a TreeNode, so
  // the cast gives back the same object.
  static TreeNode* Self(void* p) { return static_cast<TreeNode*>(p); }
  static ssize32 NumChildren(void* p) { return static_cast<ssize32>(Self(p)->children_.size()); }
  static xstring ChildName(void* p, ssize32 i) { return xstring(Self(p)->children_[i]->name_.c_str()); }
  static ptr<INsNode> Child(void* p, ssize32 i) { return Self(p)->children_[i]->AsNsNode(); }
  static ENavNamespaceResult Find(void* p, SubString name, ptr<INsNode>& node) {
    return FindChildNsNodeWithLinearScan(Self(p)->AsNsNode(), name, node);
  }

  std::string name_;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

// The initialisers are positional and must keep the order of the table's members, with the IObject
// entries first.
const INsNode::Table TreeNode::kNsNodeTable = {kIObjectTable, &NumChildren, &ChildName, &Child, &Find};

TEST(NsNode, LinearScan) {
  TreeNode root("root");
  TreeNode* a = root.Add("a");
  root.Add("b");
  root.Add("b");
  // Starts at the root, so the first check on child.Object shows that the scan wrote its result.
  ptr<INsNode> child = root.AsNsNode();
  EXPECT_EQ(FindChildNsNodeWithLinearScan(root.AsNsNode(), "a", child), NPR_OK);
  EXPECT_EQ(child.Object, a);
  EXPECT_EQ(FindChildNsNodeWithLinearScan(root.AsNsNode(), "b", child), NPR_AMBIGUOUS);
  EXPECT_EQ(FindChildNsNodeWithLinearScan(root.AsNsNode(), "c", child), NPR_NOT_FOUND);
  EXPECT_TRUE(child.IsNull());
  EXPECT_EQ(AsIObject(root.AsNsNode()).QueryInterface(INsNode::GetReflectedInterface()), AnyInterface(root.AsNsNode()));
}

TEST(NsNode, BindPathDownwards) {
  TreeNode root("root");
  TreeNode* x = root.Add("x");
  TreeNode* y = x->Add("y");
  root.Add("d")->Add("z");
  root.Add("d");
  struct Case {
    const char* path;
    ENavNamespaceResult result;
    void* found;
  };
  // Syntax outranks lookup: "q//y" is a syntax error although no q exists. "d/z" is ambiguous
  // although only the first d has a z, because the step to d already matches two children.
  const Case cases[] = {
      {"", NPR_OK, &root},
      {"x", NPR_OK, x},
      {"x/y", NPR_OK, y},
      {"x//y", NPR_SYNTAX_ERROR, nullptr},
      {"q//y", NPR_SYNTAX_ERROR, nullptr},
      {"/x", NPR_SYNTAX_ERROR, nullptr},
      {"x/", NPR_SYNTAX_ERROR, nullptr},
      {"x/q", NPR_NOT_FOUND, nullptr},
      {"d/z", NPR_AMBIGUOUS, nullptr},
  };
  for (const Case& c : cases) {
    // Preset to the root, so the rows that expect nullptr also prove that a failure resets the
    // output.
    ptr<INsNode> found = root.AsNsNode();
    EXPECT_EQ(BindPathDownwards(found, root.AsNsNode(), c.path, '/'), c.result) << c.path;
    EXPECT_EQ(found.Object, c.found) << c.path;
  }
}

}  // namespace
}  // namespace orvo
