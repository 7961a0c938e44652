// Background work: cancel tokens, and the guard that a window keeps of its running work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

#include "util/job.h"

using namespace solvanta;

namespace {

// A worker whose run() blocks until it is cancelled, as a network wait does.
class BlockingWorker : public QObject {
    Q_OBJECT
public:
    BlockingWorker(CancelTokenPtr token, QSemaphore* started, std::atomic_bool* saw_cancel)
        : token_(std::move(token)), started_(started), saw_cancel_(saw_cancel) {}
    void run() {
        started_->release();
        while (!token_->is_cancelled()) QThread::msleep(1);
        saw_cancel_->store(true);
        emit finished();
    }
signals:
    void finished();

private:
    CancelTokenPtr token_;
    QSemaphore* started_;
    std::atomic_bool* saw_cancel_;
};

}  // namespace

TEST(CancelToken, ThrowsOnlyOnceCancelled) {
    CancelToken token;
    EXPECT_NO_THROW(token.throw_if_cancelled());
    EXPECT_FALSE(is_cancelled(&token));
    EXPECT_FALSE(is_cancelled(nullptr));
    token.cancel();
    EXPECT_TRUE(is_cancelled(&token));
    EXPECT_THROW(token.throw_if_cancelled(), Cancelled);
}

TEST(JobGuard, DestructionCancelsARunningThreadAndWaitsForIt) {
    QSemaphore started;
    std::atomic_bool saw_cancel{false};
    QPointer<QThread> thread;
    {
        JobGuard guard;
        const CancelTokenPtr token = make_cancel_token();
        auto* worker = new BlockingWorker(token, &started, &saw_cancel);
        thread = guard.start(worker, &BlockingWorker::run, token, &BlockingWorker::finished);
        started.acquire();
        EXPECT_TRUE(guard.busy());
    }
    // The guard returned only after the work noticed the cancel and its thread ended.
    EXPECT_TRUE(saw_cancel.load());
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isFinished());
    // The finished thread deletes itself and its worker on the owner's event loop.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(thread);
}

TEST(JobGuard, WaitsForPoolTasksItHandedOut) {
    std::atomic_int finished{0};
    QSemaphore started;
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    {
        JobGuard guard;
        for (int i = 0; i < 3; ++i) {
            const CancelTokenPtr token = make_cancel_token();
            auto ticket = std::shared_ptr<JobGuard::Ticket>(guard.task_started(token));
            pool.start([ticket, token, &finished, &started] {
                started.release();
                while (!token->is_cancelled()) QThread::msleep(1);
                ++finished;
            });
        }
        started.acquire(3);
        EXPECT_TRUE(guard.busy());
    }
    EXPECT_EQ(finished.load(), 3);
}

TEST(JobGuard, AnIdleGuardIsNotBusy) {
    JobGuard guard;
    EXPECT_FALSE(guard.busy());
    guard.cancel_all();
    guard.wait_all();
}

#include "test_job.moc"
