#!/usr/bin/python3
"""Scripted FTP server for the tests: plays exact reply bytes and faults on loopback.

    /usr/bin/python3 scripted_ftpd.py SCENARIO.json RECORD.jsonl [--stay]

Listens on 127.0.0.1 (or the scenario's "address"), port 0, and prints "PORT <n>" as its first line
on stdout. Control connections
are served one after the other (side by side with "parallel"). Everything received on them is written to RECORD.jsonl as it
arrives. The server exits when its stdin reaches end of file (the test process went away; --stay
turns this off, and with it the signals below), when it is killed, after "connections" connections, or after "idle_timeout"
seconds in which nothing happened. Only the Python standard library is used.

Scenario (a JSON object; every key is optional, unknown keys are an error):

  "address"           where the server and its passive listeners listen: "127.0.0.1" (the default)
                      or "::1"
  "epsv"              true: EPSV is answered by the built-in handler (229 and a passive listener);
                      by default it is refused with 502 like any verb the server does not know
  "user", "password"  login accepted by the default PASS ("user", "pass"); "user": null accepts any
  "home"              first current directory, shown by PWD ("/")
  "dirs"              {"/path": payload}: the LIST bytes of a directory; relative keys are below home
  "files"             {"/path/name": payload}: RETR bytes; relative keys are below home
  "every_dir"         payload: the LIST bytes of every directory not in "dirs", and CWD enters any path
                      (an endless tree)
  "files_dir"         a local folder; RETR of an unknown file sends <files_dir>/<base name>
  "upload_dir"        a local folder; STOR writes <upload_dir>/<base name> (else the bytes are dropped)
  "greeting"          an action, or a list of actions for successive connections
  "commands"          {"VERB": action or [action, ...]}; "*" stands for every verb not named
  "connections"       how many control connections to serve, 0 for no limit (0)
  "parallel"          true: control connections are served side by side, each in a thread of its
                      own (a client with several connections at once); by default one after the
                      other
  "idle_timeout"      seconds without any traffic before the server exits (120)
  "accept_timeout"    milliseconds a transfer waits for its data connection before "425" (10000)
  "data_rcvbuf"       receive buffer of the data connections in bytes (the system's default); a small
                      one with a slow STOR makes a sender see the slowness, not a large buffer
  "tls"               {"cert": pem, "key": pem}: the server speaks TLS (Python's ssl module). AUTH TLS
                      is answered "234 AUTH TLS successful." and the handshake follows; PBSZ and PROT
                      are answered 200, and after "PROT P" every data connection is encrypted too.
                      "implicit": true encrypts each control connection from its first byte;
                      "data_cert" and "data_key" make the data connections show another certificate.
                      Without "tls", AUTH gets the 502 of any unknown command.
  "modified"          {"/path/name": "YYYYMMDDhhmmss"}: what MDTM answers for a file
                      ("20240101000000" unless named here; a stored upload gives its own time)

A directory exists for CWD when it is "/", home, a key of "dirs", the folder of a key of "files", or
an ancestor of one of these. LIST of a directory missing from "dirs" gets UNIX lines made up from
"files" (and from files_dir for home).

An action says what the server does with one use of a verb:

  null                        no reply at all
  "text"                      the reply "text" + CR LF (no CR LF is added when text ends in "\\n")
  {...}                       an object of these keys:
    "reply": text or [lines]  reply lines, each followed by CR LF unless it ends in "\\n"
    "chunks": [part, ...]     exact bytes, one send per part; a part {"delay": ms} pauses instead
    "delay": ms               pause before anything is sent
    "silent": true            no reply (as null, but can carry "late")
    "close": true             close the control connection after the reply (FIN)
    "rst": true               abort the control connection after the reply (RST)
    "late": action or [...]   extra replies sent later, each after its own "delay", while the
                              server goes on reading commands
    "default": true           run the built-in handler even though one of the keys above is given
    "split_after": n          send every reply line in two pieces: its first n bytes, then the
                              rest after a pause (the built-in replies too; on LIST, NLST, RETR
                              and STOR also the start and final replies that set no split of
                              their own); 4 cuts right after the code and its blank
    "split_delay": ms         the pause between the two pieces (100)
    "handshake": how          after the reply (AUTH: a 234 of its own), what becomes of the TLS
                              handshake: "tls" a real one (the built-in AUTH does this), "alert" the
                              client's first flight is answered by a fatal handshake_failure alert
                              and a close, "reset" by an RST, "silent" by nothing at all, "plain"
                              no TLS: the connection goes on in plain text
    "after_transfer": true    wait until the transfer that runs (if any) has ended before acting
    "after_signal": name      wait until the test has sent the line "name" on the server's stdin
                              before anything else (the delay included); a signal, once sent,
                              stays given. A test forces an order this way (the client idle
                              first, then the server's close) instead of guessing a time
    "take_final": true        (ABOR) while a transfer still owes its final reply, the action's reply
                              lines stand in for it; once the transfer has sent it, only the
                              action's last line is sent

An object without "reply", "chunks", "silent", "close" and "rst" (or with "default": true) runs the
built-in handler of the verb, shaped by these keys:

    PASV, EPSV:  "listen": false    reply with a port where nobody listens (the data connection
                                    fails)
    LIST, NLST, MLSD, RETR, STOR, APPE (MLSD only with a "payload"; without one it gets the 502
    of any verb the server does not know):
      "payload": payload      bytes to send instead of the listing or file
      "start": action         the preliminary reply ("150 ..."); null sends none
      "final": action         the reply after the data ("226 Transfer complete."); null sends none
      "final_first": true     send the final reply before the data (and before data_delay)
      "final_delay": ms       pause between the end of the data and the final reply
      "data_delay": ms        pause between the preliminary reply and the data
      "cut_after": n          stop after n bytes (sent, or received for STOR) and close the data
                              connection; 0 closes it at once
      "cut_rst": true         ... with an RST instead of a FIN
      "hold_open": true       never close the data connection (it ends with the control connection)
      "hold_after": n         (LIST, NLST, RETR) after n bytes, send nothing more until the client
                              ends the data connection (its cancel), which then counts as broken
      "chunk_size": n, "interval": ms   move the data n bytes at a time with a pause after each
      "data_tls": how         under PROT P: "plain" moves the data without TLS, "silent" never
                              answers the client's handshake (the connection is held until the
                              client closes it)

"reply", "chunks" and "start"/"final" texts may use {p1} {p2} {port} (the open passive port),
{cwd}, {arg}, {path} (the argument as an absolute path), {name} (its base name), {size}, {user} and
{conn} (the connection's number, from 1). With "reply" or "chunks" on PASV the passive listener is
still opened (unless "listen": false), so a custom 227 text can name another address or be
malformed; the same holds for EPSV. On LIST, NLST, RETR and STOR such a reply replaces the transfer and closes any open data
connection.

A sequence ([action, ...]) is used one element per use of the verb, counted over all connections;
once it runs out the built-in handler takes over ({} in a sequence means "built-in" too).

A payload is a string (sent as UTF-8), {"text": s}, {"hex": "00ff"}, {"base64": "..."},
{"repeat": payload, "count": n} (made up block by block, so counts of gigabytes cost no memory),
{"file": "/local/path"}, or a list of payloads sent one after the other.

Built-in replies: greeting "220 Scripted FTP server ready.", USER "331 Password required for {arg}.",
PASS "230 User {user} logged in." / "530 Login incorrect.", SYST "215 UNIX Type: L8",
PWD "257 \\"{cwd}\\" is the current directory.", CWD and CDUP "250 CWD command successful." /
"550 {arg}: No such file or directory.", TYPE "200 Type set to {arg}.", PASV
"227 Entering Passive Mode (127,0,0,1,{p1},{p2}).", EPSV (with "epsv")
"229 Entering Extended Passive Mode (|||{port}|).", start "150 Opening data connection for {name}."
(LIST, NLST: "150 Here comes the directory listing."; STOR, APPE: "150 Ok to send data."), final
"226 Transfer complete.", or "426 Connection closed; transfer aborted." when the client closed or
reset the data connection before the transfer ended, transfer without PASV "425 Use PASV first.",
no data connection in time "425 Can't open data connection.", SIZE "213 {size}" (of a file uploaded
in this run too, which replaces the scenario's file of that path; and of files in upload_dir), MDTM
"213 <time>", REST "350 Restarting at {arg}." (the next RETR sends from that offset, the next STOR
writes from it; APPE appends), ABOR once the running transfer has ended "225 ABOR command
successful." (no transfer: "225 No transfer to ABOR."), MKD "257 \"{path}\" created.", RMD and
DELE "250 ... removed." (RMD of a folder with entries, or of an unknown one, and DELE of an unknown
file: 550), RNFR "350 Ready for RNTO." and RNTO "250 Rename successful." (RNTO without RNFR: 503),
NOOP "200 NOOP ok.", QUIT "221 Goodbye." and close, anything else "502 Command not implemented.".
MKD, RMD, DELE and RNTO change the folders and files the scenario serves (LIST and RETR see the
change).

The record holds one JSON object per line, each with "ev", "t" (seconds since start) and "conn":
  {"ev": "connect"}, {"ev": "recv", "hex": ...} (the raw bytes, as they arrived: under TLS the
  encrypted stream, so a secret sent inside TLS never shows there), {"ev": "tls", "version": ...,
  "cipher": ...} (a control connection's handshake done), {"ev": "data-tls", "version": ...,
  "resumed": bool} (a data connection's),
  {"ev": "command", "hex": ..., "line": ...} (one line without its line end, read as UTF-8, or as
  Latin-1 where it is no UTF-8; commands are matched in that reading),
  {"ev": "pasv", "port": n, "listening": bool}, {"ev": "data-accept", "port": n},
  {"ev": "data-sent", "verb": ..., "bytes": n, "offset": n},
  {"ev": "stored", "name": ..., "bytes": n, "offset": n, "append": bool, "reset": bool} (reset:
  the client ended the data connection with an RST, a broken upload),
  {"ev": "close", "by": "client" | "server"}; and without "conn": {"ev": "listen", "port": n} at
  the start, {"ev": "finished"} after the last connection, {"ev": "idle-exit"}.

Example: a greeting split inside its code, a PASS refused once, a download cut after 10 bytes:

  {"greeting": {"chunks": ["22", {"delay": 200}, "0 ready\\r\\n"]},
   "commands": {"PASS": ["530 Not yet.", {}],
                "RETR": {"cut_after": 10, "cut_rst": true, "final": "426 Transfer aborted."}},
   "files": {"big.bin": {"repeat": "x", "count": 5000000}}}
"""

