// The program from its start to its end: registration, the configuration,
// the application context, the run, the departure and the orderly close.
#pragma once

namespace orvo {

// Runs the program with its command line: argv[1..] joined by single
// blanks is the configuration file's path, which must then exist; without
// it, tessel.cfg of the product's data folder is read when there is one.
// A service (the configuration's "service") shows no window and runs until
// SIGINT or SIGTERM. Answers the exit code: 0 after an orderly run, -1
// after any failure of start-up (shown in its own words).
int RunTessel(int argc, char** argv);

}  // namespace orvo
