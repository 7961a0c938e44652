#pragma once
// The answer of the GOES file reader program (solvanta-goes-reader) on its standard
// output, and its decoder in the program. Plain C++, shared by both sides.
//
// Every field is little-endian and of fixed size. An answer starts with the magic
// "SGXR", the format version (u16) and the record kind (u16), then either
//   a series (kind 1): u64 n, u32 flag channels (bit 0: XRS-A, bit 1: XRS-B), u32 XRS-A
//   bad bits, u32 XRS-B bad bits, u32 zero; then n times (i64 microseconds since
//   1970-01-01 UTC), n XRS-A and n XRS-B values (f64), and n flags (u32) for each
//   channel that has them, XRS-A first;
//   or a failure (kind 2): u32 length of the kind name, u32 length of the message, the
//   kind name ("OSError", "KeyError" or "ValueError") and the message (UTF-8).
// Nothing may follow the last field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "xrs_types.h"

namespace solvanta::goes {

inline constexpr std::uint16_t kReaderAnswerVersion = 1;

// The most samples an answer may carry; more is not a GOES XRS file but a damaged one
// (a day of one-second samples is 86,400).
inline constexpr std::size_t kMaxSamples = 2000000;
// The longest kind name and message of a failure.
inline constexpr std::size_t kMaxFailureKind = 32;
inline constexpr std::size_t kMaxFailureMessage = 65536;

// Bytes that are not a whole, well-formed answer: what is wrong with them.
class MalformedAnswer : public Error {
public:
    using Error::Error;
};

std::string encode_series_answer(const XrsSeries& series);
std::string encode_failure_answer(const std::string& kind_name, const std::string& message);

// The size of the whole answer that begins with these bytes, once they hold its header
// (nothing while they are too few to tell). Throws MalformedAnswer for a header that no
// answer has (magic, version, kind, counts above the limits).
std::optional<std::size_t> answer_size(const char* data, std::size_t size);

// The series of an answer, exactly `size` bytes; a failure record is thrown as the
// GoesError it reports (Unreadable, its kind name and message). Throws MalformedAnswer
// for anything else: too short, too long, a bad header, an unknown kind name.
XrsSeries decode_answer(const char* data, std::size_t size);

}  // namespace solvanta::goes
