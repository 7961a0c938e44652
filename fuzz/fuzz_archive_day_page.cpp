// Fuzz target: an archive day page as the listing reads it. Every FITS link is resolved
// against a day URL, matched against station keys and turned into an output file name,
// which must stay a plain name inside the download folder.
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    static const QUrl day("http://127.0.0.1/solarradio/data/2002-20yy_Callisto/2019/10/05/");
    const QString folder = QStringLiteral("/downloads");
    for (const QString& href : solvanta::archive::fits_links(page)) {
        for (const char* station : {"BIR", " malaysia ", ""}) {
            const solvanta::archive::LinkMatch m =
                solvanta::archive::read_link(href, day, solvanta::archive::station_key(QString::fromLatin1(station)));
            const QString path = solvanta::archive::output_path(folder, m.name);
            const QString name = path.mid(folder.size() + 1);
            if (!path.startsWith(folder + QLatin1Char('/')) || name.isEmpty() || name.contains(QLatin1Char('/')) ||
                name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.'))) {
                std::abort();
            }
        }
    }
    return 0;
}
