// The user's cancel secret and the Cancel-Lock and Cancel-Key texts made
// from it with the canlock library.  The secret is 64 random bytes in a
// file of the private directory that only the user can read.  It is made
// on first use with O_EXCL, so that two runs cannot each make their own,
// and opened with O_NOFOLLOW so that a planted link cannot point it
// elsewhere.  The key of an article is the HMAC of the user's login name
// and the article's Message-ID under the secret, as RFC 8315 suggests;
// the lock is the hash of that key.

#include "post/cancel_lock.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <canlock.h>
}

#include "core/runmode.h"
#include "core/settings.h"
#include "core/util.h"

namespace {

bool random_bytes(unsigned char *buf, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(buf + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A regular file of ours that nobody else can read.
bool private_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(CANCEL_SECRET_SIZE);
}

// Reads the secret, making it first when there is none yet.
bool load_secret(unsigned char *secret) {
    char path[PATH_LEN];
    cancel_secret_path(path, sizeof path);
    if (path[0] == '\0')
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            bool ok = private_file(fd) && read_all(fd, secret, CANCEL_SECRET_SIZE);
            close(fd);
            return ok;
        }
        if (errno != ENOENT)
            return false;
        unsigned char fresh[CANCEL_SECRET_SIZE];
        if (!random_bytes(fresh, sizeof fresh))
            return false;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            cl_clear_secret(fresh, sizeof fresh, sizeof fresh);
            if (errno == EEXIST)
                continue;   // another run made it meanwhile: read that one
            return false;
        }
        bool ok = write_all(fd, fresh, sizeof fresh) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok)
            memcpy(secret, fresh, sizeof fresh);
        else
            unlink(path);   // never leave half a secret behind
        cl_clear_secret(fresh, sizeof fresh, sizeof fresh);
        return ok;
    }
    return false;
}

// The key (lock_not_key false) or the lock for message_id.
bool make_value(const char *message_id, char *out, size_t size, bool lock) {
    out[0] = '\0';
    unsigned char secret[CANCEL_SECRET_SIZE];
    if (message_id == nullptr || *message_id == '\0' || !load_secret(secret))
        return false;
    std::string message = std::string(user_name) + message_id;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(message.data());
    char *value = lock ? cl_get_lock(CL_SHA256, secret, sizeof secret, text, message.size())
                       : cl_get_key(CL_SHA256, secret, sizeof secret, text, message.size());
    cl_clear_secret(secret, sizeof secret, sizeof secret);
    if (value == nullptr)
        return false;
    bool fits = strlen(value) < size;
    if (fits)
        copy_text(out, value, size);
    free(value);
    return fits;
}

}  // namespace

void cancel_secret_path(char *path, size_t size) {
    if (private_dir[0] == '\0')
        path[0] = '\0';
    else
        join_path(path, size, private_dir, "cancel_secret");
}

bool make_cancel_lock(const char *message_id, char *out, size_t size) {
    return make_value(message_id, out, size, true);
}

bool make_cancel_key(const char *message_id, char *out, size_t size) {
    return make_value(message_id, out, size, false);
}
