/* The floors that entering a big group is measured against: what the
 * wire and the disk cost with no work done on the data.
 *
 *   floor nntp HOST PORT GROUP    GROUP, then XOVER of its whole range,
 *                                 read to the final "." and not parsed
 *   floor index FILE DIR          FILE read line by line with fgets, then
 *                                 the names of DIR listed
 *   floor headers DIR             every article file of DIR opened, its
 *                                 first 8 KB read, and closed
 *
 * Each prints what it read, so that the work cannot be skipped.
 *
 *   cc -O2 -o floor bench/kiv/floor.c
 */
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int sock;
static char buf[1 << 16];
static size_t held;

/* Reads until the data held ends with end; returns the bytes read. */
static long read_until(const char *end) {
    size_t n = strlen(end);
    long total = 0;
    held = 0;
    for (;;) {
        if (held >= n && memcmp(buf + held - n, end, n) == 0)
            return total;
        if (held > n) { /* keep only the tail that may start the end mark */
            memmove(buf, buf + held - n, n);
            held = n;
        }
        ssize_t got = read(sock, buf + held, sizeof buf - held);
        if (got <= 0) {
            fprintf(stderr, "floor: connection ended\n");
            exit(1);
        }
        held += (size_t)got;
        total += got;
    }
}

static void say(const char *text) {
    if (write(sock, text, strlen(text)) < 0)
        exit(1);
}

static int nntp(const char *host, const char *port, const char *group) {
    struct addrinfo hints = {0}, *ai;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &ai) != 0)
        return 1;
    sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0 || connect(sock, ai->ai_addr, ai->ai_addrlen) != 0)
        return 1;
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    read_until("\r\n");
    char command[512];
    snprintf(command, sizeof command, "GROUP %s\r\n", group);
    say(command);
    read_until("\r\n");
    long count, first, last;
    buf[held] = '\0';
    if (sscanf(buf, "211 %ld %ld %ld", &count, &first, &last) != 3)
        return 1;
    snprintf(command, sizeof command, "XOVER %ld-%ld\r\n", first, last);
    say(command);
    long bytes = read_until("\r\n.\r\n");
    say("QUIT\r\n");
    printf("%ld\n", bytes);
    return 0;
}

static int index_file(const char *file, const char *dir) {
    FILE *fp = fopen(file, "r");
    if (!fp)
        return 1;
    char line[1024];
    long lines = 0;
    while (fgets(line, sizeof line, fp))
        lines++;
    fclose(fp);
    DIR *d = opendir(dir);
    if (!d)
        return 1;
    long names = 0;
    while (readdir(d))
        names++;
    closedir(d);
    printf("%ld %ld\n", lines, names);
    return 0;
}

static int headers(const char *dir) {
    DIR *d = opendir(dir);
    if (!d || chdir(dir) != 0)
        return 1;
    long bytes = 0;
    struct dirent *e;
    while ((e = readdir(d))) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        int fd = open(e->d_name, O_RDONLY);
        if (fd < 0)
            continue;
        ssize_t got = read(fd, buf, 8192);
        if (got > 0)
            bytes += got;
        close(fd);
    }
    closedir(d);
    printf("%ld\n", bytes);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "nntp") == 0)
        return nntp(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "index") == 0)
        return index_file(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "headers") == 0)
        return headers(argv[2]);
    fprintf(stderr, "usage: floor nntp HOST PORT GROUP | index FILE DIR | headers DIR\n");
    return 2;
}
