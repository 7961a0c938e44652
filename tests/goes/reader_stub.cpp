// A stand-in for the GOES file reader that misbehaves on purpose, under the same limits
// as the real one (it runs the reader's main). SOLVANTA_TEST_READER_MODE chooses:
//   segv     crashes on a bad address          spin     loops for ever on the processor
//   sleep    waits for ever without working    alloc    allocates memory without end
//   garbage  writes bytes that are no answer   huge     announces more samples than allowed
//   silent   ends without a word               short    writes half an answer
//   pid      writes its process id to SOLVANTA_TEST_READER_PIDFILE, then waits for ever
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader_answer.h"
#include "reader_program.h"

using namespace solvanta::goes;

namespace {

void write_out(const std::string& bytes) {
    if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) std::_Exit(9);
}

XrsSeries misbehave(const std::string&) {
    const char* env = std::getenv("SOLVANTA_TEST_READER_MODE");
    const std::string mode = env ? env : "";
    if (mode == "segv") {
        ::raise(SIGSEGV);
    } else if (mode == "spin") {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    } else if (mode == "sleep" || mode == "pid") {
        if (mode == "pid") {
            const char* file = std::getenv("SOLVANTA_TEST_READER_PIDFILE");
            const std::string tmp = std::string(file) + ".tmp";
            if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
                std::fclose(f);
                std::rename(tmp.c_str(), file);
            }
        }
        for (;;) ::pause();
    } else if (mode == "alloc") {
        std::vector<std::vector<char>> hoard;
        for (;;) hoard.emplace_back(std::size_t(16) << 20, '\1');
    } else if (mode == "garbage") {
        write_out("time,xrsa,xrsb\n0,1,2\n");
        std::_Exit(0);
    } else if (mode == "huge") {
        std::string header = encode_series_answer(XrsSeries{});
        const std::uint64_t n = kMaxSamples + 1;
        for (int k = 0; k < 8; ++k) header[8 + k] = static_cast<char>(n >> (8 * k));
        write_out(header);
        std::_Exit(0);
    } else if (mode == "silent") {
        std::_Exit(0);
    } else if (mode == "short") {
        XrsSeries s;
        s.times = {UtcTime{0}, UtcTime{60000000}};
        s.xrsa = {1e-8, 2e-8};
        s.xrsb = {1e-7, 2e-7};
        const std::string whole = encode_series_answer(s);
        write_out(whole.substr(0, whole.size() / 2));
        std::_Exit(0);
    }
    throw GoesError(FailureKind::Unreadable, "ValueError", "unknown test mode '" + mode + "'");
}

}  // namespace

int main(int argc, char** argv) { return reader_program_main(argc, argv, misbehave); }
