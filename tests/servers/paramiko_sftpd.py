#!/usr/bin/python3
"""A small SSH file transfer server on paramiko for the tests: password and keyboard-interactive
logins, a folder as its root, and refusals the real server cannot be made to give.

    paramiko_sftpd.py --root DIR --host-key FILE [--user U --password P]
                      [--methods password,keyboard-interactive] [--refuse JSON]
                      [--write-delay MS]

--refuse maps an operation to the SFTP status code it is answered with, for every path
("open", "opendir", "stat", "lstat", "remove", "rename", "mkdir", "rmdir", "readlink",
"write", "hidden" (opening a name that starts with "."), "subsystem" (the file transfer
service itself refused)). --write-delay makes each write request take that long, as a slow disk
would, so that an upload is still running when a test cuts it short. The server prints "PORT <n>" once it listens on 127.0.0.1 and ends
when its standard input closes.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface

OK = paramiko.SFTP_OK


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--host-key", required=True)
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--methods", default="password,keyboard-interactive")
    ap.add_argument("--refuse", default="{}")
    ap.add_argument("--write-delay", type=int, default=0)
    args = ap.parse_args()
    refuse = json.loads(args.refuse)
    root = os.path.realpath(args.root)
    host_key = paramiko.Ed25519Key.from_private_key_file(args.host_key)
    methods = [m for m in args.methods.split(",") if m]

    def local(path):
        path = path.decode("utf-8", "surrogateescape") if isinstance(path, bytes) else path
        return os.path.join(root, os.path.normpath("/" + path).lstrip("/"))

    class Handle(SFTPHandle):
        def write(self, offset, data):
            if "write" in refuse:
                return refuse["write"]
            if args.write_delay:
                time.sleep(args.write_delay / 1000)
            return super().write(offset, data)

    def refusable(step, action):
        """The refusal asked for `step`, or the action's result (an OSError as its status)."""
        def run(*args):
            if step in refuse:
                return refuse[step]
            try:
                result = action(*args)
            except OSError as e:
                return SFTPServer.convert_errno(e.errno)
            return OK if result is None else result
        return run

    def listing(path):
        out = []
        for name in os.listdir(local(path)):
            attrs = SFTPAttributes.from_stat(os.lstat(os.path.join(local(path), name)))
            attrs.filename = name
            out.append(attrs)
        return out

    def rename(old, new):
        if os.path.exists(local(new)):
            return paramiko.SFTP_FAILURE  # as SFTP version 3 servers do
        os.rename(local(old), local(new))

    def open_file(path, flags, attr):
        if "hidden" in refuse and os.path.basename(path).startswith("."):
            return refuse["hidden"]
        fd = os.open(local(path), flags, 0o644)
        mode = "r+b" if flags & (os.O_WRONLY | os.O_RDWR) else "rb"
        if flags & os.O_WRONLY and not flags & os.O_RDWR:
            mode = "wb" if not flags & os.O_APPEND else "ab"
        f = os.fdopen(fd, mode)
        h = Handle(flags)
        h.filename = local(path)
        h.readfile = f
        h.writefile = f
        return h

    class Files(SFTPServerInterface):
        def __init__(self, server, *args, **kwargs):
            super().__init__(server, *args, **kwargs)
            self.list_folder = refusable("opendir", listing)
            self.stat = refusable("stat", lambda p: SFTPAttributes.from_stat(os.stat(local(p))))
            self.lstat = refusable("lstat", lambda p: SFTPAttributes.from_stat(os.lstat(local(p))))
            self.open = refusable("open", open_file)
            self.remove = refusable("remove", lambda p: os.remove(local(p)))
            self.rename = refusable("rename", rename)
            self.mkdir = refusable("mkdir", lambda p, attr: os.mkdir(local(p)))
            self.rmdir = refusable("rmdir", lambda p: os.rmdir(local(p)))
            self.readlink = refusable("readlink", lambda p: os.readlink(local(p)))

        def canonicalize(self, path):
            return os.path.normpath("/" + path)

        def chattr(self, path, attr):
            return OK

    class Server(paramiko.ServerInterface):
        def get_allowed_auths(self, username):
            return ",".join(methods) if methods else "publickey"

        def check_auth_password(self, username, password):
            if "password" in methods and username == args.user and password == args.password:
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def check_auth_interactive(self, username, submethods):
            if "keyboard-interactive" not in methods:
                return paramiko.AUTH_FAILED
            query = paramiko.InteractiveQuery("", "")
            query.add_prompt("Password: ", False)
            self._user = username
            return query

        def check_auth_interactive_response(self, responses):
            if self._user == args.user and list(responses) == [args.password]:
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def check_channel_request(self, kind, chanid):
            return paramiko.OPEN_SUCCEEDED if kind == "session" else \
                paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

        def check_channel_subsystem_request(self, channel, name):
            if "subsystem" in refuse:
                return False
            return super().check_channel_subsystem_request(channel, name)

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def serve(conn):
        t = paramiko.Transport(conn)
        t.add_server_key(host_key)
        t.set_subsystem_handler("sftp", SFTPServer, Files)
        try:
            t.start_server(server=Server())
        except Exception:
            conn.close()

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
