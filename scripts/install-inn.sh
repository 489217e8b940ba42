#!/bin/sh
# Installs Debian's INN2 news server for the end-to-end tests without
# starting a system-wide server: the tests run their own innd on a
# loopback port with all of its state in a temporary directory.
set -e
if dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q "ok installed"; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "install-inn: inn2 is missing (run as root to install it)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Keep the package from starting its own server on port 119.
policy=/usr/sbin/policy-rc.d
had_policy=0
[ -e "$policy" ] && had_policy=1
if [ $had_policy -eq 0 ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod +x "$policy"
fi
apt-get update -q
apt-get install -y -q --no-install-recommends inn2 || true
# The configure step fails on a host name without a domain.
if ! dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q "ok installed"; then
    if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
        echo "domain: localdomain" >> /etc/news/inn.conf
    fi
    dpkg --configure -a
fi
[ $had_policy -eq 0 ] && rm -f "$policy"
dpkg-query -W -f='${Status}' inn2 | grep -q "ok installed"
