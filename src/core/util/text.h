#pragma once
// Small text helpers shared by the parsers and writers of the core library.
#include <optional>
#include <string>
#include <vector>

namespace solvanta {

std::string trim(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep);
std::string to_lower(std::string s);
bool starts_with(const std::string& s, const std::string& prefix);
bool ends_with(const std::string& s, const std::string& suffix);

// Whole number: optional blanks, optional sign, digits, optional blanks.
std::optional<long long> parse_int(const std::string& s);
// Decimal number (also "1e3", "inf", "nan"), optional surrounding blanks.
std::optional<double> parse_real(const std::string& s);

// Shortest decimal text that reads back as the same double, in the familiar
// "repr" form: whole values keep ".0" (870.0), exponents for very large or small
// magnitudes (1e-05, 1e+16), "nan", "inf", "-inf".
std::string format_real(double v);

// Fixed decimals ("%.{decimals}f"), with "nan", "inf" and "-inf" spelled out.
std::string format_fixed(double v, int decimals);

// Last path component of a path written with '/' or '\'.
std::string base_name(const std::string& path);

}  // namespace solvanta
