// Libraries loaded at their first use: OpenSSL for TLS, GMime (and GLib
// under it) for MIME bodies.  The program calls their functions by their
// own names, as declared in their headers; late_libraries.cpp defines each
// of those and opens the library the first time one is called.
#pragma once

// Whether a call has opened the TLS library (libssl and libcrypto) yet.
bool tls_library_loaded();
