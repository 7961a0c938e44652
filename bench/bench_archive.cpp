// Archive downloads: 24 files from a local server that holds every answer 400 ms, as the
// downloader fetches them (DownloadTasks in its pool, kParallelDownloads at a time) and
// as solvanta-cli does (download_all). Waiting on the network dominates, so the time
// tells how many files really download at once: 24 x 400 ms take about 1.6 s six at a
// time and about 4.8 s two at a time (the "two at a time" case, for comparison).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <functional>

#include "archive.h"
#include "download_task.h"
#include "local_http_server.h"
#include "bench_main.h"

using namespace solvanta;

namespace {

constexpr int kFiles = 24;
constexpr int kHoldMs = 400;

// The server and its files, made once.
struct Site {
    test::LocalHttpServer server;
    archive::FileList files;
    Site() {
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("BIR_20191005_%1_01.fit").arg(100000 + 1500 * i);
            test::Reply reply;
            reply.body = QByteArray(256 * 1024, char('a' + i % 26));
            reply.delay_ms = kHoldMs;
            server.route(QStringLiteral("/day/") + name, reply);
            files.append({name, server.url(QStringLiteral("/day/") + name)});
        }
    }
};

Site& site() {
    static Site s;
    return s;
}

void batch_download_all(benchmark::State& state) {
    const int parallel = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const auto outcomes = archive::download_all(site().files, dir.path(), 30000, parallel);
        for (const auto& o : outcomes)
            if (!o.ok) state.SkipWithError(o.error.toStdString().c_str());
    }
    state.counters["files"] = kFiles;
    state.counters["max_in_flight"] = site().server.max_in_flight();
}
BENCHMARK(batch_download_all)
    ->Arg(archive::kParallelDownloads)
    ->Arg(2)
    ->ArgName("parallel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The downloader's way: a DownloadTask job per file, kParallelDownloads at a time, the
// next one started as one ends.
void batch_download_jobs(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        QEventLoop loop;
        int next = 0, running = 0, done = 0, ok = 0;
        Jobs jobs;
        std::function<void()> start_more = [&] {
            while (running < archive::kParallelDownloads && next < kFiles) {
                const archive::FileEntry& f = site().files[next++];
                ++running;
                jobs.start({}, archive::DownloadTask(f.second, QDir(dir.path()).filePath(f.first)),
                           [&](Outcome<Done> outcome) {
                               --running;
                               ++done;
                               if (outcome.ok()) ++ok;
                               start_more();
                               if (done == kFiles) loop.quit();
                           });
            }
        };
        start_more();
        loop.exec();
        if (ok != kFiles) state.SkipWithError("a download failed");
    }
}
BENCHMARK(batch_download_jobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return run_benchmarks<QCoreApplication>(argc, argv);
}
