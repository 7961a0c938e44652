/*
 * Writes new workbooks and appends rows to existing ones. A new workbook is built by libxlsxwriter
 * into the temporary file of write_atomically, with printf formatting held to the "C" locale.
 * Appending opens the archive with libzip and follows the package and workbook relationships to
 * the active sheet. It reads the sheet's layout with QXmlStreamReader, then edits its markup as
 * text: a new row after the last one, a widened dimension, and optionally extra header names in
 * row 1. The archive is then rebuilt entry by entry into a temporary file, with only the sheet
 * part replaced.
 */
#include "xlsx.h"

#include <QXmlStreamReader>

#include <zip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <map>
#include <regex>

#include "../error.h"
#include "atomic_file.h"
#include "text.h"

#if defined(__APPLE__)
#include <xlocale.h>
#elif !defined(_WIN32)
#include <locale.h>
#endif

namespace solvanta {

namespace {

// The "C" locale for the calling thread while the object lives. The XLSX writer formats
// its numbers (cell values, page margins, column widths) with printf, which under a
// decimal-comma locale would write "0,7" and give a workbook spreadsheets reject.
class CLocaleOnThisThread {
public:
#if defined(_WIN32)
    // _configthreadlocale makes setlocale act on this thread only. The old mode is kept for the
    // destructor.
    CLocaleOnThisThread() : previous_mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // setlocale can return null, in which case "C" is what gets restored.
        previous_ = current ? current : "C";
        std::setlocale(LC_ALL, "C");
    }
    // The locale is restored while the thread still has its own locale, before the old mode
    // returns.
    ~CLocaleOnThisThread() {
        std::setlocale(LC_ALL, previous_.c_str());
        _configthreadlocale(previous_mode_);
    }

private:
    int previous_mode_;
    std::string previous_;
#else
    // newlocale builds a separate C locale object, and uselocale installs it for this thread only.
    // If newlocale fails, nothing changes and the writer formats with the current locale.
    CLocaleOnThisThread() : c_(newlocale(LC_ALL_MASK, "C", locale_t(0))) {
        if (c_) previous_ = uselocale(c_);
    }
    // The thread's previous locale goes back in before the C object is freed, since a locale still
    // in use may not be freed.
    ~CLocaleOnThisThread() {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }

private:
    locale_t c_;
    locale_t previous_ = locale_t(0);
#endif
public:
    // Copies are refused because two destructors would restore the locale twice and, on POSIX,
    // free the same object twice.
    CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
    CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;
};

// Column letters of a row's cells (A, B, ..., Z, AA, ...).
std::string column_name(int index) {
    std::string name;
    // This is bijective base 26. Index 0 gives A and 25 gives Z. Index 26 gives n = 27, whose last
    // letter is A, then n = 1 gives another A, so the name is AA.
    for (int n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// ---------------------------------------------------------------------------------
// Reading the existing workbook

struct ZipIn {
    zip_t* za = nullptr;
    std::uint64_t max_part_bytes = kMaxXlsxPartBytes;
    // The archive is only ever read, so zip_discard closes it without writing anything back.
    ~ZipIn() {
        if (za) zip_discard(za);
    }
};

std::string zip_error_text(int code) {
    zip_error_t e;
    // Turns a zip_open error code into libzip's message text.
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// Index of an entry, names compared without regard to case as the package format
// requires; -1 when absent.
zip_int64_t locate(zip_t* za, const std::string& name) { return zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE); }

std::string read_entry(const ZipIn& in, zip_int64_t index, const std::string& name, const std::string& path) {
    zip_t* za = in.za;
    zip_stat_t st;
    zip_stat_init(&st);
    // The declared size is required because it bounds both the check below and the reading loop.
    if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        throw Error("cannot read " + name + " in " + path + ": " + zip_strerror(za));
    }
    // A part is read whole, so its inflated size is bounded before anything is read;
    // the reading below stops at the declared size whatever the stream would give.
    if (st.size > in.max_part_bytes) {
        throw Error("cannot read " + name + " in " + path + ": it inflates to " + std::to_string(st.size) +
                    " bytes, more than the " + std::to_string(in.max_part_bytes) + " a workbook part may have");
    }
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
    if (!f) throw Error("cannot read " + name + " in " + path + ": " + zip_strerror(za));
    // The size the archive declares is not trusted for the allocation: the text grows
    // with what is really inflated.
    std::string data;
    char piece[1 << 16];
    // Reads 64 KiB at a time up to the declared size. A read of 0 before that point means the
    // entry is shorter than declared. The file is closed before each throw.
    while (data.size() < st.size) {
        const zip_uint64_t want = std::min<zip_uint64_t>(sizeof piece, st.size - data.size());
        const zip_int64_t got = zip_fread(f, piece, want);
        if (got <= 0) {
            const std::string why = got == 0 ? "the entry is shorter than the archive says" : zip_file_strerror(f);
            zip_fclose(f);
            throw Error("cannot read " + name + " in " + path + ": " + why);
        }
        data.append(piece, static_cast<std::size_t>(got));
    }
    zip_fclose(f);
    return data;
}

std::string read_named(const ZipIn& in, const std::string& name, const std::string& path) {
    const zip_int64_t index = locate(in.za, name);
    // A missing required part is reported as a file that is not a workbook, not as a read failure.
    if (index < 0) throw Error(path + " is not an XLSX workbook: it has no part " + name);
    return read_entry(in, index, name, path);
}

QByteArray bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string xml_problem(const QXmlStreamReader& xr) {
    return xr.errorString().toStdString() + " at line " + std::to_string(xr.lineNumber());
}

// Folder part of a part name ("xl/workbook.xml" -> "xl/").
std::string folder_of(const std::string& part) {
    // The folder keeps its trailing slash. A part at the package root gives an empty folder.
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of its source part.
std::string resolve_target(const std::string& folder, const std::string& target) {
    // A target that starts with '/' is taken from the package root. Empty and "." pieces drop out,
    // and ".." removes the previous piece but never goes above the root. Example: "../media/a.png"
    // from "xl/" gives "media/a.png".
    const std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    for (const std::string& piece : split(joined, '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// Id -> Target of a relationships part.
std::map<std::string, std::string> read_relationships(const std::string& xml, const std::string& name,
                                                      const std::string& path, std::string* office_document,
                                                      std::string* shared_strings = nullptr) {
    std::map<std::string, std::string> out;
    QXmlStreamReader xr(bytes(xml));
    while (!xr.atEnd()) {
        // Elements are matched by local name, whatever namespace prefix the part uses.
        if (xr.readNext() != QXmlStreamReader::StartElement || xr.name() != QLatin1String("Relationship")) continue;
        const QXmlStreamAttributes a = xr.attributes();
        const std::string id = a.value(QLatin1String("Id")).toString().toStdString();
        const std::string target = a.value(QLatin1String("Target")).toString().toStdString();
        // A repeated Id keeps its last Target.
        out[id] = target;
        // These outputs are filled only while empty, so the first relationship of each type wins.
        // Type is compared by its ending, so any namespace URI with that ending matches.
        if (office_document && a.value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")) &&
            office_document->empty()) {
            *office_document = target;
        }
        if (shared_strings && a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")) &&
            shared_strings->empty()) {
            *shared_strings = target;
        }
    }
    if (xr.hasError()) throw Error("cannot read " + name + " in " + path + ": " + xml_problem(xr));
    return out;
}

struct SheetLayout {
    std::string prefix;       // "x:" when the sheet's elements carry a prefix, else empty
    long long last_row = 0;   // largest row number in the cell data (0: no rows)
};

SheetLayout read_sheet_layout(const std::string& xml, const std::string& name, const std::string& path) {
    SheetLayout out;
    QXmlStreamReader xr(bytes(xml));
    // depth counts open elements, so only row elements that are direct children of the first
    // sheetData are counted. data_depth stays -1 until that element is seen.
    int depth = 0, data_depth = -1;
    long long previous = 0;
    while (!xr.atEnd()) {
        const auto token = xr.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (data_depth < 0 && xr.name() == QLatin1String("sheetData")) {
                data_depth = depth;
                const QString prefix = xr.prefix().toString();
                // The prefix is taken from sheetData so that the markup added later uses the same
                // one as the sheet.
                out.prefix = prefix.isEmpty() ? std::string() : prefix.toStdString() + ":";
            } else if (data_depth >= 0 && depth == data_depth + 1 && xr.name() == QLatin1String("row")) {
                // A row without a number follows the one before it.
                long long r = previous + 1;
                const QStringView text = xr.attributes().value(QLatin1String("r"));
                if (!text.isEmpty()) {
                    bool ok = false;
                    r = text.toLongLong(&ok);
                    if (!ok || r < 1) throw Error("the sheet " + name + " in " + path + " has a row numbered '" +
                                                  text.toString().toStdString() + "'");
                }
                // Rows may be out of order, so the largest number is kept. Example: a row with r=3
                // followed by one without r gives 3 and 4, so last_row is 4.
                previous = r;
                out.last_row = std::max(out.last_row, r);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xr.hasError()) throw Error("cannot read the sheet " + name + " in " + path + ": " + xml_problem(xr));
    // A sheet without sheetData has nowhere for a new row to go.
    if (data_depth < 0) throw Error("the sheet " + name + " in " + path + " has no cell data");
    return out;
}

// Start of the element tag "<{qname}" followed by a blank, ">" or "/"; npos if absent.
std::size_t find_tag(const std::string& xml, const std::string& qname, std::size_t from = 0) {
    const std::string open = "<" + qname;
    // The next character is checked so that a search for a row tag does not stop at rowBreaks, or
    // at any longer name with the same start.
    for (std::size_t pos = xml.find(open, from); pos != std::string::npos; pos = xml.find(open, pos + 1)) {
        const std::size_t after = pos + open.size();
        if (after < xml.size() && (xml[after] == '>' || xml[after] == '/' || std::isspace((unsigned char)xml[after])))
            return pos;
    }
    return std::string::npos;
}

// Position of the ">" closing the tag that starts at `start`, quotes respected.
std::size_t tag_end(const std::string& xml, std::size_t start) {
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag, and only the same quote
    // character closes the value.
    for (std::size_t i = start; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// "B2" -> (column number from 1, row); false when it is not a cell reference.
bool parse_cell_ref(const std::string& ref, long long& col, long long& row) {
    std::size_t i = 0;
    col = 0;
    row = 0;
    // A '$' is allowed before the letters and before the digits. At most 3 letters and 7 digits
    // are accepted, and row 0 is refused. Example: "$B$12" gives column 2 and row 12, and "AA1"
    // gives column 27.
    if (i < ref.size() && ref[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < ref.size() && std::isalpha((unsigned char)ref[i])) col = col * 26 + (std::toupper((unsigned char)ref[i++]) - 'A' + 1);
    if (i == letters || i - letters > 3) return false;
    if (i < ref.size() && ref[i] == '$') ++i;
    const std::size_t digits = i;
    while (i < ref.size() && std::isdigit((unsigned char)ref[i])) row = row * 10 + (ref[i++] - '0');
    return i == ref.size() && i > digits && i - digits <= 7 && row >= 1;
}

// The sheet's dimension widened to take in the row `r`, columns A to the last cell.
void widen_dimension(std::string& xml, const std::string& prefix, long long r, int cells, bool sheet_was_empty) {
    // A sheet without a dimension, or whose tag has no ref attribute, is left unchanged.
    const std::size_t start = find_tag(xml, prefix + "dimension");
    if (start == std::string::npos) return;
    const std::size_t end = tag_end(xml, start);
    if (end == std::string::npos) return;
    // Group 1 is the opening quote, and the backreference requires the same quote at the end.
    // Group 2 is the range text.
    static const std::regex ref_attr(R"(\sref\s*=\s*(["'])([^"']*)\1)");
    const std::string tag = xml.substr(start, end - start);
    std::smatch m;
    if (!std::regex_search(tag, m, ref_attr)) return;
    long long c0 = 1, r0 = r, c1 = cells, r1 = r;
    // A sheet that had no rows has its old range, often a single cell, replaced rather than
    // merged. Otherwise both ranges are combined: an old "A1:C5" with row 6 of 2 cells gives
    // A1:C6.
    if (!sheet_was_empty) {
        const std::string old = m[2].str();
        const std::size_t colon = old.find(':');
        long long ca = 0, ra = 0, cb = 0, rb = 0;
        bool ok = false;
        if (colon == std::string::npos) {
            ok = parse_cell_ref(old, ca, ra);
            cb = ca;
            rb = ra;
        } else {
            ok = parse_cell_ref(old.substr(0, colon), ca, ra) && parse_cell_ref(old.substr(colon + 1), cb, rb);
        }
        if (!ok) return;  // a range we do not understand is left as it is
        c0 = std::min({c0, ca, cb});
        r0 = std::min({r0, ra, rb});
        c1 = std::max({c1, ca, cb});
        r1 = std::max({r1, ra, rb});
    }
    std::string ref = column_name(int(c0 - 1)) + std::to_string(r0);
    if (c0 != c1 || r0 != r1) ref += ":" + column_name(int(c1 - 1)) + std::to_string(r1);
    // The match positions are relative to the tag text, which begins at start in the whole sheet.
    const std::size_t value_pos = start + static_cast<std::size_t>(m.position(2));
    xml.replace(value_pos, static_cast<std::size_t>(m.length(2)), ref);
}

std::string xml_escape(const QString& text) {
    // Escaping runs over UTF-8 bytes. The unsigned test lets the bytes of multibyte characters
    // (0x80 and up) through untouched. Quotes are left alone because this text only goes into
    // element content.
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(utf8.size()));
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // Control characters other than tab and line breaks cannot appear in XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            out += c;
        }
    }
    return out;
}

std::string row_xml(const std::string& p, long long r, const std::vector<XlsxCell>& row) {
    const std::string rn = std::to_string(r);
    // Cells are written from column A with no gaps. Numbers use format_real's shortest round-trip
    // text. Any cell without a number becomes an inline string, so the shared-strings table never
    // needs to change, and xml:space="preserve" keeps its outer blanks.
    std::string out = "<" + p + "row r=\"" + rn + "\">";
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string ref = column_name(int(i)) + rn;
        if (row[i].number) {
            out += "<" + p + "c r=\"" + ref + "\"><" + p + "v>" + format_real(*row[i].number) + "</" + p + "v></" + p + "c>";
        } else {
            out += "<" + p + "c r=\"" + ref + "\" t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">" +
                   xml_escape(row[i].text) + "</" + p + "t></" + p + "is></" + p + "c>";
        }
    }
    return out + "</" + p + "row>";
}

// The sheet's markup with the row added after its last row.
std::string sheet_with_row(std::string xml, const SheetLayout& layout, const std::vector<XlsxCell>& row,
                           const std::string& name, const std::string& path) {
    // 1048576 is the largest row number an XLSX sheet allows.
    constexpr long long kMaxRows = 1048576;
    if (layout.last_row >= kMaxRows) throw Error("the sheet " + name + " in " + path + " is full");
    const long long r = layout.last_row + 1;
    const std::string& p = layout.prefix;
    const std::size_t start = find_tag(xml, p + "sheetData");
    // end stays npos when the start tag is missing, so one check covers both cases.
    const std::size_t end = start == std::string::npos ? start : tag_end(xml, start);
    if (end == std::string::npos) throw Error("the sheet " + name + " in " + path + " has no cell data");
    const std::string new_row = row_xml(p, r, row);
    // A self-closing <sheetData/> has '/' just before '>'. Those two characters are replaced by
    // '>', the new row and a closing tag.
    if (xml[end - 1] == '/') {
        // <sheetData/>: open it up.
        xml.replace(end - 1, 2, ">" + new_row + "</" + p + "sheetData>");
    } else {
        const std::size_t close = xml.find("</" + p + "sheetData", end);
        if (close == std::string::npos) throw Error("the sheet " + name + " in " + path + " has no end of its cell data");
        // The row is inserted just before the closing tag, after every existing row. Its number,
        // last_row + 1, is then the largest in the sheet.
        xml.insert(close, new_row);
    }
    widen_dimension(xml, p, r, static_cast<int>(row.size()), layout.last_row == 0);
    return xml;
}

// The texts of the shared-strings table, one per <si>, runs joined.
std::vector<QString> read_shared_strings(const std::string& xml) {
    std::vector<QString> out;
    QXmlStreamReader xr(bytes(xml));
    bool in_item = false;
    int phonetic = 0;  // inside <rPh>, a reading aid that is no part of the text
    QString text;
    while (!xr.atEnd()) {
        const auto token = xr.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xr.name() == QLatin1String("si")) {
                in_item = true;
                text.clear();
            } else if (xr.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (in_item && !phonetic && xr.name() == QLatin1String("t")) {
                // readElementText consumes a t element through its end tag, so the texts of the
                // rich-text runs in one si are joined in order.
                text += xr.readElementText();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xr.name() == QLatin1String("si")) {
                in_item = false;
                // An si with no t still adds an empty text, which keeps indexes aligned with the
                // table.
                out.push_back(text);
            } else if (xr.name() == QLatin1String("rPh")) {
                --phonetic;
            }
        }
    }
    return out;  // a damaged table reads as far as it goes: the header then does not match
}

// The texts of the sheet's first row by column (from 0), when that row is row 1; empty
// otherwise. Shared strings are looked up, inline and formula strings read as stored.
std::map<long long, QString> first_row_texts(const std::string& xml, const std::vector<QString>& shared) {
    std::map<long long, QString> cells;
    QXmlStreamReader xr(bytes(xml));
    int depth = 0, data_depth = -1, row_depth = -1;
    long long next_column = 1, column = 0;
    QString type, text;
    while (!xr.atEnd()) {
        const auto token = xr.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (data_depth < 0 && xr.name() == QLatin1String("sheetData")) {
                data_depth = depth;
            } else if (data_depth >= 0 && row_depth < 0 && depth == data_depth + 1 && xr.name() == QLatin1String("row")) {
                const QStringView r = xr.attributes().value(QLatin1String("r"));
                // The first row element decides the result. If it is numbered other than 1, the
                // map is empty; if it has no number, it counts as row 1.
                if (!r.isEmpty() && r != QLatin1String("1")) return {};
                row_depth = depth;
            } else if (row_depth >= 0 && depth == row_depth + 1 && xr.name() == QLatin1String("c")) {
                type = xr.attributes().value(QLatin1String("t")).toString();
                const std::string ref = xr.attributes().value(QLatin1String("r")).toString().toStdString();
                long long row = 0;
                // A cell without a usable reference follows the one before it, starting at column
                // 1. column is 1-based here and is stored 0-based below.
                if (ref.empty() || !parse_cell_ref(ref, column, row)) column = next_column;
                next_column = column + 1;
                text.clear();
            } else if (row_depth >= 0 && (xr.name() == QLatin1String("v") || xr.name() == QLatin1String("t"))) {
                // Any v or t inside the row is read. This covers the cached values of formula
                // cells and the t elements of inline strings.
                text += xr.readElementText();
                --depth;  // the element's end went with its text
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (row_depth >= 0 && depth == row_depth + 1 && xr.name() == QLatin1String("c")) {
                // Type s holds an index into the shared table. A bad or out-of-range index reads
                // as empty.
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const long long i = text.toLongLong(&ok);
                    text = ok && i >= 0 && i < static_cast<long long>(shared.size()) ? shared[std::size_t(i)] : QString();
                }
                // Empty texts are not stored, so blank cells do not count toward the match in
                // complete_header.
                if (!text.isEmpty()) cells[column - 1] = text;
            }
            // The end of the first row stops the scan, so later rows are never read.
            if (depth == row_depth) return cells;
            --depth;
        }
    }
    return cells;
}

// Adds `added` after the names of the first row when it holds exactly `known` from
// column A on and nothing else.
void complete_header(std::string& xml, const std::string& p, const std::vector<QString>& shared,
                     const QStringList& known, const QStringList& added) {
    const std::map<long long, QString> cells = first_row_texts(xml, shared);
    // The map must hold exactly known.size() entries at keys 0 onward. A header with extra names,
    // missing names or gaps is left alone. Example: known {"a","b"} with row 1 holding A="a" and
    // B="b" puts the added names at C1 onward.
    if (cells.size() != std::size_t(known.size())) return;
    for (qsizetype i = 0; i < known.size(); ++i) {
        const auto it = cells.find(i);
        if (it == cells.end() || it->second != known[i]) return;
    }
    const std::size_t data = find_tag(xml, p + "sheetData");
    const std::size_t row = data == std::string::npos ? data : find_tag(xml, p + "row", data);
    const std::size_t row_tag_end = row == std::string::npos ? row : tag_end(xml, row);
    // The first row tag after sheetData is taken to be the row that first_row_texts matched. A
    // self-closing row has no cells to extend.
    if (row_tag_end == std::string::npos || xml[row_tag_end - 1] == '/') return;
    const std::size_t close = xml.find("</" + p + "row", row_tag_end);
    if (close == std::string::npos) return;
    std::string cells_xml;
    for (qsizetype i = 0; i < added.size(); ++i) {
        const std::string ref = column_name(int(known.size() + i)) + "1";
        cells_xml += "<" + p + "c r=\"" + ref + "\" t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">" +
                     xml_escape(added[i]) + "</" + p + "t></" + p + "is></" + p + "c>";
    }
    // The insert lies after the row's start tag, so row and row_tag_end still point at that tag
    // for the span update below.
    xml.insert(close, cells_xml);
    // The row's span of columns, when it states one, takes in the new cells.
    static const std::regex spans(R"(\sspans\s*=\s*(["'])(\d+):(\d+)\1)");
    const std::string tag = xml.substr(row, row_tag_end - row);
    std::smatch m;
    if (std::regex_search(tag, m, spans)) {
        const std::string widened = m[2].str() + ":" + std::to_string(known.size() + added.size());
        // Only the second number of spans changes: "1:2" with two known and two added names
        // becomes "1:4". The replaced length covers both numbers and the colon.
        xml.replace(row + std::size_t(m.position(2)), std::size_t(m.length(2) + 1 + m.length(3)), widened);
    }
}

}  // namespace

void write_new_workbook(const std::string& path, const std::vector<std::vector<XlsxCell>>& rows) {
    // The guard lives inside the callback, so the C locale also covers workbook_close, where the
    // workbook is assembled.
    write_atomically(path, [&](const std::string& tmp) {
        const CLocaleOnThisThread c_locale;
        lxw_workbook* book = workbook_new(tmp.c_str());
        if (!book) throw Error("cannot create the workbook " + path);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // If the worksheet could not be added, the loop is skipped but workbook_close still runs
        // so the book is freed. A memory error is then reported.
        lxw_error failure = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
        // keep records only the first error, so the message names the earliest failure.
        auto keep = [&](lxw_error e) {
            if (failure == LXW_NO_ERROR) failure = e;
        };
        for (std::size_t r = 0; sheet && r < rows.size(); ++r) {
            const std::vector<XlsxCell>& row = rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                // Cells keep their row and column positions from the vectors, so skipped cells
                // leave gaps.
                if (row[c].number) {
                    keep(worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), *row[c].number, nullptr));
                } else if (!row[c].text.isEmpty()) {
                    keep(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), row[c].text.toUtf8().constData(), nullptr));
                }
            }
        }
        const lxw_error closed = workbook_close(book);
        keep(closed);
        if (failure != LXW_NO_ERROR) throw Error("cannot write " + path + ": " + lxw_strerror(failure));
    });
}

