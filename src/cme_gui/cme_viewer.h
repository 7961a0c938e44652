#pragma once
// CMEViewer: the SOHO/LASCO CME catalogue window. The user picks a day; a FetchThread per
// search fetches the month page and hands back the day's events, which fill the table.
// Clicking a row shows its values, double-clicking opens the event's movie in the
// system's web browser. Owned by its opener (the main window, or the program's entry);
// GUI thread only, except the fetches, which run on their own threads and report
// through queued signals.
#include <QComboBox>
#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>

#include <functional>

#include "fetch_thread.h"
#include "util/job.h"

namespace solvanta {

// Environment defaults of the viewer for Qt's web engine and OpenGL, set on Linux before
// the Qt application exists, each only when unset: QTWEBENGINE_CHROMIUM_FLAGS,
// QT_OPENGL, LIBGL_ALWAYS_SOFTWARE, QTWEBENGINE_DISABLE_SANDBOX. Nothing elsewhere.
void set_cme_viewer_environment_defaults(bool linux_platform);

class CMEViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit CMEViewer(QWidget* parent = nullptr);
    ~CMEViewer() override;

    // Whether movies play inside the window. This build has no embedded web view, so
    // movies open in the system's browser on every platform and this stays false.
    bool _use_embedded_web = false;

    QComboBox *year_combo, *month_combo, *day_combo;
    QPushButton* search_btn;
    QProgressBar* progress;
    QTableWidget* table;
    QTextEdit* details_text;
    // The movie area: a read-only text that tells where the movie went.
    QTextEdit* movie_view;

    // The fetch of the latest search (absent before the first).
    QPointer<cme::FetchThread> fetch_thread;
    // The longest wait for a sign of life from the catalogue server.
    int fetch_timeout_ms = 30000;
    // Opens a movie link in the system's web browser (QDesktopServices::openUrl).
    std::function<bool(const QUrl&)> open_url;

    // Selects `day` in the date combos without searching. A year outside the list leaves
    // the combos as they are.
    void preset_date(const QDate& day);

public slots:
    void search_cmes();
    void populate_table(const QList<QStringList>& data);
    void show_cme_details(int row, int column);
    void play_cme_movie(QTableWidgetItem* item);

private:
    // Counts searches; a fetch's reports reach the window only while its search is the
    // latest, so an earlier search answering late never replaces a later one's result.
    int _search_serial = 0;
    // Cancels and waits for running fetches when the window goes (declared last, so it
    // is destroyed first).
    JobGuard _jobs;
};

}  // namespace solvanta
