// The sides of a comparison timed in alternating rounds within one run: each
// round times every side once, starting from another side each time, and a
// ratio is the median over the rounds of the ratio within each round. A busy
// neighbour or a change of clock speed then weighs on both sides of a round
// alike, where the medians of separately timed runs swing with the moment
// each was taken.

#ifndef VELA_BENCH_SUPPORT_ROUNDS_H_
#define VELA_BENCH_SUPPORT_ROUNDS_H_

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSizes.h"

namespace bench {

class Rounds {
  public:
    // A side: `prepare` sets up one run untimed, `run` is the timed work (false
    // when it failed), `finish` tears down untimed.
    struct Side {
        std::string name;
        std::function<void()> prepare;
        std::function<bool()> run;
        std::function<void()> finish;
    };

    void Add(Side side) { sides_.push_back(std::move(side)); }

    // One untimed round first, so that every side meets warm files and code,
    // then `rounds` timed ones. False when a run failed.
    bool Run(int rounds) {
        if (!Round(0, nullptr))
            return false;
        seconds_.assign(sides_.size(), {});
        for (int r = 0; r < rounds; ++r) {
            if (!Round(static_cast<std::size_t>(r), &seconds_))
                return false;
        }
        return true;
    }

    // The median time of one run of side `name`, in seconds.
    double Median(const std::string& name) const { return MedianOf(seconds_[Index(name)]); }

    // The time of side `name` summed over the rounds, in seconds.
    double Total(const std::string& name) const {
        double sum = 0;
        for (double seconds : seconds_[Index(name)])
            sum += seconds;
        return sum;
    }

    // The median over the rounds of side `a`'s time over side `b`'s.
    double Ratio(const std::string& a, const std::string& b) const {
        return MedianOf(Ratios(a, b));
    }

    // The quartile `q` (1 or 3) of the same ratios: how far one round's
    // ratio strays, so that a reader can judge the median's margin.
    double RatioQuartile(const std::string& a, const std::string& b, int q) const {
        std::vector<double> ratios = Ratios(a, b);
        if (ratios.empty())
            return 0;
        std::sort(ratios.begin(), ratios.end());
        return ratios[(ratios.size() - 1) * static_cast<std::size_t>(q) / 4];
    }

    // The median over the rounds of `f(seconds)`, where `seconds(name)` gives
    // the time of side `name` in that round: for figures made of more than
    // two sides.
    template <class F>
    double MedianOver(F f) const {
        std::vector<double> values;
        for (std::size_t r = 0; r < Count(); ++r)
            values.push_back(f([&](const std::string& name) { return seconds_[Index(name)][r]; }));
        return MedianOf(values);
    }

    std::size_t Count() const { return seconds_.empty() ? 0 : seconds_[0].size(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Side& side : sides_)
            names.push_back(side.name);
        return names;
    }

  private:
    std::vector<Side> sides_;
    std::vector<std::vector<double>> seconds_;  // per side, per round

    bool Round(std::size_t round, std::vector<std::vector<double>>* seconds) {
        for (std::size_t k = 0; k < sides_.size(); ++k) {
            const std::size_t i = (round + k) % sides_.size();
            Side& side = sides_[i];
            if (side.prepare)
                side.prepare();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = side.run();
            const auto took = std::chrono::steady_clock::now() - start;
            if (side.finish)
                side.finish();
            if (!ok)
                return false;
            if (seconds)
                (*seconds)[i].push_back(std::chrono::duration<double>(took).count());
        }
        return true;
    }

    std::vector<double> Ratios(const std::string& a, const std::string& b) const {
        const std::vector<double>& x = seconds_[Index(a)];
        const std::vector<double>& y = seconds_[Index(b)];
        std::vector<double> ratios;
        for (std::size_t r = 0; r < x.size(); ++r)
            ratios.push_back(x[r] / y[r]);
        return ratios;
    }

    std::size_t Index(const std::string& name) const {
        for (std::size_t i = 0; i < sides_.size(); ++i) {
            if (sides_[i].name == name)
                return i;
        }
        std::abort();
    }

    static double MedianOf(std::vector<double> values) {
        if (values.empty())
            return 0;
        const std::size_t mid = values.size() / 2;
        std::nth_element(values.begin(), values.begin() + mid, values.end());
        if (values.size() % 2 == 1)
            return values[mid];
        const double upper = values[mid];
        return (upper + *std::max_element(values.begin(), values.begin() + mid)) / 2;
    }
};

// The number of timed rounds: VELA_BENCH_ROUNDS when set, else `usual` (two
// in a smoke run).
inline int RoundCount(int usual) {
    if (const char* env = std::getenv("VELA_BENCH_ROUNDS")) {
        const int n = std::atoi(env);
        if (n > 0)
            return n;
    }
    return Smoke() ? 2 : usual;
}

// Runs the rounds as the one iteration of a benchmark (registered with
// Iterations(1), Repetitions(1) and UseManualTime()) and reports, as its
// counters, each side's median time in milliseconds ("<side>_ms"), each
// ratio asked for ("<a>/<b>", its quartiles "<a>/<b>_q1" and "_q3") and
// the number of rounds; the benchmark's own
// time is the median of the first side.
inline void RunRounds(benchmark::State& state, Rounds& rounds, int count,
                      const std::vector<std::pair<std::string, std::string>>& ratios) {
    const std::vector<std::string> sides = rounds.Names();
    for (auto _ : state) {
        if (!rounds.Run(count)) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(rounds.Median(sides.front()));
    }
    for (const std::string& side : sides)
        state.counters[side + "_ms"] = rounds.Median(side) * 1e3;
    for (const auto& [a, b] : ratios) {
        state.counters[a + "/" + b] = rounds.Ratio(a, b);
        state.counters[a + "/" + b + "_q1"] = rounds.RatioQuartile(a, b, 1);
        state.counters[a + "/" + b + "_q3"] = rounds.RatioQuartile(a, b, 3);
    }
    state.counters["rounds"] = static_cast<double>(rounds.Count());
}

}  // namespace bench

#endif  // VELA_BENCH_SUPPORT_ROUNDS_H_
