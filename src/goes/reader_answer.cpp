/*
 * Turns the reader program's answer into bytes and back, writing and reading each fixed-size field
 * byte by byte, low byte first, through a 64-bit integer. The two encoders build a series or a
 * failure record behind a shared prefix of magic, version and kind. answer_size reads only a
 * header and tells a stream's reader how many bytes to wait for. decode_answer uses it to demand
 * the exact size before reading fields at fixed offsets, then turns a failure record back into the
 * GoesError it reports.
 */
#include "reader_answer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace solvanta::goes {

namespace {

constexpr char kMagic[4] = {'S', 'G', 'X', 'R'};
constexpr std::uint16_t kSeries = 1, kFailure = 2;
constexpr std::size_t kPrefixBytes = 8;               // magic, version, kind
// 8 prefix bytes, 8 for n, then four u32 fields: channels, two bad-bit masks and the reserved
// zero.
constexpr std::size_t kSeriesHeaderBytes = 32;        // prefix, n, channels, bad bits, zero
// 8 prefix bytes, then the u32 lengths of the kind name and the message.
constexpr std::size_t kFailureHeaderBytes = 16;       // prefix, two lengths

// T may be at most 8 bytes, since its bytes pass through one uint64_t; a u16 0x0102 is appended as
// 0x02 then 0x01.
template <class T>
void put(std::string& out, T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char b[sizeof(T)];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    for (std::size_t k = 0; k < sizeof(T); ++k) b[k] = static_cast<unsigned char>(bits >> (8 * k));
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// Inverse of put: p must hold sizeof(T) readable bytes, assembled lowest first.
template <class T>
T get(const char* p) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) bits |= std::uint64_t(static_cast<unsigned char>(p[k])) << (8 * k);
    T v;
    std::memcpy(&v, &bits, sizeof(T));
    return v;
}

void put_prefix(std::string& out, std::uint16_t kind) {
    out.append(kMagic, 4);
    put<std::uint16_t>(out, kReaderAnswerVersion);
    put<std::uint16_t>(out, kind);
}

// The only names decode_answer accepts in a failure record; any other is MalformedAnswer.
bool known_kind_name(const std::string& name) {
    return name == "OSError" || name == "KeyError" || name == "ValueError";
}

}  // namespace

std::string encode_series_answer(const XrsSeries& s) {
    const std::size_t n = s.times.size();
    // An empty flag vector means the channel has no flags; a non-empty one must match n like the
    // times and values.
    if (n > kMaxSamples || s.xrsa.size() != n || s.xrsb.size() != n || (!s.xrsa_flag.empty() && s.xrsa_flag.size() != n) ||
        (!s.xrsb_flag.empty() && s.xrsb_flag.size() != n)) {
        throw Error("a series to send must have at most " + std::to_string(kMaxSamples) + " samples of equal length");
    }
    std::string out;
    // 32 bytes per sample at most: time and two values of 8 bytes each, plus up to two 4-byte
    // flags.
    out.reserve(kSeriesHeaderBytes + n * 32);
    put_prefix(out, kSeries);
    put<std::uint64_t>(out, n);
    // Bit 0 marks XRS-A flags and bit 1 XRS-B flags, so a series with only XRS-B flags writes 2.
    put<std::uint32_t>(out, (s.xrsa_flag.empty() ? 0u : 1u) | (s.xrsb_flag.empty() ? 0u : 2u));
    put<std::uint32_t>(out, s.xrsa_bad_bits);
    put<std::uint32_t>(out, s.xrsb_bad_bits);
    // The reserved field; answer_size rejects any answer where it is not zero.
    put<std::uint32_t>(out, 0);
    for (const UtcTime& t : s.times) put<std::int64_t>(out, t.us);
    for (double v : s.xrsa) put<double>(out, v);
    for (double v : s.xrsb) put<double>(out, v);
    for (std::uint32_t f : s.xrsa_flag) put<std::uint32_t>(out, f);
    for (std::uint32_t f : s.xrsb_flag) put<std::uint32_t>(out, f);
    return out;
}

std::string encode_failure_answer(const std::string& kind_name, const std::string& message) {
    // Cut to the limits answer_size enforces, so a long message still decodes rather than being
    // rejected.
    const std::string kind = kind_name.substr(0, kMaxFailureKind);
    const std::string text = message.substr(0, kMaxFailureMessage);
    std::string out;
    put_prefix(out, kFailure);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(kind.size()));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out += kind;
    out += text;
    return out;
}

