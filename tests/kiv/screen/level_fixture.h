// Fixture for the reading levels: a news spool built by scripts/mkspool.py
// in a temporary directory, a home directory with a newsrc, and a child on a
// pseudo-terminal that runs the start-up steps the levels need (tables,
// settings, active file, newsrc, terminal) and then the selection level.
// The checks read the screen model and the newsrc left behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "articles/newsrc.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "pty_session.h"
#include "core/options.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "sources/active.h"
#include "sources/attrib.h"
#include "sources/nntp.h"


namespace level_test {

class Spool {
  public:
    // description: mkspool's text; newsrc: the user's newsrc (null: none).
    Spool(const std::string &description, const char *newsrc) {
        char name[] = "/tmp/kivlevel.XXXXXX";
        root_ = mkdtemp(name) ? name : "";
        std::filesystem::create_directories(root_ + "/home");
        write(root_ + "/spool.txt", description);
        std::string command = "/usr/bin/python3 " TEST_SOURCE_DIR "/../scripts/mkspool.py " +
                              root_ + "/spool.txt " + root_ + "/news >/dev/null";
        built_ = system(command.c_str()) == 0;
        if (newsrc != nullptr)
            write(newsrc_path(), newsrc);
    }
    ~Spool() {
        if (!root_.empty())
            std::filesystem::remove_all(root_);
    }
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    bool built() const { return built_; }
    std::string home() const { return root_ + "/home"; }
    std::string newsrc_path() const { return home() + "/.newsrc"; }
    std::string newsrc() const { return read(newsrc_path()); }
    // Environment for the child: paths into the spool, TERM, no size overrides.
    std::vector<std::string> env(const char *term = "xterm") const {
        return {"HOME=" + home(), "KIV_HOMEDIR=" + home(), "KIV_LIBDIR=" + root_ + "/news/lib",
                "KIV_SPOOLDIR=" + root_ + "/news/spool", "KIV_NOVROOTDIR=" + root_ + "/news/spool",
                "KIV_INDEXDIR=" + root_ + "/index", std::string("TERM=") + term, "LINES",
                "COLUMNS", "TERMCAP", "TERMINFO", "NNTPSERVER", "KIVRC", "TZ=UTC"};
    }

    static std::string read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string &path, const std::string &text) {
        std::ofstream out(path);
        out << text;
    }

  private:
    std::string root_;
    bool built_ = false;
};

// Child: start-up as far as the selection level needs it, then the level.
// settings runs after the option defaults, before the groups are read.
inline int run_reader(void (*settings)() = nullptr) {
    strcpy(program_name, "kiv");
    plain_output = 1;
    init_tables();
    init_settings();
    check_new_groups = 0;
    if (settings != nullptr)
        settings();
    read_active_file();
    load_group_attributes();
    load_newsgroups_descriptions();
    load_newsrc(1);
    set_selection_view(show_only_unread_groups, "");
    if (!setup_screen())
        return 3;
    init_screen();
    pty_test::ready();
    install_selection_links();
    selection_level(0);
}

inline size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct Session {
    pty_test::Result result;
    pty_test::Screen screen;
    std::string row(int r) const { return screen.text(r); }
    // The whole screen, for failure messages.
    std::string dump() const {
        std::string all;
        for (size_t r = 0; r < screen.rows.size(); ++r)
            all += screen.text(static_cast<int>(r)) + "\n";
        return all;
    }
    // The row holding text, or -1.
    int find(const std::string &text) const {
        for (size_t r = 0; r < screen.rows.size(); ++r)
            if (screen.rows[r].find(text) != std::string::npos)
                return static_cast<int>(r);
        return -1;
    }
    // The inverse-video cells of row r as 'i' / ' '.
    bool inverse_at(int r, int c) const { return screen.inverse_cells[r][c] == 'i'; }
};

// A mouse report: button, column and row as the terminal sends them.
inline std::string click(int button, int col, int row) {
    return std::string("\033[M") + static_cast<char>(32 + button) + static_cast<char>(33 + col) +
           static_cast<char>(33 + row);
}

// A pause of about 300 ms among the keys: lets a group load before the
// next key (a key typed while loading abandons it).
inline const std::string WAIT = "<wait>";

// Types keys (one step each) into the reader and returns the final screen.
inline Session run_keys(const Spool &spool, int rows, int cols, const std::vector<std::string> &keys,
                    void (*settings)() = nullptr, const char *term = "xterm") {
    std::vector<pty_test::Step> steps;
    for (const std::string &k : keys) {
        if (k == WAIT)
            steps.insert(steps.end(), 30, pty_test::Step{});
        else
            steps.push_back({k});
    }
    pty_test::Result result =
        pty_test::run(rows, cols, spool.env(term), steps, [settings] { return run_reader(settings); });
    // The screen as it was before the exit path cleared it, and before
    // quitting wrote the options file ("Saving..." on the message line).
    std::string shown = result.output;
    size_t end = shown.rfind("\033[?1049l");
    if (end != std::string::npos) {
        size_t clear = shown.rfind("\033[2J", end);
        shown.resize(clear != std::string::npos ? clear : end);
        size_t saving = shown.rfind("Saving...");
        std::string to_message_line = "\033[" + std::to_string(rows) + ";1H";
        size_t move = saving != std::string::npos ? shown.rfind(to_message_line, saving)
                                                  : std::string::npos;
        if (move != std::string::npos && saving - move < 16)
            shown.resize(move);
    }
    pty_test::Screen screen(rows, cols);
    screen.feed(shown);
    return {result, screen};
}

}  // namespace level_test
