// Submission.  Every article first loses the header lines left empty and
// gets the ones it must carry:
// a Message-ID of our own (so that its Cancel-Lock can be made before the
// server sees it), the Cancel-Lock, the MIME lines when the text is not
// plain ASCII, and last of all the newsreader's own line.  Each of these
// rewrites goes through a new file made beside the article, which then
// replaces it, so that the article is never half-written.
//
// The built-in submitter sends the article over the connection the reader
// already has: "post", the Path and From lines it makes itself, the file
// with dot-stuffing in lines of at most 511 bytes, and ".".  Otherwise the
// news system's inews program gets the file on its standard input.

#include "post/submit.h"

#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "articles/mime.h"
#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/util.h"
#include "post/cancel_lock.h"
#include "sources/access.h"
#include "sources/nntp.h"

char inews_gateway[1024] = "";
char inews_domain[1024] = "";
char inews_dir[1024] = "/usr/lib/news/bin";

namespace {

constexpr int PIECE_SIZE = 512;   // pieces of at most 511 bytes go to the server

const char *const gateway_problem = "PROBLEM_WITH_INEWS_GATEWAY_FILE";
const char *const domain_problem = "PROBLEM_WITH_INEWS_DOMAIN_FILE";
// Where a host without its own setting finds its news or mail name.
const char *const host_name_files[] = {"/usr/lib/news/sitename", "/usr/lib/news/mailname",
                                       "/etc/mailname"};

// The header of a file as its lines (newlines kept) and what follows.
struct split_article {
    std::vector<std::string> header;   // lines before the first empty line
    std::string rest;                  // the empty line and the body
    bool has_end = false;              // an empty line ends the header
};

bool read_article(const char *path, split_article &art) {
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return false;
    std::string line;
    int c;
    bool in_header = true;
    while ((c = getc(fp)) != EOF) {
        line += static_cast<char>(c);
        if (c != '\n')
            continue;
        if (in_header && line == "\n") {
            in_header = false;
            art.has_end = true;
        }
        if (in_header)
            art.header.push_back(line);
        else
            art.rest += line;
        line.clear();
    }
    bool ok = !ferror(fp);
    fclose(fp);
    if (!line.empty()) {
        if (in_header)
            art.header.push_back(line);
        else
            art.rest += line;
    }
    return ok;
}

// Writes art into out and closes it; false when anything failed.
bool write_and_close(FILE *out, const split_article &art) {
    for (const std::string &line : art.header)
        fputs(line.c_str(), out);
    fwrite(art.rest.data(), 1, art.rest.size(), out);
    bool ok = fflush(out) == 0 && !ferror(out);
    return fclose(out) == 0 && ok;
}

// Writes art into a new file beside path and puts it in place, keeping
// the file's mode.  False when anything failed (path is then unchanged).
bool write_article(const char *path, const split_article &art) {
    char temp[PATH_LEN + 8];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp))
        return false;
    FILE *out = make_temp_file(temp, "w");
    if (out == nullptr)
        return false;
    struct stat st;
    if (stat(path, &st) == 0)
        fchmod(fileno(out), st.st_mode & 07777);
    if (!write_and_close(out, art) || !replace_file(temp, path)) {
        unlink(temp);
        return false;
    }
    return true;
}

// True when the header line is named name (any case).
bool named(const std::string &line, const char *name) {
    size_t n = strlen(name);
    return line.size() > n && line[n] == ':' && strncasecmp(line.c_str(), name, n) == 0;
}

// Removes the header lines named name with their continuation lines.
void drop_lines(split_article &art, const char *name) {
    std::vector<std::string> kept;
    bool dropping = false;
    for (const std::string &line : art.header) {
        if (dropping && (line[0] == ' ' || line[0] == '\t'))
            continue;
        dropping = named(line, name);
        if (!dropping)
            kept.push_back(line);
    }
    art.header.swap(kept);
}

