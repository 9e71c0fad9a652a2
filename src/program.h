// The program object: every state struct of the program, with a reference to
// the machine it runs on. Operations are free functions taking it explicitly;
// a test makes a fresh Machine and a fresh Program.
#pragma once

#include "control/control_state.h"
#include "data/data_state.h"
#include "data/reader.h"
#include "devices/devices_state.h"
#include "display/display_state.h"
#include "display/renderer.h"
#include "pc98/machine.h"
#include "viewer/viewer_state.h"

namespace tapvue {

struct Program {
  explicit Program(pc98::Machine& m) : machine(m) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pc98::Machine& machine;

  // Program control
  ControlState control;
  FileNameSearch fileSearch;
  // Keystroke data
  DataFile file;
  Reader reader;
  // The reader with the machine it reads from, as the reader's functions
  // take it: made once, so that a read does not build it anew (a fresh one
  // per call, stored and read back, slows the record-by-record walk).
  const ReaderAccess readerAccess{machine, reader};
  CutWrite cut;
  // Timeline display
  Renderer renderer;
  KeyTables keyTables;
  GraphicsPrimitives gmem;
  GraphicsLibrary lio;
  // Viewer
  ViewState view;
  std::array<WindowEntry, kMaxWindows> windowTable{};
  PositionPool positionPool;
  CommandState command;
  SearchState search;
  MarkerState marker;
  // Options and devices
  VtrLink vtr;
  Hardcopy hardcopy;
  EditorSwitch editorSwitch;
};

// The program's reader with the machine it reads from, for the reader's
// functions.
inline const ReaderAccess& readerOf(Program& p) {
  return p.readerAccess;
}

// What the renderer draws with, out of the program's state.
inline RenderTarget renderTarget(Program& p) {
  return {p.renderer, p.keyTables, p.gmem, p.lio, p.machine};
}

}  // namespace tapvue
