/*
 * Exercises the thread's stack of objects that serve as garbage collection roots while it is open.
 * The fixture makes one space current, OpenCSpaceStack puts a new stack on top for that thread,
 * push and pop act on the top stack, and CloseCSpaceStack goes back to the one before. The tests
 * follow the chunk storage, the visiting order, the nesting and the errors raised when no stack is
 * open.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ValueTestUtil.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceStack.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

class StackObj : public IObjectBaseMixin<StackObj> {};

using test::CollectingVisitor;

class CSpaceStackTest : public ::testing::Test {
 protected:
  CSpace space_;
  // Declared after space_, so it is destroyed first and the thread has let go of the space before
  // the space itself goes.
  CSpaceSwitch current_{&space_};
};

TEST_F(CSpaceStackTest, ChunksAreLinkedAndOneEmptiedChunkIsKept) {
  OpenCSpaceStack();
  CSpaceStack& stack = *GetThreadCSpaceStack();
  std::vector<StackObj> objects(1025);
  for (StackObj& o : objects) CSpaceStack_Push(o.AsIObject());
  EXPECT_EQ(stack.GetCount(), 1025);
  EXPECT_EQ(stack.GetNumChunks(), 2);
  EXPECT_FALSE(stack.HasSpareChunk());

  // Going from 1025 to 1023 empties the second chunk, which is kept as the spare. The two pushes
  // below return to 1025 and take that spare back into use.
  CSpaceStack_Pop(2);
  EXPECT_EQ(stack.GetCount(), 1023);
  EXPECT_EQ(stack.GetNumChunks(), 1);
  EXPECT_TRUE(stack.HasSpareChunk());

  CSpaceStack_Push(objects[0].AsIObject());
  CSpaceStack_Push(objects[1].AsIObject());
  EXPECT_EQ(stack.GetNumChunks(), 2);
  EXPECT_FALSE(stack.HasSpareChunk());

  // Everything popped at once: the first emptied chunk becomes the spare,
  // the other is freed.
  CSpaceStack_Pop(1025);
  EXPECT_EQ(stack.GetCount(), 0);
  EXPECT_EQ(stack.GetNumChunks(), 0);
  EXPECT_TRUE(stack.HasSpareChunk());
  // The stack is open but empty, so even a single pop is one too many and throws.
  EXPECT_THROW(CSpaceStack_Pop(1), ProgrammingErrorException);
  CloseCSpaceStack();
}

TEST_F(CSpaceStackTest, VisitingHandsEntriesOldestFirst) {
  OpenCSpaceStack();
  StackObj a, b, c;
  CSpaceStack_Push(a.AsIObject());
  CSpaceStack_Push(b.AsIObject());
  CSpaceStack_Push(c.AsIObject());
  CSpaceStack_Pop(1);
  CollectingVisitor v;
  GetThreadCSpaceStack()->VisitObjects(v);
  EXPECT_EQ(v.seen, (std::vector<void*>{&a, &b}));
  CSpaceStack_Pop(2);
  CloseCSpaceStack();
}

TEST_F(CSpaceStackTest, StacksNestAndAreRootsWhileOpen) {
  OpenCSpaceStack();
  CSpaceStack* outer = GetThreadCSpaceStack();
  OpenCSpaceStack();
  CSpaceStack* inner = GetThreadCSpaceStack();
  EXPECT_EQ(inner->GetPrevious(), outer);
  // The two objects are the stacks themselves: opening one registers it with the space and also
  // adds it as a root.
  EXPECT_EQ(space_.GetNumObjects(), 2);
  ASSERT_EQ(space_.GetGcRoots().GetCount(), 2);
  EXPECT_EQ(space_.GetGcRoots().GetRoot(1).Object, inner);
  EXPECT_EQ(inner->GetSysState()->Space, &space_);

  CloseCSpaceStack();
  EXPECT_EQ(GetThreadCSpaceStack(), outer);
  CloseCSpaceStack();
  EXPECT_EQ(GetThreadCSpaceStack(), nullptr);
  EXPECT_EQ(space_.GetGcRoots().GetCount(), 0);
  // The closed stacks stay registered until a collection frees them.
  EXPECT_EQ(space_.GetNumObjects(), 2);
  EXPECT_EQ(space_.GetLockDepth(), 0);
}

TEST_F(CSpaceStackTest, PushingWithoutAnOpenStackIsAnError) {
  StackObj a;
  EXPECT_THROW(CSpaceStack_Push(a.AsIObject()), ProgrammingErrorException);
  EXPECT_THROW(CloseCSpaceStack(), ProgrammingErrorException);
}

}  // namespace
}  // namespace orvo
