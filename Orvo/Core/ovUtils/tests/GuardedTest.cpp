// Compiled on its own, optimised as the libraries are and without the
// sanitizers' instrumentation (see CMakeLists.txt): the shape that Guarded
// replaces is built wrongly only there. With a helper that returned nothing
// and a lambda that assigned the caller's `found`, the first case below
// reads garbage after the throw.
#include <gtest/gtest.h>

#include <string>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

// A lookup's result with default member initialisers, as a pointer and its
// table are kept.
struct Found {
  void* object = nullptr;
  const void* table = nullptr;
};

int anObject = 0;

// Out of the optimiser's sight, as a function of another file would be.
[[gnu::noipa]] Found Lookup(bool fails) {
  if (fails) throw ExceptionBase("no such object");
  return {&anObject, &anObject};
}

// Fills the stack below the caller with something other than zeros, as the
// calls before a real lookup leave it.
[[gnu::noipa]] void Scribble() {
  volatile const void* slots[256];
  for (auto& s : slots) s = &anObject;
}

// A caller as the product has them: a local with its defaults, given the
// lookup's value when there is one.
[[gnu::noipa]] Found LookUpOrNothing(bool fails) {
  Found found;
  if (const std::optional<Found> looked = Guarded<IException>([&] { return Lookup(fails); })) found = *looked;
  return found;
}

TEST(Guarded, AFailedWorkLeavesTheCallersLocalAtItsDefault) {
  Scribble();
  const Found missing = LookUpOrNothing(true);
  EXPECT_EQ(missing.object, nullptr);
  EXPECT_EQ(missing.table, nullptr);
  Scribble();
  const Found found = LookUpOrNothing(false);
  EXPECT_EQ(found.object, &anObject);
  EXPECT_EQ(found.table, &anObject);
}

// The handler runs inside the catch, with the exception current; work that
// returns nothing answers whether it ran to its end; an exception of
// another class passes on.
TEST(Guarded, TheHandlerSeesTheExceptionAndOtherClassesPass) {
  StringTextWriter text;
  const bool ran = Guarded([] { throw ExceptionBase("disk full"); }, [&] { WriteCurrentExceptionText(text); });
  EXPECT_FALSE(ran);
  EXPECT_EQ(test::Str(text.ToXString()), " : disk full");
  EXPECT_TRUE(Guarded([] {}));
  EXPECT_EQ(Guarded<IException>([] { return 7; }), std::optional<int>(7));
  EXPECT_THROW(Guarded<EndOfStreamException>([] { return Lookup(true); }), ExceptionBase);
}

}  // namespace
}  // namespace orvo
