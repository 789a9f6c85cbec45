// The configuration record with its built-in defaults (its reader is
// ConfigFile.h). Each field bears the name of the configuration key that
// sets it; the unnamed tolerance has no key.
#pragma once

#include "Tessel/world/Environment.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"
#include "tcp/SocketOptions.h"

namespace orvo {

struct TesselConfig {
  xstring user{"no name"};
  // The name is the login name, not one the file gave: a second program on
  // this machine takes it with a number (Users.h).
  bool userIsLoginName = false;
  xstring icon{BuiltInIconPath()};
  xstring image{"image.jpg"};
  // The configuration file named the image: only then is it a new
  // puzzle's picture (the built-in name is no file anybody chose).
  bool imageIsNamed = false;
  xstring backdrop{"backdrop.jpg"};
  xstring userid{"tessel.uid"};
  // The folder of every user's exported id file (no key): beside the
  // configuration file, or in the data folder when there is none.
  xstring usersFolder{"users"};
  xstring lss{"tessel.js"};
  // When not empty, the trace log is appended to this file.
  xstring trace;
  bool reopenStore = true;
  // Runs without windows until SIGINT or SIGTERM.
  bool service = false;
  bool create = false;
  int32 numRows = 10;
  int32 numCols = 12;
  // Kept with the record; nothing reads it.
  float64 tolerance = 0.12;
  int32 geometryFactor = 25;
  bool listen = false;
  int32 listenPort = 3000;
  bool connectAsClient = false;
  int32 remotePort = 3000;
  xstring remoteHostName{"127.0.0.1"};
  SocketSettings socketSettings;
  // The address the listening end point binds: loopback unless another is
  // given (a dotted quad).
  xstring listenAddress{"127.0.0.1"};
  // The most connections past their handshake that the listening end point
  // holds from one remote address; 0: no limit (the transport's default,
  // kDefaultMaxConnectionsPerAddress of tcp/EndPoint.h).
  int32 maxConnectionsPerAddress = 16;
};

}  // namespace orvo
