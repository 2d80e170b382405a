#pragma once

// Figures that hold still on a busy machine: a figure and its floor are measured turn about, so
// both see the same load, and rounds go on until the median of every series is pinned down.
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace BenchSampling {

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Whether the median is known to within ±tolerance: the order statistics that bound a 95 %
// interval around it (n/2 ± 0.98·√n) both lie that close to it.
inline bool steady(std::vector<double> values, double tolerance)
{
    const size_t n = values.size();
    if (n < 9) {
        return false;
    }
    std::sort(values.begin(), values.end());
    const double middle = median(values);
    const double spread = 0.98 * std::sqrt(static_cast<double>(n));
    const auto low = static_cast<size_t>(std::max(0.0, std::floor(n / 2.0 - spread)));
    const auto high = static_cast<size_t>(std::min(static_cast<double>(n - 1), std::ceil(n / 2.0 + spread)));
    return values[low] >= middle * (1 - tolerance) && values[high] <= middle * (1 + tolerance);
}

struct Step {
    std::function<void()> run;
    // Work around the timed part that must not count (tearing down what run() made, say).
    std::function<void()> after;
};

struct Options {
    int minRounds = 15;
    int maxRounds = 301;
    double tolerance = 0.03;
    // No new round starts after this much time, steady or not.
    qint64 budgetMs = 60'000;
};

// Milliseconds of each step per round. Odd rounds run the steps in reverse order, so neither goes
// first every time.
inline std::vector<std::vector<double>> interleaved(const std::vector<Step>& steps, const Options& options = {})
{
    std::vector<std::vector<double>> series(steps.size());
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < options.maxRounds; ++round) {
        for (size_t k = 0; k < steps.size(); ++k) {
            const size_t i = round % 2 == 0 ? k : steps.size() - 1 - k;
            QElapsedTimer timer;
            timer.start();
            steps[i].run();
            series[i].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (steps[i].after) {
                steps[i].after();
            }
        }
        if (round + 1 < options.minRounds) {
            continue;
        }
        const bool allSteady = std::all_of(series.begin(), series.end(), [&options](const std::vector<double>& s) {
            return steady(s, options.tolerance);
        });
        if (allSteady || budget.elapsed() > options.budgetMs) {
            break;
        }
    }
    return series;
}

} // namespace BenchSampling
