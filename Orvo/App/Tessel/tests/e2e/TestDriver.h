// The driver of the program built for the tests that run it whole
// (Tessel_e2e): it reads commands on stdin and writes events on stdout, one
// a line, while the program runs as it always does.
//
// Commands (a client's; a service reads "state" and those after "quit"):
//   click <label>      a left click on the visible button, menu item, tab or
//                      tree node so labelled (by its text; "[back]" and
//                      "[settings]": the room page's picture buttons;
//                      "<label>#<n>": the n-th so labelled), through the X
//                      server (XTest)
//   key <name>         a key pressed and released on the canvas (Escape,
//                      Return, Right, Left, or a letter or digit;
//                      "ctrl+<key>" with the control key held)
//   type <text>        the text typed on the canvas, a key a character
//                      (lower-case letters, digits and blanks)
//   drag <i> <dx> <dy> a press on piece i's visible centre, ten moves to
//                      the point dx, dy away (board coordinates), the
//                      pointer held still for five ticks (so the piece is
//                      let go, not thrown) and the release
//   hit <i>            the board's hit test at the screen point where it
//                      shows piece i's centre
//   watch <i>          piece i's resting position is reported from now on
//   users              the data set's users, then the local one
//   cells              the cells of the room's activities when its root
//                      lays them out in a row, a column or a grid
//   chat [chat|events] what every chat list on the screen holds, once one
//                      of that kind shows
//   draw               a line drawn across the drawing shown (in its
//                      path mode: key p first)
//   state [<time>]     the whole replicated state (ReplicaState.h) once
//                      the working set's vector time holds the time given
//                      ("<SiteId>:<GSN>" each, as the state's first line
//                      writes them; none: at once)
//   quit               the main frame's Exit command
// A service's, for measuring a host with a long history of its own:
//   time               the working set's vector time now
//   reached <time>     "reached" once the vector time holds the time given
//   history <c> <m>    c messages posted into the home room's chat and m
//                      pieces of its puzzle let go elsewhere, interleaved,
//                      each its own transaction, as the local user (a
//                      client's in the first room with a chat and a puzzle)
//   say <text>         one message posted so
// Events:
//   started <address>  a service started: the address of its home room
//   page <address>     the browser shows another address
//   rooms <name>...    the rooms the arena page's menu offers change: their
//                      users' names, in the menu's order
//   textures <n>/<N>   n of the board's N piece textures are uploaded
//   piece <i> <x> <y>  a watched piece rests at another position
//   dropped <i> <x> <y> a drag ended with piece i resting there
//   hit <j>            the piece the hit test found (-1: none, or the
//                      point lies beyond the screen)
//   user <id> <name>   a user of the data set (its id in braces, as text)
//   me <id>            the local user
//   cell <i> <x> <y> <w> <h>  activity i's cell in the window's pixels,
//                      each of the layout's then "cells <w> <h>" with the
//                      window's size ("cells" alone without such a layout)
//   chat <chat|events> <n>: <text>|...  a chat list shown and its rows;
//                      then chats <lists>
//   state <n>          then n lines "| <line>": the state asked for
//   exit <code>        the program's exit code (written by its main)
//   time <SiteId>:<GSN>...  the vector time asked for (also after history
//                      and say, which first write "history <c> <m>")
//   reached            the time asked for is held
// Positions are board coordinates (the desktop is the unit square), in
// the shortest form that reads back as the same double.
#pragma once

#include <memory>
#include <string>

#include "Tessel/shell/ProgramEntry.h"

namespace orvo::e2e {

class ServiceCommands;

class TestDriver final : public ProgramObserver {
 public:
  TestDriver();
  ~TestDriver() override;

  void OnStarted(AppContext& context) override;
  void OnMainFrame(AppContext& context, MyFrame* frame, wxGLCanvasForView* canvas) override;
  void OnRunEnded() override;

  // Writes one event line to stdout at once.
  static void Emit(const std::string& line);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  // A service's reader of commands.
  std::unique_ptr<ServiceCommands> service_;
};

}  // namespace orvo::e2e
