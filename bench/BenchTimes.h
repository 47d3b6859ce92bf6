#pragma once
// For benchmarks on Google Benchmark: the console report as usual, and each
// run's time kept by its name ("BM_Render/10"), so that main can put the
// figures against their aims after the runs. With --benchmark_repetitions the
// fastest run counts: the least disturbed by the rest of the machine.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "BenchResult.h"

namespace benchresult {

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            const double scale = 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            keep(realMs_, name, r.GetAdjustedRealTime() * scale);
            keep(cpuMs_, name, r.GetAdjustedCPUTime() * scale);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Milliseconds per iteration (wall, or the process's processor time); 0 when the run did not take place.
    double ms(const std::string& name) const { return find(realMs_, name); }
    double cpuMs(const std::string& name) const { return find(cpuMs_, name); }

private:
    static void keep(std::map<std::string, double>& m, const std::string& name, double v)
    {
        auto [it, added] = m.emplace(name, v);
        if (!added && v < it->second)
            it->second = v;
    }
    static double find(const std::map<std::string, double>& m, const std::string& name)
    {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> realMs_, cpuMs_;
};

}  // namespace benchresult
