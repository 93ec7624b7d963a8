#!/usr/bin/python3
"""The demo's FTP server: Debian's pyftpdlib on loopback, anonymous login with full rights.

    /usr/bin/python3 demo_ftpd.py ROOT [CERT KEY]

Serves ROOT on 127.0.0.1 at a free port and prints "PORT <n>" once it accepts connections.
Any password is accepted for the user "anonymous"; uploads land in ROOT. With a certificate and
its key (PEM files) the server speaks FTP over TLS and insists on it for the login and for every
data connection (Debian's python3-openssl). The server ends when it is killed or when the
process that started it goes away.
"""

import os
import sys
import threading
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)  # pyftpdlib 1.5 imports asyncore

from pyftpdlib.authorizers import DummyAuthorizer  # noqa: E402
from pyftpdlib.handlers import FTPHandler  # noqa: E402
from pyftpdlib.servers import FTPServer  # noqa: E402


def watch_parent(parent):
    while os.getppid() == parent:
        time.sleep(1)
    os._exit(0)


def main():
    if len(sys.argv) not in (2, 4) or not os.path.isdir(sys.argv[1]):
        print("usage: demo_ftpd.py ROOT [CERT KEY] (ROOT an existing folder)", file=sys.stderr)
        return 2
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(os.path.abspath(sys.argv[1]), perm="elradfmwMT")

    if len(sys.argv) == 4:
        from pyftpdlib.handlers import TLS_FTPHandler

        class Handler(TLS_FTPHandler):
            tls_control_required = True
            tls_data_required = True
            certfile = os.path.abspath(sys.argv[2])
            keyfile = os.path.abspath(sys.argv[3])
    else:
        class Handler(FTPHandler):
            pass

    Handler.authorizer = authorizer
    Handler.banner = "KESTO demo server ready."
    Handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.address[1]}", flush=True)
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
