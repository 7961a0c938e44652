// Fuzz target: the answer of the GOES file reader program as the data layer decodes it
// (reader_answer.h). Whatever a crashed, exhausted or hostile reader writes, the decoder
// refuses it as malformed or returns a series of the announced size; it never reads past
// the bytes or allocates more than they can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reader_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    try {
        // The size the header announces, as the program reads the pipe with it.
        if (const auto whole = solvanta::goes::answer_size(bytes, size); whole && *whole < size) {
            size = *whole;
        }
        const solvanta::goes::XrsSeries s = solvanta::goes::decode_answer(bytes, size);
        const std::size_t n = s.times.size();
        if (s.xrsa.size() != n || s.xrsb.size() != n || (!s.xrsa_flag.empty() && s.xrsa_flag.size() != n) ||
            (!s.xrsb_flag.empty() && s.xrsb_flag.size() != n)) {
            std::abort();
        }
        // A decoded series encodes to the very bytes it came from (without samples, the
        // flag channels announced leave no trace).
        if (n > 0 && solvanta::goes::encode_series_answer(s) != std::string(bytes, size)) std::abort();
    } catch (const solvanta::Error&) {
    }
    return 0;
}
