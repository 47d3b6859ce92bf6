#pragma once
// Every benchmark states each figure it checks in one line that bench/run.sh
// collects into its table:
//   RESULT<TAB>measure<TAB>figure<TAB>aim<TAB>met|NOT met|reported
// A figure with no aim is "reported". The lines go to standard output beside
// the benchmark's own text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace benchresult {

inline std::string format(double value, const char* unit, int decimals = 2)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f%s%s", decimals, value, *unit ? " " : "", unit);
    return buf;
}

// Times and ratios of 0 or less were not measured (a run failed or was skipped).
inline std::string measured(double value, const char* unit, int decimals)
{
    return value > 0 ? format(value, unit, decimals) : "not measured";
}

inline void line(const std::string& measure, const std::string& figure, const std::string& aim, const char* verdict)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", measure.c_str(), figure.c_str(), aim.c_str(), verdict);
    std::fflush(stdout);
}

// The figure with no aim.
inline void reported(const std::string& measure, double value, const char* unit, int decimals = 2)
{
    line(measure, measured(value, unit, decimals), "-", "reported");
}

// A figure that must not exceed the aim ("at most"); false when missed or not measured.
inline bool atMost(const std::string& measure, double value, double aim, const char* unit, int decimals = 2)
{
    const bool met = value > 0 && value <= aim;
    line(measure, measured(value, unit, decimals), "at most " + format(aim, unit, decimals), met ? "met" : "NOT met");
    return met;
}

// A figure that must stay below the aim ("under").
inline bool under(const std::string& measure, double value, double aim, const char* unit, int decimals = 2)
{
    const bool met = value > 0 && value < aim;
    line(measure, measured(value, unit, decimals), "under " + format(aim, unit, decimals), met ? "met" : "NOT met");
    return met;
}

// A figure that must reach the aim ("at least").
inline bool atLeast(const std::string& measure, double value, double aim, const char* unit, int decimals = 2)
{
    const bool met = value >= aim;
    line(measure, format(value, unit, decimals), "at least " + format(aim, unit, decimals), met ? "met" : "NOT met");
    return met;
}

// A rate that must stay below the aim, where 0 is a valid figure (false accepts).
inline bool belowRate(const std::string& measure, double value, double aim, const char* unit, int decimals = 1)
{
    const bool met = value >= 0 && value < aim;
    line(measure, format(value, unit, decimals), "under " + format(aim, unit, decimals), met ? "met" : "NOT met");
    return met;
}

// The middle of the figures (the mean of the two middle ones for an even
// count); -1 for none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? -1 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load average over the last minute, as text ("?" when unknown).
inline std::string loadAverage()
{
    char buf[32] = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%31s", buf) != 1)
            std::snprintf(buf, sizeof buf, "?");
        std::fclose(f);
    }
    return buf;
}

// b / a, or 0 (not measured) when either is missing.
inline double ratio(double b, double a) { return a > 0 && b > 0 ? b / a : 0.0; }

// A measure that could not be taken: the aim counts as missed.
inline void failed(const std::string& measure, const std::string& aim, const std::string& why)
{
    line(measure, "failed: " + why, aim, "NOT met");
}

}  // namespace benchresult
