#include "interrupt.h"

#include <csignal>

namespace solvanta::cli {

namespace {

CancelToken token;

// Only sets an atomic flag (lock-free), which is safe in a signal handler.
extern "C" void on_interrupt(int) { token.cancel(); }

}  // namespace

const CancelToken& interrupt_token() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        // The second signal finds the default action again: the program ends at once.
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
    return token;
}

}  // namespace solvanta::cli
