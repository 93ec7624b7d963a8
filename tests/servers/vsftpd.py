#!/usr/bin/python3
"""vsftpd on loopback for the tests and benchmarks, anonymous login only.

    /usr/bin/python3 vsftpd.py --root DIR [--address A] [--port N] [--workdir DIR] [--print-config]
                               [--stay] [--tls-cert PEM --tls-key PEM [--implicit] [--log FILE]]

Writes a configuration into a work folder (a fresh temporary one unless --workdir is given) and
runs /usr/sbin/vsftpd in the foreground on 127.0.0.1 (or A, such as ::1), port N or a free one. Prints "PORT <n>" once
the server answers with its greeting. Exits, and stops vsftpd with every session it started,
when stdin reaches end of file (the test process went away; --stay turns this off), on SIGTERM or
SIGINT, or when vsftpd ends; vsftpd is also told to die with this launcher.

Log in as "anonymous" (or "ftp") with any password. Folder layout, made by the launcher:

  DIR            the anonymous root, made mode 0755 (vsftpd refuses a root that the anonymous
                 user can write, and its allow_writeable_chroot does not cover anonymous logins)
  DIR/incoming   made mode 0777: uploads (STOR), new folders, renames and deletions go here

Run as root (as in CI), vsftpd chroots the session into DIR, so PWD shows "/" and files belong to
the "ftp" user. Run as a normal user, it uses run_as_launching_user=YES: no chroot, PWD shows the
real path of DIR and files belong to that user; "CWD incoming" works in both cases.

--print-config prints the configuration and exits without starting vsftpd (for make bench).

With --tls-cert and --tls-key, TLS is forced for the login and for every data connection, and a
data connection must reuse the control connection's TLS session ("522 SSL connection failed:
session reuse required" otherwise). --implicit makes the connection encrypted from its first byte
instead of AUTH TLS. --log FILE keeps vsftpd's log with its TLS debugging ("reused" per data
connection).
"""

import argparse
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

VSFTPD = "/usr/sbin/vsftpd"
PR_SET_PDEATHSIG = 1


def family(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def free_port(address):
    s = socket.socket(family(address), socket.SOCK_STREAM)
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def tls_lines(cert, key, implicit):
    lines = [
        "ssl_enable=YES",
        "allow_anon_ssl=YES",
        "force_anon_logins_ssl=YES",
        "force_anon_data_ssl=YES",
        "ssl_tlsv1=YES",
        "ssl_sslv2=NO",
        "ssl_sslv3=NO",
        "require_ssl_reuse=YES",
        "ssl_ciphers=HIGH",  # the built-in default names a cipher OpenSSL 3 no longer offers
        f"rsa_cert_file={cert}",
        f"rsa_private_key_file={key}",
        "debug_ssl=YES",
    ]
    if implicit:
        lines.append("implicit_ssl=YES")
    return lines


def config(root, port, empty_dir, tls=None, log=None, address="127.0.0.1"):
    if family(address) == socket.AF_INET6:
        # One listener for IPv6 only; the PASV address has no meaning there (EPSV names none).
        where = ["listen=NO", "listen_ipv6=YES", f"listen_address6={address}"]
    else:
        where = ["listen=YES", "listen_ipv6=NO", f"listen_address={address}",
                 f"pasv_address={address}"]
    lines = where + [
        f"listen_port={port}",
        "background=NO",
        "anonymous_enable=YES",
        "local_enable=NO",  # no local users, so PAM is never asked
        f"anon_root={root}",
        "no_anon_password=NO",  # USER then PASS, any password, as a client expects
        "write_enable=YES",
        "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES",
        "anon_other_write_enable=YES",
        "anon_world_readable_only=NO",
        "anon_umask=022",
        "pasv_enable=YES",
        "port_enable=NO",
        "connect_from_port_20=NO",
        "seccomp_sandbox=NO",
        f"secure_chroot_dir={empty_dir}",
        "xferlog_enable=NO",
        "dual_log_enable=NO",
        "syslog_enable=NO",
        f"vsftpd_log_file={log or '/dev/null'}",
        "tcp_wrappers=NO",
        "use_localtime=NO",
        "max_clients=0",
        "max_per_ip=0",
        "idle_session_timeout=300",
        "data_connection_timeout=300",
    ]
    if log:
        lines += ["xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES"]
    if tls:
        lines += tls_lines(*tls)
    if os.geteuid() != 0:
        # vsftpd needs root to change users and chroot; this mode does neither.
        lines.append("run_as_launching_user=YES")
    return "\n".join(lines) + "\n"


def prepare_root(root):
    os.chmod(root, 0o755)
    incoming = os.path.join(root, "incoming")
    os.makedirs(incoming, exist_ok=True)
    os.chmod(incoming, 0o777)


def die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def answers(address, port, implicit=False):
    """True once the server sends its greeting (under implicit TLS: once it accepts)."""
    try:
        with socket.create_connection((address, port), timeout=2) as s:
            if implicit:
                return True
            greeting = s.recv(512)
            s.sendall(b"QUIT\r\n")
            return greeting.startswith(b"220")
    except OSError:
        return False


def start(conf_path, address, port, implicit=False):
    """Starts vsftpd and waits until it answers; None when it ended first (port taken)."""
    return launch([VSFTPD, conf_path], address, port, implicit)


def launch(argv, address, port, implicit=False):
    """Starts a server in a session of its own and waits until it answers on the port; None when
    it ended first (port taken). pureftpd.py starts pure-ftpd with it too."""
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                            start_new_session=True, preexec_fn=die_with_parent)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return None
        if answers(address, port, implicit):
            return proc
        time.sleep(0.05)
    stop(proc)
    return None


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)  # the listener and every session process
    except OSError:
        pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass
        proc.wait()


