// The GOES file reader in its own process: the answer's decoder on malformed bytes, a
// reader that crashes, hangs, exhausts its memory or answers nonsense (a stand-in
// program under the same limits), cancelling, a missing reader, damaged real files
// through the real reader, and the command line on such a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "local_http_server.h"
#include "nc_fixture.h"
#include "test_paths.h"
#include "xrs_archive.h"
#include "xrs_file.h"

using namespace solvanta;
using namespace solvanta::goes;
using namespace solvanta::test;

namespace {

using Clock = std::chrono::steady_clock;

// An environment variable set while this lives.
class EnvSetting {
public:
    // Sets the variable when the object is built and unsets it in the destructor, so the setting
    // lasts exactly as long as the object's scope.
    EnvSetting(const char* name, const std::string& value) : name_(name) { qputenv(name, value.c_str()); }
    ~EnvSetting() { qunsetenv(name_); }
    // Copying is forbidden because each copy's destructor would unset the same variable, ending
    // the setting while another copy still relies on it.
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    // Only the pointer is kept and the destructor reads it again, so the name it points to must
    // still be valid then.
    const char* name_;
};

// Three samples with edge values: the smallest time, time zero and the largest time; a NaN and
// -9999 in XRS-A; infinity in XRS-B. xrsa_flag is left empty, so has_flags() comes back true only
// when the XRS-B flags are set.
XrsSeries small_series(bool flags) {
    XrsSeries s;
    s.times = {UtcTime::min(), UtcTime{0}, UtcTime::max()};
    s.xrsa = {1e-8, std::numeric_limits<double>::quiet_NaN(), -9999.0};
    s.xrsb = {1e-7, 2e-7, std::numeric_limits<double>::infinity()};
    if (flags) {
        // 0xffffffffu checks that all 32 bits of a flag survive the trip, and bad-bits mask 3 that
        // the mask travels with it.
        s.xrsb_flag = {0, 1, 0xffffffffu};
        s.xrsb_bad_bits = 3;
    }
    return s;
}

// Turns any decode outcome into one comparable string. A malformed answer is labelled "malformed:
// ". A failure record that comes back as GoesError is labelled with its kind name. Success gives
// "decoded".
std::string decode_failure(const std::string& bytes) {
    try {
        decode_answer(bytes.data(), bytes.size());
    } catch (const MalformedAnswer& e) {
        return std::string("malformed: ") + e.what();
    } catch (const GoesError& e) {
        return e.kind_name() + ": " + e.what();
    }
    return "decoded";
}

// Reads the whole file in binary. A file that does not exist yet gives an empty string, and the
// process-id poll below relies on that.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream truncates the file and closes at the end of the statement, so the next
// reader sees the complete bytes.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(ReaderAnswer, SeriesAndFlagsComeBackBitForBit) {
    for (bool flags : {false, true}) {
        const XrsSeries s = small_series(flags);
        const std::string bytes = encode_series_answer(s);
        // answer_size finds the answer's length from its bytes alone, and it must cover the whole
        // encoding with nothing left over.
        EXPECT_EQ(answer_size(bytes.data(), bytes.size()), bytes.size());
        const XrsSeries back = decode_answer(bytes.data(), bytes.size());
        EXPECT_EQ(back.times, s.times);
        ASSERT_EQ(back.xrsa.size(), 3u);
        EXPECT_EQ(back.xrsa[0], s.xrsa[0]);
        // NaN never compares equal, so this one element is checked with isnan; the infinity in
        // XRS-B compares equal as usual.
        EXPECT_TRUE(std::isnan(back.xrsa[1]));
        EXPECT_EQ(back.xrsa[2], s.xrsa[2]);
        EXPECT_EQ(back.xrsb, s.xrsb);
        EXPECT_EQ(back.xrsa_flag, s.xrsa_flag);
        EXPECT_EQ(back.xrsb_flag, s.xrsb_flag);
        EXPECT_EQ(back.xrsb_bad_bits, s.xrsb_bad_bits);
        EXPECT_EQ(back.has_flags(), flags);
    }
    // A default series must also survive the round trip, coming back with no samples and no flags.
    const XrsSeries empty = decode_answer(encode_series_answer({}).data(), encode_series_answer({}).size());
    EXPECT_TRUE(empty.times.empty() && !empty.has_flags());
}

