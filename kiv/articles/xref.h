// Cross-reference marking: reading a crossposted article marks it read in
// the other groups its Xref names.
#pragma once

#include "core/tables.h"

// Clears the bit of every group:number entry of the article's Xref in that
// group's read state (when the group is known, has read state, the number
// is in its active range and still unread) and lowers its unread count.
// Nothing when the article has no Xref.
void mark_crossposts_read(const article_rec &article);
