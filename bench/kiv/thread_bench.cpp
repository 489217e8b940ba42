// Threading by References against threading by subject.
//
// Makes overview lines for a group of 200,000 articles in threads of
// random shape (each reply answers a random earlier article of its
// thread, References cut to its last ten ids as posting software does,
// one reply in twenty naming a parent that has expired), loads them the
// way entering a group does, and then times only the threading step:
// by References and, as the floor it is compared with, by subject.
// Growing sizes show that the time per article stays flat.
//
//     g++ -std=c++20 -O2 -Ikiv bench/kiv/thread_bench.cpp BUILD/kiv/libkivlib.a -ltinfo
//     ./a.out [RECORDS [SORT_TYPE]]    (sort type 6, by date, unless given)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "articles/index.h"
#include "articles/threading.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void setup_group() {
    init_tables();
    static char name[] = "alt.bench";
    group_table[0].name = name;
    group_table[0].group_type = GROUP_NEWS;
    group_table[0].attribute.thread_arts = 1;
    group_table[0].attribute.sort_art_type = SORT_BY_DATE_ASCEND;
    group_count = 1;
    clear_group_hash();
    add_group_hash(0);
    selection_list[0] = 0;
    selection_count = 1;
    current_group = 0;
    batch_mode = 1;
    plain_output = 1;
    thread_articles = true;
    kill_level = 1;
}

// Loads count overview records into art_table.
void load_records(int count) {
    std::mt19937 random(29);
    clear_art_table();
    clear_string_table();
    top = 0;
    struct posted {
        int thread;
        std::vector<std::string> refs;  // its References
    };
    std::vector<posted> articles;
    std::vector<std::vector<int>> threads;
    for (int n = 1; n <= count; n++) {
        int thread;
        posted p;
        if (threads.empty() || random() % 8 == 0) {
            thread = static_cast<int>(threads.size());
            threads.push_back({});
        } else {
            // Recent threads get most replies.
            int back = static_cast<int>(random() % std::min<size_t>(threads.size(), 400));
            thread = static_cast<int>(threads.size()) - 1 - back;
        }
        p.thread = thread;
        std::vector<int> &members = threads[thread];
        if (!members.empty()) {
            int parent = members[random() % members.size()];
            p.refs = articles[parent - 1].refs;
            p.refs.push_back(random() % 20 == 0 ? "<expired" + std::to_string(n) + "@example.org>"
                                                : "<" + std::to_string(parent) + "@example.org>");
            if (p.refs.size() > 10)
                p.refs.erase(p.refs.begin() + 1, p.refs.end() - 9);
        }
        members.push_back(n);
        std::string refs;
        for (const std::string &r : p.refs)
            refs += (refs.empty() ? "" : " ") + r;
        int minute = n % 60, hour = (n / 60) % 24, day = 1 + (n / 1440) % 28;
        char line[4096];
        snprintf(line, sizeof line,
                 "%d\t%sThread %d about something\tPoster %d <poster%d@example.org>\t"
                 "Sun, %d Dec 2026 %02d:%02d:00 +0000\t<%d@example.org>\t%s\t%d\t%d",
                 n, p.refs.empty() ? "" : "Re: ", thread, n % 500, n % 500, day, hour, minute,
                 n, refs.c_str(), 2000 + n % 1000, 20 + n % 40);
        char problem[1100];
        parse_overview_line(line, problem, sizeof problem);
        articles.push_back(std::move(p));
    }
    // Present in the group, as reading the group's article list makes them.
    for (int i = 0; i < top; i++)
        art_table[i].thread_next = -1;
}

// Best of three runs of build_threads and collect_thread_roots, each on
// the records as loaded.
double time_threading(const std::vector<article_rec> &loaded, bool by_references, int *threads) {
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        std::copy(loaded.begin(), loaded.end(), art_table);
        top = static_cast<int>(loaded.size());
        group_table[0].attribute.thread_by_refs = by_references;
        auto start = std::chrono::steady_clock::now();
        build_threads(1);
        collect_thread_roots(0);
        best = std::min(best, seconds_since(start));
        *threads = top_base;
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    int records = argc > 1 ? atoi(argv[1]) : 200000;
    setup_group();
    if (argc > 2)
        group_table[0].attribute.sort_art_type = static_cast<unsigned>(atoi(argv[2])) & 15;
    printf("sort type %u\n", group_table[0].attribute.sort_art_type);
    printf("%-10s %-22s %-22s %s\n", "records", "by References", "by subject", "ratio");
    for (int count = records / 8; count <= records; count *= 2) {
        load_records(count);
        std::vector<article_rec> loaded(art_table, art_table + top);
        int by_ref_threads = 0, by_subject_threads = 0;
        double refs = time_threading(loaded, true, &by_ref_threads);
        double subject = time_threading(loaded, false, &by_subject_threads);
        printf("%-10d %.3f s %4.0f ns/art   %.3f s %4.0f ns/art   %.2f  (%d / %d threads)\n",
               count, refs, refs * 1e9 / count, subject, subject * 1e9 / count, refs / subject,
               by_ref_threads, by_subject_threads);
        if (count * 2 > records && count != records)
            count = records / 2;
    }
    return 0;
}
