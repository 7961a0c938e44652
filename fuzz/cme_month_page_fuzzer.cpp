// Fuzz target: a CME catalogue month page as the server might send it. The first byte
// picks the Content-Type the answer declares; the rest is the body, decoded, searched for
// a day's rows, and each row's date and time turned into a movie link.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "catalogue.h"
#include "error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace solvanta;
    static const QByteArray kContentTypes[] = {"", "text/html", "text/html; charset=ISO-8859-1",
                                               "text/html; charset=UTF-8", "text/html; charset=windows-1252"};
    if (size == 0) return 0;
    const QByteArray& content_type = kContentTypes[data[0] % (sizeof kContentTypes / sizeof kContentTypes[0])];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString page = cme::decode_page(body, content_type);
    static const cme::Settings settings;
    for (const QString& key : {QStringLiteral("2003/10/28"), QStringLiteral("1996/01/01")}) {
        for (const cme::CmeRow& row : cme::extract_cme_rows(page, key)) {
            if (row.size() != 9) __builtin_trap();
            try {
                cme::movie_url(settings, row.first());
            } catch (const Error&) {
            }
        }
    }
    return 0;
}
