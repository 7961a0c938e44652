// Fuzz target: a month's burst list as the program reads it (decoding, lines, fields,
// spans), and each event's covering files among a few archive file names. Every event
// must be a real span of less than a day with at least one station; every malformed line
// must be a line of the input.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "burst_list.h"
#include "event_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace solvanta::archive;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const BurstList list = parse_burst_list(bytes);
    const qsizetype lines = bytes.count('\n') + 1;
    static const FileList files = {
        {"BIR_20191005_100000_01.fit.gz", "http://127.0.0.1/d/BIR_20191005_100000_01.fit.gz"},
        {"GAURI_20191005_235959_59.fit", "http://127.0.0.1/d/GAURI_20191005_235959_59.fit"},
        {"Malaysia_Banting_20191006_000000_60.fit", "http://127.0.0.1/d/Malaysia_Banting_20191006_000000_60.fit"},
    };
    for (const BurstEvent& e : list.events) {
        if (!e.start.isValid() || !e.end.isValid() || e.end < e.start || e.start.secsTo(e.end) >= 24 * 3600 ||
            e.stations.isEmpty() || e.type.isEmpty() || e.line < 1 || e.line > lines) {
            std::abort();
        }
        type_matches(e.type, QStringLiteral("III"));
        for (const EventStation& s : covering_files(files, e.start, e.end, e.stations))
            for (const EventFile& f : s.files)
                if (!(f.start < f.end) || f.start.secsTo(f.end) > kFileSeconds) std::abort();
    }
    for (const MalformedLine& m : list.malformed)
        if (m.line < 1 || m.line > lines) std::abort();
    return 0;
}
