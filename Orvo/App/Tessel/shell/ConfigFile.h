// The configuration file: key = value entries read over the start-up
// defaults of the record (TesselConfig.h).
//
// Syntax (the Tokeniser's): "//" and "/* */" comments; an entry is a key,
// "=" and a value; keys are case-sensitive and may repeat (the last value
// wins). Values are strings (double-quoted, backslash escapes, no line
// feed), paths (strings with '/' only, not ending in '/'), integers (an
// optional '-' and digits) and the words true and false. The keys, in the
// order they are tried: user, icon (strings); userid, lss, trace (paths);
// reopenStore, service, create (bools); image, backdrop (paths); numRows,
// numCols, geometryFactor (integers); connectAsClient (bool); remotePort
// (a port, 1 to 65535); remoteHostName (string); sendBufSize, recBufSize
// (integers); enableNagle, enableKeepAlive (bools); keepalivetime,
// keepaliveinterval, then listen (bool), listenPort (a port, 0 to 65535,
// 0 for any free one), listenAddress (a dotted quad) and
// maxConnectionsPerAddress (an integer, 0 or more).
#pragma once

#include "Tessel/world/TesselConfig.h"
#include "ovUtils/xstring.h"

namespace orvo {

class IsaacRandom;
class Tokeniser;

// The largest configuration file read; a larger one is an error in the file.
inline constexpr int64 kMaxConfigFileSize = 1 << 20;

// The start-up defaults: the store in the product's data folder, the login
// name as user, a random icon of the installation's "/icons", a client of
// the default server host at port 3006, listening (when enabled) on 3006.
// Answers true.
bool InitConfigWithUsefulDefaults(TesselConfig& config);

// Reads the entries of the tokeniser (positioned on its first token) until
// its input ends, into the record; the first error raises ParserException,
// the entries before it staying applied.
void ParseConfig(Tokeniser& tokeniser, TesselConfig& config);

// The start-up defaults, then the file, then the file's folder becomes the
// current directory. A file that can't be opened is accepted when it need
// not exist (the user's id then lies in the data folder, as the store
// does); otherwise it, or an error in the file, is traced and shown in a
// box, and the answer is false. An error in the file is told as
// "<path>:<line>: <message>".
bool LoadConfigFile(TesselConfig& config, const xstring& path, bool mustExist);

// Sets icon to a file of the folder drawn by the generator (regular files
// other than "Thumbs.db", in the order the folder lists them). False, icon
// unchanged, when the folder is missing or has no such file.
bool PickRandomIcon(IsaacRandom& random, xstring& icon, const xstring& folder);

}  // namespace orvo
