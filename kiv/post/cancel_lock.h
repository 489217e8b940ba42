// Cancel-Lock and Cancel-Key values (RFC 8315) for the user's articles.
// Both are made from one secret that stays in the private directory: the
// lock goes out with every article, and only a cancel that carries the
// matching key, which needs the secret, can then remove the article.
#pragma once

#include <cstddef>

constexpr size_t CANCEL_SECRET_SIZE = 64;   // bytes of the secret

// The secret's file in the private directory (made on first use, mode
// 0600, never shown), filled by cancel_secret_path.
void cancel_secret_path(char *path, size_t size);
// The Cancel-Lock value for an article with message_id ("sha256:...")
// into out; false (out empty) when the secret cannot be had.
bool make_cancel_lock(const char *message_id, char *out, size_t size);
// The Cancel-Key value that opens that lock, for a cancel or supersede.
bool make_cancel_key(const char *message_id, char *out, size_t size);
