// The child programs of the option menu: the interactive command interpreter
// ("S") and the outside text editor ("m"), and the switch between the editor
// and the viewer that the recorder driver's switch request makes while the
// editor runs.
//
// The switch: the viewer's commandLoop runs in a second context of its own
// (ucontext, on a stack of its own, in the same thread as everything else, so
// that the front-end is only ever called from one thread). Only one side runs
// at a time. The child runner calls a hook at the level of the child's DOS
// calls; on a request it hands over to the viewer context, which starts
// commandLoop from its beginning the first time and resumes it afterwards.
// The viewer context notices a request while it waits for a key: for the time
// the switch is armed, a front-end of our own stands in front of the real one
// and, when the viewer waits, polls the driver and the keyboard tick by tick
// (the front-end blocks for up to a tick at each idle poll), handing back to
// the child on a request.
//
// Ending commandLoop ("q", CTRL-C) in the editor's place ends that viewer
// context and returns to the editor; the next request starts commandLoop
// afresh. When the editor ends while the viewer is switched out, the viewer
// context is unwound and dropped; what it changed in the view stays changed.
// While the switch is armed neither another editor nor a shell can be started.
//
// The editor: "mifes -WE -EA *.tqc" through the command interpreter, unless
// the environment variable TAPVUE_EDITOR gives another command line to run
// in its place (for instance "vi *.tqc").
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "devices/devices.h"
#include "display/graphics_library.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TAPVUE_FIBER_ANNOTATIONS 1
#endif

namespace tapvue {

namespace {

constexpr int kF10 = 0x0A;
constexpr char kEditorCommand[] = "mifes -WE -EA *.tqc";
// The viewer context's stack; pages never touched cost nothing.
constexpr size_t kViewerStackBytes = 8u << 20;

// Thrown inside the viewer context to unwind it when the editor has ended.
struct SwitchCancelled {};

}  // namespace

struct EditorSwitchContext;

namespace {

// The front-end while the switch is armed: everything passes to the real one,
// except a wait for input in the viewer context, which also watches for the
// switch request.
class SwitchHost : public pc98::Host {
 public:
  explicit SwitchHost(EditorSwitchContext& c) : c_(c) {}
  void waitForInput(pc98::Machine& m, pc98::WaitKind kind) override;
  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override;
  void bell(pc98::Machine& m) override;
  void waitForChild(pc98::Machine& m, int childFd, int ticks) override;
  // What the viewer shows and the lines for the person at the desktop go to
  // the real front-end as they do without the switch.
  void viewChanged(pc98::Machine& m, const pc98::ViewSnapshot& snapshot) override;
  void hostMessage(pc98::Machine& m, const std::string& text) override;
  void passingMessage(pc98::Machine& m, const std::string& text) override;
  void paceScroll(pc98::Machine& m, int rows) override;

 private:
  EditorSwitchContext& c_;
};

}  // namespace

struct EditorSwitchContext {
  EditorSwitchContext(Program& program, void (*entryRoutine)(Program&), uint8_t awaitedValue)
      : p(program), entry(entryRoutine), awaited(awaitedValue), host(*this) {}
  ~EditorSwitchContext() {
    if (stack != nullptr) munmap(stack, kViewerStackBytes);
  }
  EditorSwitchContext(const EditorSwitchContext&) = delete;
  EditorSwitchContext& operator=(const EditorSwitchContext&) = delete;

  Program& p;
  void (*entry)(Program&);
  uint8_t awaited;
  pc98::Host* inner = nullptr;  // the real front-end
  SwitchHost host;

  ucontext_t childSide{};
  ucontext_t viewerSide{};
  void* stack = nullptr;
  bool viewerExists = false;  // a viewer context has started and not ended
  bool viewerActive = false;  // it is the one running now
  bool cancel = false;
  std::exception_ptr failure;  // thrown in the viewer, to go on on the child's side
  // The child side's stack, learned at each switch (for the address sanitizer).
  const void* childStackBottom = nullptr;
  size_t childStackSize = 0;