// The value of the first header line named name, or "".
std::string value_of(const split_article &art, const char *name) {
    for (const std::string &line : art.header)
        if (named(line, name)) {
            std::string value = line.substr(strlen(name) + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
                value.pop_back();
            size_t start = value.find_first_not_of(' ');
            return start == std::string::npos ? "" : value.substr(start);
        }
    return "";
}

bool has_eight_bit(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

// Non-ASCII text of a header line is made fit for the header here (the
// one place where header words get their MIME encoding); ASCII passes
// unchanged.
std::string encode_header_line(const std::string &line) { return encode_header_field(line); }

// "$NAME" names an environment variable (taken when set); "/path" a file
// whose first line is the value (problem when unreadable or empty); other
// text is the value itself.
void resolve_setting(const char *setting, const char *problem, char *out) {
    const char *text = setting;
    if (text[0] == '$' && text[1] != '\0') {
        if (const char *value = getenv(text + 1))
            text = value;
    }
    if (text[0] == '/') {
        if (!read_first_line(text, out, PATH_LEN) || out[0] == '\0')
            copy_text(out, problem, PATH_LEN);
    } else {
        copy_text(out, text, PATH_LEN);
    }
}

// The host's own name as the name service knows it.
void canonical_host_name(char *out) {
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        copy_text(name, "localhost", sizeof name);
    name[sizeof name - 1] = '\0';
    copy_text(out, name, PATH_LEN);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
        if (found != nullptr && found->ai_canonname != nullptr && found->ai_canonname[0])
            copy_text(out, found->ai_canonname, PATH_LEN);
        freeaddrinfo(found);
    }
}

// The user's own choice of the host of the From line: FROMHOST, else the
// first line of private_dir/fromhost.  A host without a domain of its own
// (the usual case on a machine that is not a mail server) gives addresses
// that today's servers refuse, so users need a way to name it.
bool from_host_override(char *out) {
    const char *env = getenv("FROMHOST");
    if (env != nullptr && env[0] != '\0') {
        copy_text(out, env, PATH_LEN);
        return true;
    }
    char file[PATH_LEN];
    join_path(file, sizeof file, private_dir, "fromhost");
    return private_dir[0] && read_first_line(file, out, PATH_LEN) && out[0] != '\0';
}

// The host part of our addresses: the gateway's host with the domain rules.
void address_host(const char *host, char *out) {
    if (from_host_override(out))
        return;
    if (inews_domain[0] == '\0') {
        copy_text(out, host, PATH_LEN);
        return;
    }
    char domain[PATH_LEN];
    resolve_setting(inews_domain, domain_problem, domain);
    if (domain[0] == '.') {
        std::string first(host, strcspn(host, "."));
        snprintf(out, PATH_LEN, "%s%s", first.c_str(), domain);
    } else {
        copy_text(out, domain, PATH_LEN);
    }
}

// Removes header lines the user left empty (the template's Summary and
// Keywords, an empty Distribution): servers may refuse empty fields.
bool drop_empty_lines(split_article &art) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < art.header.size(); ++i) {
        const std::string &line = art.header[i];
        size_t colon = line.find(':');
        bool continued = i + 1 < art.header.size() &&
                         (art.header[i + 1][0] == ' ' || art.header[i + 1][0] == '\t');
        bool empty = colon != std::string::npos && line[0] != ' ' && line[0] != '\t' &&
                     line.find_first_not_of(" \t\n", colon + 1) == std::string::npos;
        if (!empty || continued)
            kept.push_back(line);
    }
    bool changed = kept.size() != art.header.size();
    art.header.swap(kept);
    return changed;
}

