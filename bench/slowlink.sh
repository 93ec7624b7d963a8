#!/bin/bash
# A slow link for the benchmark: a client and a server, each in a network namespace of its own,
# joined through a third namespace where every frame waits 25 ms each way (a 50 ms round trip).
#
#   bench/slowlink.sh up DIR     makes the link; DIR (new or empty) keeps its state; prints
#                                CLIENT_NS=, SERVER_NS=, CLIENT_ADDR=, SERVER_ADDR= lines
#   bench/slowlink.sh down DIR   removes everything that "up DIR" made
#
# The client's veth (198.18.0.1/24) and the server's (198.18.0.2/24) have their peers on two
# bridges in the middle namespace, each bridge with a tap. A vde_switch acting as a hub holds the
# first tap; wirefilter joins the hub to the second tap with the delay (Debian's vde2; this kernel
# has no netem). The addresses are in the benchmarking range 198.18.0.0/15 and exist only inside
# these namespaces; nothing outside them is touched. The processes are ended by the PIDs this
# script wrote, then the namespaces are deleted. A failure part way removes what was made.
#
# Root only: namespaces, veths and taps need it.

set -Eeuo pipefail

DELAY_MS=${SLOWLINK_DELAY_MS:-25}
CLIENT_ADDR=198.18.0.1
SERVER_ADDR=198.18.0.2

usage() {
    echo "usage: $0 up DIR | down DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
cmd=$1
dir=$2

if [ "$(id -u)" != 0 ]; then
    echo "slowlink.sh: needs root (network namespaces, veths and taps)" >&2
    exit 1
fi
for tool in ip vde_switch wirefilter setsid; do
    if ! command -v "$tool" > /dev/null; then
        echo "slowlink.sh: $tool is missing (Debian packages iproute2, vde2, util-linux)" >&2
        exit 1
    fi
done

# Ends the process (group) whose PID a file holds, and waits until it is gone.
stop_pid_file() {
    local file=$1 group=${2:-} pid
    [ -s "$file" ] || return 0
    pid=$(cat "$file")
    case $pid in '' | *[!0-9]*) return 0 ;; esac
    if [ -n "$group" ]; then
        kill -TERM -- "-$pid" 2> /dev/null || true
    else
        kill -TERM "$pid" 2> /dev/null || true
    fi
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
        if [ -n "$group" ]; then
            kill -KILL -- "-$pid" 2> /dev/null || true
        else
            kill -KILL "$pid" 2> /dev/null || true
        fi
    fi
    rm -f "$file"
}

down() {
    local state=$dir/state
    # The filter first (its group: the shell, sleep and wirefilter), then the hub.
    stop_pid_file "$dir/wirefilter.pgid" group
    stop_pid_file "$dir/vde_switch.pid"
    if [ -s "$state" ]; then
        local ns
        for ns in $(grep -E '^(CLIENT|SERVER|MIDDLE)_NS=' "$state" | cut -d= -f2); do
            # Only the namespaces this script made (their names carry its tag).
            case $ns in kesto-slow-*) ip netns del "$ns" 2> /dev/null || true ;; esac
        done
    fi
    rm -rf "$dir/sw" "$state" "$dir/vde_switch.log" "$dir/wirefilter.log"
    rmdir "$dir" 2> /dev/null || true
}

up() {
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ -e "$dir/state" ]; then
        echo "slowlink.sh: $dir already holds a link (down it first)" >&2
        exit 1
    fi
    # A tag of our own: several links (and other users' namespaces) never collide.
    local tag=kesto-slow-$$-$RANDOM
    local cns=$tag-c sns=$tag-s mns=$tag-m
    {
        echo "MIDDLE_NS=$mns"
        echo "CLIENT_NS=$cns"
        echo "SERVER_NS=$sns"
    } > "$dir/state"
    trap 'echo "slowlink.sh: making the link failed; removing what was made" >&2; down' ERR

    ip netns add "$mns"
    ip netns add "$cns"
    ip netns add "$sns"
    local ns
    for ns in "$mns" "$cns" "$sns"; do
        ip -n "$ns" link set lo up
    done

    # Client and server ends, their peers in the middle.
    ip -n "$cns" link add veth0 type veth peer name cveth netns "$mns"
    ip -n "$sns" link add veth0 type veth peer name sveth netns "$mns"
    ip -n "$cns" addr add "$CLIENT_ADDR/24" dev veth0
    ip -n "$sns" addr add "$SERVER_ADDR/24" dev veth0
    ip -n "$cns" link set veth0 up
    ip -n "$sns" link set veth0 up

    # Two bridges, each with one end and one tap; the frames cross from tap to tap only through
    # the hub and the filter.
    ip -n "$mns" link add brc type bridge
    ip -n "$mns" link add brs type bridge
    ip -n "$mns" tuntap add dev tapc mode tap
    ip -n "$mns" tuntap add dev taps mode tap
    ip -n "$mns" link set cveth master brc
    ip -n "$mns" link set tapc master brc
    ip -n "$mns" link set sveth master brs
    ip -n "$mns" link set taps master brs
    local dev
    for dev in cveth sveth tapc taps brc brs; do
        ip -n "$mns" link set "$dev" up
    done

    ip netns exec "$mns" vde_switch --daemon --hub --tap tapc --sock "$dir/sw" \
        --pidfile "$dir/vde_switch.pid" < /dev/null > "$dir/vde_switch.log" 2>&1
    for _ in $(seq 50); do
        [ -s "$dir/vde_switch.pid" ] && [ -e "$dir/sw/ctl" ] && break
        sleep 0.1
    done
    [ -s "$dir/vde_switch.pid" ] && [ -e "$dir/sw/ctl" ]
    # The filter's shell leads a session of its own; its PID is the group of all three.
    ip netns exec "$mns" setsid -f sh -c 'echo $$ > "$1/wirefilter.pgid"; exec sh -c '\''sleep infinity | wirefilter -v "$1/sw:tap://taps" -d "$2"'\'' sh "$1" "$2"' \
        sh "$dir" "$DELAY_MS" < /dev/null > "$dir/wirefilter.log" 2>&1
    for _ in $(seq 50); do
        [ -s "$dir/wirefilter.pgid" ] && break
        sleep 0.1
    done
    [ -s "$dir/wirefilter.pgid" ]

    # The link carries frames once the filter has joined the hub: a connect to a port where
    # nothing listens is refused by the server's side (a timeout means no frame came back).
    # (Only "refused" counts: a neighbour that never answered makes the next connect fail at
    # once too, as unreachable.)
    local ok= said
    for _ in $(seq 20); do
        said=$(ip netns exec "$cns" timeout 2 bash -c "exec 3<>/dev/tcp/$SERVER_ADDR/9" 2>&1) ||
            true
        case $said in
            *"Connection refused"*)
                ok=1
                break
                ;;
        esac
        sleep 0.1
    done
    if [ -z "$ok" ]; then
        echo "slowlink.sh: the server's address does not answer over the link" >&2
        false
    fi
    trap - ERR
    {
        echo "CLIENT_ADDR=$CLIENT_ADDR"
        echo "SERVER_ADDR=$SERVER_ADDR"
    } >> "$dir/state"
    grep -E '^(CLIENT_NS|SERVER_NS|CLIENT_ADDR|SERVER_ADDR)=' "$dir/state"
}

case $cmd in
    up) up ;;
    down) down ;;
    *) usage ;;
esac
