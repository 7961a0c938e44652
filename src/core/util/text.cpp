/*
 * String helpers for the core library's readers and writers. Parsing trims first and rejects any
 * leftover characters. Numbers are read with std::from_chars and written with std::to_chars, so
 * '.' is the decimal point under every locale. A helper rebuilds the infinity or zero that
 * from_chars does not give for out-of-range text.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace solvanta {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// An empty string, or one without sep, gives one piece. n separators give n + 1 pieces, empty ones
// included, so "a,,b" gives a, an empty piece, and b.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = s.find(sep, start);
        if (pos == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string to_lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 out of the negative values that tolower does
    // not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<long long> parse_int(const std::string& text) {
    const std::string s = trim(text);
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        // The check runs before multiplying, so v * 10 + digit never leaves the long long range. A
        // longer number gives no value rather than wrapping.
        if (v > (9223372036854775807LL - 9) / 10) return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

namespace {

// The value strtod gives for a decimal number too large or too small for a double:
// +-infinity when the number's magnitude is at least 1, else +-0.
double out_of_range_value(const std::string& s, bool negative) {
    std::size_t i = 0;
    long long point = 0;     // digits before the decimal point, counted from the first nonzero one
    bool seen_nonzero = false, after_point = false;
    long long leading_zeros_after_point = 0;
    // Example: "12.5e-400" counts point = 2 and exponent -400, so the magnitude is -398 and the
    // result is 0. "0.003e400" counts two leading zeros, so the magnitude is 398 and the result is
    // infinity.
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.') {
            after_point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (c != '0') seen_nonzero = true;
            if (!after_point && seen_nonzero) ++point;
            if (after_point && !seen_nonzero) ++leading_zeros_after_point;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // An exponent that parse_int rejects, such as one too long for long long, counts as very
        // large. It counts as negative when a '-' follows the 'e'.
        if (const auto e = parse_int(s.substr(i + 1))) exponent = *e;
        else exponent = s.find('-', i) != std::string::npos ? -1000000 : 1000000;
    }
    const long long magnitude = (point > 0 ? point : -leading_zeros_after_point) + exponent;
    const double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

}  // namespace

std::optional<double> parse_real(const std::string& text) {
    // std::from_chars reads '.' as the decimal point whatever the process locale says.
    std::string s = trim(text);
    if (s.empty()) return std::nullopt;
    // Hexadecimal floats are not decimal numbers.
    if (s.find('x') != std::string::npos || s.find('X') != std::string::npos) return std::nullopt;
    bool negative = false;
    std::size_t start = 0;
    // The sign is removed here because std::from_chars accepts a leading '-' but not '+'. A second
    // sign right after it is refused, so "+-1" and "--1" do not parse.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        start = 1;
        if (s.size() == 1 || s[1] == '+' || s[1] == '-') return std::nullopt;
    }
    const char* begin = s.data() + start;
    const char* end = s.data() + s.size();
    double v = 0.0;
    const auto res = std::from_chars(begin, end, v, std::chars_format::general);
    // Any text left after the number makes the whole string fail.
    if (res.ptr != end) return std::nullopt;
    // from_chars leaves v unchanged on out-of-range input, so the value is rebuilt from the text
    // instead.
    if (res.ec == std::errc::result_out_of_range) return out_of_range_value(s.substr(start), negative);
    if (res.ec != std::errc()) return std::nullopt;
    return negative ? -v : v;
}

std::string format_real(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form, then laid out like repr().
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const std::size_t epos = sci.find('e');
    // Example: 870 comes out of to_chars as 8.7e+02, giving digits "87" and exp10 2. int_len 3
    // then pads this to "870.0". The value 0.001234 takes the middle branch and becomes
    // "0.001234". 1e-05 and 1e+16 take the exponent branch, where %02d pads the exponent to two
    // digits.
    const int exp10 = std::atoi(sci.c_str() + epos + 1);
    std::string mant = sci.substr(0, epos);
    bool neg = false;
    if (mant[0] == '-') {
        neg = true;
        mant.erase(0, 1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out;
    if (exp10 < -4 || exp10 >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += e;
    } else if (exp10 < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    } else {
        const std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return neg ? "-" + out : out;
}

std::string format_fixed(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // std::to_chars rounds exactly as printf does, with '.' under every locale.
    char buf[512];
    // Decimals are limited to 0..100. The 512 bytes hold the largest double's 309 integer digits,
    // a sign, the point and 100 decimals. Any other failure falls back to format_real.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::clamp(decimals, 0, 100));
    if (res.ec != std::errc()) return format_real(v);
    return std::string(buf, res.ptr);
}

std::string base_name(const std::string& path) {
#if defined(_WIN32)
    const std::size_t pos = path.find_last_of("/\\");
#else
    const std::size_t pos = path.find_last_of('/');
#endif
    // A path that ends in a separator gives an empty name.
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace solvanta
