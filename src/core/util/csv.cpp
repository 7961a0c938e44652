/*
 * Builds CSV text in memory record by record, quoting only the fields that need it, and writes the
 * finished text to disk through write_atomically.
 */
#include "csv.h"

#include <fstream>

#include "../error.h"
#include "atomic_file.h"

namespace solvanta {

std::string csv_field(const std::string& field) {
    // Example: he said "hi", becomes "he said ""hi""," with the comma inside the quotes, while a,b
    // has a comma and is quoted whole.
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void CsvText::record(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // No separator goes before the first field; an empty record writes only "\r\n".
        if (i) text_ += ',';
        text_ += csv_field(fields[i]);
    }
    text_ += "\r\n";
}

void write_text_file(const std::string& path, const std::string& text) {
    write_atomically(path, [&](const std::string& tmp) {
        // Binary mode writes the "\r\n" endings unchanged on every platform.
        std::ofstream f(tmp, std::ios::binary);
        if (!f) throw Error("cannot write " + path);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing before the check catches a failed final flush; a throw here makes
        // write_atomically remove the temporary file.
        f.close();
        if (!f) throw Error("cannot write " + path);
    });
}

}  // namespace solvanta