import argparse
import base64
import json
import os
import posixpath
import socket
import ssl
import struct
import sys
import threading
import time

TRANSFER_VERBS = {"LIST", "NLST", "MLSD", "RETR", "STOR", "APPE"}
UPLOAD_VERBS = {"STOR", "APPE"}
TOP_KEYS = {"address", "epsv", "user", "password", "home", "dirs", "every_dir", "files", "files_dir",
            "upload_dir", "greeting", "commands", "connections", "idle_timeout", "accept_timeout",
            "data_rcvbuf", "tls", "modified", "parallel"}
EXPLICIT_KEYS = {"reply", "chunks", "silent", "close", "rst"}
SPLIT_KEYS = {"split_after", "split_delay"}
ACTION_KEYS = EXPLICIT_KEYS | SPLIT_KEYS | {
    "delay", "late", "default", "listen", "payload", "start", "final", "final_first",
    "final_delay", "data_delay", "cut_after", "cut_rst", "hold_open", "chunk_size", "interval",
    "handshake", "data_tls", "after_transfer", "take_final", "after_signal", "hold_after"}
TLS_KEYS = {"cert", "key", "data_cert", "data_key", "implicit"}
HANDSHAKES = {"tls", "alert", "reset", "silent", "plain"}
DATA_TLS = {"plain", "silent"}
# A fatal handshake_failure alert in a TLS 1.2 record.
ALERT_HANDSHAKE_FAILURE = bytes.fromhex("15030300020228")
PLACEHOLDERS = ("p1", "p2", "port", "cwd", "arg", "path", "name", "size", "user", "conn")
BLOCK = 64 * 1024
MAX_LINE = 1 << 20


class ScenarioError(Exception):
    pass


# --- activity and the two ways out ----------------------------------------------------------

_last_activity = time.monotonic()


def touch():
    global _last_activity
    _last_activity = time.monotonic()


def watch_idle(seconds, record):
    while True:
        time.sleep(0.5)
        if time.monotonic() - _last_activity > seconds:
            record("idle-exit")
            os._exit(0)


# Signals the test has sent, one name per line on stdin.
_signals = {}
_signals_lock = threading.Lock()


def signal_event(name):
    with _signals_lock:
        return _signals.setdefault(name, threading.Event())


def watch_stdin():
    try:
        for line in sys.stdin.buffer:
            name = line.strip().decode("utf-8", "replace")
            if name:
                signal_event(name).set()
    except OSError:
        pass
    os._exit(0)


class Recorder:
    def __init__(self, path):
        self._file = open(path, "wb", buffering=0)
        self._lock = threading.Lock()
        self._start = time.monotonic()

    def __call__(self, ev, **fields):
        entry = {"ev": ev, "t": round(time.monotonic() - self._start, 4)}
        entry.update(fields)
        line = (json.dumps(entry) + "\n").encode()
        with self._lock:
            self._file.write(line)