namespace {

// The active sheet of an existing workbook, read and checked for appending.
struct OpenedSheet {
    // in keeps the source archive open after reading, because append_row copies its other entries
    // from it.
    ZipIn in;
    zip_int64_t sheet_index = -1;
    std::string sheet_part;
    std::string sheet_xml;
    SheetLayout layout;
    std::string shared_strings_part;  // empty without a shared-strings table
};

void open_active_sheet(const std::string& path, OpenedSheet& opened, std::uint64_t max_part_bytes) {
    ZipIn& in = opened.in;
    // The limit is set before any part is read, so every part below is checked against the
    // caller's limit.
    in.max_part_bytes = max_part_bytes;
    int code = 0;
    in.za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!in.za) {
        // A missing or unreadable file is reported as an opening failure. Every other libzip error
        // means the file is not a usable zip archive.
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ)
            throw Error("cannot open " + path + ": " + zip_error_text(code));
        throw Error(path + " is not an XLSX workbook (" + zip_error_text(code) + ")");
    }

    // The workbook part, from the package relationships (xl/workbook.xml by default).
    std::string workbook_part = "xl/workbook.xml";
    // Without _rels/.rels, or when it names no officeDocument, xl/workbook.xml is assumed.
    if (locate(in.za, "_rels/.rels") >= 0) {
        std::string office;
        read_relationships(read_named(in, "_rels/.rels", path), "_rels/.rels", path, &office);
        if (!office.empty()) workbook_part = resolve_target("", office);
    }
    const std::string workbook_xml = read_named(in, workbook_part, path);

    // The active tab and the sheets' relationship ids in tab order.
    long long active = 0;
    bool view_seen = false;
    std::vector<std::string> sheet_ids;
    {
        QXmlStreamReader xr(bytes(workbook_xml));
        while (!xr.atEnd()) {
            if (xr.readNext() != QXmlStreamReader::StartElement) continue;
            // Only the first workbookView counts, and without activeTab the first sheet is active.
            // A negative or non-numeric value is an error.
            if (xr.name() == QLatin1String("workbookView") && !view_seen) {
                view_seen = true;
                const QStringView tab = xr.attributes().value(QLatin1String("activeTab"));
                if (!tab.isEmpty()) {
                    bool ok = false;
                    active = tab.toLongLong(&ok);
                    if (!ok || active < 0) throw Error("the workbook " + path + " names the active sheet '" + tab.toString().toStdString() + "'");
                }
            } else if (xr.name() == QLatin1String("sheet")) {
                std::string id;
                // The attribute is matched by its local name id, whatever prefix binds the
                // relationships namespace. A sheet without one still takes its place, so indexes
                // follow tab order.
                for (const QXmlStreamAttribute& a : xr.attributes())
                    if (a.name() == QLatin1String("id")) id = a.value().toString().toStdString();
                sheet_ids.push_back(id);
            }
        }
        if (xr.hasError()) throw Error("cannot read " + workbook_part + " in " + path + ": " + xml_problem(xr));
    }
    if (sheet_ids.empty()) throw Error("the workbook " + path + " has no sheets");
    if (active >= static_cast<long long>(sheet_ids.size())) {
        throw Error("the workbook " + path + " names sheet " + std::to_string(active + 1) + " as active but has " +
                    std::to_string(sheet_ids.size()));
    }
    const std::string folder = folder_of(workbook_part);
    // Example: xl/workbook.xml has its relationships in xl/_rels/workbook.xml.rels, and this part
    // is required.
    const std::string rels_part = folder + "_rels/" + workbook_part.substr(folder.size()) + ".rels";
    std::string shared_strings;
    const auto rels = read_relationships(read_named(in, rels_part, path), rels_part, path, nullptr, &shared_strings);
    // The shared-strings target is relative to the workbook's folder, like the sheet's target.
    if (!shared_strings.empty()) opened.shared_strings_part = resolve_target(folder, shared_strings);
    const auto target = rels.find(sheet_ids[std::size_t(active)]);
    if (target == rels.end()) throw Error("the workbook " + path + " does not say where its active sheet is stored");
    const std::string sheet_part = resolve_target(folder, target->second);
    const zip_int64_t sheet_index = locate(in.za, sheet_part);
    if (sheet_index < 0) throw Error(path + " is not an XLSX workbook: it has no part " + sheet_part);

    std::string sheet_xml = read_entry(in, sheet_index, sheet_part, path);
    // A first byte of 0xFE or 0xFF starts a UTF-16 byte order mark. The text edits below search
    // for ASCII markup in single bytes.
    if (sheet_xml.size() >= 2 && ((unsigned char)sheet_xml[0] == 0xFE || (unsigned char)sheet_xml[0] == 0xFF)) {
        throw Error("the sheet " + sheet_part + " in " + path + " is stored as UTF-16, which is not supported");
    }
    opened.layout = read_sheet_layout(sheet_xml, sheet_part, path);
    opened.sheet_index = sheet_index;
    opened.sheet_part = sheet_part;
    opened.sheet_xml = std::move(sheet_xml);
}

}  // namespace