// Makes the text of an article or letter fit for the network: header
// lines with non-ASCII text get encoded words, and a non-ASCII body the
// MIME lines that declare it UTF-8 text sent 8bit, each unless the user
// wrote it already.  True when anything changed.
bool encode_for_mime(split_article &art) {
    bool changed = false;
    for (std::string &line : art.header)
        if (has_eight_bit(line)) {
            line = encode_header_line(line);
            changed = true;
        }
    if (!value_of(art, "MIME-Version").empty())
        return changed;
    std::string lines = mime_body_headers(art.rest);
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = lines.substr(start, end + 1 - start);
        std::string name = line.substr(0, line.find(':'));
        if (name == "MIME-Version" || value_of(art, name.c_str()).empty()) {
            art.header.push_back(line);
            changed = true;
        }
    }
    return changed;
}

// Adds what a news article of ours carries besides the user's lines.
void complete_news_header(const char *path) {
    split_article art;
    if (!read_article(path, art) || !art.has_end)
        return;
    bool dropped = drop_empty_lines(art);
    std::vector<std::string> added;
    std::string message_id = value_of(art, "Message-ID");
    if (message_id.empty()) {
        char id[PATH_LEN];
        make_message_id(id);
        message_id = id;
        if (!message_id.empty())
            added.push_back("Message-ID: " + message_id + "\n");
    }
    if (!message_id.empty() && value_of(art, "Cancel-Lock").empty()) {
        char lock[PATH_LEN];
        if (make_cancel_lock(message_id.c_str(), lock, sizeof lock))
            added.push_back(std::string("Cancel-Lock: ") + lock + "\n");
    }
    art.header.insert(art.header.end(), added.begin(), added.end());
    if (encode_for_mime(art) || !added.empty() || dropped)
        write_article(path, art);
}

bool current_group_is_mail() {
    return current_group >= 0 && current_group < selection_count &&
           group_table[selection_list[current_group]].group_type == GROUP_MAIL;
}

// Sends one piece of an article line, dot-stuffed.
void send_piece(const char *piece) {
    if (piece[0] == '.') {
        std::string stuffed = std::string(".") + piece;
        send_command(stuffed.c_str());
    } else {
        send_command(piece);
    }
}

}  // namespace

std::string mime_letter_copy(const char *path) {
    split_article art;
    if (!read_article(path, art) || !art.has_end || !encode_for_mime(art))
        return "";
    char temp[PATH_LEN + 8];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp))
        return "";
    FILE *out = make_temp_file(temp, "w");
    if (out == nullptr)
        return "";
    if (!write_and_close(out, art)) {
        unlink(temp);
        return "";
    }
    return temp;
}

int submit_article(const char *path) {
    complete_news_header(path);
    insert_newsreader_header(path);
    if (read_news_via_nntp && use_builtin_inews)
        return submit_inews(path);
    char quoted[PATH_LEN + 64];
    if (shell_quote(path, quoted, sizeof quoted) == 0)
        return 0;
    // KIV_INEWSDIR names another directory for inews, as KIV_LIBDIR does
    // for the news system's files.
    const char *dir = getenv_default("KIV_INEWSDIR", inews_dir);
    char program[PATH_LEN + 16];
    snprintf(program, sizeof program, "%s/inews", dir);
    char quoted_program[2 * PATH_LEN];
    if (shell_quote(program, quoted_program, sizeof quoted_program) == 0)
        return 0;
    char command[4 * PATH_LEN];
    snprintf(command, sizeof command, "%s -h < %s", quoted_program, quoted);
    return run_command(command);
}

void insert_newsreader_header(const char *path) {
    split_article art;
    if (!read_article(path, art) || !art.has_end)
        return;
    drop_lines(art, "X-Newsreader");
    drop_lines(art, "X-Mailer");
    char line[256];
    snprintf(line, sizeof line, "%s: KIV [version %s PL%s]\n",
             current_group_is_mail() ? "X-Mailer" : "X-Newsreader", KIV_VERSION, KIV_PATCHLEVEL);
    art.header.push_back(line);
    write_article(path, art);
}

