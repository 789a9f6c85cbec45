// The exception family of the framework. An exception is identified by its
// class and described by the text it writes to a TextWriter; handlers catch
// IException (or a subclass) and write it into a trace statement or a message.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class TextWriter;

class IException {
 public:
  virtual ~IException() = default;
  virtual void Write(TextWriter& w) const = 0;

 protected:
  IException() = default;
  IException(const IException&) = default;
  IException& operator=(const IException&) = default;
};

// The text an exception writes, collected into a string.
xstring ExceptionText(const IException& e);
// Inside a handler: " : " and the text of the exception being handled (an
// IException's own text or a standard exception's what()); nothing for an
// exception of another kind.
void WriteCurrentExceptionText(TextWriter& w);

// An exception that carries a message and writes it unchanged.
class ExceptionBase : public IException {
 public:
  explicit ExceptionBase(const char* message) : message_(message) {}
  explicit ExceptionBase(xstring message) : message_(static_cast<xstring&&>(message)) {}

  void Write(TextWriter& w) const override;
  const xstring& GetMessage() const { return message_; }

 private:
  xstring message_;
};

class DeserialisationException : public ExceptionBase {
 public:
  using ExceptionBase::ExceptionBase;
};

class ProgrammingErrorException : public ExceptionBase {
 public:
  using ExceptionBase::ExceptionBase;
};

// Damaged store data; texts begin "LSS is corrupt : ".
class CorruptLSSException : public ExceptionBase {
 public:
  using ExceptionBase::ExceptionBase;
};

// A failure of image loading.
class MagickException : public ExceptionBase {
 public:
  using ExceptionBase::ExceptionBase;
};

[[noreturn]] void ThrowDeserialisationException(const char* message);

// A parse failure at a position inside the parsed text (the first char of the
// token at which parsing failed).
class ParserException : public IException {
 public:
  ParserException(xstring message, const xchar* position)
      : message_(static_cast<xstring&&>(message)), position_(position) {}
  ParserException(const char* message, const xchar* position)
      : message_(message), position_(position) {}

  void Write(TextWriter& w) const override;

  // The message as a NUL-terminated string (the terminator lives just past
  // its size; the buffer grows by exactly one byte when it is full).
  virtual const xchar* GetMessageCStr();

  const xstring& GetMessage() const { return message_; }
  const xchar* GetPosition() const { return position_; }

 private:
  xstring message_;
  const xchar* position_;
};

// An operating-system failure with its error number (errno).
class SystemException : public IException {
 public:
  explicit SystemException(int32 code) : code_(code) {}

  // "Operating system error : " and the system's text of the code.
  void Write(TextWriter& w) const override;
  int32 GetCode() const { return code_; }

 private:
  int32 code_;
};

class FileException : public SystemException {
 public:
  // Takes the calling thread's errno as the code.
  explicit FileException(const char* path);
  FileException(int32 code, const char* path) : SystemException(code), path_(path) {}
  FileException(int32 code, xstring path)
      : SystemException(code), path_(static_cast<xstring&&>(path)) {}

  // "File error (" path ") : " and the system's text of the code.
  void Write(TextWriter& w) const override;
  const xstring& GetPath() const { return path_; }

 private:
  xstring path_;
};

class EndOfStreamException : public IException {
 public:
  void Write(TextWriter& w) const override;  // "End of stream encountered"
};

class BufferOverflowException : public IException {
 public:
  void Write(TextWriter& w) const override;  // "Buffer overflow"
};

class StreamClosedException : public IException {
 public:
  void Write(TextWriter& w) const override;  // "Stream closed"
};

// The system's text of an error number, without trailing line breaks; for a
// number without a text, "GetLastError() returned " and the number.
void WriteSystemErrorMessage(TextWriter& w, int32 code);

}  // namespace orvo
