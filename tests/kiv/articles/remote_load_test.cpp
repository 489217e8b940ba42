// Loading a group from a news server and from a local spool gives the
// same article records.  The server is started by test_remote_load.py,
// which runs this program with KIV_TEST_NNTPSERVER and KIV_TEST_GROUPS
// set (and KIV_TEST_UNLOADED, "group:number,...", naming the articles the
// server is expected not to give); run alone, the test is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "articles/load.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/active.h"
#include "sources/nntp.h"

namespace {

struct Record {
    long number;
    std::string subject, from, realname;
    long date;
    int lines;
    bool operator==(const Record &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Record &r) {
    return os << r.number << " [" << r.subject << "] [" << r.from << "] [" << r.realname << "] "
              << r.date << " " << r.lines;
}

std::vector<Record> loaded(const char *group) {
    // As the selection level does: the group being read is the current one.
    int g = find_group(group);
    EXPECT_GE(g, 0) << group;
    selection_list[0] = g;
    selection_count = 1;
    current_group = 0;
    EXPECT_EQ(load_group(group, group_path(group)), 1);
    std::vector<Record> out;
    for (int i = 0; i < top; ++i) {
        const article_rec &a = art_table[i];
        if (a.thread_next == ART_ABSENT)
            continue;
        out.push_back({a.number, a.subject ? a.subject : "", a.from ? a.from : "",
                       a.realname ? a.realname : "", static_cast<long>(a.date), a.lines});
    }
    std::sort(out.begin(), out.end(), [](const Record &x, const Record &y) { return x.number < y.number; });
    return out;
}

TEST(RemoteLoad, XoverMatchesLocalHeaders) {
    const char *server = getenv("KIV_TEST_NNTPSERVER");
    const char *groups = getenv("KIV_TEST_GROUPS");
    if (server == nullptr || groups == nullptr)
        GTEST_SKIP() << "run by test_remote_load.py";
    init_tables();
    init_settings();
    batch_mode = 1;
    check_new_groups = 0;

    // From the server.
    read_news_via_nntp = 1;
    setenv("NNTPSERVER", server, 1);
    ASSERT_EQ(nntp_open(), 0);
    if (!getenv("KIV_TEST_NO_XOVER")) {
        ASSERT_TRUE(server_has_xover);
    }
    read_active_file();
    std::vector<std::string> names;
    for (const char *p = groups; *p;) {
        const char *comma = strchr(p, ',');
        names.emplace_back(p, comma ? static_cast<size_t>(comma - p) : strlen(p));
        p = comma ? comma + 1 : p + strlen(p);
    }
    std::vector<std::vector<Record>> remote;
    for (const std::string &g : names) {
        ASSERT_GE(find_group(g.c_str()), 0) << g;
        remote.push_back(loaded(g.c_str()));
        EXPECT_FALSE(remote.back().empty()) << g;
    }
    nntp_close();

    // From the local spool, by reading every article's header, with index
    // files of its own.
    char fresh_index[] = "/tmp/kiv_remote_indexXXXXXX";
    ASSERT_NE(mkdtemp(fresh_index), nullptr);
    snprintf(index_dir, sizeof index_dir, "%s", fresh_index);
    read_news_via_nntp = 0;
    free_group_table();
    group_capacity = INITIAL_GROUP_CAPACITY;
    grow_group_table();
    read_active_file();
    const char *unloaded = getenv("KIV_TEST_UNLOADED");
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<Record> local = loaded(names[i].c_str());
        std::erase_if(local, [&](const Record &r) {
            std::string key = names[i] + ":" + std::to_string(r.number);
            std::string list = std::string(",") + (unloaded ? unloaded : "") + ",";
            return list.find("," + key + ",") != std::string::npos;
        });
        EXPECT_EQ(remote[i], local) << names[i];
    }
    std::string cleanup = std::string("rm -rf ") + fresh_index;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
