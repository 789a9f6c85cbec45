/*
 * Maps errno values to the layer's codes and codes back to text. An errno without a row is shifted
 * up by kUnmappedErrnoBase, and the text writer undoes that shift. The last error is kept per
 * thread, so it must be read on the thread whose call failed.
 */
#include "tcp/SocketErrors.h"

#include <cerrno>
#include <cstring>

#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

struct ErrnoRow {
  int errnoValue;
  int32 code;
};

// errno -> code. Where several errno values share a code, the first row of
// the code gives its text.
constexpr ErrnoRow kErrnoRows[] = {
    {0, 0},
    {ENOMEM, kErrNotEnoughMemory},
    {ECANCELED, kErrOperationAborted},
    {EINTR, 10004},
    {EBADF, kWsaEBadF},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, kWsaEInval},
    {EMFILE, kWsaEMFile},
    {EAGAIN, kWsaEWouldBlock},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, kWsaEProtoNoSupport},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {EISCONN, 10056},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},
    {EPIPE, kWsaEShutdown},  // sending after our own shutdown or the connection's end
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, kWsaEConnRefused},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

struct TextRow {
  int32 code;
  const char* text;
};

// Codes that no errno stands behind.
constexpr TextRow kOwnTexts[] = {
    {kErrBadFormat, "The message could not be read"},
    {kErrInvalidData, "The data is invalid"},
    {kErrBadCommand, "Unknown channel, or a message out of order"},
    {kErrBadLength, "The message has a bad length"},
    {kWsaHostNotFound, "Host not found"},
};

// Starts at 0 in each thread; reading it does not clear it.
thread_local int32 tLastSocketError = 0;

// strerrordesc_np returns a constant, untranslated text, so no buffer is needed, and null for a
// number it does not know.
void WriteErrnoText(TextWriter& w, int e) {
  const char* text = strerrordesc_np(e);
  if (text == nullptr) {
    w.WriteCStr("Unknown error ");
    w.WriteInt32(e);
    return;
  }
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  w.WriteUnformatted(text, int64(n));
}

}  // namespace

int32 SocketErrorFromErrno(int errnoValue) {
  // The table lists EAGAIN alone; on a system where the two differ, both still give 10035.
  if (errnoValue == EWOULDBLOCK) errnoValue = EAGAIN;
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.errnoValue == errnoValue) return row.code;
  }
  // EPERM (1) has no row, for example, and becomes 100001.
  return kUnmappedErrnoBase + errnoValue;
}

int32 GetLastSocketError() { return tLastSocketError; }

void SetLastSocketError(int32 code) { tLastSocketError = code; }

int32 SetLastSocketErrorFromErrno() {
  // errno must still be that of the failed call: whatever runs in between, a trace or a close, may
  // overwrite it.
  tLastSocketError = SocketErrorFromErrno(errno);
  return tLastSocketError;
}

void WriteSocketErrorMessage(TextWriter& w, int32 code) {
  // The number is compared as a code, not as an errno: 11 gives the bad format text here, although
  // errno 11 is EAGAIN on Linux.
  for (const TextRow& row : kOwnTexts) {
    if (row.code == code) {
      w.WriteCStr(row.text);
      return;
    }
  }
  // 10058 has two rows; the search stops at ESHUTDOWN, so reordering them would change the
  // message.
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.code == code) {
      WriteErrnoText(w, row.errnoValue);
      return;
    }
  }
  // 100001 is turned back into errno 1. A number the C library does not know falls through, so
  // that the message shows the whole code and not the errno part.
  if (code > kUnmappedErrnoBase && strerrordesc_np(code - kUnmappedErrnoBase) != nullptr) {
    WriteErrnoText(w, code - kUnmappedErrnoBase);
    return;
  }
  w.WriteCStr("Unknown error ");
  w.WriteInt32(code);
}

}  // namespace orvo