# --- payloads ---------------------------------------------------------------------------------

def check_payload(p, where):
    if isinstance(p, str):
        return
    if isinstance(p, list):
        for i, part in enumerate(p):
            check_payload(part, f"{where}[{i}]")
        return
    if not isinstance(p, dict):
        raise ScenarioError(f"{where}: a payload is a string, a list or an object")
    keys = set(p)
    if keys == {"text"} and isinstance(p["text"], str):
        return
    if keys == {"hex"} and isinstance(p["hex"], str):
        try:
            bytes.fromhex(p["hex"])
        except ValueError as e:
            raise ScenarioError(f"{where}: bad hex: {e}")
        return
    if keys == {"base64"} and isinstance(p["base64"], str):
        try:
            base64.b64decode(p["base64"], validate=True)
        except ValueError as e:
            raise ScenarioError(f"{where}: bad base64: {e}")
        return
    if keys == {"repeat", "count"}:
        check_payload(p["repeat"], f"{where}.repeat")
        if not isinstance(p["count"], int) or p["count"] < 0:
            raise ScenarioError(f"{where}.count: a whole number >= 0")
        if p["count"] and not b"".join(payload_blocks(p["repeat"])):
            raise ScenarioError(f"{where}.repeat: empty")
        return
    if keys == {"file"} and isinstance(p["file"], str):
        if not os.path.isfile(p["file"]):
            raise ScenarioError(f"{where}: no such file {p['file']}")
        return
    raise ScenarioError(f"{where}: unknown payload {json.dumps(p)[:80]}")


def substitute(text, ctx):
    if ctx and "{" in text:
        for key in PLACEHOLDERS:
            if key in ctx:
                text = text.replace("{" + key + "}", str(ctx[key]))
    return text


