// Libraries loaded at their first use.
//
// TLS (OpenSSL) and MIME bodies (GMime, with GLib, GIO and a dozen more
// under it) are big: mapping and relocating them at start-up costs several
// times what the rest of start-up does, and most runs never need them (a
// batch update of a local spool, a plain NNTP session, a group of ASCII
// headers).  The program is therefore not linked with them.  It calls
// them through the functions defined here, one per library function it
// uses, each with the library's own name and declaration: the first call
// opens the library and looks the function up, later calls go straight
// through.  A library that cannot be opened ends the program with a
// message, as the loader would have refused to start it.
//
// The libraries' names (their sonames) come from the build, which reads
// them from the libraries it compiled against.

#include "core/late_libraries.h"

#include <dlfcn.h>
#include <gmime/gmime.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>

#include "core/process.h"

namespace {

struct late_library {
    const char *soname;  // the name the library is opened by
    void *handle;        // null until opened
};

late_library tls_library = {KIV_TLS_SONAME, nullptr};
late_library mime_library = {KIV_MIME_SONAME, nullptr};

[[noreturn]] void cannot_load(const char *what, const char *why) {
    static bool ending = false;
    char text[512];
    snprintf(text, sizeof text, "Cannot load %s: %s", what, why ? why : "unknown error");
    if (ending) {  // the exit path itself needed the library
        fprintf(stderr, "%s\n", text);
        _exit(1);
    }
    ending = true;
    set_exit_reason(text);
    exit_program(1);
}

void *late_symbol(late_library &library, const char *name) {
    if (library.handle == nullptr) {
        library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (library.handle == nullptr)
            cannot_load(library.soname, dlerror());
    }
    // A lookup through the handle searches the library and everything it
    // depends on (libcrypto under libssl, GLib under GMime).
    void *function = dlsym(library.handle, name);
    if (function == nullptr)
        cannot_load(name, dlerror());
    return function;
}

}  // namespace

bool tls_library_loaded() { return tls_library.handle != nullptr; }

// One function of a library: its result type, name, parameters (with
// names) and those names as the call's arguments.
#define LATE(library, result, name, params, args)                                          \
    extern "C" result name params {                                                        \
        static auto real = reinterpret_cast<decltype(&name)>(late_symbol(library, #name)); \
        return real args;                                                                  \
    }

/* TLS: the library's context and session, the socket BIO, errors */
LATE(tls_library, void, BIO_clear_flags, (BIO *b, int flags), (b, flags))
LATE(tls_library, int, BIO_get_new_index, (void), ())
LATE(tls_library, BIO_METHOD *, BIO_meth_new, (int type, const char *name), (type, name))
LATE(tls_library, int, BIO_meth_set_create, (BIO_METHOD *biom, int (*create)(BIO *)), (biom, create))
LATE(tls_library, int, BIO_meth_set_ctrl, (BIO_METHOD *biom, long (*ctrl)(BIO *, int, long, void *)),
     (biom, ctrl))
LATE(tls_library, int, BIO_meth_set_read, (BIO_METHOD *biom, int (*read)(BIO *, char *, int)), (biom, read))
LATE(tls_library, int, BIO_meth_set_write, (BIO_METHOD *biom, int (*write)(BIO *, const char *, int)),
     (biom, write))
LATE(tls_library, BIO *, BIO_new, (const BIO_METHOD *type), (type))
LATE(tls_library, void, BIO_set_flags, (BIO *b, int flags), (b, flags))
LATE(tls_library, void, BIO_set_init, (BIO *a, int init), (a, init))
LATE(tls_library, void, ERR_error_string_n, (unsigned long e, char *buf, size_t len), (e, buf, len))
LATE(tls_library, unsigned long, ERR_get_error, (void), ())
LATE(tls_library, long, SSL_CTX_ctrl, (SSL_CTX *ctx, int cmd, long larg, void *parg), (ctx, cmd, larg, parg))
LATE(tls_library, void, SSL_CTX_free, (SSL_CTX *ctx), (ctx))
LATE(tls_library, int, SSL_CTX_load_verify_locations, (SSL_CTX *ctx, const char *file, const char *path),
     (ctx, file, path))
LATE(tls_library, SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *method), (method))
LATE(tls_library, int, SSL_CTX_set_default_verify_paths, (SSL_CTX *ctx), (ctx))
LATE(tls_library, void, SSL_CTX_set_verify, (SSL_CTX *ctx, int mode, SSL_verify_cb callback),
     (ctx, mode, callback))
LATE(tls_library, int, SSL_connect, (SSL *ssl), (ssl))
LATE(tls_library, long, SSL_ctrl, (SSL *ssl, int cmd, long larg, void *parg), (ssl, cmd, larg, parg))
LATE(tls_library, void, SSL_free, (SSL *ssl), (ssl))
LATE(tls_library, X509_VERIFY_PARAM *, SSL_get0_param, (SSL *ssl), (ssl))
LATE(tls_library, int, SSL_get_error, (const SSL *ssl, int ret), (ssl, ret))
LATE(tls_library, long, SSL_get_verify_result, (const SSL *ssl), (ssl))
LATE(tls_library, SSL *, SSL_new, (SSL_CTX *ctx), (ctx))
LATE(tls_library, int, SSL_read, (SSL *ssl, void *buf, int num), (ssl, buf, num))
LATE(tls_library, int, SSL_set1_host, (SSL *ssl, const char *host), (ssl, host))
LATE(tls_library, void, SSL_set_bio, (SSL *ssl, BIO *rbio, BIO *wbio), (ssl, rbio, wbio))
LATE(tls_library, void, SSL_set_hostflags, (SSL *ssl, unsigned int flags), (ssl, flags))
LATE(tls_library, int, SSL_shutdown, (SSL *ssl), (ssl))
LATE(tls_library, int, SSL_write, (SSL *ssl, const void *buf, int num), (ssl, buf, num))
LATE(tls_library, const SSL_METHOD *, TLS_client_method, (void), ())
LATE(tls_library, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM *param, const char *ip), (param, ip))
LATE(tls_library, const char *, X509_verify_cert_error_string, (long n), (n))

