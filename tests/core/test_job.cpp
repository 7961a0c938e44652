// Background work: cancel tokens, outcomes, and the Jobs that run a window's work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "util/job.h"

using namespace solvanta;

// The token starts clear, is_cancelled treats a null token as not cancelled, and only after
// cancel() does throw_if_cancelled throw the Cancelled type.
TEST(CancelToken, ThrowsOnlyOnceCancelled) {
    CancelToken token;
    EXPECT_NO_THROW(token.throw_if_cancelled());
    EXPECT_FALSE(is_cancelled(&token));
    EXPECT_FALSE(is_cancelled(nullptr));
    token.cancel();
    EXPECT_TRUE(is_cancelled(&token));
    EXPECT_THROW(token.throw_if_cancelled(), Cancelled);
}

// --- Jobs: the one way windows run work off their thread -------------------------------

namespace {

// Runs the event loop until `done` holds (or a generous limit passes).
template <class Cond>
bool spin_until(Cond done, int limit_ms = 20000) {
    // WaitForMoreEvents with a 10 ms cap sleeps on the event queue instead of spinning, yet wakes
    // at least every 10 ms to recheck the condition and the clock.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Returning false instead of looping forever lets the caller's ASSERT_TRUE report a hang
        // as a failure.
        if (clock.elapsed() > limit_ms) return false;
        // Outcomes and progress are delivered on the owner's thread, here the test thread, so they
        // can only arrive while this loop processes events.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// The status is kept as a field next to the text, e.g. 404 gives "HTTP 404", so the tests can
// check that run_job keeps the exception's dynamic type.
struct NetLikeError : Error {
    explicit NetLikeError(int status) : Error("HTTP " + std::to_string(status)), status(status) {}
    int status;
};

}  // namespace

TEST(RunJob, ValueErrorAndCancelAreTellApart) {
    CancelToken token;
    auto value = [](const ProgressFn&, const CancelToken&) { return 42; };
    auto failing = [](const ProgressFn&, const CancelToken&) -> int { throw NetLikeError(404); };
    auto nothing = [](const ProgressFn&, const CancelToken&) {};

    // The braces pass an empty ProgressFn, and run_job returns synchronously on this thread.
    const Outcome<int> ok = run_job(value, {}, token);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), 42);

    const Outcome<int> failed = run_job(failing, {}, token);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.cancelled());
    // The failure keeps its type: the caller reads its fields, not its text.
    ASSERT_NE(failed.error_as<NetLikeError>(), nullptr);
    EXPECT_EQ(failed.error_as<NetLikeError>()->status, 404);
    EXPECT_EQ(failed.error_as<Cancelled>(), nullptr);
    EXPECT_EQ(failed.error_text(), QStringLiteral("HTTP 404"));
    // value() on a failed outcome rethrows the stored error as its own type, not as a plain Error.
    EXPECT_THROW(failed.value(), NetLikeError);

    // Work that returns nothing still gives an ok outcome.
    EXPECT_TRUE(run_job(nothing, {}, token).ok());
    token.cancel();
    // Work that ends after its token was set counts as cancelled, value or not.
    EXPECT_TRUE(run_job(value, {}, token).cancelled());
    EXPECT_TRUE(run_job(failing, {}, token).cancelled());
}

