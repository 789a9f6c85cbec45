// The configuration record with its built-in defaults (its reader is the
// start-up's). Each field bears the name of the configuration key that sets
// it; listen, listenPort and the unnamed tolerance have no key.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"
#include "tcp/SocketOptions.h"

namespace orvo {

// Where the built-in icon lies when nothing better is found.
inline constexpr const char* kBuiltInIconPath = "/usr/share/orvo-tessel/icons/bird-icon.png";

struct TesselConfig {
  xstring user{"no name"};
  xstring icon{kBuiltInIconPath};
  xstring image{"image.jpg"};
  xstring backdrop{"backdrop.jpg"};
  xstring userid{"tessel.uid"};
  xstring lss{"tessel.js"};
  xstring trace;
  bool reopenStore = true;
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
};

}  // namespace orvo
