#pragma once
// Running a program in a child process of its own under resource limits (address
// space, CPU time), for checks that a reader stays within memory and time on crafted
// input. POSIX only.
#include <string>
#include <vector>

namespace solvanta::test {

struct ProcessLimits {
    unsigned long address_space_mb = 0;  // RLIMIT_AS; 0 = none (never set under AddressSanitizer)
    unsigned cpu_seconds = 0;            // RLIMIT_CPU; 0 = none
};

struct ProcessOutcome {
    int exit_code = -1;   // -1 when ended by a signal
    int signal = 0;       // the signal that ended it (SIGXCPU past the CPU limit), else 0
    std::string output;   // standard output and standard error together
};

// Runs argv (argv[0] the program's path) and waits for it.
ProcessOutcome run_limited(const std::vector<std::string>& argv, const ProcessLimits& limits);

// Whether this program was built with AddressSanitizer, whose shadow memory takes more
// address space than any RLIMIT_AS allows.
bool address_sanitizer_build();

}  // namespace solvanta::test
