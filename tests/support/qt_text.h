#pragma once
// Qt texts in tests: readable failure messages and the conversion from std::string.
#include <QString>

#include <ostream>
#include <string>

// Texts in test failures as texts (QString lives in the global namespace).
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace solvanta::test {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace solvanta::test