def payload_blocks(p, ctx=None):
    """Yields the bytes of payload p block by block."""
    if isinstance(p, str):
        yield substitute(p, ctx).encode()
    elif isinstance(p, list):
        for part in p:
            yield from payload_blocks(part, ctx)
    elif "text" in p:
        yield substitute(p["text"], ctx).encode()
    elif "hex" in p:
        yield bytes.fromhex(p["hex"])
    elif "base64" in p:
        yield base64.b64decode(p["base64"])
    elif "repeat" in p:
        unit = b"".join(payload_blocks(p["repeat"], ctx))
        count = p["count"]
        if not unit or not count:
            return
        per_block = max(1, BLOCK // len(unit))
        block = unit * per_block
        full, rest = divmod(count, per_block)
        for _ in range(full):
            yield block
        if rest:
            yield unit * rest
    elif "file" in p:
        with open(p["file"], "rb") as f:
            while True:
                b = f.read(BLOCK)
                if not b:
                    break
                yield b


def payload_size(p):
    if isinstance(p, str):
        return len(p.encode())
    if isinstance(p, list):
        return sum(payload_size(x) for x in p)
    if "repeat" in p:
        return payload_size(p["repeat"]) * p["count"]
    if "file" in p:
        return os.path.getsize(p["file"])
    return sum(len(b) for b in payload_blocks(p))


# --- actions ----------------------------------------------------------------------------------

def normalize(action):
    if action is None:
        return {"silent": True}
    if isinstance(action, str):
        return {"reply": action}
    return action


def is_explicit(action):
    return not action.get("default") and any(k in action for k in EXPLICIT_KEYS)


def with_split(reply, action):
    """A transfer's start or final reply, split as its command's replies are unless it says."""
    if reply is None or "split_after" not in action:
        return reply
    reply = normalize(reply)
    if any(k in reply for k in SPLIT_KEYS):
        return reply
    return dict(reply, **{k: action[k] for k in SPLIT_KEYS if k in action})


def check_action(a, where):
    if a is None or isinstance(a, str):
        return
    if not isinstance(a, dict):
        raise ScenarioError(f"{where}: an action is null, a string or an object")
    unknown = set(a) - ACTION_KEYS
    if unknown:
        raise ScenarioError(f"{where}: unknown keys {sorted(unknown)}")
    if "reply" in a:
        r = a["reply"]
        if not (isinstance(r, str) or (isinstance(r, list) and all(isinstance(x, str) for x in r))):
            raise ScenarioError(f"{where}.reply: a string or a list of strings")
    if "chunks" in a:
        if not isinstance(a["chunks"], list):
            raise ScenarioError(f"{where}.chunks: a list")
        for i, c in enumerate(a["chunks"]):
            if isinstance(c, dict) and set(c) == {"delay"}:
                check_number(c["delay"], f"{where}.chunks[{i}].delay")
            else:
                check_payload(c, f"{where}.chunks[{i}]")
    for key in ("delay", "final_delay", "data_delay", "interval", "split_delay"):
        if key in a:
            check_number(a[key], f"{where}.{key}")
    for key in ("cut_after", "chunk_size", "split_after"):
        if key in a and (not isinstance(a[key], int) or a[key] < 0):
            raise ScenarioError(f"{where}.{key}: a whole number >= 0")
    if "hold_after" in a and (not isinstance(a["hold_after"], int) or a["hold_after"] < 1):
        raise ScenarioError(f"{where}.hold_after: a whole number >= 1")
    if "payload" in a:
        check_payload(a["payload"], f"{where}.payload")
    for key in ("start", "final"):
        if key in a:
            check_action(a[key], f"{where}.{key}")
    if "handshake" in a and a["handshake"] not in HANDSHAKES:
        raise ScenarioError(f"{where}.handshake: one of {sorted(HANDSHAKES)}")
    if "after_signal" in a and (not isinstance(a["after_signal"], str) or
                                not a["after_signal"].strip()):
        raise ScenarioError(f"{where}.after_signal: a name")
    if "data_tls" in a and a["data_tls"] not in DATA_TLS:
        raise ScenarioError(f"{where}.data_tls: one of {sorted(DATA_TLS)}")
    if "late" in a:
        late = a["late"] if isinstance(a["late"], list) else [a["late"]]
        for i, x in enumerate(late):
            check_action(x, f"{where}.late[{i}]")


def check_number(v, where):
    if isinstance(v, bool) or not isinstance(v, (int, float)) or v < 0:
        raise ScenarioError(f"{where}: a number >= 0")


def check_sequence(v, where):
    if isinstance(v, list):
        for i, a in enumerate(v):
            check_action(a, f"{where}[{i}]")
    else:
        check_action(v, where)


# --- the scenario -----------------------------------------------------------------------------

class Scenario:
    def __init__(self, obj):
        if not isinstance(obj, dict):
            raise ScenarioError("the scenario is a JSON object")
        unknown = set(obj) - TOP_KEYS
        if unknown:
            raise ScenarioError(f"unknown keys {sorted(unknown)}")
        self.address = obj.get("address", "127.0.0.1")
        if self.address not in ("127.0.0.1", "::1"):
            raise ScenarioError("address: \"127.0.0.1\" or \"::1\"")
        self.family = socket.AF_INET6 if ":" in self.address else socket.AF_INET
        self.epsv = obj.get("epsv", False)
        if not isinstance(self.epsv, bool):
            raise ScenarioError("epsv: true or false")
        self.user = obj.get("user", "user")
        self.password = obj.get("password", "pass")
        home = obj.get("home", "/")
        if not isinstance(home, str) or not home.startswith("/"):
            raise ScenarioError("home: an absolute path")
        self.home = posixpath.normpath(home)
        self.dirs = self._paths(obj.get("dirs", {}), "dirs")
        self.files = self._paths(obj.get("files", {}), "files")
        self.every_dir = obj.get("every_dir")
        if self.every_dir is not None:
            check_payload(self.every_dir, "every_dir")
        self.files_dir = obj.get("files_dir")
        self.upload_dir = obj.get("upload_dir")
        # Remote paths stored in this run: their uploads are what SIZE measures from then on.
        self.uploads = {}
        for key in ("files_dir", "upload_dir"):
            folder = obj.get(key)
            if folder is not None and not os.path.isdir(folder):
                raise ScenarioError(f"{key}: no such folder {folder}")
        self.modified = obj.get("modified", {})
        if not isinstance(self.modified, dict) or not all(
                isinstance(v, str) and len(v) == 14 and v.isdigit() for v in self.modified.values()):
            raise ScenarioError("modified: an object of times YYYYMMDDhhmmss")
        self.modified = {self.absolute(self.home, k): v for k, v in self.modified.items()}
        self.connections = obj.get("connections", 0)
        self.parallel = obj.get("parallel", False)
        if not isinstance(self.parallel, bool):
            raise ScenarioError("parallel: true or false")
        self.idle_timeout = obj.get("idle_timeout", 120)
        self.accept_timeout = obj.get("accept_timeout", 10000) / 1000.0
        self.data_rcvbuf = obj.get("data_rcvbuf", 0)
        self.tls, self.data_tls, self.implicit = self._tls(obj.get("tls"))
        check_number(self.idle_timeout, "idle_timeout")
        check_number(self.accept_timeout, "accept_timeout")
        if not isinstance(self.connections, int) or self.connections < 0:
            raise ScenarioError("connections: a whole number >= 0")
        self.greeting = obj.get("greeting", {})
        check_sequence(self.greeting, "greeting")
        commands = obj.get("commands", {})
        if not isinstance(commands, dict):
            raise ScenarioError("commands: an object")
        self.commands = {}
        for verb, v in commands.items():
            check_sequence(v, f"commands.{verb}")
            self.commands[verb if verb == "*" else verb.upper()] = v
        self.known_dirs = {"/"}
        for path in [self.home, *self.dirs, *(posixpath.dirname(f) for f in self.files)]:
            while path not in self.known_dirs:
                self.known_dirs.add(path)
                path = posixpath.dirname(path)
        self._uses = {}
        self._lock = threading.Lock()

    @staticmethod
    def _tls(tls):
        """The control and data connections' server contexts, and whether TLS is implicit."""
        if tls is None:
            return None, None, False
        if not isinstance(tls, dict) or set(tls) - TLS_KEYS or not {"cert", "key"} <= set(tls):
            raise ScenarioError(f"tls: an object with cert and key (and {sorted(TLS_KEYS)})")

        def context(cert, key):
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            try:
                ctx.load_cert_chain(cert, key)
            except (OSError, ssl.SSLError) as e:
                raise ScenarioError(f"tls: cannot load {cert}: {e}")
            return ctx

        control = context(tls["cert"], tls["key"])
        data = control
        if "data_cert" in tls or "data_key" in tls:
            data = context(tls.get("data_cert"), tls.get("data_key"))
        return control, data, bool(tls.get("implicit"))

    def _paths(self, table, where):
        if not isinstance(table, dict):
            raise ScenarioError(f"{where}: an object")
        out = {}
        for path, payload in table.items():
            check_payload(payload, f"{where}[{path}]")
            out[self.absolute(self.home, path)] = payload
        return out

    @staticmethod
    def absolute(cwd, path):
        return posixpath.normpath(posixpath.join(cwd, path)) if path else cwd

    def pick(self, key, value):
        """The action for this use of key: sequences advance one step per use."""
        if not isinstance(value, list):
            return normalize(value)
        with self._lock:
            i = self._uses.get(key, 0)
            self._uses[key] = i + 1
        return normalize(value[i]) if i < len(value) else {}

    def is_dir(self, path):
        return path in self.known_dirs or self.every_dir is not None

    def listing(self, path):
        if path in self.dirs:
            return self.dirs[path]
        if self.every_dir is not None and path not in self.known_dirs:
            return self.every_dir
        lines = []
        children = sorted({p[len(path):].lstrip("/").split("/")[0] for p in self.known_dirs
                           if p != path and posixpath.dirname(p) == path})
        for name in children:
            lines.append(f"drwxr-xr-x    2 ftp      ftp          4096 Jan 01  2024 {name}\r\n")
        files = {posixpath.basename(p): payload_size(v) for p, v in self.files.items()
                 if posixpath.dirname(p) == path}
        if path == self.home and self.files_dir:
            for entry in os.scandir(self.files_dir):
                if entry.is_file():
                    files.setdefault(entry.name, entry.stat().st_size)
        for name in sorted(files):
            lines.append(f"-rw-r--r--    1 ftp      ftp      {files[name]:>8} Jan 01  2024 {name}\r\n")
        return "".join(lines)

    def uploaded(self, path):
        """The local file an upload of this path made in this run, when there is one."""
        local = self.uploads.get(path)
        return local if local and os.path.isfile(local) else None

    def stored(self, path):
        """The local file an upload of this path went to, when there is one."""
        local = self.uploaded(path)
        if local:
            return local
        name = posixpath.basename(path)
        if self.upload_dir and name:
            local = os.path.join(self.upload_dir, name)
            if os.path.isfile(local):
                return local
        return None

    def mtime(self, path):
        if path in self.modified:
            return self.modified[path]
        if self.file(path) is None:
            local = self.stored(path)
            if local is None:
                return None
            return time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(local)))
        return "20240101000000"

    # The served tree changes with MKD, RMD, DELE and RNTO.
    def children(self, path):
        prefix = path.rstrip("/") + "/"
        return [p for p in [*self.known_dirs, *self.files] if p != path and p.startswith(prefix)]

    def make_dir(self, path):
        if path in self.known_dirs or path in self.files:
            return False
        parent = posixpath.dirname(path)
        if parent not in self.known_dirs:
            return False
        self.known_dirs.add(path)
        return True

    def remove_dir(self, path):
        if path not in self.known_dirs or path in ("/", self.home) or self.children(path):
            return False
        self.known_dirs.discard(path)
        self.dirs.pop(path, None)
        return True

    def remove_file(self, path):
        if path in self.files:
            del self.files[path]
            return True
        return False

    def rename(self, old, new):
        if new in self.known_dirs or new in self.files or \
                posixpath.dirname(new) not in self.known_dirs:
            return False
        if old in self.files:
            self.files[new] = self.files.pop(old)
            if old in self.modified:
                self.modified[new] = self.modified.pop(old)
            return True
        if old in self.known_dirs and old not in ("/", self.home):
            prefix = old.rstrip("/") + "/"
            def moved(p):
                return new + p[len(old):] if p == old or p.startswith(prefix) else p
            self.known_dirs = {moved(p) for p in self.known_dirs}
            self.files = {moved(p): v for p, v in self.files.items()}
            self.dirs = {moved(p): v for p, v in self.dirs.items()}
            return True
        return False

    def file(self, path):
        if path in self.files:
            return self.files[path]
        if self.files_dir:
            local = os.path.join(self.files_dir, posixpath.basename(path))
            if posixpath.basename(path) and os.path.isfile(local):
                return {"file": local}
        return None


