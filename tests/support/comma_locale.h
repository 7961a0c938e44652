#pragma once
// Switches the process into the decimal-comma locale de_DE.UTF-8 for the life of the
// object, as a German user's session does: the C library's locale (which Qt adopts at
// start-up, and which printf and strtod follow) and Qt's default QLocale. The locale is
// the one the build generates (tests/CMakeLists.txt), so the machine needs none of its
// own. The destructor restores both.
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdlib>
#include <string>

namespace solvanta::test {

#if defined(SOLVANTA_COMMA_LOCALE)
inline constexpr bool kCommaLocaleBuilt = true;
#else
inline constexpr bool kCommaLocaleBuilt = false;
#endif

class CommaLocale {
public:
    CommaLocale() : previous_qt_(QLocale()) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_c_ = current ? current : "C";
#if defined(SOLVANTA_COMMA_LOCALE) && defined(SOLVANTA_LOCALE_DIR)
        if (!std::getenv("LOCPATH")) setenv("LOCPATH", SOLVANTA_LOCALE_DIR, 1);
        active_ = std::setlocale(LC_ALL, SOLVANTA_COMMA_LOCALE) != nullptr;
        if (active_) {
            const std::lconv* lc = std::localeconv();
            active_ = lc && std::string(lc->decimal_point) == ",";
        }
#endif
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, previous_c_.c_str());
        QLocale::setDefault(previous_qt_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the C library now writes and reads a decimal comma.
    bool active() const { return active_; }

private:
    std::string previous_c_;
    QLocale previous_qt_;
    bool active_ = false;
};

// The plain "C" locale for the life of the object (for reference values computed
// before switching to the comma locale, also when the whole suite runs under one).
class PlainCLocale {
public:
    PlainCLocale() : previous_qt_(QLocale()) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_c_ = current ? current : "C";
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }
    ~PlainCLocale() {
        std::setlocale(LC_ALL, previous_c_.c_str());
        QLocale::setDefault(previous_qt_);
    }
    PlainCLocale(const PlainCLocale&) = delete;
    PlainCLocale& operator=(const PlainCLocale&) = delete;

private:
    std::string previous_c_;
    QLocale previous_qt_;
};

// Fails the test when the build provides the comma locale but it could not be switched
// on; skips it on platforms where the build cannot generate one.
#define SOLVANTA_REQUIRE_COMMA_LOCALE(guard)                                                      \
    do {                                                                                         \
        if (!(guard).active()) {                                                                 \
            if (::solvanta::test::kCommaLocaleBuilt) FAIL() << "the decimal-comma locale could not be switched on"; \
            GTEST_SKIP() << "this build has no decimal-comma locale";                            \
        }                                                                                        \
    } while (0)

}  // namespace solvanta::test