std::optional<std::size_t> answer_size(const char* data, std::size_t size) {
    if (size < kPrefixBytes) {
        // With fewer than 8 bytes, only the bytes present are compared with the magic, so a stream
        // that starts wrong fails at once.
        if (std::memcmp(data, kMagic, std::min<std::size_t>(size, 4)) != 0) throw MalformedAnswer("it does not begin as an answer of the reader");
        return std::nullopt;
    }
    if (std::memcmp(data, kMagic, 4) != 0) throw MalformedAnswer("it does not begin as an answer of the reader");
    const auto version = get<std::uint16_t>(data + 4);
    if (version != kReaderAnswerVersion) {
        throw MalformedAnswer("format version " + std::to_string(version) + ", not " + std::to_string(kReaderAnswerVersion));
    }
    const auto kind = get<std::uint16_t>(data + 6);
    if (kind == kSeries) {
        // Nothing until all 32 header bytes have arrived.
        if (size < kSeriesHeaderBytes) return std::nullopt;
        const auto n = get<std::uint64_t>(data + 8);
        const auto channels = get<std::uint32_t>(data + 16);
        // n is bounded before the size is computed, which keeps the product below any overflow.
        if (n > kMaxSamples) {
            throw MalformedAnswer(std::to_string(n) + " samples, more than the " + std::to_string(kMaxSamples) +
                                  " an XRS file can hold");
        }
        if (channels > 3) throw MalformedAnswer("unknown flag channels " + std::to_string(channels));
        if (get<std::uint32_t>(data + 28) != 0) throw MalformedAnswer("a reserved field is not zero");
        const std::size_t flags = (channels & 1u ? 1 : 0) + (channels & 2u ? 1 : 0);
        // Each sample takes 24 bytes plus 4 per flag channel: n = 10 with channels 3 gives 32 + 10
        // × 32 = 352 bytes, with channels 1 gives 312.
        return kSeriesHeaderBytes + n * (8 + 8 + 8 + 4 * flags);
    }
    if (kind == kFailure) {
        if (size < kFailureHeaderBytes) return std::nullopt;
        const auto kind_len = get<std::uint32_t>(data + 8);
        const auto message_len = get<std::uint32_t>(data + 12);
        // A zero-length kind name counts as impossible, as does any length above the limits.
        if (kind_len == 0 || kind_len > kMaxFailureKind || message_len > kMaxFailureMessage) {
            throw MalformedAnswer("a failure record of impossible length");
        }
        return kFailureHeaderBytes + std::size_t(kind_len) + message_len;
    }
    throw MalformedAnswer("unknown record kind " + std::to_string(kind));
}

XrsSeries decode_answer(const char* data, std::size_t size) {
    const std::optional<std::size_t> whole = answer_size(data, size);
    if (!whole) throw MalformedAnswer("it ends after " + std::to_string(size) + " bytes, inside its header");
    // Only an answer of exactly its declared size is decoded, so every read below stays inside the
    // buffer.
    if (size < *whole) {
        throw MalformedAnswer("it ends after " + std::to_string(size) + " of its " + std::to_string(*whole) + " bytes");
    }
    if (size > *whole) {
        throw MalformedAnswer(std::to_string(size - *whole) + " bytes follow its " + std::to_string(*whole) + " bytes");
    }
    // The kind is 1 or 2 here; answer_size threw for any other.
    if (get<std::uint16_t>(data + 6) == kFailure) {
        const std::size_t kind_len = get<std::uint32_t>(data + 8);
        const std::size_t message_len = get<std::uint32_t>(data + 12);
        const std::string kind(data + kFailureHeaderBytes, kind_len);
        if (!known_kind_name(kind)) throw MalformedAnswer("a failure of unknown kind");
        throw GoesError(FailureKind::Unreadable, kind, std::string(data + kFailureHeaderBytes + kind_len, message_len));
    }
    const std::size_t n = get<std::uint64_t>(data + 8);
    const std::uint32_t channels = get<std::uint32_t>(data + 16);
    XrsSeries s;
    s.xrsa_bad_bits = get<std::uint32_t>(data + 20);
    s.xrsb_bad_bits = get<std::uint32_t>(data + 24);
    // p walks the arrays in the encoder's order: times, XRS-A, XRS-B, then XRS-A flags and XRS-B
    // flags when present.
    const char* p = data + kSeriesHeaderBytes;
    s.times.resize(n);
    for (std::size_t i = 0; i < n; ++i, p += 8) s.times[i] = UtcTime{get<std::int64_t>(p)};
    s.xrsa.resize(n);
    for (std::size_t i = 0; i < n; ++i, p += 8) s.xrsa[i] = get<double>(p);
    s.xrsb.resize(n);
    for (std::size_t i = 0; i < n; ++i, p += 8) s.xrsb[i] = get<double>(p);
    // A channel without its bit keeps an empty flag vector, matching how the encoder marks absent
    // flags.
    if (channels & 1u) {
        s.xrsa_flag.resize(n);
        for (std::size_t i = 0; i < n; ++i, p += 4) s.xrsa_flag[i] = get<std::uint32_t>(p);
    }
    if (channels & 2u) {
        s.xrsb_flag.resize(n);
        for (std::size_t i = 0; i < n; ++i, p += 4) s.xrsb_flag[i] = get<std::uint32_t>(p);
    }
    return s;
}

}  // namespace solvanta::goes
