#include "platform/window/messagebox.h"

#include <SDL.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kelp::core {

namespace {

std::atomic<bool> displayUnreachable{false};

// The signals that ask the program to end: a session's end, Ctrl-C, a closed terminal.
constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGINT, SIGHUP};

// What the program and the process that shows its box (forked by SDL) both see: that process's
// id (0 while there is none) and whether the program was asked to end. Each side writes its own
// and then reads the other's, so a request that comes while the box process is starting is seen
// by the request's handler (which kills the process) or by the process (which ends itself).
struct SharedBoxState {
    std::atomic<pid_t> boxProcess{0};
    std::atomic<bool> endRequested{false};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The box being shown. Never destroyed, nor is the shared memory ever unmapped: code running in
// static destructors may still show a box.
struct BoxState {
    std::mutex lock; // one box at a time
    SharedBoxState* shared = nullptr;
    std::atomic<bool> showing{false};
    pthread_t showingThread{};
    pid_t program = 0;
    std::atomic<unsigned> received{0}; // a bit for each end signal that came while showing
    std::array<struct sigaction, kEndSignals.size()> previous{};
    std::array<bool, kEndSignals.size()> caught{};
};

// Set once before any handler or fork hook can run; read by them.
std::atomic<BoxState*> boxStateForHandlers{nullptr};

// The end signals' handler while a box is up: notes the signal and ends the box's process.
void onEndSignal(int signal) {
    const int savedErrno = errno;
    BoxState* s = boxStateForHandlers.load();
    s->received.fetch_or(1u << signal);
    s->shared->endRequested.store(true);
    if (const pid_t box = s->shared->boxProcess.load(); box > 0) {
        ::kill(box, SIGKILL);
    }
    errno = savedErrno;
}

// Runs in every forked child; in the one the box's thread forks while showing (SDL's box
// process, or the helper program it starts), it takes the end signals as a plain process does,
// goes when the program goes, however it ends, and makes itself known.
void inForkedChild() {
    BoxState* s = boxStateForHandlers.load();
    if (s == nullptr || !s->showing.load() || !pthread_equal(pthread_self(), s->showingThread)) {
        return;
    }
    s->showing.store(false); // what this process forks in turn is its own
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        if (s->caught[i]) {
            ::sigaction(kEndSignals[i], &plain, nullptr);
        }
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != s->program) {
        ::_exit(1); // the program ended before the hook ran
    }
    s->shared->boxProcess.store(::getpid());
    if (s->shared->endRequested.load()) {
        ::_exit(1);
    }
}

BoxState& boxState() {
    static BoxState* s = [] {
        auto* state = new BoxState;
        void* memory = ::mmap(nullptr, sizeof(SharedBoxState), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            state->shared = new (memory) SharedBoxState;
            boxStateForHandlers.store(state);
            ::pthread_atfork(nullptr, nullptr, inForkedChild);
        }
        return state;
    }();
    return *s;
}

template <typename Show>
int showUnlessAskedToEnd(Show show) {
    if (!messageBoxesPossible()) {
        return -1;
    }
    BoxState& s = boxState();
    std::lock_guard guard(s.lock);
    if (s.shared == nullptr) {
        return show(); // no memory to share with the box's process: SDL's box as it is
    }
    if (s.shared->endRequested.load()) {
        return -1;
    }
    s.showingThread = ::pthread_self();
    s.program = ::getpid();
    s.received.store(0);
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        s.caught[i] = false;
        if (::sigaction(kEndSignals[i], nullptr, &s.previous[i]) != 0 ||
            s.previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = onEndSignal;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        s.caught[i] = ::sigaction(kEndSignals[i], &handler, nullptr) == 0;
    }
    s.showing.store(true);
    const int result = show();
    s.showing.store(false);
    s.shared->boxProcess.store(0);
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        if (s.caught[i]) {
            ::sigaction(kEndSignals[i], &s.previous[i], nullptr);
        }
    }
    const unsigned received = s.received.exchange(0);
    for (const int signal : kEndSignals) {
        if ((received & (1u << signal)) != 0) {
            ::raise(signal);
        }
    }
    return received != 0 ? -1 : result;
}

} // namespace

void noteDisplayUnreachable(bool unreachable) {
    displayUnreachable.store(unreachable);
}

bool messageBoxesPossible() {
    if (displayUnreachable.load()) {
        return false;
    }
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((driver == nullptr || driver[0] == '\0') && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        driver = SDL_GetCurrentVideoDriver();
    }
    if (driver == nullptr) {
        return true;
    }
    return std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

int showMessageBox(const SDL_MessageBoxData& data, int* buttonId) {
    return showUnlessAskedToEnd([&] { return SDL_ShowMessageBox(&data, buttonId); });
}

int showSimpleMessageBox(Uint32 flags, const char* title, const char* message,
                         SDL_Window* window) {
    return showUnlessAskedToEnd(
        [&] { return SDL_ShowSimpleMessageBox(flags, title, message, window); });
}

} // namespace kelp::core
