/*
 * Builds exceptions of the family and compares the text each one writes, its error code, and who
 * owns its strings. Texts are read through TextOf, so a catch by a base class must still give the
 * wording of the class that was thrown.
 */
#include <gtest/gtest.h>

#include <string>

#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

using test::TextOf;

// Code 2 has a system text, which SystemException and FileException put behind their own prefixes.
// Code 123456 has none, so the number itself is printed, and it is printed as unsigned 32-bit: -1
// comes out as 4294967295.
TEST(Exceptions, TextsOfTheFamily) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {TextOf(ExceptionBase("plain message")), "plain message"},
      {TextOf(DeserialisationException("Bad schema (3) - should be 1")), "Bad schema (3) - should be 1"},
      {TextOf(CorruptLSSException("LSS is corrupt : Bad packet header")), "LSS is corrupt : Bad packet header"},
      {TextOf(ParserException("Expected '='", nullptr)), "Expected '='"},
      {TextOf(SystemException(2)), "Operating system error : No such file or directory"},
      {TextOf(FileException(2, "dir/a.bin")), "File error (dir/a.bin) : No such file or directory"},
      {TextOf(SystemException(123456)), "Operating system error : GetLastError() returned 123456"},
      {TextOf(SystemException(-1)), "Operating system error : GetLastError() returned 4294967295"},
      {TextOf(EndOfStreamException()), "End of stream encountered"},
      {TextOf(BufferOverflowException()), "Buffer overflow"},
      {TextOf(StreamClosedException()), "Stream closed"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Exceptions, CaughtThroughTheRootWritesTheMostDerivedText) {
  try {
    ThrowDeserialisationException("broken record");
  } catch (const IException& e) {
    EXPECT_EQ(TextOf(e), "broken record");
    EXPECT_NE(dynamic_cast<const DeserialisationException*>(&e), nullptr);
  }
  try {
    throw FileException(28, "/tmp/x");
  } catch (const SystemException& e) {
    EXPECT_EQ(e.GetCode(), 28);
    EXPECT_EQ(TextOf(e), "File error (/tmp/x) : No space left on device");
  }
}

TEST(Exceptions, FileExceptionTakesErrno) {
  // The constructor without a code reads errno, so nothing that could change errno may come
  // between these two lines.
  errno = 13;
  const FileException e("p");
  EXPECT_EQ(e.GetCode(), 13);
  EXPECT_EQ(TextOf(e), "File error (p) : Permission denied");
}

TEST(Exceptions, CopiesOwnTheirTexts) {
  xstring message("first");
  ExceptionBase original(message);
  ExceptionBase copy(original);
  message.PushBack('!');
  EXPECT_EQ(TextOf(copy), "first");
  EXPECT_NE(copy.GetMessage().Data(), original.GetMessage().Data());
}

// The three characters fill the capacity exactly, leaving no room for a terminating zero.
// GetMessageCStr must therefore grow the message to 4 bytes while its length stays 3; the second
// call finds the room and returns the same pointer.
TEST(Exceptions, ParserMessageCStrGrowsByExactlyOneByte) {
  xstring message("abc");
  ASSERT_EQ(message.CapacityBytes(), 3);
  const char* position = "source text";
  ParserException e(message, position + 2);
  const xchar* z = e.GetMessageCStr();
  EXPECT_STREQ(z, "abc");
  EXPECT_EQ(e.GetMessage().CapacityBytes(), 4);
  EXPECT_EQ(e.GetMessage().Length(), 3);
  EXPECT_EQ(e.GetPosition(), position + 2);
  // With room already there nothing grows.
  EXPECT_EQ(e.GetMessageCStr(), z);
  EXPECT_EQ(e.GetMessage().CapacityBytes(), 4);
}

}  // namespace
}  // namespace orvo
