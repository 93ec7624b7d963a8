#!/usr/bin/python3
"""Debian's pyftpdlib on loopback for the tests.

    /usr/bin/python3 pyftpd.py --root DIR [--user U] [--password P] [--address A] [--port N]
                               [--log FILE] [--stay]

Serves DIR to one user with full rights (elradfmwMT) on 127.0.0.1 (or A, such as ::1), port N or a
free one, with passive data connections on loopback. Prints "PORT <n>" once it accepts connections. Logs only
warnings to stderr, or everything to FILE. Exits when its stdin reaches end of file (the test
process went away; --stay turns this off) or when it is killed.

Run it with /usr/bin/python3: the Python found first on PATH may lack Debian's modules.
"""

import argparse
import logging
import os
import sys
import threading
import warnings

warnings.simplefilter("ignore", DeprecationWarning)  # pyftpdlib 1.5 imports asyncore

from pyftpdlib.authorizers import DummyAuthorizer  # noqa: E402
from pyftpdlib.handlers import FTPHandler  # noqa: E402
from pyftpdlib.servers import FTPServer  # noqa: E402


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


def main():
    ap = argparse.ArgumentParser(description="pyftpdlib on loopback for the tests.")
    ap.add_argument("--root", required=True, help="the folder served to the user")
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="pass")
    ap.add_argument("--address", default="127.0.0.1", help="127.0.0.1 or ::1")
    ap.add_argument("--port", type=int, default=0, help="0 for a free port")
    ap.add_argument("--log", help="log everything to this file")
    ap.add_argument("--stay", action="store_true", help="keep running when stdin closes")
    args = ap.parse_args()
    if not os.path.isdir(args.root):
        print(f"pyftpd: no such folder {args.root}", file=sys.stderr)
        return 2

    logger = logging.getLogger("pyftpdlib")
    if args.log:
        handler = logging.FileHandler(args.log)
        handler.setFormatter(logging.Formatter("%(asctime)s %(message)s"))
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG)
    else:
        logging.basicConfig(level=logging.WARNING, format="pyftpd: %(message)s")
        logger.setLevel(logging.WARNING)
    logger.propagate = not args.log

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.passive_ports = None  # any free port; the reply names the control address, 127.0.0.1
    Handler.permit_foreign_addresses = False
    Handler.timeout = 300

    server = FTPServer((args.address, args.port), Handler)
    port = server.socket.getsockname()[1]
    print(f"PORT {port}", flush=True)  # listening already; connections queue until serve_forever
    if not args.stay:
        threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
