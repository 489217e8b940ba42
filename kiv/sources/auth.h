// interface complete
// Logging in to the news server: the user's credentials from ~/.newsauth,
// ~/.netrc or a prompt, and the AUTHINFO USER/PASS exchange.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int CREDENTIAL_LEN = 256;   // a login name or a password

// A login name and its password; cleared by forget_credentials.
struct news_credentials {
    char user[CREDENTIAL_LEN];
    char password[CREDENTIAL_LEN];
};

// Opens one of the user's secret files for reading: null when it is
// missing, and null with a message when others may read or write it or it
// is not the user's own regular file.
FILE *open_private_file(const char *path);
// The password for server in a ~/.newsauth file: the first line whose
// first word is server; the password is what follows the line's last space.
bool newsauth_password(const char *path, const char *server, char *password, size_t size);
// The login and password for host in a netrc file: a "machine" entry named
// host or host:port, else a "default" entry.  port may be empty.
bool netrc_credentials(const char *path, const char *host, const char *port,
                       news_credentials *found);
// Wipes both fields.
void forget_credentials(news_credentials *credentials);

// Logs in to the connected server named server (host and port as given)
// with credentials from ~/.newsauth, ~/.netrc or, when the user can be
// asked, a prompt.  True once the server accepted the login; otherwise a
// message says why.
bool nntp_login(const char *host, const char *port);
// Sends AUTHINFO USER and PASS and examines the replies; the password is
// sent only over an encrypted connection or to a loopback address, unless
// nntp_allow_clear_password says otherwise.
bool send_login(const char *host, const news_credentials *credentials);
