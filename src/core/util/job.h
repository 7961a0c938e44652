#pragma once
// Background work, written once for the whole program.
//
// The work itself is a plain function work(progress, cancel) -> value: it takes its
// inputs by capture, reports through a ProgressFn, polls a CancelToken, returns a value
// or throws, and knows nothing of threads or signals, so a test calls it directly.
//
// A window hands such a function to its Jobs (one per window, a member destroyed before
// its widgets): Jobs::start runs it on a fresh thread and calls the window back on the
// GUI thread with the reports and, once, with an Outcome: the value, or the exception
// the work threw, kept with its type (a network failure stays a net::HttpError with its
// kind and status; nobody reads an error's text to learn what happened). Jobs started in
// one lane supersede each other: the newest wins, the older ones are cancelled and their
// outcomes dropped. Destroying the Jobs cancels everything still running and waits for
// it, so no worker outlives what its results are delivered to.
//
// The classes the windows name their workers by (FetchWorker, DownloadTask, DataWorker,
// FetchThread, ...) are thin adapters that hand such a function to a Jobs.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "../error.h"

namespace solvanta {

// Thrown by work that noticed its token was cancelled.
class Cancelled : public Error {
public:
    Cancelled() : Error("cancelled") {}
};

// A flag the owner sets and the work polls. Shared between both sides.
class CancelToken {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
    void throw_if_cancelled() const {
        if (is_cancelled()) throw Cancelled();
    }

private:
    std::atomic_bool cancelled_{false};
};
using CancelTokenPtr = std::shared_ptr<CancelToken>;

inline CancelTokenPtr make_cancel_token() { return std::make_shared<CancelToken>(); }
inline bool is_cancelled(const CancelToken* token) { return token && token->is_cancelled(); }

// One report of running work: how much is done (0 to 1; absent when nobody knows) and
// what it is doing now (empty: as before).
struct JobProgress {
    std::optional<double> fraction;
    QString text;
};
// Called by the work on its own thread, as often as it likes.
using ProgressFn = std::function<void(const JobProgress&)>;

// The value of work that returns nothing.
struct Done {};

// What a job came to: its value, or what it threw. A job whose token was set before it
// ended counts as cancelled, whatever it returned.
template <class T>
class Outcome {
public:
    static Outcome of_value(T value) {
        Outcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static Outcome of_error(std::exception_ptr error, bool cancelled = false) {
        Outcome o;
        o.error_ = std::move(error);
        o.cancelled_ = cancelled;
        return o;
    }
    static Outcome of_cancel() { return of_error(std::make_exception_ptr(Cancelled()), true); }

    bool ok() const { return value_.has_value() && !cancelled_; }
    bool cancelled() const { return cancelled_; }
    // The value; rethrows the failure when there is none.
    const T& value() const {
        if (!ok()) rethrow();
        return *value_;
    }
    T take() {
        if (!ok()) rethrow();
        return std::move(*value_);
    }
    // What the work threw (null for a value).
    const std::exception_ptr& error() const { return error_; }
    [[noreturn]] void rethrow() const {
        if (error_) std::rethrow_exception(error_);
        throw Cancelled();
    }
    // The failure as an exception of type E, or nullptr when it is of another type.
    template <class E>
    const E* error_as() const {
        if (!error_) return nullptr;
        try {
            std::rethrow_exception(error_);
        } catch (const E& e) {
            return &e;  // the object lives in error_
        } catch (...) {
        }
        return nullptr;
    }
    // The failure's own message (what()), for a message box that quotes it.
    QString error_text() const {
        if (!error_) return cancelled_ ? QStringLiteral("cancelled") : QString();
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return QStringLiteral("unknown error");
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
    bool cancelled_ = false;
};

// Runs work(progress, cancel) here and now and returns its outcome: what Jobs does on
// its worker threads, and what tests do without one.
template <class Work>
auto run_job(Work& work, const ProgressFn& progress, const CancelToken& cancel) {
    using R = std::invoke_result_t<Work&, const ProgressFn&, const CancelToken&>;
    using T = std::conditional_t<std::is_void_v<R>, Done, R>;
    try {
        if constexpr (std::is_void_v<R>) {
            work(progress, cancel);
            if (cancel.is_cancelled()) return Outcome<T>::of_cancel();
            return Outcome<T>::of_value(Done{});
        } else {
            T value = work(progress, cancel);
            if (cancel.is_cancelled()) return Outcome<T>::of_cancel();
            return Outcome<T>::of_value(std::move(value));
        }
    } catch (...) {
        return Outcome<T>::of_error(std::current_exception(), cancel.is_cancelled());
    }
}

// The running work of one owner. Lives on the GUI thread; the work runs on threads of
// its own, each started fresh for one job.
class Jobs : public QObject {
    Q_OBJECT
public:
    using Id = quint64;

    struct Options {
        // What runs, in the words of a status bar ("Loading X.fit …"); empty for work
        // the user need not see.
        QString label;
        // Jobs of one non-empty lane supersede each other: starting one cancels the
        // older ones, whose outcomes are dropped.
        QString lane;
    };

    // One running job as a status bar shows it.
    struct Running {
        Id id = 0;
        QString label;
        QString lane;
        JobProgress progress;
    };

    explicit Jobs(QObject* parent = nullptr) : QObject(parent) {}
    ~Jobs() override {
        cancel_all();
        wait_all();
    }

    // Starts work(progress, cancel) on a new thread. on_progress(JobProgress) and
    // on_result(Outcome<T>) are called on this object's thread, in order, the latter
    // exactly once unless the job is superseded in its lane. Returns the job's id.
    template <class Work, class OnResult>
    Id start(const Options& options, Work work, OnResult on_result,
             std::function<void(const JobProgress&)> on_progress = {}) {
        using R = std::invoke_result_t<Work&, const ProgressFn&, const CancelToken&>;
        using T = std::conditional_t<std::is_void_v<R>, Done, R>;
        if (!options.lane.isEmpty()) supersede(options.lane);
        auto entry = std::make_shared<Entry>();
        entry->id = ++last_id_;
        entry->label = options.label;
        entry->lane = options.lane;
        entry->on_progress = std::move(on_progress);
        entries_.push_back(entry);

        const QPointer<Jobs> self(this);
        std::weak_ptr<Entry> weak = entry;
        const CancelTokenPtr token = entry->token;
        auto shared_result = std::make_shared<OnResult>(std::move(on_result));
        QThread* thread = QThread::create([self, weak, token, work = std::move(work), shared_result,
                                           reports = entry->reports]() mutable {
            const ProgressFn progress = [self, weak, reports](const JobProgress& p) {
                if (reports->post(p) && self) {
                    QMetaObject::invokeMethod(self.data(), [self, weak] {
                        if (self) self->flush_progress(weak.lock());
                    }, Qt::QueuedConnection);
                }
            };
            auto outcome = std::make_shared<Outcome<T>>(run_job(work, progress, *token));
            if (self) {
                QMetaObject::invokeMethod(self.data(), [self, weak, outcome, shared_result] {
                    if (self) self->finish(weak.lock(), [&] { (*shared_result)(std::move(*outcome)); });
                }, Qt::QueuedConnection);
            }
        });
        entry->thread = thread;
        prune_threads();
        threads_.emplace_back(thread);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        emit changed();
        return entry->id;
    }

    // Cancels one job, a lane's jobs, or all; cancelled jobs still deliver their outcome
    // (a cancelled one) unless they were superseded.
    void cancel(Id id) {
        for (auto& e : entries_)
            if (e->id == id) e->token->cancel();
    }
    void cancel_lane(const QString& lane) {
        for (auto& e : entries_)
            if (e->lane == lane) e->token->cancel();
    }
    void cancel_all() {
        for (auto& e : entries_) e->token->cancel();
    }

    // Blocks until every job's thread has ended. The outcomes of the ended jobs are
    // delivered later, by the event loop, as usual.
    void wait_all() {
        for (auto& t : threads_)
            if (t) t->wait();
        prune_threads();
    }

    // Whether any job has not delivered its outcome yet (superseded ones included while
    // their threads run).
    bool busy() const { return !entries_.empty(); }
    bool busy(const QString& lane) const {
        for (const auto& e : entries_)
            if (e->lane == lane) return true;
        return false;
    }

    // The newest job with a label that has not been superseded or cancelled.
    std::optional<Running> current() const {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            const Entry& e = **it;
            if (e.label.isEmpty() || e.superseded || e.token->is_cancelled()) continue;
            return Running{e.id, e.label, e.lane, e.progress};
        }
        return std::nullopt;
    }

signals:
    // A job started, reported progress, was cancelled or ended.
    void changed();

private:
    // The latest report of a job, handed from its thread to this one; at most one
    // delivery is waiting in the event queue at a time.
    struct Reports {
        std::mutex mutex;
        JobProgress latest;
        bool pending = false;
        // Stores a report; true when a delivery must be posted.
        bool post(const JobProgress& p) {
            std::lock_guard<std::mutex> lock(mutex);
            if (p.fraction) latest.fraction = p.fraction;
            if (!p.text.isEmpty()) latest.text = p.text;
            if (pending) return false;
            pending = true;
            return true;
        }
        JobProgress take() {
            std::lock_guard<std::mutex> lock(mutex);
            pending = false;
            return latest;
        }
    };
    struct Entry {
        Id id = 0;
        QString label, lane;
        CancelTokenPtr token = make_cancel_token();
        std::shared_ptr<Reports> reports = std::make_shared<Reports>();
        JobProgress progress;
        std::function<void(const JobProgress&)> on_progress;
        QPointer<QThread> thread;
        bool superseded = false;
    };

    void supersede(const QString& lane) {
        for (auto& e : entries_) {
            if (e->lane != lane) continue;
            e->superseded = true;
            e->token->cancel();
        }
    }
    void flush_progress(const std::shared_ptr<Entry>& e) {
        if (!e) return;
        e->progress = e->reports->take();
        if (e->superseded) return;
        if (e->on_progress) e->on_progress(e->progress);
        emit changed();
    }
    template <class Deliver>
    void finish(const std::shared_ptr<Entry>& e, Deliver deliver) {
        if (!e) return;
        // Out of the list first: the callback may start new work in the same lane.
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (*it == e) {
                entries_.erase(it);
                break;
            }
        }
        // What shows the job's progress lets go of it before the outcome is handled: a
        // handler may open a dialog and wait in it.
        emit changed();
        if (!e->superseded) {
            deliver();
            emit changed();
        }
    }

    void prune_threads() {
        std::vector<QPointer<QThread>> alive;
        for (auto& t : threads_)
            if (t && !t->isFinished()) alive.push_back(t);
        threads_.swap(alive);
    }

    std::vector<std::shared_ptr<Entry>> entries_;
    // Every thread started and not yet ended (a delivered job's thread may still be
    // returning).
    std::vector<QPointer<QThread>> threads_;
    Id last_id_ = 0;
};

}  // namespace solvanta