// A failure record is not a malformed answer: decoding it throws the reader's own kind name and
// message. ValueError belongs to the Unreadable kind.
TEST(ReaderAnswer, AFailureRecordIsTheReadersOwnError) {
    EXPECT_EQ(decode_failure(encode_failure_answer("KeyError", "No variable named 'time' in file.")),
              "KeyError: No variable named 'time' in file.");
    try {
        const std::string b = encode_failure_answer("ValueError", "x");
        decode_answer(b.data(), b.size());
        // Reached only if decoding returned normally instead of throwing.
        FAIL();
    } catch (const GoesError& e) {
        EXPECT_EQ(e.kind(), FailureKind::Unreadable);
    }
}

TEST(ReaderAnswer, MalformedBytesAreRefusedWithTheirFault) {
    const std::string good = encode_series_answer(small_series(true));
    // Every cut of a whole answer is refused, whichever field it falls in.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        // rfind(prefix, 0) == 0 is a starts-with test. Every prefix length from 0 to size-1 must
        // be reported as ending early, never as some other fault.
        EXPECT_EQ(decode_failure(good.substr(0, cut)).rfind("malformed: it ends after", 0), 0u) << cut;
    }
    // Overwrites `width` bytes at offset `at` of a copy with v, least significant byte first. For
    // example, (4, 2, 2) writes 0x02 0x00 at offsets 4 and 5. The cases patch the version at 4,
    // the record kind at 6, the sample count at 8, the flag channels at 16 and a reserved field at
    // 28; in a failure record they patch the kind-name length at 8 and the message length at 12.
    auto patched = [](std::string b, std::size_t at, std::uint64_t v, int width) {
        for (int k = 0; k < width; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
        return b;
    };
    const std::string failure = encode_failure_answer("OSError", "Cannot open");
    const struct {
        const char* what;
        // Each sample of this answer takes 28 bytes, so for "count below the bytes" a count of 2
        // accounts for 88 bytes and leaves the third sample's 28 over. A count of 2^64-1 is
        // refused on its count alone.
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"wrong magic", "SGXQ" + good.substr(4), "malformed: it does not begin as an answer of the reader"},
        {"a text", "time,xrsa,xrsb\n", "malformed: it does not begin as an answer of the reader"},
        {"next version", patched(good, 4, 2, 2), "malformed: format version 2, not 1"},
        {"unknown record", patched(good, 6, 3, 2), "malformed: unknown record kind 3"},
        {"too many samples", patched(good, 8, kMaxSamples + 1, 8), "malformed: 2000001 samples, more than the 2000000"},
        {"count of 2^64 - 1", patched(good, 8, ~0ull, 8), "malformed: 18446744073709551615 samples"},
        {"count above the bytes", patched(good, 8, 4, 8), "malformed: it ends after"},
        {"count below the bytes", patched(good, 8, 2, 8), "malformed: 28 bytes follow its 88 bytes"},
        {"unknown flag channels", patched(good, 16, 4, 4), "malformed: unknown flag channels 4"},
        {"flags announced, not sent", patched(good, 16, 3, 4), "malformed: it ends after"},
        {"reserved field", patched(good, 28, 1, 4), "malformed: a reserved field is not zero"},
        {"a byte too many", good + "x", "malformed: 1 bytes follow its"},
        {"failure without kind", patched(failure, 8, 0, 4), "malformed: a failure record of impossible length"},
        {"kind name too long", patched(failure, 8, 33, 4), "malformed: a failure record of impossible length"},
        {"message too long", patched(failure, 12, kMaxFailureMessage + 1, 4), "malformed: a failure record of impossible"},
        {"message cut", failure.substr(0, failure.size() - 1), "malformed: it ends after"},
        {"unknown kind name", encode_failure_answer("MemoryError", "x"), "malformed: a failure of unknown kind"},
    };
    // Only the start of each message is fixed; the rest of it may carry more detail.
    for (const auto& c : cases) {
        const std::string got = decode_failure(c.bytes);
        EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.what << ": " << got;
    }
}

