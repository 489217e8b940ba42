// Wildcard matching of group names, subjects and authors: a pure text
// service of core, used by start-up, the active file and the searches.
#pragma once

// True when the whole text matches the pattern (*, ?, [set], \c).
bool wildmat(const char *text, const char *pattern);
