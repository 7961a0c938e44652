#pragma once
// CMEViewer: the SOHO/LASCO CME catalogue window. The user picks a day; each search runs
// a FetchThread request as a job of the window's Jobs, which fetches the month page off
// the GUI thread and hands back the day's events, which fill the table, or the failure,
// which the details pane names in place of the events. Searches supersede each other: only the latest one's
// outcome reaches the window. Clicking a row shows its values, double-clicking opens the
// event's movie in the system's web browser. Owned by its opener (the main window, or
// the program's entry); GUI thread only.
#include <QComboBox>
#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QSharedPointer>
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

    QComboBox *year_combo, *month_combo, *day_combo;
    QPushButton* search_btn;
    QProgressBar* progress;
    QTableWidget* table;
    QTextEdit* details_text;
    // The movie area: a read-only text that tells where the movie went.
    QTextEdit* movie_view;

    // The request of the latest search (absent before the first).
    QSharedPointer<const cme::FetchThread> fetch_thread;
    // Where searches and movie links go and how long a search waits for a sign of life
    // from the server; the default reads the host setting once, when the window is made.
    cme::Settings settings;
    // Opens a movie link in the system's web browser (QDesktopServices::openUrl); false
    // when no browser could be started.
    std::function<bool(const QUrl&)> open_url;

    // Selects `day` in the date combos without searching. A year outside the list leaves
    // the combos as they are.
    void preset_date(const QDate& day);

    // Whether a search has not delivered its outcome yet.
    bool busy() const { return _jobs.busy(); }

public slots:
    void search_cmes();
    void populate_table(const QList<QStringList>& data);
    void show_cme_details(int row, int column);
    void play_cme_movie(QTableWidgetItem* item);

private:
    void _on_search_done(Outcome<cme::CmeRows> outcome, const QString& year, const QString& month);

    // The searches; each new one supersedes the one before. Cancels and waits for
    // running fetches when the window goes (declared last, so it is destroyed first).
    Jobs _jobs;
};

}  // namespace solvanta
