// The program from its start to its end: registration, the configuration,
// the application context, the run, the departure and the orderly close.
#pragma once

namespace orvo {

class AppContext;
class MyFrame;
class wxGLCanvasForView;

// What a driver of the whole program is told of its run (tests; the
// shipped program has none). Each call comes on the GUI thread (a
// service's: the main thread), holding no lock.
class ProgramObserver {
 public:
  virtual ~ProgramObserver() = default;
  // The context started: the store, the network and the arena are open.
  virtual void OnStarted(AppContext&) {}
  // The main frame was built and shown; its loop starts next.
  virtual void OnMainFrame(AppContext&, MyFrame*, wxGLCanvasForView*) {}
  // The run is over (the frame closed, or the service was asked to stop);
  // the context is still open.
  virtual void OnRunEnded() {}
};

// Runs the program with its command line: argv[1..] joined by single
// blanks is the configuration file's path, which must then exist; without
// it, tessel.cfg of the product's data folder is read when there is one.
// A service (the configuration's "service") shows no window and runs until
// SIGINT or SIGTERM. Answers the exit code: 0 after an orderly run (a stop
// asked for while it waits for the server's first data is one), -1 after
// any failure of start-up (shown in its own words).
int RunTessel(int argc, char** argv, ProgramObserver* observer = nullptr);

}  // namespace orvo
