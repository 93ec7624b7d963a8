#!/usr/bin/python3
"""Debian's pyftpdlib on loopback for the tests.

    /usr/bin/python3 pyftpd.py --root DIR [--user U] [--password P] [--address A] [--port N]
                               [--log FILE] [--stay]
                               [--tls-cert PEM --tls-key PEM [--data-cert PEM --data-key PEM]
                                [--tls12]]

Serves DIR to one user with full rights (elradfmwMT) on 127.0.0.1 (or A, such as ::1), port N or a
free one, with passive data connections on loopback. Prints "PORT <n>" once it accepts connections. Logs only
warnings to stderr, or everything to FILE. Exits when its stdin reaches end of file (the test
process went away; --stay turns this off) or when it is killed.

With --tls-cert and --tls-key the handler is pyftpdlib's TLS_FTPHandler (Debian's
python3-openssl) with TLS required for the login and for data connections; it does not insist
that data connections reuse the control connection's TLS session. --data-cert and --data-key make
the data connections show another certificate than the control connection; --tls12 keeps the
server at TLS 1.2.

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
    ap.add_argument("--tls-cert", help="PEM certificate: TLS required for login and data")
    ap.add_argument("--tls-key", help="PEM private key of --tls-cert")
    ap.add_argument("--data-cert", help="PEM certificate the data connections show instead")
    ap.add_argument("--data-key", help="PEM private key of --data-cert")
    ap.add_argument("--tls12", action="store_true", help="TLS 1.2 at most")
    args = ap.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key) or bool(args.data_cert) != bool(args.data_key) \
            or (args.data_cert and not args.tls_cert):
        print("pyftpd: --tls-cert/--tls-key and --data-cert/--data-key go in pairs", file=sys.stderr)
        return 2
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

    if args.tls_cert:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        options = SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_COMPRESSION
        if args.tls12:
            options |= SSL.OP_NO_TLSv1_3

        class Handler(TLS_FTPHandler):
            tls_control_required = True
            tls_data_required = True
            certfile = os.path.abspath(args.tls_cert)
            keyfile = os.path.abspath(args.tls_key)
            ssl_options = options

        if args.data_cert:
            data_context = SSL.Context(SSL.SSLv23_METHOD)
            data_context.use_certificate_chain_file(os.path.abspath(args.data_cert))
            data_context.use_privatekey_file(os.path.abspath(args.data_key))
            data_context.set_options(options)

            class OtherCertificateDTP(TLS_DTPHandler):
                def __init__(self, sock, cmd_channel):
                    # The base class would secure the connection with the control context.
                    prot, cmd_channel._prot = cmd_channel._prot, False
                    super().__init__(sock, cmd_channel)
                    cmd_channel._prot = prot
                    if prot:
                        self.secure_connection(data_context)

            Handler.dtp_handler = OtherCertificateDTP
    else:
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
