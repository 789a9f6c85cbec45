/*
 * Puts exceptions into words on a TextWriter. Classes with a message write it as it is, while the
 * operating-system ones keep an error number and look up its text when they are written.
 * ExceptionText gathers the result in a string, and WriteCurrentExceptionText finds the exception
 * by itself, so a catch-all handler can use it.
 */
#include "ovUtils/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

void WriteText(TextWriter& w, const char* text) {
  w.WriteUnformatted(text, ssize32(std::strlen(text)));
}

void WriteText(TextWriter& w, const xstring& text) { w.WriteUnformatted(text.Data(), text.Length()); }

}  // namespace

xstring ExceptionText(const IException& e) {
  StringTextWriter w;
  e.Write(w);
  return w.ToXString();
}

void WriteCurrentExceptionText(TextWriter& w) {
  try {
    // Rethrowing is how the type of the current exception is recovered; when none is being
    // handled, this statement ends the program through std::terminate.
    throw;
  } catch (const IException& e) {
    WriteText(w, " : ");
    e.Write(w);
  } catch (const std::exception& e) {
    WriteText(w, " : ");
    WriteText(w, e.what());
  } catch (...) {
  }
}

void ExceptionBase::Write(TextWriter& w) const { WriteText(w, message_); }

void ThrowDeserialisationException(const char* message) { throw DeserialisationException(message); }

void ParserException::Write(TextWriter& w) const { WriteText(w, message_); }

const xchar* ParserException::GetMessageCStr() { return message_.CStr(); }

void WriteSystemErrorMessage(TextWriter& w, int32 code) {
  // The description table of the C library: thread-safe and never
  // translated, null for a number it does not know.
  if (const char* text = strerrordesc_np(code)) {
    // Only the end is trimmed: for "a\r\n" n goes from 3 to 1, and breaks inside the text stay.
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    w.WriteUnformatted(text, ssize32(n));
    return;
  }
  WriteText(w, "GetLastError() returned ");
  w.WriteUInt32(uint32(code));
}

void SystemException::Write(TextWriter& w) const {
  WriteText(w, "Operating system error : ");
  WriteSystemErrorMessage(w, GetCode());
}

// The base is built before path_, so errno is read before copying the path could change it.
FileException::FileException(const char* path) : SystemException(errno), path_(path) {}

void FileException::Write(TextWriter& w) const {
  WriteText(w, "File error (");
  WriteText(w, path_);
  WriteText(w, ") : ");
  WriteSystemErrorMessage(w, GetCode());
}

void EndOfStreamException::Write(TextWriter& w) const { WriteText(w, "End of stream encountered"); }

void BufferOverflowException::Write(TextWriter& w) const { WriteText(w, "Buffer overflow"); }

void StreamClosedException::Write(TextWriter& w) const { WriteText(w, "Stream closed"); }

}  // namespace orvo
