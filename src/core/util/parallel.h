#pragma once
// Splitting row-wise work over the machine's cores for large arrays.
#include <algorithm>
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
