// The line editor: edits a text of up to a few hundred bytes in place on the
// console, with Shift-JIS characters, cursor keys, deletion and re-insertion.
#pragma once

namespace tapvue {

struct Program;

// Edits the zero-terminated text in place; the buffer holds at least size + 2
// bytes. Returns the length of the text, or -1 when the user ended with CTRL-C.
int lineEdit(Program& p, char* text, int size);

}  // namespace tapvue
