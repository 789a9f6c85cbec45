// Error codes of the network layer. Every failure a socket reports carries one
// number of one family: the Windows-style numbers its peers, traces and
// handlers expect (10054 for a reset connection, 995 for a cancelled
// operation...), mapped from the C library's errno through one table. Small
// numbers (11, 13, 22, 24) are the sessions' own verdicts on a message, so an
// errno never passes through raw: one without a row becomes 100000 + errno.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextWriter;

// Results of the sessions' message readers.
inline constexpr int32 kErrSuccess = 0;
inline constexpr int32 kErrBadFormat = 11;        // a message that could not be read
inline constexpr int32 kErrInvalidData = 13;      // an incompatible data set
inline constexpr int32 kErrBadCommand = 22;       // unknown channel, message out of order
inline constexpr int32 kErrBadLength = 24;        // a message of the wrong size

// Socket and completion errors.
inline constexpr int32 kErrNotEnoughMemory = 8;
inline constexpr int32 kErrOperationAborted = 995;  // cancelled: the socket was closed
inline constexpr int32 kWsaEBadF = 10009;
inline constexpr int32 kWsaEInval = 10022;
inline constexpr int32 kWsaEMFile = 10024;
inline constexpr int32 kWsaEWouldBlock = 10035;
inline constexpr int32 kWsaENotSock = 10038;
inline constexpr int32 kWsaEMsgSize = 10040;
inline constexpr int32 kWsaEProtoNoSupport = 10043;  // also: a peer of another protocol
inline constexpr int32 kWsaEAddrInUse = 10048;
inline constexpr int32 kWsaEAddrNotAvail = 10049;
inline constexpr int32 kWsaEConnAborted = 10053;
inline constexpr int32 kWsaEConnReset = 10054;
inline constexpr int32 kWsaENoBufs = 10055;
inline constexpr int32 kWsaENotConn = 10057;
inline constexpr int32 kWsaEShutdown = 10058;
inline constexpr int32 kWsaETimedOut = 10060;
inline constexpr int32 kWsaEConnRefused = 10061;
inline constexpr int32 kWsaHostNotFound = 11001;

// Codes of errno values without a row of the table start here.
inline constexpr int32 kUnmappedErrnoBase = 100000;

// The code of an errno value (0 for 0).
int32 SocketErrorFromErrno(int errnoValue);

// The calling thread's last socket error: set by every socket call that
// fails, and by the completion layer before each OnCompletion.
int32 GetLastSocketError();
void SetLastSocketError(int32 code);
// Sets the last socket error from errno and returns it.
int32 SetLastSocketErrorFromErrno();

// The text of a code, without a trailing line break: the C library's
// description of the errno behind it, else our own words; for an unknown
// number, "Unknown error " and the number.
void WriteSocketErrorMessage(TextWriter& w, int32 code);

}  // namespace orvo