// A reader stand-in that misbehaves in the named way (reader_stub.cpp).
struct Misbehaving {
    // Points kGoesReaderEnv at the SOLVANTA_READER_STUB program and tells that program, through
    // the mode variable, how to misbehave. Both variables are unset when the object goes away.
    Misbehaving(const char* mode) : program(kGoesReaderEnv, SOLVANTA_READER_STUB), mode_(mode_env(), mode) {}
    static const char* mode_env() { return "SOLVANTA_TEST_READER_MODE"; }
    EnvSetting program;
    EnvSetting mode_;
};

// Each mode hits a different limit. Every one must still surface as an Unreadable file whose kind
// name is OSError and whose message begins with the path and the reason.
TEST(ReaderProcess, EveryBadEndOfTheReaderIsAnUnreadableFile) {
    TempDir dir;
    const std::string path = dir.file("day.nc");
    write_bytes(path, "not looked at");
    // The deadline is short only for the reader that waits; the others must meet their
    // own limit first even on a busy machine.
    const int kLong = 60000;
    const struct {
        const char* mode;
        int deadline_ms;
        const char* why;
    } cases[] = {
        {"segv", kLong, "the reader stopped: killed by signal 11, SIGSEGV"},
        {"spin", kLong, "the reader stopped: reading it takes more than 1 s of processor time"},
        {"sleep", 2000, "the reader did not finish within 2 s and was stopped"},
        {"alloc", kLong, "the reader stopped: reading it takes more than 128 MiB of memory"},
        {"garbage", kLong, "the reader's answer is malformed: it does not begin as an answer of the reader"},
        {"huge", kLong, "the reader's answer is malformed: 2000001 samples"},
        {"silent", kLong, "the reader's answer is malformed: it ends after 0 bytes, inside its header"},
        {"short", kLong, "the reader's answer is malformed: it ends after"},
    };
    for (const auto& c : cases) {
        Misbehaving stub(c.mode);
        ReaderOptions quick;
        quick.deadline_ms = c.deadline_ms;
        quick.cpu_seconds = 1;
        quick.memory_bytes = 128ull << 20;
        // Times the call to bound it below. For "sleep" the bound is 2000 + 2000 = 4000 ms.
        const Clock::time_point t0 = Clock::now();
        try {
            load_and_slice(path, UtcTime::min(), UtcTime::max(), {}, nullptr, quick);
            ADD_FAILURE() << c.mode << ": no failure";
        } catch (const GoesError& e) {
            EXPECT_EQ(e.kind(), FailureKind::Unreadable) << c.mode;
            EXPECT_EQ(e.kind_name(), "OSError") << c.mode;
            const std::string want = path + " is not a readable GOES XRS file (" + c.why;
            EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u) << c.mode << ": " << e.what();
        }
        // Within the deadline, and a little for the reaping.
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(c.deadline_ms + 2000)) << c.mode;
    }
}

