// Active-file and newsrc speed.
//
// Writes an active file of GROUPS groups and a newsrc with one line per
// group, each holding a long list of read ranges, then times reading the
// active file into the group table, reading the newsrc into the selection
// list (every line parsed into its bitmap), and writing every line back
// from its bitmap.  The same files read by wc -l give the floor set by the
// file system.  Repeated at half and double the size, the times per group
// show whether reading grows linearly.
//
//     g++ -std=c++20 -O2 -Ikiv bench/kiv/newsrc_bench.cpp BUILD/kiv/libkivlib.a -ltinfo
//     ./a.out [GROUPS]

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "articles/newsrc.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "sources/active.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void set(char *dest, const std::string &value) { snprintf(dest, PATH_LEN, "%s", value.c_str()); }

// Group i holds 2,000 to 5,000 articles from low to high; the user has read
// everything below low and all but a few articles in every fifty.
void write_files(int groups, const std::string &active, const std::string &newsrc) {
    FILE *a = fopen(active.c_str(), "w");
    FILE *n = fopen(newsrc.c_str(), "w");
    for (int i = 0; i < groups; ++i) {
        int low = 1 + (i * 37) % 9000, high = low + 2000 + (i * 13) % 3000;
        fprintf(a, "bench.group%d.sub%d %d %d y\n", i, i % 97, high, low);
        fprintf(n, "bench.group%d.sub%d%s 1-%d", i, i % 97, i % 7 ? ":" : "!", low + 2);
        for (int k = low + 10; k + 40 <= high; k += 50)
            fprintf(n, ",%d-%d", k, k + 40 - i % 4);
        fputc('\n', n);
    }
    fclose(a);
    fclose(n);
}

double time_wc(const std::string &path) {
    auto start = std::chrono::steady_clock::now();
    std::string command = "wc -l '" + path + "' >/dev/null";
    if (system(command.c_str()) != 0)
        return -1;
    return seconds_since(start);
}

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void run(int groups, const std::string &dir) {
    std::string active = dir + "/active", newsrc = dir + "/.newsrc";
    set(active_file_path, active);
    set(newsrc_path, newsrc);
    set(new_newsrc_path, dir + "/.newnewsrc");
    write_files(groups, active, newsrc);
    double wc_active = time_wc(active), wc_newsrc = time_wc(newsrc);

    free_group_table();
    group_capacity = INITIAL_GROUP_CAPACITY;
    grow_group_table();
    auto start = std::chrono::steady_clock::now();
    read_active_file();
    double read_active = seconds_since(start);

    start = std::chrono::steady_clock::now();
    load_newsrc(0);
    double read_newsrc = seconds_since(start);

    for (int i = 0; i < selection_count; ++i)
        group_table[selection_list[i]].newsrc.changed = 1;
    std::string before = newsrc + ".before";
    std::string copy = "cp '" + newsrc + "' '" + before + "'";
    if (system(copy.c_str()) != 0)
        return;
    start = std::chrono::steady_clock::now();
    write_group_line("", -1, 0);
    double write_newsrc = seconds_since(start);
    std::string compare = "cmp -s '" + newsrc + "' '" + before + "'";
    bool same = system(compare.c_str()) == 0;

    printf("%7d groups  active %6.1f MB  newsrc %6.1f MB\n", groups, file_size(active) / 1e6,
           file_size(newsrc) / 1e6);
    printf("  read active file  %7.3f s  (%5.2f us/group)   wc -l %6.3f s\n", read_active,
           read_active * 1e6 / groups, wc_active);
    printf("  read newsrc       %7.3f s  (%5.2f us/group)   wc -l %6.3f s\n", read_newsrc,
           read_newsrc * 1e6 / groups, wc_newsrc);
    printf("  write newsrc      %7.3f s  (%5.2f us/group)   round trip %s\n", write_newsrc,
           write_newsrc * 1e6 / groups, same ? "identical" : "DIFFERENT");
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    int groups = argc > 1 ? atoi(argv[1]) : 100000;
    char dir[] = "/tmp/newsrc_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    set(home_dir, dir);
    set(private_dir, dir);
    set(spool_dir, std::string(dir) + "/spool");
    plain_output = 1;
    batch_mode = 1;
    init_tables();
    for (int n : {groups / 2, groups, groups * 2})
        run(n, dir);
    std::string clean = std::string("rm -rf '") + dir + "'";
    return system(clean.c_str()) == 0 ? 0 : 1;
}
