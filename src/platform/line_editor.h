// The line editor: edits a text of up to a few hundred bytes in place on the
// console, with Shift-JIS characters, cursor keys, deletion and re-insertion.
#pragma once

namespace pc98 {
class Machine;
}  // namespace pc98

namespace tapvue {

// Edits the zero-terminated text in place, starting at the console cursor
// (the caller has written the prompt); the buffer holds at least size + 2
// bytes. Returns the length of the text, or -1 when the user ended with
// CTRL-C; the buffer holds the edited, zero-terminated text either way.
//
// While it runs, the arrow keys and DEL send single control codes; their
// definitions are set back on every way out, an exception included.
//
// An initial text longer than size - 1 bytes is cut to size - 1 bytes (one
// less when the cut would leave the first half of a double-byte character).
// Control bytes of the initial text, and first bytes of double-byte
// characters that have no second, are shown as "?" and kept in the text.
// A size below 0 edits nothing and returns -1; sizes too large for the text
// screen are taken as the largest that fits.
int lineEdit(pc98::Machine& m, char* text, int size);

}  // namespace tapvue