TEST(ReaderProcess, CancellingKillsTheReaderAtOnce) {
    // Both roads into the reader: a file read for a plot, and a download's check before
    // the file is kept (which then keeps nothing).
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "checking a download" : "reading a file");
        TempDir dir, cache;
        // In "pid" mode the program writes its process id to the file named by
        // SOLVANTA_TEST_READER_PIDFILE, which tells the test that it has started.
        const std::string path = dir.file("day.nc"), pid_file = dir.file("reader.pid");
        write_bytes(path, "not looked at");
        LocalHttpServer server;
        // Any path gets this body, so the download completes and reaches the reader's check before
        // the file would be kept.
        server.serve_any("not looked at either");
        Settings settings;
        settings.set_hosts(QUrl(server.base()));
        settings.timeout_ms = 3000;
        settings.cache_folder = QString::fromStdString(cache.path());
        Misbehaving stub("pid");
        EnvSetting where("SOLVANTA_TEST_READER_PIDFILE", pid_file);
        CancelToken cancel;
        // The worker sets this and the main thread reads it after join. 0 means the worker never
        // got as far as an outcome.
        std::atomic<int> outcome{0};  // 1: cancelled, 2: anything else
        // The blocking call runs on its own thread so the main thread can cancel it while the
        // reader is running.
        std::thread worker([&] {
            try {
                if (download) {
                    download_file(settings, 16, 2021, 1, 1, {}, &cancel);
                } else {
                    load_and_slice(path, UtcTime::min(), UtcTime::max(), {}, &cancel);
                }
                outcome = 2;
            } catch (const Cancelled&) {
                outcome = 1;
            } catch (...) {
                outcome = 2;
            }
        });
        // The reader has started once it has written its process id.
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
        std::string pid_text;
        // Polls for at most 10 s. read_bytes returns empty until the reader has written its id.
        while (pid_text.empty() && Clock::now() < limit) {
            pid_text = read_bytes(pid_file);
            if (pid_text.empty()) std::this_thread::yield();
        }
        ASSERT_FALSE(pid_text.empty()) << "the reader never started";
        const Clock::time_point cancelled_at = Clock::now();
        cancel.cancel();
        worker.join();
        // Five seconds is well under the reader's own deadline, so a pass shows that the cancel
        // stopped the reader, not the timeout.
        EXPECT_LT(Clock::now() - cancelled_at, std::chrono::seconds(5));  // not the reader's deadline
        EXPECT_EQ(outcome.load(), 1);
        const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
        // kill with signal 0 only checks that the process exists. A child that has not been reaped
        // still answers, so ESRCH also shows the reader was waited for.
        EXPECT_EQ(::kill(pid, 0), -1) << "the reader still runs";
        EXPECT_EQ(errno, ESRCH);
        // Hidden files are counted too, so no temporary file from the cancelled download may stay
        // in the cache folder.
        EXPECT_TRUE(QDir(QString::fromStdString(cache.path())).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A missing reader is reported as kind Other, not Unreadable, so the file itself is not blamed.
TEST(ReaderProcess, AMissingReaderIsSaidSo) {
    TempDir dir;
    EnvSetting nowhere(kGoesReaderEnv, dir.file("no-such-reader"));
    try {
        load_and_slice(data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc"), UtcTime::min(), UtcTime::max());
        FAIL();
    } catch (const GoesError& e) {
        // Not the file's fault: a request keeps its cached copy.
        EXPECT_EQ(e.kind(), FailureKind::Other);
        EXPECT_EQ(std::string(e.what()).rfind("the GOES file reader solvanta-goes-reader is not installed", 0), 0u)
            << e.what();
    }
}

TEST(ReaderProcess, DamagedRealFilesAreRefusedCleanly) {
    // Cut and bit-flipped copies of the real files through the real reader: each reads,
    // or ends as an unreadable file, within the deadline; nothing else.
    TempDir dir;
    int refused = 0, tried = 0;
    for (const char* name : {"sci_xrsf-l2-avg1m_g15_d20190102_truncated.nc", "sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc"}) {
        const std::string whole = read_bytes(data_file(std::string("goes/") + name));
        std::vector<std::string> damaged;
        // Four prefixes: 8 bytes, 600 bytes, a third of the file, and all but the last 1000 bytes.
        for (std::size_t cut : {std::size_t(8), std::size_t(600), whole.size() / 3, whole.size() - 1000}) {
            damaged.push_back(whole.substr(0, cut));
        }
        // Deterministic flips spread over the file, the superblock and metadata included.
        std::uint32_t state = 12345;
        for (int k = 0; k < 24; ++k) {
            std::string copy = whole;
            for (int flip = 0; flip < 8; ++flip) {
                // A linear congruential step; unsigned wraparound makes it modulo 2^32, so the
                // same copies are produced on every run.
                state = state * 1103515245u + 12345u;
                // The first 12 copies flip bits within the first 4096 bytes, the rest anywhere in
                // the file. Each copy gets 8 single-bit flips, with the bit chosen by (state >> 4)
                // % 8.
                const std::size_t at = (k < 12 ? (state >> 8) % 4096 : (state >> 8) % copy.size());
                copy[at] = static_cast<char>(copy[at] ^ (1 << ((state >> 4) % 8)));
            }
            damaged.push_back(copy);
        }
        for (const std::string& bytes : damaged) {
            // The same path is reused; write_bytes truncates it for each copy.
            const std::string path = dir.file("damaged.nc");
            write_bytes(path, bytes);
            ReaderOptions options;
            options.deadline_ms = 5000;
            const Clock::time_point t0 = Clock::now();
            ++tried;
            try {
                const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max(), {}, nullptr, options);
                // A damaged file that still reads must give arrays of equal length.
                EXPECT_EQ(s.xrsa.size(), s.times.size());
            } catch (const GoesError& e) {
                EXPECT_EQ(e.kind(), FailureKind::Unreadable) << e.what();
                ++refused;
            }
            EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(options.deadline_ms + 2000));
        }
    }
    // Two files with 4 cuts and 24 flipped copies each make 56 tries, so more than 14 must be
    // refused.
    EXPECT_GT(refused, tried / 4);  // the damage is real, not ignored
}

