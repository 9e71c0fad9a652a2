// STUB: to be replaced.
#include "viewer/commands.h"
namespace tapvue {
// Gives the viewer commands bodies that leave the program state untouched and return fixed
// results.
void commandLoop(Program&) {}
// Clears the caller's prefix, so no earlier count survives the call.
uint8_t readCommandKey(Program&, int32_t& prefix) { prefix = 0; return 'q'; }
void editFilter(Program&) {}
uint8_t showHelp(Program&) { return 0; }
int splitWindow(Program&, int) { return -1; }
int mergeWindow(Program&) { return -1; }
int checkBottomWindow(Program&) { return -1; }
int setRowsPerWindow(Program&) { return -1; }
void oneWindow(Program&) {}
void toggleSplit(Program&) {}
// The same result as cursor.cpp gives for a key that is not a cursor key.
int moveCursor(Program&, uint8_t) { return 0; }
void redrawAtCursor(Program&) {}
void showRuler(Program&) {}
void changeScale(Program&) {}
int parseSeconds(std::string_view) { return 0; }
// In search.cpp 0 means no hit or an aborted search, 1 a hit.
int searchCommand(Program&) { return 0; }
void setSearchLead(Program&) {}
void jumpToTime(Program&, int32_t) {}
}  // namespace tapvue
