// The news system's list files as read streams: the active file, the list
// to find new groups by, the description and subscription lists.  Each
// comes from the news library (or the private directory) when reading
// locally, and from the server's reply when reading via NNTP.
#pragma once

#include <cstdio>

FILE *open_news_active_fp();
// index: the active_size_list entry whose stamp the server is asked about
// (no list when it is -1); locally the known-groups file private_dir/active.
FILE *open_newgroups_fp(int index);
FILE *open_subscription_fp();
FILE *open_mailgroups_fp();
FILE *open_newsgroups_fp();