TEST(ReaderProcess, TheCommandLineReportsACrashedReaderAndExits1) {
    TempDir dir;
    const std::string path = dir.file("day.nc");
    write_bytes(path, "not looked at");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variables go into the child's environment only, leaving this process's own environment
    // unchanged.
    env.insert(QString::fromLatin1(kGoesReaderEnv), QStringLiteral(SOLVANTA_READER_STUB));
    env.insert(QStringLiteral("SOLVANTA_TEST_READER_MODE"), QStringLiteral("segv"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOLVANTA_CLI), {QStringLiteral("goes"), QStringLiteral("--file"), QString::fromStdString(path)});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 1);
    // On failure stdout stays empty and stderr holds the single error line.
    EXPECT_EQ(cli.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()),
              QStringLiteral("error: %1 is not a readable GOES XRS file (the reader stopped: killed by signal 11, "
                             "SIGSEGV).\n")
                  .arg(QString::fromStdString(path)));
}

// Ctrl-C while `solvanta-cli goes` downloads: the transfer stops, nothing of it stays,
// and the run's cache folder goes as at any normal end (exit status 130).
TEST(ReaderProcess, CtrlCDuringACommandLineDownloadLeavesNoCacheBehind) {
    // TMPDIR points the command line's run cache folder (goes_xrs_cache_*) into tmp, where the
    // test can watch it.
    TempDir tmp;
    LocalHttpServer server;
    const QString folder = QStringLiteral("/platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
                                          "xrsf-l2-avg1m_science/2021/01/");
    // The route is the archive path expected for --sat 16 and the given --date, and kGoesBaseEnv
    // sends the command line's request to this server.
    const QString file = folder + QStringLiteral("sci_xrsf-l2-avg1m_g16_d20210101_v2-2-2.nc");
    std::ifstream in(data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc"), std::ios::binary);
    Reply slow;
    slow.body = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    // At 50 bytes a second the body is still arriving when the signal is sent.
    slow.trickle_ms = 20;  // a byte every 20 ms: the download is under way for minutes
    server.route(file, slow);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.path()));
    env.insert(QString::fromLatin1(kGoesBaseEnv), server.base());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(SOLVANTA_CLI), {"goes", "--sat", "16", "--date", "2021-01-01"});
    ASSERT_TRUE(cli.waitForStarted(10000));
    // The file is arriving into a temporary file in the cache folder.
    const QDir root(QString::fromStdString(tmp.path()));
    // Counts files at any depth, hidden ones included, in every run cache folder under tmp.
    auto partial_files = [&] {
        int n = 0;
        for (const QString& cache : root.entryList({"goes_xrs_cache_*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDirIterator it(root.filePath(cache), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++n;
            }
        }
        return n;
    };
    const auto t0 = Clock::now();
    // Waits up to 20 s for a partial file, and stops early if the command line has already exited.
    // waitForReadyRead(50) serves as a 50 ms pause.
    while (partial_files() == 0 && Clock::now() - t0 < std::chrono::seconds(20) &&
           cli.state() == QProcess::Running) {
        cli.waitForReadyRead(50);
    }
    // On failure, prints the command line's stderr to show why no download began.
    ASSERT_GT(partial_files(), 0) << cli.readAllStandardError().toStdString();

    // SIGINT is the signal a terminal's Ctrl-C sends.
    ASSERT_EQ(::kill(static_cast<pid_t>(cli.processId()), SIGINT), 0);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number 2, the usual exit status after an interrupt.
    EXPECT_EQ(cli.exitCode(), 130);
    EXPECT_EQ(cli.readAllStandardError(), QByteArray("error: interrupted\n"));
    // No folder or file matching the pattern may remain, so both the partial download and the
    // run's cache folder are gone.
    EXPECT_EQ(root.entryList({"goes_xrs_cache_*"}, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}
