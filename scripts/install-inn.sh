#!/bin/sh
# Installs Debian's INN2 news server for the end-to-end tests without
# starting a system-wide server: the tests run their own innd on a
# loopback port with all of its state in a temporary directory.
set -e
# The news server, and the mail transport that delivers the tests' letters
# locally through /usr/sbin/sendmail (inn2 brings it in; named here so that
# the letter tests do not depend on that).
PKGS="inn2 exim4-daemon-light"
installed() {
    for p in $PKGS; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || return 1
    done
}
installed && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-inn: $PKGS missing (run as root to install them)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Keep the packages from starting their own servers (news on port 119, mail).
policy=/usr/sbin/policy-rc.d
had_policy=0
[ -e "$policy" ] && had_policy=1
if [ $had_policy -eq 0 ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod +x "$policy"
fi
apt-get update -q
apt-get install -y -q --no-install-recommends $PKGS || true
# The configure step fails on a host name without a domain.
if ! dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q "ok installed"; then
    if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
        echo "domain: localdomain" >> /etc/news/inn.conf
    fi
    dpkg --configure -a
fi
[ $had_policy -eq 0 ] && rm -f "$policy"
installed
