#!/usr/bin/env bash
# The demo: two local FTP servers on free loopback ports serving a copy of demo/sample (plus a
# binary file made now), and KESTO started as from the desktop with a hotlist that holds a site
# for each. In the Connection menu:
#
#   "Local demo"        a bare host on a plain server: KESTO asks for TLS, the server refuses, and
#                       the session goes on in plain FTP and says so (the open padlock)
#   "Local demo (TLS)"  ftpes:// on a server with a certificate of its own, made now: the first
#                       time the question window shows the certificate; trusted, it is kept in
#                       ftptrust.dat and not asked again
#
#   demo/run-demo.sh PATH-TO-KESTO
#
# Everything stays in .demo/, each part in a folder of its own, so the local lists never show
# the servers' files or their key:
#
#   .demo/local     where the local lists open: a few files to upload (demo/local), and what
#                   is downloaded
#   .demo/kesto     KESTO's work folder (XDG_DATA_HOME is .demo for it, so its desktop start
#                   works here): the hotlist, ftptrust.dat, kesto.ini and the *.TMP files
#   .demo/served    what the servers serve, made anew on every run
#   .demo/servers   the TLS server's certificate and key, the servers' ports and logs
#
# The servers allow anonymous login; where a Secret Service runs, the sites' password (an
# address, as anonymous servers ask for) is kept there the way KESTO keeps it. The hotlist is
# written anew on every run, since the servers' ports change, and so are the certificate and
# ftptrust.dat. The servers end with KESTO.
set -euo pipefail

kesto=${1:?usage: demo/run-demo.sh PATH-TO-KESTO}
kesto=$(readlink -f "$kesto")
[ -x "$kesto" ] || { echo "run-demo: $kesto is not an executable" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-demo: no display to show KESTO on; try: xvfb-run -a make demo" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$here")/.demo
work=$demo/kesto
lists=$demo/local
root=$demo/served
servers=$demo/servers
site="Local demo"
password="demo@localhost"

mkdir -p "$work" "$lists" "$servers"
chmod 700 "$servers"
# The files to upload; what the user changed or added there stays.
cp -rn "$here/local/." "$lists/"
rm -rf "$root"
cp -r "$here/sample" "$root"
# A binary file large enough for the progress display to show, different on every run.
head -c 3000000 /dev/urandom > "$root/pub/software/random-3MB.bin"
head -c 256 /dev/urandom > "$root/pub/software/small.bin"

# Starts a demo server (extra arguments: a certificate and its key); its port goes to $port.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
start_server() {
  local name=$1
  shift
  local log=$servers/$name.log
  /usr/bin/python3 "$here/demo_ftpd.py" "$root" "$@" > "$servers/$name.port" 2> "$log" &
  pids+=($!)
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$servers/$name.port")
    [ -n "$port" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "run-demo: the demo FTP server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
}

# The TLS server's certificate, made now: nobody vouches for it, so KESTO asks about it.
rm -f "$work/ftptrust.dat"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$servers/demo-key.pem" -out "$servers/demo-cert.pem" \
  -days 30 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  > /dev/null 2>&1 || { echo "run-demo: openssl cannot make the demo certificate" >&2; exit 1; }

start_server server
host="127.0.0.1:$port"
start_server server-tls "$servers/demo-cert.pem" "$servers/demo-key.pem"
tls_host="ftpes://127.0.0.1:$port"
tls_site="Local demo (TLS)"

# The password store entries KESTO reads for the sites (key: name "@" host). Entries of an
# earlier run's ports go first (also those of a hotlist in .demo/ itself, where the demo kept
# everything once).
if command -v secret-tool > /dev/null 2>&1; then
  for hotlist in "$work/ftpalias.dat" "$demo/ftpalias.dat"; do
    for line in 3 8; do
      old_name=$(sed -n "$((line - 1))s/^\"\(.*\)\"\r\{0,1\}$/\1/p" "$hotlist" 2>/dev/null || true)
      old=$(sed -n "${line}s/^\"\(.*\)\"\r\{0,1\}$/\1/p" "$hotlist" 2>/dev/null || true)
      if [ -n "$old" ]; then
        timeout 10 secret-tool clear server KESTO user "$old_name@$old" > /dev/null 2>&1 || true
      fi
    done
  done
  kept=yes
  for entry in "$site@$host" "$tls_site@$tls_host"; do
    printf '%s' "$password" |
      timeout 10 secret-tool store --label=KESTO user "$entry" server KESTO type plaintext \
        > /dev/null 2>&1 || kept=
  done
  if [ -n "$kept" ]; then
    echo "run-demo: the sites' password is in the Secret Service"
  else
    echo "run-demo: no Secret Service; the anonymous login needs no password"
  fi
fi

# Where the demo kept everything together once: the servers' tree and key, and KESTO's files.
rm -rf "$demo/server"
rm -f "$demo"/demo-key.pem "$demo"/demo-cert.pem "$demo"/server*.port "$demo"/server*.log \
  "$demo"/ftpalias.dat* "$demo"/ftptrust.dat* "$demo"/kesto.ini* "$demo"/*.TMP

# The hotlist: two sites, their password lines empty as always.
printf '2\r\n"%s"\r\n"%s"\r\n"anonymous"\r\n""\r\n"/"\r\n' "$site" "$host" > "$work/ftpalias.dat"
printf '"%s"\r\n"%s"\r\n"anonymous"\r\n""\r\n"/"\r\n' "$tls_site" "$tls_host" >> "$work/ftpalias.dat"
# A desktop start opens the local lists in the folder shown last: at first, the demo's own.
if [ ! -e "$work/kesto.ini" ]; then
  printf '# KESTO settings, kept by the program; one key=value a line.\n\n[Window]\nLastLocalFolder=%s\n' \
    "${lists//\\/\\\\}" > "$work/kesto.ini"
fi

echo "run-demo: FTP servers on $host (plain) and $tls_host serving $root; KESTO works in $work," \
  "its local lists open in $lists"
status=0
XDG_DATA_HOME=$demo "$kesto" --desktop || status=$?
exit $status
