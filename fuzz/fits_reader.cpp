// The spectrogram file reader behind File > Open, importing and every command of
// solvanta-cli, the downloader's preview and the observation date of the event views, on
// arbitrary bytes (plain or gzip-compressed). Any failure must be a solvanta::Error with
// a message (the date is simply absent); anything else (a crash, a sanitizer report,
// another exception, running out of memory or time) is a finding.
#include <cstddef>
#include <cstdint>

#include "error.h"
#include "fuzz_input.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/observation_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = solvanta::fuzz::input_file(data, size, "input.fit");
    try {
        const solvanta::CallistoFile f = solvanta::read_callisto_file(path);
        (void)solvanta::min_max(f.spectrum.data);
    } catch (const solvanta::Error&) {
    }
    try {
        (void)solvanta::read_ut_start_sec(path);
    } catch (const solvanta::Error&) {
    }
    try {
        (void)solvanta::read_fits_quick_look(path);  // the downloader's preview
    } catch (const solvanta::Error&) {
    }
    (void)solvanta::read_date_obs(path);
    return 0;
}