  static void viewerMain(int high, int low) {
    // makecontext passes int arguments only: the context's address in halves.
    const uint64_t address =
        (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    auto* c = reinterpret_cast<EditorSwitchContext*>(static_cast<uintptr_t>(address));
    c->arrived();
    try {
      c->entry(c->p);
    } catch (const SwitchCancelled&) {
    } catch (...) {
      c->failure = std::current_exception();
    }
    c->viewerExists = false;
    c->leave(c->viewerSide, c->childSide, c->childStackBottom, c->childStackSize, nullptr);
  }

  // Child side: a request was seen; run the viewer until it hands back.
  void switchToViewer() {
    if (!viewerExists) {
      if (stack == nullptr) {
        void* s = mmap(nullptr, kViewerStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (s == MAP_FAILED) {
          printText(p.machine, "\nTAPVUE に切り替えられません (メモリ不足)。");
          return;
        }
        // A guard page below, so that an overflow faults instead of writing
        // into whatever lies there.
        mprotect(s, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
        stack = s;
      }
      getcontext(&viewerSide);
      viewerSide.uc_stack.ss_sp = stack;
      viewerSide.uc_stack.ss_size = kViewerStackBytes;
      viewerSide.uc_link = nullptr;
      const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
      makecontext(&viewerSide, reinterpret_cast<void (*)()>(&viewerMain), 2,
                  static_cast<int>(static_cast<uint32_t>(address >> 32)),
                  static_cast<int>(static_cast<uint32_t>(address)));
      viewerExists = true;
      viewerFake_ = nullptr;
    }
    runViewer(true);
  }

  // Child side: the editor has ended; a viewer left behind is unwound.
  void dropViewer() {
    if (!viewerExists) return;
    cancel = true;
    runViewer(false);
    cancel = false;
  }

  // Viewer side: a request was seen while waiting; the child runs until the
  // next one.
  void switchToChild() {
    viewerActive = false;
    leave(viewerSide, childSide, childStackBottom, childStackSize, &viewerFake_);
    arrived();
    if (cancel) throw SwitchCancelled{};
  }

 private:
  void runViewer(bool rethrow) {
    viewerActive = true;
    leave(childSide, viewerSide, stack, kViewerStackBytes, &childFake_);
#if defined(TAPVUE_FIBER_ANNOTATIONS)
    __sanitizer_finish_switch_fiber(childFake_, nullptr, nullptr);
#endif
    viewerActive = false;
    if (!rethrow) failure = nullptr;
    if (failure) {
      std::exception_ptr f = failure;
      failure = nullptr;
      std::rethrow_exception(f);
    }
  }

  // Swaps to the other context; returns when this one is resumed. `fake`
  // keeps the sanitizer's record of the context left, null for one that ends.
  void leave(ucontext_t& from, ucontext_t& to, const void* toBottom, size_t toSize, void** fake) {
#if defined(TAPVUE_FIBER_ANNOTATIONS)
    __sanitizer_start_switch_fiber(fake, toBottom, toSize);
#else
    (void)toBottom;
    (void)toSize;
    (void)fake;
#endif
    swapcontext(&from, &to);
  }

  // Viewer side, after a switch from the child side.
  void arrived() {
#if defined(TAPVUE_FIBER_ANNOTATIONS)
    __sanitizer_finish_switch_fiber(viewerFake_, &childStackBottom, &childStackSize);
#endif
    viewerActive = true;
  }

  void* childFake_ = nullptr;
  void* viewerFake_ = nullptr;
};

namespace {

bool inputReady(const pc98::Machine& m, pc98::WaitKind kind) {
  if (kind == pc98::WaitKind::KeyboardBios) return !m.keyboard.biosEmpty();
  return !m.keyboard.consoleEmpty();
}

void SwitchHost::waitForInput(pc98::Machine& m, pc98::WaitKind kind) {
  if (!c_.viewerActive) {
    // The program's own waits outside the viewer context pass unchanged.
    if (c_.inner == nullptr) throw pc98::HostExit{3};
    c_.inner->waitForInput(m, kind);
    return;
  }
  for (;;) {
    if (driverSwitchRequest(c_.p.machine) == c_.awaited) {
      c_.switchToChild();
      continue;
    }
    if (inputReady(m, kind)) return;
    if (c_.inner == nullptr) throw pc98::HostExit{3};
    m.biosKeySense();  // an idle poll: the front-end waits up to a tick for input
  }
}

void SwitchHost::poll(pc98::Machine& m, pc98::PollKind kind, bool idle) {
  if (c_.inner) c_.inner->poll(m, kind, idle);
}

void SwitchHost::bell(pc98::Machine& m) {
  if (c_.inner) c_.inner->bell(m);
}

void SwitchHost::viewChanged(pc98::Machine& m, const pc98::ViewSnapshot& snapshot) {
  if (c_.inner) c_.inner->viewChanged(m, snapshot);
}

void SwitchHost::hostMessage(pc98::Machine& m, const std::string& text) {
  if (c_.inner) c_.inner->hostMessage(m, text);
}

void SwitchHost::passingMessage(pc98::Machine& m, const std::string& text) {
  if (c_.inner) c_.inner->passingMessage(m, text);
}

void SwitchHost::paceScroll(pc98::Machine& m, int rows) {
  if (c_.inner) c_.inner->paceScroll(m, rows);
}

void SwitchHost::waitForChild(pc98::Machine& m, int childFd, int ticks) {
  if (c_.inner) {
    c_.inner->waitForChild(m, childFd, ticks);
    return;
  }
  throw pc98::HostExit{3};
}

// Puts a saved key definition back however the run of the child ends.
class KeyDefinitionGuard {
 public:
  KeyDefinitionGuard(Program& p, int key) : p_(p), key_(key) { keyDefRead(p.machine, key, saved_); }
  ~KeyDefinitionGuard() { keyDefSet(p_.machine, key_, saved_); }
  KeyDefinitionGuard(const KeyDefinitionGuard&) = delete;
  KeyDefinitionGuard& operator=(const KeyDefinitionGuard&) = delete;

 private:
  Program& p_;
  int key_;
  uint8_t saved_[17] = {};
};

class SwitchGuard {
 public:
  explicit SwitchGuard(Program& p) : p_(p) {}
  ~SwitchGuard() {
    try {
      disarmSwitch(p_);
    } catch (...) {
      // Nothing may leave a destructor; the viewer context is gone either way.
    }
  }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

 private:
  Program& p_;
};

}  // namespace

void armSwitch(Program& p, void (*entry)(Program&), int reserve, uint8_t awaited) {
  // The viewer context has a stack of its own: the reserve that keeps it clear
  // of the arming call's frames is not needed.
  (void)reserve;
  EditorSwitch& s = p.editorSwitch;
  if (s.armed) return;
  auto c = std::make_shared<EditorSwitchContext>(p, entry, awaited);
  // An old request does not count.
  driverSwitchRequest(p.machine);
  c->inner = p.machine.host;
  p.machine.host = &c->host;
  EditorSwitchContext* raw = c.get();
  p.machine.child.dosCallHook = [raw] {
    if (driverSwitchRequest(raw->p.machine) == raw->awaited) raw->switchToViewer();
  };
  s.context = std::move(c);
  s.awaitedRequest = awaited;
  s.armed = true;
}

void disarmSwitch(Program& p) {
  EditorSwitch& s = p.editorSwitch;
  if (!s.armed) return;
  std::shared_ptr<EditorSwitchContext> c = s.context;
  p.machine.child.dosCallHook = nullptr;
  s.armed = false;
  // The viewer's unwinding still waits through our front-end, which passes
  // on; the real one is put back once it is done.
  c->dropViewer();
  p.machine.host = c->inner;
  s.context.reset();
}

namespace {

// Said, and kept on the screen until a key is typed: the menu clears the
// text screen as soon as the command returns.
void sayNothingRan(Program& p) {
  const std::optional<std::string> comspec = p.machine.environmentValue("COMSPEC");
  if (comspec && !comspec->empty()) {
    printFormat(p.machine, "\nコマンドインタプリタ %s を起動できません。",
                pc98::toSjis(*comspec).c_str());
  } else {
    printText(p.machine, "\nCOMSPEC がないので、コマンドインタプリタを起動できません。");
  }
  printText(p.machine, "何も実行していません。何かキーを押して下さい。");
  conGetChar(p.machine);
}

}  // namespace

void runChildShell(Program& p) {
  if (p.editorSwitch.armed) {
    bell(p.machine);
    return;
  }
  bool started = false;
  {
    KeyDefinitionGuard f10(p, kF10);
    static constexpr uint8_t kExit[] = "EXIT\r";
    keyDefSet(p.machine, kF10, kExit);
    printText(p.machine,
              "\nCOMMAND.COM を起動します。\nTAPVUEに戻るときは \033[33mEXIT\033[m "
              "コマンドを実行して下さい。");
    // Its exit status is not looked at; without COMSPEC nothing runs. The
    // shell knows EXIT, the word f.10 types, as a command that ends it.
    started = p.machine.child.run(p.machine, std::nullopt, "EXIT") != -1;
  }
  if (!started) sayNothingRan(p);
  GSCREEN(p.lio, p.machine, 3, 1, 0, 1);
}

void runEditor(Program& p, void (*viewer)(Program&)) {
  if (p.editorSwitch.armed) {
    bell(p.machine);
    return;
  }
  textClear(p.machine);
  graphicsShow(p.machine);
  std::string command = kEditorCommand;
  if (std::optional<std::string> own = p.machine.environmentValue("TAPVUE_EDITOR")) {
    if (!own->empty()) command = *own;
  }
  int status;
  {
    armSwitch(p, viewer, 256, 1);
    SwitchGuard guard(p);
    status = p.machine.child.run(p.machine, command);
  }
  // The interpreter's statuses for a command it could not find (127) or run
  // (126): what it said stays on the screen with ours until a key is typed.
  if (status == -1) {
    sayNothingRan(p);
  } else if (status == 126 || status == 127) {
    printFormat(p.machine, "\nエディタ %s を起動できません。", pc98::toSjis(command).c_str());
    printText(p.machine, "何かキーを押して下さい。");
    conGetChar(p.machine);
  }
}

}  // namespace tapvue
