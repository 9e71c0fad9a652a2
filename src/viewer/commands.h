// The viewer's commands: the command loop with its filter and help, window
// split and merge, the cursor, the time scale, search and time jump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_state.h"

namespace tapvue {

struct Program;

// Command loop and key bindings (command_loop.cpp).
void commandLoop(Program& p);
uint8_t readCommandKey(Program& p, int32_t& prefix);
void editFilter(Program& p);
uint8_t showHelp(Program& p);
// Like the help screen, but every line is written unchanged; the list ends at
// the first empty line. Returns the key that ended it.
uint8_t showMessage(Program& p, const char* const* lines);

// Window split, merge and layout options (windows.cpp).
int splitWindow(Program& p, int y);
int mergeWindow(Program& p);
int checkBottomWindow(Program& p);
int setRowsPerWindow(Program& p);
void oneWindow(Program& p);
void toggleSplit(Program& p);

// Fine-adjustment cursor (cursor.cpp).
int moveCursor(Program& p, uint8_t key);
void redrawAtCursor(Program& p);

// The status line and the desktop's events (status.cpp).
// The time shown under the cursor (false when its row is not drawn).
bool cursorTime(const Program& p, int32_t& time);
// The cursor on the row nearest to screen line y, at column x, as the cursor
// keys would put it there (another window is selected as with CTRL).
void placeCursor(Program& p, int x, int y);
// The marker at the time shown at (x, y), or at the cursor's; false where no
// row is drawn.
bool placeMarker(Program& p, int x, int y);
bool markAtCursor(Program& p);
// Hands what the viewer shows to the front-end.
void handStatus(Program& p, bool viewing);
// Why a file dropped on the window cannot be viewed (UTF-8, for the
// console), or nullptr when it can be opened: it is missing, a folder, or no
// plain file that can be read.
const char* droppedFileTrouble(Program& p, const std::string& path);

// Time scale (time_scale.cpp).
void showRuler(Program& p);
void changeScale(Program& p);
int parseSeconds(std::string_view text);

// Search and time jump (search.cpp).
int searchCommand(Program& p);
// The candidate is the record just read, whose code is the pattern's first.
int matchAt(Program& p, const KeyRecord& candidate);
// The pattern bytes of typed keys (keyboard BIOS codes), escapes resolved;
// without the end mark.
std::vector<uint8_t> buildPattern(const std::vector<uint16_t>& keys);
void setSearchLead(Program& p);
void jumpToTime(Program& p, int32_t seconds);

}  // namespace tapvue
