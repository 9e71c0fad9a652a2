// The headless front-end: a pc98::Host that plays a key script on simulated
// time and takes pictures on request. When a scripted key is typed:
//   - a blocking read (console input, keyboard BIOS, a line read) takes the
//     next key, after whatever comes before it in the script;
//   - lone presses and lock toggles are seen by shift-state polls, one per
//     poll in script order (a lone press shows its press on one poll and its
//     release on the next), before any later key is;
//   - a key poll sees the next key only when the program is idle-polling, or
//     once the ticks of a "{TICKS:N}" before it have passed; a program that
//     idle-polls keys twice with no shift-state poll between has the presses
//     and locks before the key played at once;
//   - the keys held with a scripted key stay held from the read of that key
//     to the read of the next.
// Pictures are taken when the program next waits for a key (a blocking read or
// an idle key poll). When the script is used up and the program waits, the
// run takes the pictures "end" and ends with status 3 (4 when they could not
// be written). With every picture goes NAME.status.txt, the text of the
// window's status strip. The desktop's events of the script (a click, the
// wheel, a dropped file, the marker key) are handed to the machine when the
// script reaches them; the program takes them at its command prompt.
//
// While the program waits for a reply on a live serial line, each idle poll
// waits up to one tick (10 ms) of real time for the line, so that the
// program's time limits bind in real time as they do in the window; and a
// used-up script does not end the run then, unless the line stays silent for
// the silence limit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/key_script.h"
#include "pc98/host.h"
#include "pc98/screen_image.h"

namespace tapvue {

// The exit status of a run whose pictures (or console log) could not all be
// written: what was asked for did not come out.
constexpr int kOutputNotWritten = 4;

class HeadlessHost : public pc98::Host {
 public:
  // shotsDir: the folder of the pictures; messages go to `messages`
  // (standard error in a run).
  HeadlessHost(std::vector<ScriptEvent> script, std::string shotsDir, std::FILE* messages = stderr);

  // Real time an idle poll gives a serial line that the program awaits a
  // reply on: one tick.
  static constexpr int kLineWaitMs = 10;
  // With the script used up, how long a silent serial line may keep the
  // program waiting for a reply before the run ends.
  static constexpr int kSilentLineLimitMs = 30000;
  void setSilentLineLimit(int ms) { silentLineLimitMs_ = ms; }

  void waitForInput(pc98::Machine& machine, pc98::WaitKind kind) override;
  void poll(pc98::Machine& machine, pc98::PollKind kind, bool idle) override;
  int64_t quietUntil(const pc98::Machine& machine) const override;
  void bell(pc98::Machine&) override { ++bells_; }
  void waitForChild(pc98::Machine& machine, int childFd, int ticks) override;
  // Kept for the status strip's text, written with every picture.
  void viewChanged(pc98::Machine&, const pc98::ViewSnapshot& snapshot) override {
    snapshot_ = snapshot;
  }
  // The device's message stands in the strip's text until the next one.
  void hostMessage(pc98::Machine&, const std::string& text) override { message_ = text; }
  // The program's passing message stands there instead, until the next key
  // is typed, as the window keeps it.
  void passingMessage(pc98::Machine&, const std::string& text) override { passing_ = text; }

  // At the program's end: the pictures the script still asks for.
  void finish(pc98::Machine& machine);

  int bells() const { return bells_; }
  // Script events not yet played.
  size_t remaining() const { return script_.size() - next_; }
  // Names of the pictures taken, in order (for tests and messages).
  const std::vector<std::string>& shotsTaken() const { return shotsTaken_; }
  // Some picture could not be written.
  bool picturesFailed() const { return picturesFailed_; }

 private:
  using Kind = ScriptEvent::Kind;

  // Plays the head of the script up to and with its next key or console
  // bytes (or its next switch request, if asked), as a blocking read does;
  // false when the script is used up.
  bool deliverForRead(pc98::Machine& machine, bool stopAtSwitch = false);
  void typeKey(pc98::Machine& machine, const ScriptEvent& e);
  // False (with a message) when the pictures could not be written.
  bool takeShot(const pc98::Machine& machine, const std::string& name);
  [[noreturn]] void endOfScript(pc98::Machine& machine, bool silentLine = false);

  std::vector<ScriptEvent> script_;
  size_t next_ = 0;
  std::string shotsDir_;
  std::FILE* messages_;
  pc98::UnifontGlyphs font_;
  bool fontTried_ = false;
  int bells_ = 0;
  int silentLineLimitMs_ = kSilentLineLimitMs;
  // A lone press shown, its release still due.
  bool lonePressDown_ = false;
  // The last poll was a key poll (no shift-state poll since).
  bool keyPolledLast_ = false;
  // The program has looked at the shift state since the last key was typed:
  // the state it starts from is known, and a lone press or lock after the
  // key can show as a change.
  bool startStateSeen_ = false;
  // "{TICKS:N}" passed: the clock time from which the next key may be typed
  // by any key poll.
  bool ticksWaiting_ = false;
  int64_t ticksDue_ = 0;
  std::vector<std::string> shotsTaken_;
  pc98::ViewSnapshot snapshot_;
  std::string message_;
  std::string passing_;
  bool picturesFailed_ = false;
  // Answers given since a stop signal asked the run to end.
  int endingAnswers_ = 0;
};

}  // namespace tapvue
