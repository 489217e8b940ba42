// Entering a big group over the news server link, the way the newsreader
// does it (GROUP and LISTGROUP for the article list, then the overview
// through XOVER read to its end), over plain TCP, TLS, or TLS with
// COMPRESS DEFLATE.  Run by bench/kiv/tls_bench.py, which starts the
// server; by hand:
//
//     NNTPSERVER=nntps://127.0.0.1:PORT SSL_CERT_FILE=ca.pem ./tls_bench GROUP compress
//
// Prints one line: seconds, bytes received from the network, overview lines.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "sources/access.h"
#include "sources/nntp.h"
#include "sources/transport.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s GROUP plain|compress\n", argv[0]);
        return 2;
    }
    static char name[1024];
    snprintf(name, sizeof name, "%s", argv[1]);
    init_tables();
    read_news_via_nntp = 1;
    batch_mode = 1;
    nntp_compression = strcmp(argv[2], "compress") == 0 ? 2 : 0;
    snprintf(home_dir, sizeof home_dir, "%s", getenv("HOME") ? getenv("HOME") : "/tmp");
    snprintf(user_name, sizeof user_name, "bench");
    group_table[0] = group_rec{};
    group_table[0].name = name;
    group_table[0].group_type = GROUP_NEWS;
    group_count = 1;
    selection_list[0] = 0;
    selection_count = 1;
    current_group = 0;

    auto start = std::chrono::steady_clock::now();
    if (nntp_open() != 0)
        return 1;
    if (strcmp(argv[2], "compress") == 0 && !link_compressed()) {
        fprintf(stderr, "the server did not start compression\n");
        return 1;
    }
    setup_base(name, name);
    long lines = 0;
    if (top_base > 0) {
        FILE *fp = open_xover_fp(name, thread_base[0], thread_base[top_base - 1]);
        char line[4096];
        while (fp && fgets(line, sizeof line, fp))
            lines++;
        if (fp)
            fclose(fp);
    }
    unsigned long long bytes = link_bytes_in;
    nntp_close();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%.3f %llu %ld %d\n", seconds, bytes, lines, top_base);
    return 0;
}
