#pragma once
// The entry every benchmark program shares: a Qt application of the given kind (for
// event loops, widgets, networking), then Google Benchmark over the program's arguments.
#include <benchmark/benchmark.h>

template <class Application>
int run_benchmarks(int argc, char** argv) {
    int qt_argc = 1;
    Application app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
