#pragma once
// Writing comma-separated tables: records of fields joined by ",", every record ended
// by "\r\n". A field that holds a comma, a quote or a line break is quoted (quotes
// doubled); others are written as they are. Files are written under a temporary name
// and renamed into place. Stateless; safe on any thread.
#include <string>
#include <vector>

namespace solvanta {

class CsvText {
public:
    void record(const std::vector<std::string>& fields);
    const std::string& text() const { return text_; }
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

private:
    std::string text_;
};

// A field as it stands in a record (quoted when it must be).
std::string csv_field(const std::string& field);

// Writes text to path atomically (temporary file, then rename); throws Error naming the
// path on failure, leaving an existing file untouched.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace solvanta