# --- one passive data channel -----------------------------------------------------------------

class DataChannel:
    """A passive listener that accepts one data connection in the background."""

    def __init__(self, session):
        self._session = session
        self._listener = socket.socket(session.sc.family, socket.SOCK_STREAM)
        if session.sc.data_rcvbuf:
            # Set before listen, so the accepted connection's window follows it.
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, session.sc.data_rcvbuf)
        self._listener.bind((session.sc.address, 0))
        self._listener.listen(1)
        self.port = self._listener.getsockname()[1]
        self._accepted = None
        self._closed = False
        self._ready = threading.Event()
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            sock, _ = self._listener.accept()
        except OSError:
            return
        finally:
            close_quietly(self._listener)
        touch()
        with self._lock:
            if self._closed:
                close_quietly(sock)
                return
            self._accepted = sock
        self._session.track(sock)
        self._session.record("data-accept", port=self.port)
        self._ready.set()

    def take(self, timeout):
        """The accepted data connection, or None when none came in time."""
        self._ready.wait(timeout)
        with self._lock:
            sock, self._accepted = self._accepted, None
            self._closed = True
        shut_listener(self._listener)
        return sock

    def close(self):
        with self._lock:
            self._closed = True
            sock, self._accepted = self._accepted, None
        shut_listener(self._listener)
        if sock:
            close_data(sock)
        self._ready.set()


def shut_listener(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)  # wakes the thread blocked in accept()
    except OSError:
        pass
    close_quietly(sock)


def close_quietly(sock):
    try:
        sock.close()
    except OSError:
        pass


def close_data(sock, rst=False):
    try:
        if rst:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            if isinstance(sock, ssl.SSLSocket):
                # close_notify first; the client's answer to it is not waited for.
                sock.settimeout(0)
                try:
                    sock.unwrap()
                except (OSError, ValueError):
                    pass
            sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    close_quietly(sock)


def free_port(address="127.0.0.1"):
    s = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET, socket.SOCK_STREAM)
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def sleep_ms(ms):
    if ms:
        time.sleep(ms / 1000.0)


class Transfer:
    """A transfer that runs: when it has ended, and who sends its final reply."""

    def __init__(self, verb=""):
        self.verb = verb
        self.answered_first = False  # its final reply went out before the data ("final_first")
        self.done = threading.Event()
        self._lock = threading.Lock()
        self._final_owed = True

    def take_final(self):
        """Claims the transfer's final reply: True for the first to claim it (the transfer itself,
        or an ABOR that answers in its place)."""
        with self._lock:
            owed, self._final_owed = self._final_owed, False
            return owed


def skip_bytes(blocks, n):
    """The blocks without their first n bytes."""
    for block in blocks:
        if n >= len(block):
            n -= len(block)
            continue
        yield block[n:] if n else block
        n = 0


# --- one control connection -------------------------------------------------------------------