int submit_inews(const char *path) {
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return 0;
    char reply[REPLY_LINE_SIZE];
    send_command("post");
    if (read_reply_code(reply, sizeof reply) != 340) {
        fclose(fp);
        error_message("%s", filter_control_chars(reply).c_str());
        return 0;
    }
    char host[PATH_LEN], login[PATH_LEN], full_name[PATH_LEN], from[PATH_LEN];
    find_host_part(host);
    find_user_identity(login, full_name);
    build_from_line(login, host, full_name, from);
    char line[PATH_LEN + 16];
    snprintf(line, sizeof line, "Path: %s", login);
    send_command(line);
    snprintf(line, sizeof line, "From: %s", encode_header_line(from).c_str());
    send_command(line);

    char piece[PIECE_SIZE];
    while (fgets(piece, sizeof piece, fp) != nullptr) {
        size_t n = strlen(piece);
        if (n > 0 && piece[n - 1] == '\n')
            piece[n - 1] = '\0';
        send_piece(piece);
    }
    fclose(fp);
    send_command(".");
    if (read_reply_code(reply, sizeof reply) == 240)
        return 1;
    error_message("%s", filter_control_chars(reply).c_str());
    return 0;
}

void find_host_part(char *out) {
    if (inews_gateway[0] != '\0') {
        resolve_setting(inews_gateway, gateway_problem, out);
        return;
    }
    for (const char *file : host_name_files)
        if (read_first_line(file, out, PATH_LEN) && out[0] != '\0')
            return;
    canonical_host_name(out);
}

void find_user_identity(char *login, char *full_name) {
    std::string name;
    if (const char *env = getenv("NAME")) {
        name = env;
    } else {
        std::string gecos(user_password.gecos, strcspn(user_password.gecos, ","));
        for (char c : gecos) {
            if (c != '&') {
                name += c;
                continue;
            }
            std::string user = user_name;
            if (!user.empty() && user[0] >= 'a' && user[0] <= 'z')
                user[0] = static_cast<char>(user[0] - 'a' + 'A');
            name += user;
        }
    }
    const char *user = getenv("USER");
    copy_text(login, user ? user : user_name, IDENTITY_PART_LEN);
    copy_text(full_name, name.c_str(), IDENTITY_PART_LEN);
}

void build_from_line(const char *login, const char *host, const char *full_name, char *out) {
    char address[PATH_LEN];
    char override[PATH_LEN];
    if (!from_host_override(override) && inews_domain[0] == '\0' && host[0] == '%')
        snprintf(address, sizeof address, "%s%s", login, host);
    else {
        char domain_host[PATH_LEN];
        address_host(host, domain_host);
        snprintf(address, sizeof address, "%s@%s", login, domain_host);
    }
    // An empty full name leaves out the comment rather than writing "()".
    if (full_name[0] != '\0')
        snprintf(out, PATH_LEN, "%s (%s)", address, full_name);
    else
        copy_text(out, address, PATH_LEN);
}

void make_message_id(char *out) {
    char host[PATH_LEN], domain_host[PATH_LEN];
    find_host_part(host);
    address_host(host, domain_host);
    if (domain_host[0] == '%' || strchr(domain_host, '@') != nullptr || domain_host[0] == '\0')
        canonical_host_name(domain_host);
    if (strchr(domain_host, '.') == nullptr) {
        out[0] = '\0';   // no domain: better no id of ours than one the server refuses
        return;
    }
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        unsigned long mix = static_cast<unsigned long>(time(nullptr)) ^ (static_cast<unsigned long>(getpid()) << 16);
        memcpy(random, &mix, sizeof random < sizeof mix ? sizeof random : sizeof mix);
    }
    char tail[17];
    for (size_t i = 0; i < sizeof random; ++i)
        snprintf(tail + 2 * i, 3, "%02x", random[i]);
    snprintf(out, PATH_LEN, "<kiv.%lx.%d.%s@%s>", static_cast<unsigned long>(time(nullptr)),
             static_cast<int>(getpid()), tail, domain_host);
}
