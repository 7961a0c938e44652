/*
 * Implements the CME catalogue window: date selectors, a progress bar, the event table, a details
 * pane and a movie area. Search builds a FetchThread from the selected texts and hands it to
 * _jobs. Progress callbacks move the bar, and _on_search_done either reports a failure in the
 * details and movie panes or fills the table through populate_table. A click lists a row's nine
 * values as plain text, and a double click builds the movie address from the row's first cell and
 * passes it to open_url. On Linux, set_cme_viewer_environment_defaults fills in software-rendering
 * variables that are not already set.
 */
#include "cme_viewer.h"

#include <QDate>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

#include "http.h"
#include "messages.h"
#include "shell.h"

namespace solvanta {

namespace {

const char* const kHeaders[] = {"Date and Time", "Central PA", "Angular Width", "Linear Speed", "Accel",
                                "Mass",          "Kinetic Energy", "MPA",       "Remarks"};
// Matches the nine headers and the nine texts of a CmeRow.
constexpr int kColumns = 9;

const QString kMovieArea = QStringLiteral("<h3 style='color:gray; text-align:center;'>Movie Area</h3>");

QString movie_area_hint() {
    return kMovieArea + (IS_LINUX ? QStringLiteral("<p style='text-align:center;'>On Linux, movies open in your browser.</p>")
                                  : QStringLiteral("<p style='text-align:center;'>Movies open in your browser.</p>"));
}

void set_if_unset(const char* name, const char* value) {
    // A value already in the environment is kept, so the user's own setting wins.
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

void set_cme_viewer_environment_defaults(bool linux_platform) {
    // Nothing is changed on other platforms.
    if (!linux_platform) return;
    set_if_unset("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
    set_if_unset("QT_OPENGL", "software");
    set_if_unset("LIBGL_ALWAYS_SOFTWARE", "1");
    set_if_unset("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

CMEViewer::CMEViewer(QWidget* parent)
    : QMainWindow(parent), open_url([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setWindowTitle(QStringLiteral("SOHO/LASCO CME Catalog Tool"));
    resize(1400, 900);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* date_row = new QHBoxLayout;
    year_combo = new QComboBox(central);
    // Years run from 1996 to the current year, so preset_date ignores days outside that range.
    for (int y = 1996; y <= QDate::currentDate().year(); ++y) year_combo->addItem(QString::number(y));
    month_combo = new QComboBox(central);
    for (int m = 1; m <= 12; ++m) month_combo->addItem(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    day_combo = new QComboBox(central);
    // Every month offers days 01 to 31; an impossible date is still searched under its key.
    for (int d = 1; d <= 31; ++d) day_combo->addItem(QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')));
    search_btn = new QPushButton(QStringLiteral("Search"), central);
    date_row->addWidget(new QLabel(QStringLiteral("Year:"), central));
    date_row->addWidget(year_combo);
    date_row->addWidget(new QLabel(QStringLiteral("Month:"), central));
    date_row->addWidget(month_combo);
    date_row->addWidget(new QLabel(QStringLiteral("Day:"), central));
    date_row->addWidget(day_combo);
    date_row->addWidget(search_btn);
    layout->addLayout(date_row);

    progress = new QProgressBar(central);
    layout->addWidget(progress);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    auto* top = new QSplitter(Qt::Horizontal, splitter);
    table = new QTableWidget(0, kColumns, top);
    QStringList headers;
    for (const char* h : kHeaders) headers << QString::fromUtf8(h);
    table->setHorizontalHeaderLabels(headers);
    // The catalogue's values are shown, not edited (a double click plays the movie).
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    details_text = new QTextEdit(top);
    details_text->setReadOnly(true);
    details_text->setAcceptRichText(false);
    top->addWidget(table);
    top->addWidget(details_text);
    movie_view = new QTextEdit(splitter);
    movie_view->setReadOnly(true);
    movie_view->setHtml(movie_area_hint());
    splitter->addWidget(top);
    splitter->addWidget(movie_view);
    // The table and details share three fifths of the height and the movie area gets two fifths.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);
    setCentralWidget(central);

    connect(search_btn, &QPushButton::clicked, this, &CMEViewer::search_cmes);
    connect(table, &QTableWidget::cellClicked, this, &CMEViewer::show_cme_details);
    connect(table, &QTableWidget::itemDoubleClicked, this, &CMEViewer::play_cme_movie);
}

CMEViewer::~CMEViewer() = default;  // _jobs, the last member, cancels and waits for fetches first

void CMEViewer::preset_date(const QDate& day) {
    const int year = year_combo->findText(QString::number(day.year()));
    if (!day.isValid() || year < 0) return;
    year_combo->setCurrentIndex(year);
    // The lists start at 01, so index is value minus one: 2003-10-28 selects month index 9 and day
    // index 27.
    month_combo->setCurrentIndex(day.month() - 1);
    day_combo->setCurrentIndex(day.day() - 1);
}

void CMEViewer::search_cmes() {
    const QString year = year_combo->currentText();
    const QString month = month_combo->currentText();
    const QString day = day_combo->currentText();

    progress->setValue(0);
    details_text->clear();
    table->setRowCount(0);
    // While a search runs, the browser hint is replaced by the bare heading.
    movie_view->setHtml(kMovieArea);

    // The settings are copied into the request now, so later changes do not affect a search that
    // is already running.
    fetch_thread = QSharedPointer<const cme::FetchThread>(new cme::FetchThread(year, month, day, settings));
    _jobs.start(
        {QString(), QStringLiteral("search")}, *fetch_thread,
        [this, year, month](Outcome<cme::CmeRows> outcome) { _on_search_done(std::move(outcome), year, month); },
        [this](const JobProgress& p) {
            // A fraction of 0.3 sets the bar to 30; an update without a fraction leaves the bar as
            // it is.
            if (p.fraction) progress->setValue(static_cast<int>(std::lround(*p.fraction * 100.0)));
        });
}

void CMEViewer::_on_search_done(Outcome<cme::CmeRows> outcome, const QString& year, const QString& month) {
    // A cancelled search changes nothing in the window.
    if (outcome.cancelled()) return;
    if (!outcome.ok()) {
        // A page that could not be fetched or read is not a day without events: the
        // window says so where it would list them.
        QString reason = outcome.error_text();
        // Any std::exception gets the network layer's reason text instead of the generic error
        // text.
        if (const auto* e = outcome.error_as<std::exception>()) reason = net::failure_reason(*e);
        // The search is over: no percentage stands frozen part way.
        progress->reset();
        table->setRowCount(0);
        details_text->setPlainText(
            QStringLiteral("Could not load the CME catalogue for %1/%2: %3").arg(year, month, reason));
        movie_view->setHtml(QStringLiteral("<h3 style='color:red;'>Catalogue not loaded</h3>"));
        return;
    }
    populate_table(outcome.take());
}

void CMEViewer::populate_table(const QList<QStringList>& data) {
    // Clearing first drops the rows of any earlier result, including when the new result is empty.
    table->setRowCount(0);
    if (data.isEmpty()) {
        details_text->setPlainText(QStringLiteral("No CME data available for selected date."));
        movie_view->setHtml(QStringLiteral("<h3 style='color:gray;'>No Data</h3>"));
        return;
    }
    table->setRowCount(static_cast<int>(data.size()));
    for (int r = 0; r < data.size(); ++r) {
        // value(c) gives an empty string when a row has fewer than nine texts, so a short row
        // leaves blank cells.
        for (int c = 0; c < kColumns; ++c) table->setItem(r, c, new QTableWidgetItem(data[r].value(c)));
    }
}

void CMEViewer::show_cme_details(int row, int /*column*/) {
    QStringList lines;
    for (int c = 0; c < kColumns; ++c) {
        const QTableWidgetItem* header = table->horizontalHeaderItem(c);
        const QTableWidgetItem* item = table->item(row, c);
        // A missing header or item gives empty text rather than a null dereference.
        lines << (header ? header->text() : QString()) + QStringLiteral(": ") + (item ? item->text() : QString());
    }
    // Plain text: nothing from the catalogue page is read as markup.
    details_text->setPlainText(lines.join(QLatin1Char('\n')));
}

void CMEViewer::play_cme_movie(QTableWidgetItem* item) {
    if (!item) return;
    // The movie always comes from the row's first column, whichever cell was double-clicked.
    const QTableWidgetItem* when = table->item(item->row(), 0);
    try {
        const QUrl link = cme::movie_url(settings, when ? when->text() : QString());
        // The address is fully encoded and HTML-escaped so that it shows as text, not markup, in
        // the rich-text area.
        const QString shown = link.toString(QUrl::FullyEncoded).toHtmlEscaped();
        // An empty open_url counts as no browser, and the link is offered for copying.
        if (open_url && open_url(link)) {
            movie_view->setHtml(QStringLiteral(
                                    "<h3 style='color:green; text-align:center;'>Opened in browser</h3><p style='text-align:center;'>") +
                                shown + QStringLiteral("</p>"));
        } else {
            // No browser could be started: the link is shown to be copied (the area is
            // read-only, its text selectable).
            movie_view->setHtml(QStringLiteral("<h3 style='color:gray; text-align:center;'>No web browser could be "
                                               "started</h3><p style='text-align:center;'>Copy the movie's link:</p>"
                                               "<p style='text-align:center;'>") +
                                shown + QStringLiteral("</p>"));
        }
    } catch (const std::exception& e) {
        // Any std::exception from building or opening the link, such as one for an unparsable or
        // empty date text, is shown escaped in the movie area.
        movie_view->setHtml(QStringLiteral("<h3 style='color:red;'>Error loading movie</h3><p>") +
                            QString::fromUtf8(e.what()).toHtmlEscaped() + QStringLiteral("</p>"));
    }
}

}  // namespace solvanta
