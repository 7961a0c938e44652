/*
 * Finds the day a spectrum was observed. The first source is the DATE-OBS string card of a FITS
 * primary header, read block by block through zlib, so plain and gzip-compressed files take the
 * same path. The fallback is the eight-digit date field of the file's CALLISTO base name. Both
 * routes end in `valid`, which makes a QDate only when the calendar allows the day. In
 * parse_date_obs, every range handed to `number` has first been approved by `digits`.
 */
#include "observation_date.h"

#include <zlib.h>

#include <array>
#include <cctype>

#include "callisto_name.h"

namespace solvanta {

namespace {

// A FITS header is made of 80-character cards packed 36 to a 2880-byte block.
constexpr int kCard = 80;
constexpr int kBlock = 2880;
// A CALLISTO header takes one or two blocks; anything beyond this is not looked at.
constexpr int kMaxHeaderBlocks = 64;

bool digits(const std::string& s, std::size_t from, std::size_t count) {
    // The range is checked against the size first, so a passing call also proves that s is long
    // enough to index up to from + count.
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

int number(const std::string& s, std::size_t from, std::size_t count) {
    int v = 0;
    // Does no checking: "2011" gives 2011, and any non-digit would give nonsense, so callers pass
    // only digit ranges.
    for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

std::optional<QDate> valid(int y, int m, int d) {
    // QDate rejects impossible days, so 2011-02-30 or month 13 yields nullopt rather than a date.
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// The string value of a header card ("KEY     = 'value' / comment"), blanks trimmed.
std::optional<std::string> string_value(const std::string& card) {
    // The value must follow the "=" in column 8, and its opening quote is looked for from column
    // 10 on.
    const std::size_t open = card.find('\'', 10);
    if (card.size() < 10 || card[8] != '=' || open == std::string::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = open + 1; i < card.size(); ++i) {
        if (card[i] != '\'') {
            value += card[i];
        } else if (i + 1 < card.size() && card[i + 1] == '\'') {
            // A doubled quote inside the value stands for one quote, so 'O''X' gives O'X; i then
            // skips the second quote.
            value += '\'';
            ++i;
        } else {
            while (!value.empty() && value.back() == ' ') value.pop_back();
            // The closing quote ends the value; trailing blanks are trimmed and leading blanks
            // kept.
            return value;
        }
    }
    // A card whose quote is never closed has no value.
    return std::nullopt;
}

}  // namespace

std::optional<QDate> parse_date_obs(const std::string& raw) {
    std::size_t b = 0, e = raw.size();
    while (b < e && raw[b] == ' ') ++b;
    while (e > b && raw[e - 1] == ' ') --e;
    const std::string s = raw.substr(b, e - b);
    // Every digit range is checked before s[4] and s[7] are read, which also guarantees that s has
    // at least ten characters.
    if (!digits(s, 0, 4) || s.size() < 10 || !digits(s, 5, 2) || !digits(s, 8, 2)) return std::nullopt;
    const char sep = s[4];
    // Both separators must be the same character, so "2011-06/07" is refused.
    if ((sep != '-' && sep != '/') || s[7] != sep) return std::nullopt;
    // Text after the date must begin with T or a space: "2011-06-07T06:24:00" passes, while
    // "2011-06-071" fails.
    if (s.size() > 10 && s[10] != 'T' && s[10] != ' ') return std::nullopt;
    return valid(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
}

std::optional<QDate> read_date_obs(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
    if (!f) return std::nullopt;
    std::optional<QDate> found;
    std::array<char, kBlock> block{};
    bool end = false;
    // The search stops at the END card, at a usable DATE-OBS, or after 64 blocks (184320 bytes).
    for (int n = 0; n < kMaxHeaderBlocks && !end && !found; ++n) {
        // A short read, from a truncated or non-FITS file, ends the search with whatever has been
        // found so far.
        if (gzread(f, block.data(), kBlock) != kBlock) break;
        for (int c = 0; c < kBlock / kCard; ++c) {
            const std::string card(block.data() + c * kCard, kCard);
            if (card.compare(0, 8, "END     ") == 0) {
                end = true;
                break;
            }
            if (card.compare(0, 8, "DATE-OBS") == 0) {
                if (const auto value = string_value(card)) found = parse_date_obs(*value);
                // Leaves this block either way; after an unusable DATE-OBS, the rest of this block
                // is skipped and the search goes on in the next one.
                break;
            }
        }
    }
    // Reached on every path after a successful gzopen, so the handle is always closed.
    gzclose(f);
    return found;
}

std::optional<QDate> date_from_callisto_name(const std::string& name) {
    // Both kinds of separator are stripped, so Windows and POSIX paths yield the same base name.
    const std::size_t slash = name.find_last_of("/\\");
    const auto field = date_field(slash == std::string::npos ? name : name.substr(slash + 1));
    if (!field) return std::nullopt;
    // The field is YYYYMMDD, so "20110607" gives year 2011, month 6, day 7.
    return valid(number(*field, 0, 4), number(*field, 4, 2), number(*field, 6, 2));
}

std::optional<QDate> observation_date(const std::string& path) {
    // The header date, when valid, wins over the name.
    if (const auto d = read_date_obs(path)) return d;
    return date_from_callisto_name(path);
}

}  // namespace solvanta