class Session:
    def __init__(self, scenario, sock, number, record):
        self.sc = scenario
        self.sock = sock
        self.number = number
        self._record = record
        self.cwd = scenario.home
        self.user = ""
        self.data = None
        self.pasv_port = 0
        self.rest = 0            # the offset a REST gave the next transfer
        self.rename_from = None  # the path an RNFR named
        self.running = None      # the transfer that runs now (a Transfer)
        self.alive = True
        self.closed_by_server = False
        self._send_lock = threading.Lock()
        self._threads = []
        self._channels = []
        self._data_socks = []
        self.tls = None  # the control connection's ssl.SSLObject once TLS runs
        self._tls_in = None
        self._tls_out = None
        self._tls_lock = threading.RLock()
        self.prot = False  # PROT P: data connections are encrypted
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def record(self, ev, **fields):
        self._record(ev, conn=self.number, **fields)

    def track(self, sock):
        self._data_socks.append(sock)

    def spawn(self, target, *args):
        t = threading.Thread(target=target, args=args, daemon=True)
        self._threads.append(t)
        t.start()

    # Sending and closing may happen on the session's thread or on a late reply's thread.
    def send(self, data):
        with self._send_lock:
            if not self.alive or not data:
                return
            try:
                if self.tls:
                    with self._tls_lock:
                        self.tls.write(data)
                        self._flush_tls()
                else:
                    self.sock.sendall(data)
                touch()
            except (OSError, ssl.SSLError):
                self.alive = False

    # --- TLS on the control connection, through memory buffers, so that the record keeps the
    # raw bytes as they crossed the wire.

    def _flush_tls(self):
        pending = self._tls_out.read()
        if pending:
            self.sock.sendall(pending)

    def _recv_raw(self):
        data = self.sock.recv(BLOCK)
        if data:
            touch()
            self.record("recv", hex=data.hex())
        return data

    def start_tls(self, how, first=b""):
        """Plays the server's side of the handshake; False when the connection is to end."""
        if how == "plain":
            return True
        if how != "tls":
            # The client's first flight, then the fault.
            hello = first or self._recv_raw()
            if how == "alert" and hello:
                try:
                    self.sock.sendall(ALERT_HANDSHAKE_FAILURE)
                except OSError:
                    pass
                self.close_control(rst=False)
            elif how == "reset":
                self.close_control(rst=True)
            else:  # silent: nothing more, until the client gives up
                while self.alive and self._recv_raw():
                    pass
            return False
        self._tls_in = ssl.MemoryBIO()
        self._tls_out = ssl.MemoryBIO()
        tls = self.sc.tls.wrap_bio(self._tls_in, self._tls_out, server_side=True)
        if first:
            self._tls_in.write(first)
        try:
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    self.sock.sendall(self._tls_out.read())
                    data = self._recv_raw()
                    if not data:
                        return False
                    self._tls_in.write(data)
            with self._tls_lock:
                self.tls = tls
                self._flush_tls()
        except (OSError, ssl.SSLError) as e:
            self.record("tls-failed", reason=str(e))
            try:
                self.sock.sendall(self._tls_out.read())
            except OSError:
                pass
            return False
        self.record("tls", version=tls.version(), cipher=tls.cipher()[0])
        return True

    def receive_control(self):
        """The next bytes of the control connection, decrypted under TLS; b"" at its end."""
        while True:
            data = self._recv_raw()
            if not data or not self.tls:
                return data
            plain = b""
            with self._tls_lock:
                self._tls_in.write(data)
                try:
                    while True:
                        plain += self.tls.read(BLOCK)
                except ssl.SSLWantReadError:
                    pass
                except ssl.SSLZeroReturnError:
                    return plain or b""
                except ssl.SSLError as e:
                    self.record("tls-failed", reason=str(e))
                    return b""
                self._flush_tls()
            if plain:
                return plain

    def close_control(self, rst):
        with self._send_lock:
            if not self.alive:
                return
            self.alive = False
            self.closed_by_server = True
            try:
                if rst:
                    self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                         struct.pack("ii", 1, 0))
                    self.sock.shutdown(socket.SHUT_RD)  # wakes recv(); close() then sends RST
                else:
                    self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def context(self, verb, arg):
        path = self.sc.absolute(self.cwd, arg)
        return {"p1": self.pasv_port >> 8, "p2": self.pasv_port & 255, "port": self.pasv_port,
                "cwd": self.cwd, "arg": arg, "path": path, "name": posixpath.basename(path),
                "size": 0, "user": self.user, "conn": self.number}

    def perform(self, action, ctx):
        """Plays an action's own output: delay, reply lines, chunks, close, late replies."""
        action = normalize(action)
        if "after_signal" in action:
            signal_event(action["after_signal"]).wait()
        sleep_ms(action.get("delay", 0))
        if "reply" in action:
            lines = action["reply"] if isinstance(action["reply"], list) else [action["reply"]]
            out = []
            for line in lines:
                b = substitute(line, ctx).encode()
                out.append(b if b.endswith(b"\n") else b + b"\r\n")
            split = action.get("split_after")
            if split is None:
                self.send(b"".join(out))
            else:
                for b in out:
                    self.send(b[:split])
                    if b[split:]:
                        sleep_ms(action.get("split_delay", 100))
                        self.send(b[split:])
        for chunk in action.get("chunks", []):
            if isinstance(chunk, dict) and set(chunk) == {"delay"}:
                sleep_ms(chunk["delay"])
            else:
                for block in payload_blocks(chunk, ctx):
                    self.send(block)
        late = action.get("late")
        if late is not None:
            for entry in late if isinstance(late, list) else [late]:
                self.spawn(self.perform, entry, dict(ctx))
        if action.get("close") or action.get("rst"):
            self.close_control(rst=bool(action.get("rst")))

    def run(self):
        self.record("connect")
        if self.sc.implicit:
            try:
                if not self.start_tls("tls"):
                    self.record("close", by="server")
                    self.end()
                    return
            except OSError:
                self.end()
                return
        greeting = self.sc.pick("greeting", self.sc.greeting)
        if is_explicit(greeting):
            self.perform(greeting, self.context("", ""))
        else:
            self.perform(dict(greeting, reply="220 Scripted FTP server ready."),
                         self.context("", ""))
        buf = b""
        try:
            while self.alive:
                data = self.receive_control()
                if not data:
                    break
                buf += data
                while self.alive and b"\n" in buf:
                    line, _, buf = buf.partition(b"\n")
                    handshake = self.command(line[:-1] if line.endswith(b"\r") else line)
                    if handshake:
                        # Anything after the command is the client's first TLS flight.
                        first, buf = buf, b""
                        if not self.start_tls(handshake, first):
                            self.close_control(rst=False)
                            break
                if len(buf) > MAX_LINE:
                    buf = b""
        except OSError:
            pass
        finally:
            self.record("close", by="server" if self.closed_by_server else "client")
            self.end()

    def end(self):
        with self._send_lock:
            self.alive = False
        for channel in self._channels:
            channel.close()  # wakes a transfer still waiting for its data connection
        for s in list(self._data_socks):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for t in self._threads:
            t.join(5)
        for s in self._data_socks:
            close_quietly(s)
        close_quietly(self.sock)

    def command(self, line):
        # A name in another encoding than UTF-8 (as a client sends back a name listed in
        # Latin-1) is read as Latin-1, so it finds the file whose key holds those characters.
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            text = line.decode("latin-1")
        verb, _, arg = text.partition(" ")
        verb = verb.upper()
        self.record("command", hex=line.hex(), line=text)
        key = verb if verb in self.sc.commands else "*" if "*" in self.sc.commands else None
        action = self.sc.pick(key, self.sc.commands[key]) if key else {}
        ctx = self.context(verb, arg)
        if action.get("after_transfer"):
            self.await_transfer()
        if not is_explicit(action):
            return self.builtin(verb, arg, action, ctx)
        if verb in ("PASV", "EPSV"):
            self.open_passive(action, ctx)
        elif verb in TRANSFER_VERBS and self.data:
            self.data.close()
            self.data = None
        if action.get("take_final"):
            running = self.running
            if running is None or not running.take_final():
                lines = action.get("reply", [])
                lines = lines if isinstance(lines, list) else [lines]
                action = dict(action, reply=lines[-1:])
        self.perform(action, ctx)
        return action.get("handshake")

    def await_transfer(self):
        running = self.running
        if running is not None:
            running.done.wait(60)

    # --- built-in handlers ----------------------------------------------------------------

    def reply(self, text, action, ctx):
        """The built-in reply text, played with the action's delay, close and late keys."""
        self.perform(dict(action, reply=text), ctx)

    def open_passive(self, action, ctx):
        if self.data:
            self.data.close()
            self.data = None
        if action.get("listen", True):
            self.data = DataChannel(self)
            self._channels.append(self.data)
            self.pasv_port = self.data.port
        else:
            self.pasv_port = free_port(self.sc.address)
        self.record("pasv", port=self.pasv_port, listening=self.data is not None)
        ctx.update(p1=self.pasv_port >> 8, p2=self.pasv_port & 255, port=self.pasv_port)

    def builtin(self, verb, arg, action, ctx):
        """Plays the verb's built-in handler; returns the handshake to run after it, if any."""
        sc = self.sc
        if verb == "AUTH" and sc.tls and arg.upper() in ("TLS", "TLS-C", "SSL"):
            self.reply("234 AUTH TLS successful.", action, ctx)
            return action.get("handshake", "tls")
        if verb == "PBSZ" and sc.tls:
            self.reply("200 PBSZ=0 successful.", action, ctx)
        elif verb == "PROT" and sc.tls and arg.upper() in ("P", "C"):
            self.prot = arg.upper() == "P"
            self.reply("200 Protection set to {arg}.", action, ctx)
        elif verb == "USER":
            self.user = arg
            ctx["user"] = arg
            self.reply("331 Password required for {arg}.", action, ctx)
        elif verb == "PASS":
            ok = sc.user is None or (self.user == sc.user and arg == sc.password)
            self.reply("230 User {user} logged in." if ok else "530 Login incorrect.", action, ctx)
        elif verb == "SYST":
            self.reply("215 UNIX Type: L8", action, ctx)
        elif verb in ("PWD", "XPWD"):
            self.reply('257 "{cwd}" is the current directory.', action, ctx)
        elif verb in ("CWD", "CDUP", "XCUP"):
            path = ctx["path"] if verb == "CWD" else posixpath.dirname(self.cwd)
            if sc.is_dir(path):
                self.cwd = path
                ctx["cwd"] = path
                self.reply("250 CWD command successful.", action, ctx)
            else:
                self.reply("550 {arg}: No such file or directory.", action, ctx)
        elif verb in ("TYPE", "MODE", "STRU"):
            self.reply("200 Type set to {arg}." if verb == "TYPE" else "200 OK.", action, ctx)
        elif verb == "NOOP":
            self.reply("200 NOOP ok.", action, ctx)
        elif verb == "PASV":
            self.open_passive(action, ctx)
            self.reply("227 Entering Passive Mode (127,0,0,1,{p1},{p2}).", action, ctx)
        elif verb == "EPSV" and sc.epsv:
            self.open_passive(action, ctx)
            self.reply("229 Entering Extended Passive Mode (|||{port}|).", action, ctx)
        elif verb == "SIZE":
            # An upload whose final reply went out first is sized once its data has ended, as a
            # server that reads the data before its next command sizes it.
            running = self.running
            if running is not None and running.verb in UPLOAD_VERBS and running.answered_first:
                self.await_transfer()
            # A file uploaded in this run replaced whatever the scenario had under its name.
            uploaded = sc.uploaded(ctx["path"])
            payload = None if uploaded else sc.file(ctx["path"])
            stored = uploaded or (sc.stored(ctx["path"]) if payload is None else None)
            if payload is None and stored is None:
                self.reply("550 {arg}: No such file or directory.", action, ctx)
            else:
                ctx["size"] = payload_size(payload) if stored is None else os.path.getsize(stored)
                self.reply("213 {size}", action, ctx)
        elif verb == "MDTM":
            stamp = sc.mtime(ctx["path"])
            if stamp is None:
                self.reply("550 {arg}: No such file or directory.", action, ctx)
            else:
                self.reply("213 " + stamp, action, ctx)
        elif verb == "REST":
            if not arg.isdigit():
                self.reply("501 REST needs a whole number.", action, ctx)
            else:
                self.rest = int(arg)
                self.reply("350 Restarting at {arg}. Send STORE or RETRIEVE.", action, ctx)
        elif verb == "ABOR":
            running = self.running
            if running is None:
                self.reply("225 No transfer to ABOR.", action, ctx)
            else:
                running.done.wait(60)
                self.reply("225 ABOR command successful.", action, ctx)
        elif verb in ("MKD", "XMKD"):
            if sc.make_dir(ctx["path"]):
                self.reply('257 "{path}" created.', action, ctx)
            else:
                self.reply("550 Create directory operation failed.", action, ctx)
        elif verb in ("RMD", "XRMD"):
            if sc.remove_dir(ctx["path"]):
                self.reply("250 Directory removed.", action, ctx)
            else:
                self.reply("550 Remove directory operation failed.", action, ctx)
        elif verb == "DELE":
            if sc.remove_file(ctx["path"]):
                self.reply("250 File removed.", action, ctx)
            else:
                self.reply("550 {arg}: No such file or directory.", action, ctx)
        elif verb == "RNFR":
            path = ctx["path"]
            if path in sc.files or path in sc.known_dirs:
                self.rename_from = path
                self.reply("350 Ready for RNTO.", action, ctx)
            else:
                self.rename_from = None
                self.reply("550 {arg}: No such file or directory.", action, ctx)
        elif verb == "RNTO":
            old, self.rename_from = self.rename_from, None
            if old is None:
                self.reply("503 RNFR required first.", action, ctx)
            elif sc.rename(old, ctx["path"]):
                self.reply("250 Rename successful.", action, ctx)
            else:
                self.reply("550 Rename failed.", action, ctx)
        elif verb in TRANSFER_VERBS and (verb != "MLSD" or "payload" in action):
            self.transfer_command(verb, arg, action, ctx)
        elif verb == "QUIT":
            self.perform(dict(action, reply="221 Goodbye.", close=True), ctx)
        elif not verb:
            self.reply("500 Syntax error, command unrecognized.", action, ctx)
        else:
            self.reply("502 Command not implemented.", action, ctx)
        return None

    def transfer_command(self, verb, arg, action, ctx):
        sc = self.sc
        payload = action.get("payload")
        if verb in ("LIST", "NLST", "MLSD"):
            words = [w for w in arg.split(" ") if w and not w.startswith("-")]
            path = sc.absolute(self.cwd, " ".join(words))
            ctx.update(path=path, name=posixpath.basename(path))
            if payload is None:
                if sc.is_dir(path):
                    payload = sc.listing(path)
                    if verb == "NLST" and path not in sc.dirs:
                        payload = "".join(line.split(" ")[-1] for line in
                                          payload.splitlines(keepends=True))
                elif sc.file(path) is not None:
                    payload = sc.listing(posixpath.dirname(path))
                    payload = "".join(line for line in payload.splitlines(keepends=True)
                                      if line.rstrip("\r\n").endswith(" " + ctx["name"]))
                else:
                    self.reply("550 {arg}: No such file or directory.", action, ctx)
                    return
        elif verb == "RETR" and payload is None:
            payload = sc.file(ctx["path"])
            if payload is None:
                self.reply("550 {arg}: No such file or directory.", action, ctx)
                return
        elif verb in UPLOAD_VERBS and ctx["name"] in ("", ".", "..", "/"):
            self.reply("553 Could not create file.", action, ctx)
            return
        if payload is not None:
            ctx["size"] = payload_size(payload)
        offset, self.rest = self.rest, 0
        if self.data is None:
            self.reply("425 Use PASV first.", action, ctx)
            return
        channel, self.data = self.data, None
        running = self.running = Transfer(verb)
        self.spawn(self.transfer, verb, channel, payload, action, ctx, offset, running)

    def transfer(self, verb, channel, payload, action, ctx, offset, running):
        try:
            self.run_transfer(verb, channel, payload, action, ctx, offset, running)
        finally:
            running.done.set()
            if self.running is running:
                self.running = None

    def run_transfer(self, verb, channel, payload, action, ctx, offset, running):
        sleep_ms(action.get("delay", 0))
        sock = channel.take(self.sc.accept_timeout)
        if sock is None:
            if self.alive and running.take_final():
                self.perform(with_split("425 Can't open data connection.", action), ctx)
            return
        if verb in ("LIST", "NLST", "MLSD"):
            start = "150 Here comes the directory listing."
        elif verb in UPLOAD_VERBS:
            start = "150 Ok to send data."
        else:
            start = "150 Opening data connection for {name} ({size} bytes)."
        start = with_split(action.get("start", start), action)
        final = with_split(action.get("final", "226 Transfer complete."), action)
        if start is not None:
            self.perform(start, ctx)
        if self.prot:
            sock = self.secure_data(sock, action)
            if sock is None:
                return
        if action.get("final_first") and final is not None and running.take_final():
            running.answered_first = True
            self.perform(final, ctx)
        sleep_ms(action.get("data_delay", 0))
        cut = action.get("cut_after")
        if verb in UPLOAD_VERBS:
            broken = self.receive(sock, verb, ctx, action, cut, offset)
        else:
            broken = self.send_data(sock, verb, payload, ctx, action, cut, offset)
        if cut is not None:
            close_data(sock, rst=bool(action.get("cut_rst")))
        elif not action.get("hold_open"):
            close_data(sock)
        # A client that closed or reset the data connection before the end cut the transfer.
        if broken and "final" not in action:
            final = with_split("426 Connection closed; transfer aborted.", action)
        if not action.get("final_first") and final is not None:
            sleep_ms(action.get("final_delay", 0))
            if running.take_final():
                self.perform(final, ctx)
        # The command's own late replies and close count from the end of the transfer.
        self.perform({k: action[k] for k in ("late", "close", "rst") if k in action}, ctx)

    def secure_data(self, sock, action):
        """The data connection inside TLS (or as the action's fault says); None when it broke."""
        how = action.get("data_tls")
        if how == "plain":
            return sock
        if how == "silent":
            try:
                while sock.recv(BLOCK):
                    pass
            except OSError:
                pass
            close_quietly(sock)
            return None
        try:
            sock.settimeout(self.sc.accept_timeout)
            secured = self.sc.data_tls.wrap_socket(sock, server_side=True)
            secured.settimeout(None)
        except (OSError, ssl.SSLError) as e:
            self.record("data-tls-failed", reason=str(e))
            close_quietly(sock)
            if self.alive:
                self.perform("522 Data connection TLS handshake failed.", {})
            return None
        self.track(secured)
        self.record("data-tls", version=secured.version(), resumed=secured.session_reused)
        return secured

    def pace(self, action):
        size = action.get("chunk_size") or BLOCK
        return size, action.get("interval", 0) if action.get("chunk_size") else 0

    def send_data(self, sock, verb, payload, ctx, action, cut, offset):
        """Sends the payload from offset; True when the client broke the connection first."""
        size, interval = self.pace(action)
        hold = action.get("hold_after")
        sent = 0
        broken = False
        blocks = payload_blocks(payload if payload is not None else "", ctx)
        try:
            for block in skip_bytes(blocks, offset):
                for i in range(0, len(block), size):
                    piece = block[i:i + size]
                    if cut is not None:
                        piece = piece[:cut - sent]
                    if hold is not None:
                        piece = piece[:hold - sent]
                    if not piece:
                        break
                    sock.sendall(piece)
                    sent += len(piece)
                    touch()
                    sleep_ms(interval)
                    if hold is not None and sent >= hold:
                        # The client's end of the data connection is what ends the wait.
                        while sock.recv(BLOCK):
                            pass
                        raise ConnectionResetError("the client ended the data connection")
                if cut is not None and sent >= cut:
                    break
        except OSError:
            broken = True
        self.record("data-sent", verb=verb, bytes=sent, offset=offset)
        return broken

    def receive(self, sock, verb, ctx, action, cut, offset):
        """Stores what arrives (from offset, or at the end for APPE); True when the client reset
        the connection."""
        size, interval = self.pace(action)
        target = None
        if self.sc.upload_dir:
            target = os.path.join(self.sc.upload_dir, ctx["name"])
            self.sc.uploads[ctx["path"]] = target
        got = 0
        reset = False
        broken = False
        out = None
        if target and verb == "APPE":
            out = open(target, "ab")
        elif target and offset and os.path.isfile(target):
            out = open(target, "r+b")
            out.truncate(offset)
            out.seek(offset)
        elif target:
            out = open(target, "wb")
        try:
            while cut is None or got < cut:
                want = size if cut is None else min(size, cut - got)
                data = sock.recv(want)
                if not data:
                    break
                if out:
                    out.write(data)
                got += len(data)
                touch()
                sleep_ms(interval)
        except ConnectionResetError:
            reset = True
            broken = True
        except OSError:
            broken = True
        finally:
            if out:
                out.close()
        self.record("stored", name=ctx["name"], bytes=got, path=target, offset=offset,
                    append=verb == "APPE", reset=reset)
        return broken


