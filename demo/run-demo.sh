#!/usr/bin/env bash
# The demo: a local FTP server on a free loopback port serving a copy of demo/sample (plus a
# binary file made now), a working directory .demo/ whose hotlist holds a "Local demo" site for
# it, and KESTO started there. Choose "Local demo" in the Connection menu.
#
#   demo/run-demo.sh PATH-TO-KESTO
#
# The server allows anonymous login; where a Secret Service runs, the site's password (an
# address, as anonymous servers ask for) is kept there the way KESTO keeps it. .demo/ftpalias.dat
# is written anew on every run, since the server's port changes. The server ends with KESTO.
set -euo pipefail

kesto=${1:?usage: demo/run-demo.sh PATH-TO-KESTO}
kesto=$(readlink -f "$kesto")
[ -x "$kesto" ] || { echo "run-demo: $kesto is not an executable" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-demo: no display to show KESTO on; try: xvfb-run -a make demo" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(dirname "$here")/.demo
root=$work/server
site="Local demo"
password="demo@localhost"

mkdir -p "$work"
rm -rf "$root"
cp -r "$here/sample" "$root"
# A binary file large enough for the progress display to show, different on every run.
head -c 3000000 /dev/urandom > "$root/pub/software/random-3MB.bin"
head -c 256 /dev/urandom > "$root/pub/software/small.bin"

log=$work/server.log
/usr/bin/python3 "$here/demo_ftpd.py" "$root" > "$work/server.port" 2> "$log" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$work/server.port")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run-demo: the demo FTP server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
host="127.0.0.1:$port"

# The password store entry KESTO reads for this site (key: name "@" host). An entry of an
# earlier run's port goes first.
if command -v secret-tool > /dev/null 2>&1; then
  old=$(sed -n '3s/^"\(.*\)"\r\{0,1\}$/\1/p' "$work/ftpalias.dat" 2>/dev/null || true)
  if [ -n "$old" ]; then
    timeout 10 secret-tool clear server KESTO user "$site@$old" > /dev/null 2>&1 || true
  fi
  if printf '%s' "$password" |
      timeout 10 secret-tool store --label=KESTO user "$site@$host" server KESTO type plaintext \
        > /dev/null 2>&1; then
    echo "run-demo: the site's password is in the Secret Service"
  else
    echo "run-demo: no Secret Service; the anonymous login needs no password"
  fi
fi

# The hotlist: one site, its password line empty as always.
printf '1\r\n"%s"\r\n"%s"\r\n"anonymous"\r\n""\r\n"/"\r\n' "$site" "$host" > "$work/ftpalias.dat"

echo "run-demo: FTP server on $host serving $root; KESTO runs in $work"
cd "$work"
status=0
"$kesto" || status=$?
exit $status