// Runs every read and check that an append would, without writing anything. The archive closes
// when opened goes out of scope.
void check_appendable(const std::string& path, std::uint64_t max_part_bytes) {
    OpenedSheet opened;
    open_active_sheet(path, opened, max_part_bytes);
}

void append_row(const std::string& path, const std::vector<XlsxCell>& row, const std::optional<HeaderCompletion>& header,
                std::uint64_t max_part_bytes) {
    OpenedSheet opened;
    open_active_sheet(path, opened, max_part_bytes);
    ZipIn& in = opened.in;
    const zip_int64_t sheet_index = opened.sheet_index;
    // All markup edits happen before writing starts, so an error here leaves the workbook as it
    // was.
    std::string new_sheet = sheet_with_row(opened.sheet_xml, opened.layout, row, opened.sheet_part, path);
    // Header completion needs at least one existing row. It reads new_sheet, whose added row comes
    // after the first.
    if (header && opened.layout.last_row >= 1) {
        std::vector<QString> shared;
        // A shared-strings part that is named but absent gives an empty table. Shared cells then
        // read as empty and the header does not match.
        if (!opened.shared_strings_part.empty() && locate(in.za, opened.shared_strings_part) >= 0)
            shared = read_shared_strings(read_named(in, opened.shared_strings_part, path));
        complete_header(new_sheet, opened.layout.prefix, shared, header->known, header->added);
    }

    write_atomically(path, [&](const std::string& tmp) {
        int err = 0;
        // ZIP_EXCL makes zip_open fail if the temporary path already exists.
        zip_t* out = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
        if (!out) throw Error("cannot create " + tmp + ": " + zip_error_text(err));
        try {
            const zip_int64_t entries = zip_get_num_entries(in.za, 0);
            for (zip_int64_t i = 0; i < entries; ++i) {
                // Entries are added in the source's order under their stored names.
                const char* name = zip_get_name(in.za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
                if (!name) throw Error("cannot read " + path + ": " + zip_strerror(in.za));
                // zip_source_buffer with freep 0 does not copy the data, and the archive reads its
                // sources during zip_close. So new_sheet, like the open source archive used by
                // zip_source_zip, must outlive the zip_close below.
                zip_source_t* source = i == sheet_index
                                           ? zip_source_buffer(out, new_sheet.data(), new_sheet.size(), 0)
                                           : zip_source_zip(out, in.za, zip_uint64_t(i), 0, 0, -1);
                if (!source) throw Error("cannot copy " + std::string(name) + ": " + zip_strerror(out));
                const zip_int64_t added = zip_file_add(out, name, source, ZIP_FL_ENC_GUESS);
                if (added < 0) {
                    // After a failed zip_file_add the source still belongs to the caller and is
                    // freed here. After a successful one, the archive owns it.
                    zip_source_free(source);
                    throw Error("cannot copy " + std::string(name) + ": " + zip_strerror(out));
                }
                // Only the rewritten sheet is given deflate compression explicitly.
                if (i == sheet_index) zip_set_file_compression(out, zip_uint64_t(added), ZIP_CM_DEFLATE, 0);
            }
            int comment_length = 0;
            if (const char* comment = zip_get_archive_comment(in.za, &comment_length, ZIP_FL_ENC_RAW);
                comment && comment_length > 0) {
                // The archive comment, if any, is copied across.
                zip_set_archive_comment(out, comment, zip_uint16_t(comment_length));
            }
            if (zip_close(out) != 0) throw Error("cannot write " + path + ": " + zip_strerror(out));
        } catch (...) {
            // zip_discard frees out without writing. This covers errors in the loop and a failed
            // zip_close, which leaves the archive open.
            zip_discard(out);
            throw;
        }
    });
}

}  // namespace solvanta
