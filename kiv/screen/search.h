// Wildcard matching of group names, subjects and authors, and the
// searches of the list levels and the pager.
#pragma once

// True when the whole text matches the pattern (*, ?, [set], \c).
bool wildmat(const char *text, const char *pattern);
