#!/usr/bin/python3
"""pure-ftpd on loopback for the tests, one virtual user.

    /usr/bin/python3 pureftpd.py --binary PATH --root DIR --user U --password P [--address A]
                                 [--port N] [--workdir DIR] [--stay]
                                 [--tls-cert PEM --tls-key PEM]

Runs the pure-ftpd binary at PATH (Debian's package unpacked beside the build: it conflicts with
vsftpd's, so it is never installed; pure-pw is taken from the same unpacked tree) in the
foreground on 127.0.0.1 (or A, such as ::1), port N or a free one. Prints "PORT <n>" once the
server answers with its greeting. Exits, and stops pure-ftpd with every session it started, when
stdin reaches end of file (the test process went away; --stay turns this off), on SIGTERM or
SIGINT, or when pure-ftpd ends; pure-ftpd is also told to die with this launcher.

The user U logs in with the password P (a virtual user of pure-ftpd's own database, made in the
work folder) and is chrooted into DIR, so PWD shows "/". Folder layout, made by the launcher:

  DIR            made mode 0755: the user reads everything in it
  DIR/incoming   made mode 0777: uploads (STOR), new folders, renames and deletions go here

pure-ftpd needs root to chroot and to change to the user's (unprivileged) identity: run as another
user, the launcher says so and exits with status 3.

With --tls-cert and --tls-key, TLS is required for the login and for every data connection.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# The launcher's other half is vsftpd.py's: the folder layout, the start, the wait for the
# greeting, the stop.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vsftpd  # noqa: E402

# The identity sessions run as: nobody, which exists on every system.
SESSION_UID = 65534
SESSION_GID = 65534


def pure_pw(binary):
    """pure-pw of the same unpacked tree: PATH is <tree>/usr/sbin/pure-ftpd."""
    tree = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(binary))))
    return os.path.join(tree, "usr", "bin", "pure-pw")


def make_user(binary, work, user, password, root):
    """The virtual user's database in the work folder; its path, or None."""
    passwd = os.path.join(work, "pureftpd.passwd")
    database = os.path.join(work, "pureftpd.pdb")
    # A SHA-512 crypt hash: pure-pw's own (argon2 at its strongest) costs seconds at every login.
    hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if hashed.returncode != 0:
        print(f"pureftpd.py: openssl passwd failed: {hashed.stderr.decode(errors='replace')}",
              file=sys.stderr)
        return None
    digest = hashed.stdout.decode().strip()
    # The line pure-pw writes: user, hash, uid, gid, gecos, home ("/./": chrooted there), and
    # the limits, all empty.
    with open(passwd, "w") as f:
        f.write(f"{user}:{digest}:{SESSION_UID}:{SESSION_GID}::{root}/./" + ":" * 12 + "\n")
    os.chmod(passwd, 0o600)
    made = subprocess.run([pure_pw(binary), "mkdb", database, "-f", passwd],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if made.returncode != 0:
        print(f"pureftpd.py: pure-pw mkdb failed: {made.stderr.decode(errors='replace')}",
              file=sys.stderr)
        return None
    return database


def arguments(binary, database, address, port, tls):
    args = [binary,
            "--bind", f"{address},{port}",
            "--login", f"puredb:{database}",
            "--noanonymous",
            "--chrooteveryone",
            "--dontresolve",
            "--syslogfacility", "none",
            "--umask", "133:022",
            "--maxclientsnumber", "50",
            "--maxclientsperip", "50"]
    if tls:
        cert, key = tls
        args += ["--tls", "3", "--certfile", f"{cert},{key}"]
    return args


def main():
    ap = argparse.ArgumentParser(description="pure-ftpd on loopback for the tests.")
    ap.add_argument("--binary", required=True, help="the unpacked pure-ftpd binary")
    ap.add_argument("--root", required=True, help="the user's root folder")
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--address", default="127.0.0.1", help="127.0.0.1 or ::1")
    ap.add_argument("--port", type=int, default=0, help="0 for a free port")
    ap.add_argument("--workdir", help="folder for the user database (default: a temporary one)")
    ap.add_argument("--stay", action="store_true", help="keep running when stdin closes")
    ap.add_argument("--tls-cert", help="PEM certificate: TLS required for login and data")
    ap.add_argument("--tls-key", help="PEM private key of --tls-cert")
    args = ap.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        print("pureftpd.py: --tls-cert and --tls-key go together", file=sys.stderr)
        return 2
    if not os.access(args.binary, os.X_OK) or not os.access(pure_pw(args.binary), os.X_OK):
        print(f"pureftpd.py: {args.binary} or its pure-pw is missing ('make test' unpacks "
              "Debian's package beside the build)", file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("pureftpd.py: pure-ftpd needs root (to chroot and to change to the session's user)",
              file=sys.stderr)
        return 3
    tls = None
    if args.tls_cert:
        tls = (os.path.abspath(args.tls_cert), os.path.abspath(args.tls_key))
    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        print(f"pureftpd.py: no such folder {root}", file=sys.stderr)
        return 2
    vsftpd.prepare_root(root)  # the same layout as vsftpd's
    own_work = args.workdir is None
    work = tempfile.mkdtemp(prefix="kesto-pureftpd-") if own_work else os.path.abspath(args.workdir)

    proc = None
    try:
        database = make_user(args.binary, work, args.user, args.password, root)
        if not database:
            return 1
        for _ in range(1 if args.port else 5):
            port = args.port or vsftpd.free_port(args.address)
            proc = vsftpd.launch(arguments(args.binary, database, args.address, port, tls),
                                 args.address, port)
            if proc:
                break
        if not proc:
            print("pureftpd.py: pure-ftpd did not start", file=sys.stderr)
            return 1
        return vsftpd.serve(proc, port, args.stay)
    finally:
        if proc:
            vsftpd.stop(proc)
        if own_work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
