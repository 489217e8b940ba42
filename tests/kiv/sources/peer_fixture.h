// A small scripted NNTP peer on a loopback port, for the client's tests:
// each command is answered from a table by its prefix, and an answer (or
// the greeting) can also hang up, stay silent or trickle its bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One scripted exchange: a command prefix and the raw bytes answered.
// Special answers: "<close>" hangs up at once; "TEXT<hangup>" sends TEXT
// and then hangs up; "<silent>" answers nothing
// and waits for the client to hang up; "<trickle>TEXT" sends TEXT one byte
// a second.
using Script = std::vector<std::pair<std::string, std::string>>;

// A TCP socket bound to an unused port of address (IPv4, loopback by
// default), that port in *port.
inline int bind_loopback(int *port, const char *address = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, address, &addr.sin_addr);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

class ScriptedPeer {
public:
    ScriptedPeer(std::string greeting, Script script, const char *address = "127.0.0.1")
        : ScriptedPeer(std::move(greeting), std::vector<Script>{std::move(script)}, address) {}
    // Serves one connection per script, in turn.
    ScriptedPeer(std::string greeting, std::vector<Script> scripts,
                 const char *address = "127.0.0.1")
        : greeting_(std::move(greeting)), scripts_(std::move(scripts)) {
        listener_ = bind_loopback(&port_, address);
        listen(listener_, 4);
        thread_ = std::thread([this] {
            for (const Script &script : scripts_)
                if (!serve(script))
                    break;
        });
    }
    ~ScriptedPeer() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }
    int accepted() const { return accepted_; }

private:
    // False when no client came.
    bool serve(const Script &script) {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return false;
        accepted_++;
        if (!answer(fd, greeting_)) {
            close(fd);
            return true;
        }
        std::string pending;
        char buf[512];
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl == std::string::npos) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                pending.append(buf, static_cast<size_t>(n));
                continue;
            }
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            {
                std::lock_guard<std::mutex> hold(lock_);
                commands_.push_back(line);
            }
            std::string reply = "500 What?\r\n";
            for (const auto &[prefix, text] : script)
                if (strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0) {
                    reply = text;
                    break;
                }
            if (!answer(fd, reply) || strcasecmp(line.c_str(), "quit") == 0)
                break;
        }
        close(fd);
        return true;
    }
    // Sends one answer; false when the connection is to end.
    static bool answer(int fd, const std::string &text) {
        if (text == "<close>")
            return false;
        const std::string hangup = "<hangup>";
        if (text.size() >= hangup.size() && text.compare(text.size() - hangup.size(), hangup.size(), hangup) == 0) {
            answer(fd, text.substr(0, text.size() - hangup.size()));
            shutdown(fd, SHUT_RDWR);
            return false;
        }
        if (text == "<silent>") {
            char c;
            while (read(fd, &c, 1) > 0) {
            }
            return false;
        }
        if (text.rfind("<trickle>", 0) == 0) {
            for (char c : text.substr(9)) {
                if (send(fd, &c, 1, MSG_NOSIGNAL) != 1)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            return true;
        }
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }

    std::string greeting_;
    std::vector<Script> scripts_;
    int listener_ = -1;
    int port_ = 0;
    int accepted_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> commands_;
};