def main():
    ap = argparse.ArgumentParser(description="Scripted FTP server for the tests.")
    ap.add_argument("scenario", help="the scenario, a JSON file")
    ap.add_argument("record", help="where the record of received bytes goes (JSON lines)")
    ap.add_argument("--stay", action="store_true", help="keep running when stdin closes")
    args = ap.parse_args()
    try:
        with open(args.scenario, encoding="utf-8") as f:
            scenario = Scenario(json.load(f))
    except (OSError, ValueError, ScenarioError) as e:
        print(f"scripted_ftpd: scenario {args.scenario}: {e}", file=sys.stderr)
        return 2
    record = Recorder(args.record)
    listener = socket.socket(scenario.family, socket.SOCK_STREAM)
    listener.bind((scenario.address, 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    record("listen", port=port)
    print(f"PORT {port}", flush=True)
    if not args.stay:
        threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=watch_idle, args=(scenario.idle_timeout, record), daemon=True).start()
    served = 0
    threads = []
    while scenario.connections == 0 or served < scenario.connections:
        sock, _ = listener.accept()
        touch()
        served += 1
        if scenario.parallel:
            t = threading.Thread(target=Session(scenario, sock, served, record).run, daemon=True)
            t.start()
            threads.append(t)
        else:
            Session(scenario, sock, served, record).run()
    for t in threads:
        t.join()
    listener.close()
    record("finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
