// Loading and threading speed.
//
// Builds a local spool group of 50,000 articles, reads it the way entering
// the group does (every header from its file, no index or overview data
// yet), and compares that with reading the same files by cat, the floor
// set by the file system.  Then threads 200,000 in-memory records in each
// sort order, and at growing sizes to show that the time per article stays
// flat.
//
//     g++ -std=c++20 -O2 -Ikiv bench/kiv/load_bench.cpp BUILD/kiv/libkivlib.a -ltinfo
//     ./a.out [ARTICLES [RECORDS]]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "articles/load.h"
#include "articles/threading.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "rules/options.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void make_spool(const std::string &group_dir, int articles) {
    std::mt19937 random(7);
    std::string body;
    for (int i = 0; i < 20; i++)
        body += "Some text of the article body, one line of it, to give the file its size.\n";
    for (int n = 1; n <= articles; n++) {
        int thread = static_cast<int>(random() % (articles / 8 + 1));
        char header[2048];
        snprintf(header, sizeof header,
                 "Path: news.example.org!feeder!not-for-mail\n"
                 "From: Poster %d <poster%d@example.org>\n"
                 "Newsgroups: alt.bench\n"
                 "Subject: %sThread number %d about something\n"
                 "Date: Sun, %d Dec 2026 %02d:%02d:%02d +0100\n"
                 "Organization: The Example Organisation\n"
                 "Message-ID: <%d@example.org>\n"
                 "References: <%d@example.org>\n"
                 "Lines: 20\n"
                 "Xref: news.example.org alt.bench:%d\n"
                 "\n",
                 n % 500, n % 500, n % 3 ? "Re: " : "", thread, 1 + n % 28, n % 24, n % 60,
                 (n * 7) % 60, n, thread, n);
        std::string path = group_dir + "/" + std::to_string(n);
        FILE *fp = fopen(path.c_str(), "w");
        if (!fp) {
            perror(path.c_str());
            exit(1);
        }
        fputs(header, fp);
        fputs(body.c_str(), fp);
        fclose(fp);
    }
}

void setup_group(const std::string &root) {
    init_tables();
    snprintf(spool_dir, sizeof spool_dir, "%s", root.c_str());
    snprintf(overview_root, sizeof overview_root, "%s", root.c_str());
    snprintf(index_dir, sizeof index_dir, "%s/index", root.c_str());
    snprintf(newsrc_path, sizeof newsrc_path, "%s/newsrc", root.c_str());
    mkdir(index_dir, 0755);
    same_ids = 1;
    static char name[] = "alt.bench";
    group_table[0].name = name;
    group_table[0].spool_root = spool_dir;
    group_table[0].group_type = GROUP_NEWS;
    group_table[0].attribute.thread_arts = 1;
    group_table[0].attribute.sort_art_type = SORT_BY_NUMBER;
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

// Fills art_table with count records in threads of random sizes, in
// number order, with subjects shared by about eight articles each.
void fill_records(int count) {
    std::mt19937 random(11);
    clear_art_table();
    clear_string_table();
    top = 0;
    while (art_capacity < count)
        grow_art_table();
    std::vector<const char *> subjects;
    for (int i = 0; i < count / 8 + 1; i++)
        subjects.push_back(intern_string(("Subject " + std::to_string(i)).c_str()));
    const char *authors[64];
    for (int i = 0; i < 64; i++)
        authors[i] = intern_string(("author" + std::to_string(i) + "@example.org").c_str());
    for (int i = 0; i < count; i++) {
        article_rec &a = art_table[top++];
        a.number = i + 1;
        a.thread_next = -1;
        reset_article(&a);
        a.subject = subjects[random() % subjects.size()];
        a.from = authors[random() % 64];
        a.date = 1796083200 + static_cast<time_t>(random() % 2000000);
    }
}

// Best of three runs, so that a busy machine disturbs less.
double time_threading(int count, int sort_type) {
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        fill_records(count);
        group_table[0].attribute.sort_art_type = sort_type;
        auto start = std::chrono::steady_clock::now();
        build_threads(1);
        collect_thread_roots(0);
        best = std::min(best, seconds_since(start));
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    int articles = argc > 1 ? atoi(argv[1]) : 50000;
    int records = argc > 2 ? atoi(argv[2]) : 200000;
    char root_template[] = "/tmp/kiv_benchXXXXXX";
    if (!mkdtemp(root_template)) {
        perror("mkdtemp");
        return 1;
    }
    std::string root = root_template;
    std::string group_dir = root + "/alt/bench";
    mkdir((root + "/alt").c_str(), 0755);
    mkdir(group_dir.c_str(), 0755);
    setup_group(root);

    printf("making %d articles in %s...\n", articles, group_dir.c_str());
    make_spool(group_dir, articles);
    std::string cat = "cd '" + group_dir + "' && ls | xargs cat > /dev/null";
    if (system(cat.c_str()) != 0)  // warm the cache for both readers
        return 1;
    auto start = std::chrono::steady_clock::now();
    if (system(cat.c_str()) != 0)
        return 1;
    double cat_time = seconds_since(start);

    start = std::chrono::steady_clock::now();
    load_group("alt.bench", "alt/bench");
    double load_time = seconds_since(start);
    printf("load_group, %d articles by header: %.3f s (%d loaded, %d threads)\n", articles,
           load_time, top, top_base);
    printf("cat of the same files:             %.3f s\n", cat_time);

    printf("threading %d in-memory records:\n", records);
    for (int sort_type = 0; sort_type <= 6; sort_type++)
        printf("  sort type %d: %.3f s\n", sort_type, time_threading(records, sort_type));
    printf("threading by size (sort type 0):\n");
    for (int count = records / 8; count <= records; count *= 2) {
        double t = time_threading(count, 0);
        printf("  %7d records: %.3f s, %.0f ns per record\n", count, t, t * 1e9 / count);
    }

    std::string remove = "rm -rf '" + root + "'";
    return system(remove.c_str()) == 0 ? 0 : 1;
}