def serve(proc, port, stay):
    """Tells the port, then waits until stdin ends (unless stay), a signal comes or the server
    ends; the exit status: 0 when the server was still running."""
    done = threading.Event()

    def on_signal(signum, frame):
        done.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    if not stay:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            done.set()
        threading.Thread(target=watch_stdin, daemon=True).start()

    def watch_server():
        proc.wait()
        done.set()
    threading.Thread(target=watch_server, daemon=True).start()

    print(f"PORT {port}", flush=True)
    while not done.wait(1):
        pass
    return 0 if proc.poll() is None else 1


def main():
    ap = argparse.ArgumentParser(description="vsftpd on loopback for the tests.")
    ap.add_argument("--root", required=True, help="the anonymous root folder")
    ap.add_argument("--address", default="127.0.0.1", help="127.0.0.1 or ::1")
    ap.add_argument("--port", type=int, default=0, help="0 for a free port")
    ap.add_argument("--workdir", help="folder for the configuration (default: a temporary one)")
    ap.add_argument("--print-config", action="store_true", help="print the configuration, exit")
    ap.add_argument("--stay", action="store_true", help="keep running when stdin closes")
    ap.add_argument("--tls-cert", help="PEM certificate: TLS forced for login and data")
    ap.add_argument("--tls-key", help="PEM private key of --tls-cert")
    ap.add_argument("--implicit", action="store_true", help="TLS from the first byte")
    ap.add_argument("--log", help="vsftpd's log file (TLS debugging included)")
    args = ap.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key) or (args.implicit and not args.tls_cert):
        print("vsftpd.py: --tls-cert and --tls-key go together (and --implicit needs them)",
              file=sys.stderr)
        return 2
    tls = None
    if args.tls_cert:
        tls = (os.path.abspath(args.tls_cert), os.path.abspath(args.tls_key), args.implicit)
    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        print(f"vsftpd.py: no such folder {root}", file=sys.stderr)
        return 2
    if args.print_config:
        print(config(root, args.port or 2121, "/var/run/vsftpd/empty", tls,
                     address=args.address), end="")
        return 0
    if not os.access(VSFTPD, os.X_OK):
        print(f"vsftpd.py: {VSFTPD} is missing (Debian package vsftpd)", file=sys.stderr)
        return 2
    prepare_root(root)
    own_work = args.workdir is None
    work = tempfile.mkdtemp(prefix="kesto-vsftpd-") if own_work else os.path.abspath(args.workdir)
    empty = os.path.join(work, "empty")
    os.makedirs(empty, exist_ok=True)
    os.chmod(work, 0o755)
    os.chmod(empty, 0o755)
    conf_path = os.path.join(work, "vsftpd.conf")

    proc = None
    try:
        for _ in range(1 if args.port else 5):
            port = args.port or free_port(args.address)
            with open(conf_path, "w") as f:
                f.write(config(root, port, empty, tls, args.log and os.path.abspath(args.log),
                               args.address))
            os.chmod(conf_path, 0o644)
            proc = start(conf_path, args.address, port, args.implicit)
            if proc:
                break
        if not proc:
            print("vsftpd.py: vsftpd did not start", file=sys.stderr)
            return 1

        return serve(proc, port, args.stay)
    finally:
        if proc:
            stop(proc)
        if own_work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
