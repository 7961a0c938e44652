#pragma once
// Background work, written once for every window that runs some.
//
// The work itself is a plain function: it takes its inputs, a progress callback and a
// CancelToken, returns a value or throws, and knows nothing of threads or signals, so a
// test calls it directly. The QObject and QRunnable classes the windows use are thin
// adapters around such a function: they call it on their thread and emit their signals
// with what it reported or returned.
//
// A window that starts work keeps it in a JobGuard. The guard cancels whatever is still
// running when the window goes and waits for it, so no worker outlives the objects its
// signals are delivered to, and no thread is destroyed while it runs.
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

// The running work of one owner (a window or a dialog): threads it started and tasks it
// handed to a thread pool, each with its cancel token. Destroying the guard cancels all
// of them and waits until they are done. GUI thread only, except the task accounting,
// which pool threads use.
class JobGuard {
public:
    struct TaskCount {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };

    JobGuard() : tasks_(std::make_shared<TaskCount>()) {}
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;
    ~JobGuard() {
        cancel_all();
        wait_all();
    }

    // Starts `worker` on a fresh thread: the worker moves to it, the thread's started
    // signal calls `run`, each of the worker's `ends` signals quits the thread, and the
    // finished thread deletes the worker and itself. Returns the thread (owned by nobody
    // but itself; the guard only watches it).
    template <class Worker, class... EndSignals>
    QThread* start(Worker* worker, void (Worker::*run)(), const CancelTokenPtr& token, EndSignals... ends) {
        auto* thread = new QThread;
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::started, worker, run);
        // Directly on the worker's thread: QThread::quit is thread-safe, and a queued call
        // would wait for the owner's event loop, which a guard waiting in a destructor
        // does not run.
        (QObject::connect(worker, ends, thread, &QThread::quit, Qt::DirectConnection), ...);
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        watch(thread, token);
        thread->start();
        return thread;
    }

    // Watches a thread started elsewhere (a QThread subclass whose run() is the work).
    void watch(QThread* thread, const CancelTokenPtr& token) {
        prune();
        threads_.push_back({QPointer<QThread>(thread), token});
    }

    // For a task handed to a thread pool: call task_started() before handing it over
    // and let the task hold the returned ticket until its run ends.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<TaskCount> count) : count_(std::move(count)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

    private:
        std::shared_ptr<TaskCount> count_;
    };
    std::unique_ptr<Ticket> task_started(const CancelTokenPtr& token) {
        {
            std::lock_guard<std::mutex> lock(tasks_->mutex);
            ++tasks_->running;
        }
        prune();
        task_tokens_.push_back(token);
        return std::make_unique<Ticket>(tasks_);
    }

    // Whether any watched thread or pool task is still running.
    bool busy() {
        prune();
        std::lock_guard<std::mutex> lock(tasks_->mutex);
        return !threads_.empty() || tasks_->running > 0;
    }

    void cancel_all() {
        for (auto& t : threads_)
            if (t.token) t.token->cancel();
        for (auto& t : task_tokens_)
            if (t) t->cancel();
    }

    // Blocks until every watched thread has finished and every pool task has returned.
    // The work is expected to end once cancelled; its thread is not told to quit, which
    // would also end the local event loop of a network wait in progress.
    void wait_all() {
        for (auto& t : threads_)
            if (t.thread) t.thread->wait();
        threads_.clear();
        std::unique_lock<std::mutex> lock(tasks_->mutex);
        tasks_->done.wait(lock, [this] { return tasks_->running == 0; });
        task_tokens_.clear();
    }

private:
    struct Watched {
        QPointer<QThread> thread;
        CancelTokenPtr token;
    };
    void prune() {
        std::vector<Watched> alive;
        for (auto& t : threads_)
            if (t.thread && !t.thread->isFinished()) alive.push_back(t);
        threads_.swap(alive);
        std::lock_guard<std::mutex> lock(tasks_->mutex);
        if (tasks_->running == 0) task_tokens_.clear();
    }

    std::vector<Watched> threads_;
    std::vector<CancelTokenPtr> task_tokens_;
    std::shared_ptr<TaskCount> tasks_;
};

inline JobGuard::Ticket::~Ticket() {
    std::lock_guard<std::mutex> lock(count_->mutex);
    if (--count_->running == 0) count_->done.notify_all();
}

}  // namespace solvanta
