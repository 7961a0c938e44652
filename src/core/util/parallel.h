#pragma once
// Splitting row-wise work over the machine's cores for large arrays.
#include <algorithm>
#include <atomic>
#include <exception>
#include <cstddef>
#include <thread>
#include <vector>

namespace solvanta {

// Calls fn(begin, end) on disjoint row ranges covering [0, rows), on several threads
// when `work` (samples touched) is large enough to pay for them, else on this thread.
template <class Fn>
void for_rows_parallel(std::size_t rows, std::size_t work, Fn&& fn) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (work < (std::size_t(1) << 20) || threads == 1 || rows < 2) {
        fn(std::size_t(0), rows);
        return;
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, rows));
    std::vector<std::thread> pool;
    const std::size_t per = (rows + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const std::size_t b = t * per, e = std::min(rows, b + per);
        if (b < e) pool.emplace_back([&fn, b, e] { fn(b, e); });
    }
    fn(0, std::min(rows, per));
    for (std::thread& th : pool) th.join();
}

}  // namespace solvanta

namespace solvanta {

// Calls fn(i) for every i in [0, n) on up to `threads` threads (the machine's cores when
// 0), each taking the next index as it becomes free. When calls throw, the exception of
// the lowest index is rethrown after all threads have stopped; the remaining indices are
// not started once one has thrown.
template <class Fn>
void parallel_for_each(std::size_t n, Fn&& fn, unsigned threads = 0) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, n));
    std::atomic_size_t next{0};
    std::atomic_bool failed{false};
    std::vector<std::exception_ptr> errors(n);
    auto worker = [&] {
        for (std::size_t i = next++; i < n && !failed.load(); i = next++) {
            try {
                fn(i);
            } catch (...) {
                errors[i] = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    if (threads > 0) worker();
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace solvanta
