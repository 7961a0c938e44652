#pragma once
// Shared by the GOES tests: the archive host setting pointed at a local server, and a
// port where nothing listens.
#include <QByteArray>
#include <QString>

#include "xrs_archive.h"

namespace solvanta::test {

// SOLVANTA_GOES_BASE set to `base` while this lives.
class GoesBase {
public:
    explicit GoesBase(const QString& base) { qputenv(goes::kGoesBaseEnv, base.toUtf8()); }
    ~GoesBase() { qunsetenv(goes::kGoesBaseEnv); }
    GoesBase(const GoesBase&) = delete;
    GoesBase& operator=(const GoesBase&) = delete;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener.
quint16 closed_port();

}  // namespace solvanta::test
