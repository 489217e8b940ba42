// Test fixture for the terminal layer: runs a piece of the newsreader in a
// child process on a fresh pseudo-terminal, types keys into it and collects
// what it wrote, what it reported back, its exit status and the terminal
// settings it left behind. A small screen model turns the output into rows
// of text for the checks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pty_test {

// One step of typing: an optional window resize, then keys. Each step is
// sent on its own, after a pause, so a step boundary is a read boundary.
struct Step {
    std::string keys;
    int rows = 0;  // resize to rows x cols first when rows > 0
    int cols = 0;
};

struct Result {
    int status = -1;          // exit status, or 128 + signal
    std::string output;       // everything the child wrote to the terminal
    std::string report;       // what the child sent through report()
    tcflag_t start_lflag = 0; // local modes before the child ran
    tcflag_t end_lflag = 0;   // local modes after it ended
};

inline int report_fd = -1;  // child side of the report pipe
inline int ready_fd = -1;   // child side of the ready pipe

// Child: sends text to the parent (kept apart from the terminal output).
inline void report(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0 && write(report_fd, text, n < (int)sizeof text ? n : sizeof text - 1) < 0)
        _exit(99);
}

// Child: the parent starts typing once this is called (raw mode is on).
inline void ready() {
    if (write(ready_fd, "r", 1) != 1)
        _exit(99);
}

// Runs body in a child whose standard input, output and error are a new
// pseudo-terminal of rows x cols; env holds variables to set ("name=value")
// or to remove ("name"). The child ends with exit(body()), so handlers
// registered with atexit run.
inline Result run(int rows, int cols, const std::vector<std::string> &env,
                  const std::vector<Step> &steps, const std::function<int()> &body) {
    Result result;
    int report_pipe[2], ready_pipe[2];
    if (pipe(report_pipe) != 0 || pipe(ready_pipe) != 0)
        return result;
    struct winsize size = {};
    size.ws_row = rows;
    size.ws_col = cols;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return result;
    // The modes before the child runs, read before it exists: a child that
    // runs first could have changed them already.
    struct termios settings;
    if (tcgetattr(slave, &settings) == 0)
        result.start_lflag = settings.c_lflag;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(master);
        close(slave);
        return result;
    }
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0)
            _exit(99);
        close(report_pipe[0]);
        close(ready_pipe[0]);
        report_fd = report_pipe[1];
        ready_fd = ready_pipe[1];
        for (const std::string &item : env) {
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                unsetenv(item.c_str());
            else
                setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        }
        int status = body();
        fflush(stdout);
        fflush(stderr);
        exit(status);
    }
    close(slave);
    close(report_pipe[1]);
    close(ready_pipe[1]);

    auto drain = [&](int fd, std::string *into) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            into->append(buf, n);
        return n > 0;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool is_ready = false, master_open = true, report_open = true;
    size_t next_step = 0;
    auto pause_until = std::chrono::steady_clock::now();
    std::string ready_bytes;
    while (master_open || report_open) {
        auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (is_ready && next_step < steps.size() && now >= pause_until) {
            const Step &step = steps[next_step++];
            if (step.rows > 0) {
                struct winsize resized = {};
                resized.ws_row = step.rows;
                resized.ws_col = step.cols;
                ioctl(master, TIOCSWINSZ, &resized);
            }
            if (!step.keys.empty() && write(master, step.keys.data(), step.keys.size()) < 0)
                break;
            pause_until = now + std::chrono::milliseconds(10);
        }
        struct pollfd fds[3] = {{master, POLLIN, 0}, {report_pipe[0], POLLIN, 0},
                                {ready_pipe[0], POLLIN, 0}};
        int nfds = is_ready ? 2 : 3;
        if (!master_open)
            fds[0].fd = -1;
        if (!report_open)
            fds[1].fd = -1;
        poll(fds, nfds, 5);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            master_open = drain(master, &result.output);
        if (fds[1].revents & (POLLIN | POLLHUP))
            report_open = drain(report_pipe[0], &result.report);
        if (!is_ready && (fds[2].revents & (POLLIN | POLLHUP))) {
            drain(ready_pipe[0], &ready_bytes);
            is_ready = true;  // ready, or the child ended without saying so
            pause_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        }
    }
    if (tcgetattr(master, &settings) == 0)
        result.end_lflag = settings.c_lflag;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(master);
    close(report_pipe[0]);
    close(ready_pipe[0]);
    // The child's own faults show up in its terminal output.
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("runtime error:"), std::string::npos) << result.output;
    return result;
}

// A small model of a character terminal: enough of the control sequences
// that xterm and vt100 descriptions use for cursor motion and clearing.
struct Screen {
    std::vector<std::string> rows;
    int row = 0, col = 0;
    int bells = 0;
    bool inverse = false;
    std::vector<std::string> inverse_cells;  // 'i' where a cell was written in inverse

    Screen(int height, int width)
        : rows(height, std::string(width, ' ')), inverse_cells(height, std::string(width, ' ')) {}

    int width() const { return (int)rows[0].size(); }

    void put(char c) {
        if (col >= width())
            col = width() - 1;
        rows[row][col] = c;
        inverse_cells[row][col] = inverse ? 'i' : ' ';
        ++col;
    }

    void feed(const std::string &data) {
        for (size_t i = 0; i < data.size(); ++i) {
            char c = data[i];
            if (c == '\033' && i + 1 < data.size() && data[i + 1] == '[') {
                size_t j = i + 2;
                std::string params;
                while (j < data.size() && (isdigit((unsigned char)data[j]) || data[j] == ';' || data[j] == '?'))
                    params += data[j++];
                if (j < data.size())
                    control(data[j], params);
                i = j;
            } else if (c == '\033') {
                ++i;  // two-byte sequences: ignored
                if (i < data.size() && (data[i] == '(' || data[i] == ')'))
                    ++i;
            } else if (c == '\b') {
                if (col > 0)
                    --col;
            } else if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                if (row + 1 < (int)rows.size())
                    ++row;
            } else if (c == '\a') {
                ++bells;
            } else if ((unsigned char)c >= ' ' && c != 127) {
                put(c);
            }
        }
    }

    void control(char final, const std::string &params) {
        std::vector<int> n;
        if (!params.empty() && params[0] != '?') {
            n.push_back(0);
            for (char c : params) {
                if (c == ';')
                    n.push_back(0);
                else
                    n.back() = n.back() * 10 + (c - '0');
            }
        }
        auto arg = [&](size_t k, int fallback) {
            return k < n.size() && n[k] != 0 ? n[k] : fallback;
        };
        switch (final) {
        case 'H':
        case 'f':
            row = arg(0, 1) - 1;
            col = arg(1, 1) - 1;
            break;
        case 'K':
            for (int k = col; k < width(); ++k)
                rows[row][k] = ' ';
            break;
        case 'J':
            if (arg(0, 0) == 2) {
                for (std::string &r : rows)
                    r.assign(width(), ' ');
            } else {
                for (int k = col; k < width(); ++k)
                    rows[row][k] = ' ';
                for (size_t r = row + 1; r < rows.size(); ++r)
                    rows[r].assign(width(), ' ');
            }
            break;
        case 'm':
            inverse = arg(0, 0) == 7 || arg(0, 0) == 4;
            break;
        default:
            break;
        }
    }

    // Row r without its trailing blanks.
    std::string text(int r) const {
        std::string line = rows[r];
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }
};

inline Screen screen_of(const Result &result, int height, int width) {
    Screen screen(height, width);
    screen.feed(result.output);
    return screen;
}

}  // namespace pty_test
