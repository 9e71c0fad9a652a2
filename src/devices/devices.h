// The devices behind the option menu: the tape recorder link and the screen
// hardcopy, and the cut-and-write and special-key commands it reaches.
#pragma once

#include <cstdint>
#include <optional>

namespace tapvue {

struct Program;

// Video tape recorder link.
// Sends the tape command of a digit key: 0, or -1 when the deck did not
// acknowledge it (the deck message is written) or the digit is not 0 to 9.
int vtrKey(Program& p, int digit);
// "G" (SHIFT held): adjusts the tape offset to the deck's position; "g": makes
// the deck jump to `time` plus the offset and waits for the end.
void vtrPlayAt(Program& p, int32_t time);

// The parts of the link, each 0 for success and -1 for a failure (no answer
// in time, or CTRL-C typed).
// Writes the command and a CR, then skips reply lines up to "CP\r".
int vtrSend(Program& p, const char* command);
// Waits without limit for the reply line "AO\r".
int vtrWaitDone(Program& p);
// Asks the deck for its state and tape position (in 10 ms units).
int vtrReadPosition(Program& p, int32_t& position);
// Waits at most `ticks` for serial input.
int auxWait(Program& p, int ticks);
// Reads one reply line into `buffer` (VtrLink::kLineSize bytes): 0 at once
// when nothing is waiting, else the bytes read with the CR, or -1. A line too
// long for the buffer is read to its CR but kept only in part, without a CR.
int auxReadLine(Program& p, char* buffer);
// As auxReadLine, but waits without limit for the line's first byte.
int auxWaitLine(Program& p, char* buffer);
// Takes a waiting key: -1 when it is CTRL-C, else 0.
int breakCheck(Program& p);
// The jump command for a tape time in 10 ms units ("JP123:13" for 12345).
void vtrJumpCommand(int32_t tapeTime, char* command, int size);

// Screen hardcopy: the question, then the screen from its left edge over
// `width` pixels.
void hardcopyCommand(Program& p, int width);
void hardcopy(Program& p, int x0, int y0, int x1, int y1);
// Sends one band of 24 printer dot rows: the pixel lines from `firstLine`,
// `width` pixels from `x0` (a multiple of 8).
void printBand(Program& p, int x0, int firstLine, int width);
// 1 to 4 printer dots per pixel; other values are ignored.
void setDotSize(Program& p, int n);
// Copies the value of an environment variable with its zero byte into a
// buffer of `size` bytes and returns that count; 0 when the variable is not
// set, or when its value does not fit (the buffer then holds "").
int envGet(Program& p, const char* name, char* buffer, int size);

// The special-key screens of the option menu. "r": the special-key state
// chosen for the window's top row, or none when it is kept. "R": the keys
// taken into account and the driver table; true when the window must be
// drawn again.
std::optional<uint16_t> modifierStateScreen(Program& p);
bool keyDisplayScreen(Program& p);

// Child programs. The outside editor runs with the viewer (`viewer`, its
// command loop) reachable through the driver's switch request.
void runChildShell(Program& p);
void runEditor(Program& p, void (*viewer)(Program&));
// The switch between a running child and a second context running `entry`,
// at the driver's switch request `awaited`, from before the child starts
// until it has ended.
void armSwitch(Program& p, void (*entry)(Program&), int reserve, uint8_t awaited);
void disarmSwitch(Program& p);

}  // namespace tapvue
