// Wildcard matching speed on hostile patterns.
//
// Matches a pattern of 30 stars and letters against 100,000 subjects of
// 60 to 120 characters, the way a kill rule runs over a big group, and
// times it next to a floor: one strchr scan of every subject for a letter
// it does not hold (the least any matcher must do is look at each byte).
// Three patterns: stars between letters that occur everywhere and a last
// letter that never does (the worst case for going back to stars), the
// same with a match at the end, and stars between letters of a kill rule.
// Repeated with subjects of twice the length, the time per subject shows
// whether matching grows with the text alone.
//
//     g++ -std=c++20 -O2 -Ikiv bench/kiv/wildmat_bench.cpp BUILD/kiv/libkivlib.a -ltinfo
//     ./a.out [SUBJECTS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/wildmat.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> make_subjects(int count, int scale) {
    std::vector<std::string> subjects;
    subjects.reserve(static_cast<size_t>(count));
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        size_t length = (60 + (seed >> 16) % 61) * static_cast<size_t>(scale);
        std::string s;
        for (size_t k = 0; k < length; ++k) {
            seed = seed * 1103515245 + 12345;
            s += static_cast<char>("aaab cde"[(seed >> 16) % 8]);
        }
        subjects.push_back(s);
    }
    return subjects;
}

std::string stars_and(const char *letters) {
    std::string p;
    for (const char *c = letters; *c; ++c) {
        p += '*';
        p += *c;
    }
    return p;
}

double time_matches(const std::vector<std::string> &subjects, const std::string &pattern,
                    int *hits) {
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    for (const std::string &s : subjects)
        n += wildmat(s.c_str(), pattern.c_str());
    *hits = n;
    return seconds_since(start);
}

double time_floor(const std::vector<std::string> &subjects) {
    auto start = std::chrono::steady_clock::now();
    volatile int n = 0;
    for (const std::string &s : subjects)
        n = n + (strchr(s.c_str(), 'z') != nullptr);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 100000;
    const struct {
        const char *name;
        std::string pattern;
    } patterns[] = {
        {"29 common letters, last absent", stars_and("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaz")},
        {"30 common letters, matching", stars_and("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa") + "*"},
        {"kill rule, 30 stars", stars_and("bcdeabcdeabcdeabcdeabcdeabcdez")},
    };
    for (int scale : {1, 2}) {
        std::vector<std::string> subjects = make_subjects(count, scale);
        double floor = time_floor(subjects);
        printf("%d subjects of %d-%d bytes: floor (strchr) %.4f s\n", count, 60 * scale,
               120 * scale, floor);
        for (const auto &p : patterns) {
            int hits = 0;
            double t = time_matches(subjects, p.pattern, &hits);
            printf("  %-32s %.4f s  %6.1f ns/subject  %5.1fx floor  (%d matched)\n", p.name, t,
                   t * 1e9 / count, floor > 0 ? t / floor : 0.0, hits);
        }
    }
    return 0;
}
