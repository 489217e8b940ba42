// Handing a prepared article to the news system: the newsreader's header
// line, the built-in submitter over the open server connection or the
// system's inews program, and the identity of the From line.
#pragma once

#include <cstddef>
#include <string>

constexpr int IDENTITY_PART_LEN = 128;   // login and full name are cut to 127 bytes

/* Build settings (variables so that tests can point them elsewhere) */
// Where the host part of the From line comes from: "$NAME" an environment
// variable, "/path" a file's first line, other text the host itself; empty:
// the news system's sitename or mailname file, /etc/mailname, else the
// host's own name through the name service.
extern char inews_gateway[1024];
// Domain of the From line: empty (the host as found), ".domain" appended
// to the host's first label, other text replaces the host; "$" and "/" as
// for the gateway.
extern char inews_domain[1024];
extern char inews_dir[1024];        // directory of the external inews program (KIV_INEWSDIR overrides)

// Adds the header lines every submission carries and sends the file; 1
// when the news system accepted it.
int submit_article(const char *path);
// The letter at path as it goes out by mail, when it needs MIME work
// (non-ASCII header text as encoded words, a non-ASCII body declared as
// UTF-8): the path of a new copy beside it (mode 0600) that the caller
// removes; "" when the letter can go as it is.  The letter itself stays
// as the user wrote it.
std::string mime_letter_copy(const char *path);
// The built-in submitter over the open server connection; 1 on acceptance.
int submit_inews(const char *path);
// Rewrites the file with one X-Newsreader (news) or X-Mailer (mail group)
// line at the end of its header; a file without a header end is left as
// it is.
void insert_newsreader_header(const char *path);

// The identity of the From line; every buffer holds 1024 bytes.  The host
// named by FROMHOST (or private_dir/fromhost) takes the place of the one
// the build settings give.
void find_host_part(char *out);
void find_user_identity(char *login, char *full_name);
void build_from_line(const char *login, const char *host, const char *full_name, char *out);
// A new Message-ID for an article of ours ("<...@host>") into out (1024
// bytes); empty when the host has no domain to make one with.
void make_message_id(char *out);