TEST(Jobs, DeliversTheOutcomeAndProgressOnTheOwnersThread) {
    Jobs jobs;
    std::vector<double> fractions;
    std::optional<Outcome<std::string>> outcome;
    QThread* worker_thread = nullptr;
    const QThread* owner = QThread::currentThread();
    QThread* progress_thread = nullptr;
    // The first argument holds the label, read back through current() in the cancel test, and a
    // second field that groups jobs into a lane.
    jobs.start(
        {QStringLiteral("Counting …"), {}},
        [&worker_thread](const ProgressFn& progress, const CancelToken&) {
            worker_thread = QThread::currentThread();
            for (int i = 1; i <= 4; ++i) progress({i / 4.0, QStringLiteral("step %1").arg(i)});
            return std::string("done");
        },
        [&](Outcome<std::string> o) { outcome = std::move(o); },
        [&](const JobProgress& p) {
            progress_thread = QThread::currentThread();
            // A report without a fraction is stored as -1, which would fail the ordering and
            // last-value checks below.
            fractions.push_back(p.fraction.value_or(-1));
        });
    // busy() is already true on return from start, before any event has been processed.
    EXPECT_TRUE(jobs.busy());
    ASSERT_TRUE(spin_until([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->value(), "done");
    EXPECT_NE(worker_thread, owner);
    // By the time the outcome callback has run, the job no longer counts as busy.
    EXPECT_FALSE(jobs.busy());
    // Reports may be merged, never reordered, and the last one always arrives.
    if (!fractions.empty()) {
        EXPECT_EQ(progress_thread, owner);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
}

// All ten jobs share the lane "noise", so each start supersedes the one before. Jobs 0 to 8 wait
// for that cancel and count it, while job 9 returns at once.
TEST(Jobs, TheLatestOfALaneWinsAndTheOthersAreCancelled) {
    Jobs jobs;
    std::vector<int> delivered;
    // The counter is atomic because worker threads increment it, whereas delivered is only touched
    // on the owner's thread.
    std::atomic_int cancelled_seen{0};
    for (int i = 0; i < 10; ++i) {
        jobs.start(
            {QString(), QStringLiteral("noise")},
            [i, &cancelled_seen](const ProgressFn&, const CancelToken& cancel) {
                // The older ones wait until they are superseded.
                while (i < 9 && !cancel.is_cancelled()) QThread::msleep(1);
                if (cancel.is_cancelled()) ++cancelled_seen;
                return i;
            },
            [&delivered](Outcome<int> o) { delivered.push_back(o.ok() ? o.value() : -1); });
    }
    ASSERT_TRUE(spin_until([&] { return !jobs.busy(); }));
    // Superseded jobs deliver nothing at all, not even a cancelled outcome, which would show up
    // here as -1.
    EXPECT_EQ(delivered, std::vector<int>{9});
    EXPECT_EQ(cancelled_seen.load(), 9);
}

TEST(Jobs, CancelDeliversACancelledOutcomeAndCurrentForgetsIt) {
    Jobs jobs;
    QSemaphore started;
    std::optional<bool> was_cancelled;
    const Jobs::Id id = jobs.start(
        {QStringLiteral("Downloading …"), {}},
        [&started](const ProgressFn&, const CancelToken& cancel) {
            // The semaphore ensures the work is running before current() is read and cancel is
            // called.
            started.release();
            while (!cancel.is_cancelled()) QThread::msleep(1);
            throw Cancelled();
        },
        [&](Outcome<Done> o) { was_cancelled = o.cancelled(); });
    started.acquire();
    ASSERT_TRUE(jobs.current());
    EXPECT_EQ(jobs.current()->label, QStringLiteral("Downloading …"));
    // cancel(id) clears current() at once without waiting for the worker, but the cancelled
    // outcome still arrives later through the event loop.
    jobs.cancel(id);
    EXPECT_FALSE(jobs.current());
    ASSERT_TRUE(spin_until([&] { return was_cancelled.has_value(); }));
    EXPECT_TRUE(*was_cancelled);
}

// Leaving the scope destroys Jobs, which sets the token and blocks until the work returns, so
// saw_cancel is already true right after the scope.
TEST(Jobs, DestructionCancelsRunningWorkAndWaitsForIt) {
    QSemaphore started;
    std::atomic_bool saw_cancel{false};
    bool delivered = false;
    {
        Jobs jobs;
        jobs.start(
            {},
            [&](const ProgressFn&, const CancelToken& cancel) {
                started.release();
                while (!cancel.is_cancelled()) QThread::msleep(1);
                saw_cancel = true;
            },
            [&delivered](Outcome<Done>) { delivered = true; });
        started.acquire();
    }
    EXPECT_TRUE(saw_cancel.load());
    // Any queued delivery gets its chance to run here, so the check below would catch an outcome
    // sent to the destroyed owner.
    QCoreApplication::processEvents();
    // Nothing is delivered to an owner that is gone.
    EXPECT_FALSE(delivered);
}

