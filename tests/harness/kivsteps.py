"""Steps the reader's end-to-end tests share: the home directory a session
starts from, the newsrc it leaves behind, the articles of a generated spool
(to feed a news server with), and leaving the levels one q at a time."""

import os

# Seconds a level may take to come back on a loaded machine (leaving a
# level writes the newsrc and may talk to the news server).
LOADED_WAIT = 20


def prepare_home(box, newsrc):
    """Writes the user's newsrc into the sandbox's home directory.  The
    private directory is made too, so that no introduction page is shown."""
    os.makedirs(os.path.join(box.home, ".kiv"), exist_ok=True)
    with open(os.path.join(box.home, ".newsrc"), "w") as f:
        f.write(newsrc)


def newsrc_of(box):
    with open(os.path.join(box.home, ".newsrc")) as f:
        return f.read()


def article_file(box, group, number):
    """The spool file of article number of group."""
    return os.path.join(box.spool, *group.split("."), str(number))


def spool_articles(box):
    """The spool's articles in posting order, as bytes (a crossposted one
    once, from the first group that holds it)."""
    found = {}
    for group, arts in box.articles.items():
        for number, msgid, _ in arts:
            if msgid not in found:
                with open(article_file(box, group, number), "rb") as f:
                    found[msgid] = f.read()
    return [found[m] for m in sorted(found, key=lambda m: int(m[1:].split(".")[0]))]


def leave_levels(test, s, *titles):
    """Types q once for each text in titles, waiting for it each time (the
    level that comes back), then q on the selection page; the run must end
    with status 0."""
    for title in titles:
        s.send("q")
        s.wait_for(title, timeout=LOADED_WAIT)
    s.send("q")
    test.assertEqual(s.wait_exit(timeout=LOADED_WAIT), 0)