// Clearing the error queue is done on every close, TLS or not: before the
// library is loaded its queue is empty, and there is nothing to clear.
extern "C" void ERR_clear_error(void) {
    static void (*real)(void) = nullptr;
    if (real == nullptr) {
        if (!tls_library_loaded())
            return;
        real = reinterpret_cast<decltype(&ERR_clear_error)>(late_symbol(tls_library, "ERR_clear_error"));
    }
    real();
}

/* MIME: the parser, parts and streams, charset names, header encoding */
LATE(mime_library, void, g_mime_init, (void), ())
LATE(mime_library, const char *, g_mime_charset_iconv_name, (const char *charset), (charset))
LATE(mime_library, char *, g_mime_content_type_get_mime_type, (GMimeContentType *type), (type))
LATE(mime_library, ssize_t, g_mime_data_wrapper_write_to_stream, (GMimeDataWrapper *wrapper, GMimeStream *stream),
     (wrapper, stream))
LATE(mime_library, GMimeObject *, g_mime_message_get_mime_part, (GMimeMessage *message), (message))
LATE(mime_library, GMimeMessage *, g_mime_message_part_get_message, (GMimeMessagePart *part), (part))
LATE(mime_library, GType, g_mime_message_part_get_type, (void), ())
LATE(mime_library, int, g_mime_multipart_get_count, (GMimeMultipart *multipart), (multipart))
LATE(mime_library, GMimeObject *, g_mime_multipart_get_part, (GMimeMultipart *multipart, int index),
     (multipart, index))
LATE(mime_library, GType, g_mime_multipart_get_type, (void), ())
LATE(mime_library, GMimeContentType *, g_mime_object_get_content_type, (GMimeObject *object), (object))
LATE(mime_library, const char *, g_mime_object_get_content_type_parameter, (GMimeObject *object, const char *name),
     (object, name))
LATE(mime_library, GType, g_mime_object_get_type, (void), ())
LATE(mime_library, ssize_t, g_mime_object_write_to_stream,
     (GMimeObject *object, GMimeFormatOptions *options, GMimeStream *stream), (object, options, stream))
LATE(mime_library, GMimeMessage *, g_mime_parser_construct_message, (GMimeParser *parser, GMimeParserOptions *options),
     (parser, options))
LATE(mime_library, GMimeParser *, g_mime_parser_new_with_stream, (GMimeStream *stream), (stream))
LATE(mime_library, GMimeDataWrapper *, g_mime_part_get_content, (GMimePart *part), (part))
LATE(mime_library, const char *, g_mime_part_get_filename, (GMimePart *part), (part))
LATE(mime_library, GType, g_mime_part_get_type, (void), ())
LATE(mime_library, GByteArray *, g_mime_stream_mem_get_byte_array, (GMimeStreamMem *mem), (mem))
LATE(mime_library, GType, g_mime_stream_mem_get_type, (void), ())
LATE(mime_library, GMimeStream *, g_mime_stream_mem_new, (void), ())
LATE(mime_library, GMimeStream *, g_mime_stream_mem_new_with_buffer, (const char *buffer, size_t len), (buffer, len))
LATE(mime_library, char *, g_mime_utils_header_encode_phrase,
     (GMimeFormatOptions *options, const char *phrase, const char *charset), (options, phrase, charset))
LATE(mime_library, char *, g_mime_utils_header_encode_text,
     (GMimeFormatOptions *options, const char *text, const char *charset), (options, text, charset))
/* ... and what GMime's objects need of GLib under it */
LATE(mime_library, void, g_free, (gpointer mem), (mem))
LATE(mime_library, void, g_object_unref, (gpointer object), (object))
LATE(mime_library, GTypeInstance *, g_type_check_instance_cast, (GTypeInstance *instance, GType type),
     (instance, type))
LATE(mime_library, gboolean, g_type_check_instance_is_a, (GTypeInstance *instance, GType type), (instance, type))
