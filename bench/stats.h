#pragma once
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

// Median and spread of a set of samples, in milliseconds.
inline void printFigure(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    std::printf("%-44s n=%zu  median %.4f ms  p90 %.4f ms  max %.4f ms\n", what, ms.size(), at(0.5), at(0.9), ms.back());
}

inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
