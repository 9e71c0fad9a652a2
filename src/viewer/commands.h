// The viewer's commands: the command loop with its filter and help, window
// split and merge, the cursor, the time scale, search and time jump.
#pragma once

#include <cstdint>
#include <string_view>

namespace tapvue {

struct Program;

// Command loop and key bindings.
void commandLoop(Program& p);
uint8_t readCommandKey(Program& p, int32_t& prefix);
void editFilter(Program& p);
uint8_t showHelp(Program& p);

// Window split, merge and layout options.
int splitWindow(Program& p, int y);
int mergeWindow(Program& p);
int checkBottomWindow(Program& p);
int setRowsPerWindow(Program& p);
void oneWindow(Program& p);
void toggleSplit(Program& p);

// Fine-adjustment cursor.
int moveCursor(Program& p, uint8_t key);
void redrawAtCursor(Program& p);

// Time scale.
void showRuler(Program& p);
void changeScale(Program& p);
int parseSeconds(std::string_view text);

// Search and time jump.
int searchCommand(Program& p);
void setSearchLead(Program& p);
void jumpToTime(Program& p, int32_t seconds);

}  // namespace tapvue
