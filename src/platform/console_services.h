// Console and keyboard services: the thin layer through which the program
// reaches the text screen, the keyboard and the key definitions, plus the
// standard output and formatted input that the messages and prompts use.
// Texts are passed in UTF-8 where marked and reach the console in Shift-JIS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc98 {
class Machine;
}  // namespace pc98
#include "pc98/host.h"

namespace tapvue {

// MS-DOS INT 29h: one character or control code, at once.
void conPutChar(pc98::Machine& m, uint8_t c);
void conPutString(pc98::Machine& m, std::string_view bytes);
// MS-DOS INT 21h 06h with DL=FFh, repeated until a character is there: no
// echo, CTRL-C comes back as 3, key definitions apply.
uint8_t conGetChar(pc98::Machine& m);
// The same input at the viewer's command prompt, where the desktop's events
// are taken too: the byte (0 to 255), or -1 with `event` filled.
int conGetCommand(pc98::Machine& m, pc98::HostEvent& event);
// A file dropped on the window and not yet taken, or an empty string.
std::string takeDroppedFile(pc98::Machine& m);
// Hands what the viewer shows to the front-end (its status line).
void statusShow(pc98::Machine& m, const pc98::ViewSnapshot& snapshot);
// After a step of the continuous scroll: the front-end may hold it back to a
// rate a person can follow.
void scrollPace(pc98::Machine& m, int rows);
// MS-DOS INT 21h 07h: the same wait, used by the line editor.
uint8_t conGetCharWait(pc98::Machine& m);
// Keyboard BIOS 00h: waits and returns the key code (number high, char low).
uint16_t keyRead(pc98::Machine& m);
// Keyboard BIOS 01h: -1 when no key is waiting, else the waiting key's code.
int keySense(pc98::Machine& m);
// Keyboard BIOS 02h: the shift-key state.
uint8_t keyShiftState(pc98::Machine& m);
// CRT BIOS 16h: the text screen blank; the console cursor does not move.
void textClear(pc98::Machine& m);
// CRT BIOS 40h / 41h.
void graphicsShow(pc98::Machine& m);
void graphicsHide(pc98::Machine& m);
// INT DCh CL=0Ch / 0Dh; nothing is done for a key number of 0 or less.
void keyDefRead(pc98::Machine& m, int keyNumber, uint8_t* buffer);
void keyDefSet(pc98::Machine& m, int keyNumber, const uint8_t* string);

// Standard output: bytes as they are (Shift-JIS already).
void printBytes(pc98::Machine& m, std::string_view sjis);
// Standard output of a message written in UTF-8 in the source.
void printText(pc98::Machine& m, std::string_view utf8);
// Standard output of a message that the text screen is cleared of right
// after it, before a key is read: it is also handed to the front-end, which
// may keep it readable beside the screen until the next key.
void printPassingText(pc98::Machine& m, std::string_view utf8);
// printf-style output; the format is UTF-8 source text, converted to
// Shift-JIS before formatting. Arguments given as %s are passed as they are.
void printFormat(pc98::Machine& m, const char* utf8Format, ...)
    __attribute__((format(printf, 2, 3)));
// The bell: 07h to standard output.
void bell(pc98::Machine& m);

// Formatted input from standard input (a DOS line read from the console):
// scanf "%d" gives false when no number was read; "%s" gives the first word
// (at most `limit` bytes).
bool scanInt(pc98::Machine& m, int& value);
std::string scanWord(pc98::Machine& m, int limit);

// The program's exit(status): unwinds to the program's runner.
[[noreturn]] void programExit(pc98::Machine& m, int status);

}  // namespace tapvue
