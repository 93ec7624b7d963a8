#!/usr/bin/python3
"""KESTO's benchmark (make bench): KESTO beside curl, lftp and OpenSSH's sftp, and beside the
machine's own limit, against the same servers in one run.

    /usr/bin/python3 bench/run.py [--build DIR] [--size-mib N] [--files N] [--file-kib N]
                                  [--listings N,N] [--runs N] [--only ROWS] [--slow-link]
                                  [--slow-files N] [--out FILE] [--tmp DIR] [--keep]

One temporary tree on one file system holds the servers' root (a file of N MiB, a folder of
--files files of --file-kib KiB, folders with the --listings entry counts, a small folder to
browse), the local folders every client downloads into and uploads from, and KESTO's working
folder. On loopback: vsftpd plain and vsftpd with TLS (tests/servers/vsftpd.py, certificates
made at run time), and an OpenSSH sshd of its own (keys made at run time with ssh-keygen). Each
row runs every client in turn, --runs times, the order reversed every other run, so that each
pair of figures comes from the same minutes of the same machine:

  download       the big file, plain: KESTO's TRANSFER, curl, lftp get, the C loop (1 MiB reads)
  upload         the big file, plain: KESTO's TRANSFER, curl -T, lftp put, the C loop (64 KiB
                 writes)
  upload-tls     the same over explicit TLS, data connections resuming the control's session
  batch          every file of the small-file folder selected, TRANSFER; curl with all the URLs
                 in one command (one connection), lftp mget and mirror --parallel=4, the C loop
  folder         Download Folder on that folder; curl as above, lftp mirror, the C loop (LIST,
                 then each file)
  list-N         a double-click into the folder of N entries until both lists are filled, beside
                 the raw LIST fetch (curl, the C loop) and lftp cls (fetched and interpreted)
  sftp-get, sftp-put, sftp-files
                 OpenSSH's sftp get and put of the big file, lftp mirror --parallel=4 over
                 sftp:// for the small files; KESTO's TRANSFER on an sftp:// site and its
                 Download Folder with 4 transfers at once
  idle           the CPU that a wait uses while it sits for 5 seconds

With --slow-link (root only: bench/slowlink.sh makes network namespaces with a 50 ms round trip
between a client and a server and removes them afterwards), pyftpdlib serves the same tree in the
server's namespace and every client runs in the client's:

  slow-files     --slow-files files of the folder by Download Folder with 1 and 4 transfers at
                 once, beside lftp mirror and mirror --parallel=4
  slow-browse    a folder change on an idle session and while the big file downloads, KESTO and
                 lftp
  slow-sftp-get, slow-sftp-files
                 OpenSSH's sshd in the server's namespace: the big file by sftp get, and the
                 --slow-files files by Download Folder with 4 transfers at once beside lftp
                 mirror --parallel=4 over sftp://

pyftpdlib rather than vsftpd on the slow link: for 200 files of 20 KiB over it, lftp mirror
--parallel=4 took 24.2 s from vsftpd and 11.9 s from pyftpdlib.

Times are of the operation alone, after the login: KESTO's from the command to its end, the C
loop's from its first command after the login to the last final reply, lftp's and sftp's between
two marks their scripts print (after a first command that logs in), curl's its own time_total
(one file) or the whole process (many files, one login included). Every process is measured on
its own (CPU and peak memory by wait4), caches are synced before each, the machine's load
(/proc/loadavg) is noted with every run. Each row prints min / median / max of the seconds, and
of KESTO's time over each other client's in the same run (above 1: KESTO is slower). Every run's
figures go to bench/results/<date>-<commit>.json. MB is 10^6 bytes.
"""

import argparse
import datetime
import filecmp
import json
import os
import platform
import pwd
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
VSFTPD_LAUNCHER = os.path.join(ROOT, "tests", "servers", "vsftpd.py")
PYFTPD_LAUNCHER = os.path.join(ROOT, "tests", "servers", "pyftpd.py")
SLOWLINK = os.path.join(HERE, "slowlink.sh")
LOOP_SOURCE = os.path.join(HERE, "ftploop.c")
PYTHON = "/usr/bin/python3"
CURL = "/usr/bin/curl"
LFTP = "/usr/bin/lftp"
VSFTPD = "/usr/sbin/vsftpd"
SSHD = "/usr/sbin/sshd"
SFTP = "/usr/bin/sftp"
SSH = "/usr/bin/ssh"
SSH_KEYGEN = "/usr/bin/ssh-keygen"
OPENSSL = "/usr/bin/openssl"
GCC = "/usr/bin/gcc"

CURL_FORMAT = ('{"time_connect":%{time_connect},"time_pretransfer":%{time_pretransfer},'
               '"time_starttransfer":%{time_starttransfer},"time_total":%{time_total},'
               '"size_download":%{size_download},"size_upload":%{size_upload}}\\n')

# The goals of the open issues, as ratios of medians in one run (time over time).
GOALS = [
    # (name, row, kesto client, other client, at most)
    ("the big file's download within 0.5x curl's time", "download", "KESTO", "curl", 0.5),
    ("the big file's download within 1.3x the C loop's time", "download", "KESTO", "limit", 1.3),
    ("the big file's upload within 0.9x curl's time", "upload", "KESTO", "curl", 0.9),
    ("the big file's upload over TLS within 1.1x curl's time", "upload-tls", "KESTO", "curl", 1.1),
    ("small files, select all + TRANSFER, within 1.2x curl's time", "batch", "KESTO",
     "curl, all URLs in one command", 1.2),
    ("small files, Download Folder, within 1.2x curl's time", "folder", "KESTO",
     "curl, all URLs in one command", 1.2),
    ("100,000 entries shown within 1.2x the raw fetch", "list-100000", "KESTO",
     "curl (raw LIST)", 1.2),
    ("1,000,000 entries shown within 1.1x the raw fetch", "list-1000000", "KESTO",
     "curl (raw LIST)", 1.1),
    ("SFTP download within 1.0x sftp get", "sftp-get", "KESTO", "sftp get", 1.0),
    ("SFTP upload within 1.0x sftp put", "sftp-put", "KESTO", "sftp put", 1.0),
    ("SFTP small files, 4 at once, within 1.0x lftp mirror --parallel=4", "sftp-files",
     "KESTO, 4 at once", "lftp mirror -P4", 1.0),
    ("slow link: SFTP download within 1.1x sftp get", "slow-sftp-get", "KESTO", "sftp get",
     1.1),
    ("slow link: SFTP small files, 4 at once, within 1.0x lftp mirror --parallel=4",
     "slow-sftp-files", "KESTO, 4 at once", "lftp mirror -P4", 1.0),
    ("slow link: small files, 1 at a time, within lftp mirror's time", "slow-files",
     "KESTO, 1 at a time", "lftp mirror", 1.0),
    ("slow link: small files, 4 at once, within lftp mirror --parallel=4", "slow-files",
     "KESTO, 4 at once", "lftp mirror -P4", 1.0),
    ("slow link: a folder change during a download within 1.5x idle", "slow-browse",
     "KESTO, during the download", "KESTO, idle session", 1.5),
]
STALL_MS = 50.0
TRANSFER_PEAK_MIB = 100.0
LISTING_PEAK_MIB = 300.0
IDLE_CPU_S = 0.01  # over 5 seconds: what getrusage can tell from nothing


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_child(cmd, cwd=None, env=None, timeout=3600):
    """Runs cmd and takes its own rusage with os.wait4: wall, CPU, peak resident memory."""
    out_f = tempfile.TemporaryFile()
    err_f = tempfile.TemporaryFile()
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:  # child
        try:
            if cwd:
                os.chdir(cwd)
            os.setpgid(0, 0)
            os.dup2(out_f.fileno(), 1)
            os.dup2(err_f.fileno(), 2)
            devnull = os.open(os.devnull, os.O_RDONLY)
            os.dup2(devnull, 0)
            os.execve(cmd[0], cmd, env if env is not None else os.environ)
        except BaseException:
            os._exit(127)
    deadline = start + timeout
    timed_out = False
    try:
        while True:
            wpid, status, ru = os.wait4(pid, os.WNOHANG)
            if wpid == pid:
                break
            if time.monotonic() > deadline:
                timed_out = True
                try:
                    os.killpg(pid, signal.SIGKILL)
                except OSError:
                    pass
                wpid, status, ru = os.wait4(pid, 0)
                break
            time.sleep(0.002)
    except BaseException:
        # Interrupted: the measurement ends with the benchmark (its group: lftp's jobs too).
        try:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except OSError:
            pass
        raise
    wall = time.monotonic() - start
    out_f.seek(0)
    err_f.seek(0)
    return {
        "rc": os.waitstatus_to_exitcode(status),
        "timed_out": timed_out,
        "stdout": out_f.read().decode(errors="replace"),
        "stderr": err_f.read().decode(errors="replace")[-4000:],
        "wall_seconds": wall,
        "cpu_seconds": ru.ru_utime + ru.ru_stime,
        "peak_rss_mib": ru.ru_maxrss / 1024.0,
    }


def last_json_line(text):
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith("{"):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


# A line of an lftp or sftp script that prints the time (both run "!" lines in a local shell).
MARK = "!echo MARK $(date +%s.%N)"


def marks(text):
    """The times that a script's MARK lines printed."""
    found = []
    for line in text.splitlines():
        if line.startswith("MARK "):
            try:
                found.append(float(line.split()[1]))
            except (IndexError, ValueError):
                pass
    return found


def git(*args):
    try:
        return subprocess.check_output(["git", "-C", ROOT] + list(args),
                                       stderr=subprocess.DEVNULL).decode().strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def first_line(cmd):
    try:
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=10).stdout.decode(errors="replace")
        return out.strip().splitlines()[0] if out.strip() else ""
    except (OSError, subprocess.TimeoutExpired):
        return ""


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def loadavg():
    try:
        with open("/proc/loadavg") as f:
            return [float(x) for x in f.read().split()[:3]]
    except (OSError, ValueError):
        return None


def free_port(address="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_big_file(path, mib):
    block = os.urandom(1024 * 1024)
    with open(path, "wb") as f:
        for i in range(mib):
            # Each MiB differs, so nothing along the way can take a short cut.
            f.write(i.to_bytes(8, "little") + block[8:])
    os.chmod(path, 0o644)


def make_small_files(path, count, kib):
    os.makedirs(path)
    for i in range(count):
        with open(os.path.join(path, f"file{i:06d}.dat"), "wb") as f:
            f.write(os.urandom(kib * 1024))


def make_listing_dir(path, count):
    """count entries: every 50th a folder, the rest files of varied sizes (sparse) and names
    whose case varies, so the case-blind sort has work."""
    os.makedirs(path)
    prefixes = ["report", "Data", "IMG_", "notes-", "Zeta", "alpha", "backup.", "Readme"]
    for i in range(count):
        name = f"{prefixes[i % len(prefixes)]}{(i * 7919) % 10000019:08d}"
        full = os.path.join(path, name)
        if i % 50 == 0:
            os.mkdir(full)
        else:
            os.mknod(full)
            if i % 3:
                os.truncate(full, (i * 4099) % 10_000_000)


def tally(folder):
    """Files and bytes of a local folder (not below)."""
    files = 0
    size = 0
    try:
        with os.scandir(folder) as it:
            for e in it:
                if e.is_file(follow_symlinks=False):
                    files += 1
                    size += e.stat().st_size
    except OSError:
        pass
    return files, size


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.remove(path)


def fresh_dir(path):
    remove(path)
    os.makedirs(path)
    return path


class Launched:
    """A server launcher of tests/servers that prints "PORT n" and stops when stdin closes."""

    def __init__(self, cmd, what):
        self.what = what
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().strip()
        if not line.startswith("PORT "):
            err = self.proc.stderr.read().decode(errors="replace")
            raise RuntimeError(f"{what} did not start: {line} {err}")
        self.port = int(line.split()[1])

    def stop(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Sshd:
    """OpenSSH's sshd on a free loopback port, host key and user key made now."""

    def __init__(self, tmp, user, prefix=(), address="127.0.0.1"):
        self.dir = os.path.join(tmp, "sshd-" + address.replace(".", "-"))
        os.makedirs(self.dir)
        self.host_key = os.path.join(self.dir, "host_ed25519")
        self.user_key = os.path.join(self.dir, "user_ed25519")
        for key in (self.host_key, self.user_key):
            subprocess.run([SSH_KEYGEN, "-q", "-t", "ed25519", "-N", "", "-f", key],
                           check=True, stdin=subprocess.DEVNULL)
        authorized = os.path.join(self.dir, "authorized_keys")
        shutil.copy(self.user_key + ".pub", authorized)
        os.chmod(authorized, 0o600)
        self.known_hosts = os.path.join(self.dir, "known_hosts")
        self.user = user
        self.address = address
        self.port = free_port("127.0.0.1") if address == "127.0.0.1" else 2222
        conf = os.path.join(self.dir, "sshd_config")
        with open(conf, "w") as f:
            f.write("\n".join([
                f"Port {self.port}",
                f"ListenAddress {address}",
                f"HostKey {self.host_key}",
                f"PidFile {os.path.join(self.dir, 'sshd.pid')}",
                f"AuthorizedKeysFile {authorized}",
                "Subsystem sftp internal-sftp",
                "UsePAM no",
                "PermitRootLogin prohibit-password",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "StrictModes no",  # the keys sit in the benchmark's temporary tree
            ]) + "\n")
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        self.log_path = os.path.join(self.dir, "sshd.log")
        self.log_file = open(self.log_path, "w")
        self.proc = subprocess.Popen(list(prefix) + [SSHD, "-D", "-e", "-f", conf],
                                     stdin=subprocess.DEVNULL, stdout=self.log_file,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            with open(self.log_path) as f:
                if "Server listening" in f.read():
                    return
            time.sleep(0.05)
        self.stop()
        with open(self.log_path) as f:
            raise RuntimeError("sshd did not start: " + f.read()[-1000:])

    def ssh_options(self):
        return ["-F", "/dev/null", "-i", self.user_key, "-o", "IdentitiesOnly=yes",
                "-o", "StrictHostKeyChecking=no", "-o", f"UserKnownHostsFile={self.known_hosts}",
                "-o", "BatchMode=yes", "-o", "LogLevel=ERROR"]

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except OSError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log_file.close()


class SlowLink:
    """bench/slowlink.sh up / down around the rows that need it."""

    def __init__(self, tmp):
        self.dir = os.path.join(tmp, "slowlink")
        out = subprocess.run(["/bin/bash", SLOWLINK, "up", self.dir], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        if out.returncode != 0:
            raise RuntimeError("the slow link could not be made: " +
                               out.stderr.decode(errors="replace"))
        values = dict(line.split("=", 1) for line in out.stdout.decode().split() if "=" in line)
        self.client_ns = values["CLIENT_NS"]
        self.server_ns = values["SERVER_NS"]
        self.client_addr = values["CLIENT_ADDR"]
        self.server_addr = values["SERVER_ADDR"]
        ip = shutil.which("ip") or "/usr/sbin/ip"
        self.client_prefix = [ip, "netns", "exec", self.client_ns]
        self.server_prefix = [ip, "netns", "exec", self.server_ns]

    def down(self):
        subprocess.run(["/bin/bash", SLOWLINK, "down", self.dir], stdin=subprocess.DEVNULL)


class Where:
    """Where the clients run and which server they reach."""

    def __init__(self, host, port, prefix=(), user="anonymous", password="bench@localhost",
                 tls=False, sftp=False, start=None):
        self.host = host
        self.port = port
        self.prefix = list(prefix)
        self.user = user
        self.password = password
        self.tls = tls
        self.sftp = sftp
        self.start = start  # the remote folder KESTO's lists start in (None: the login's)

    def url(self, path=""):
        return f"ftp://{self.host}:{self.port}/{path}"


class Bench:
    def __init__(self, args, tmp, bench_bin, loop_bin):
        self.args = args
        self.tmp = tmp
        self.bench_bin = bench_bin
        self.loop_bin = loop_bin
        self.srv = os.path.join(tmp, "srv")
        self.local = os.path.join(tmp, "local")
        self.upsrc = os.path.join(tmp, "upload")
        self.work = os.path.join(tmp, "work")
        self.scripts = os.path.join(tmp, "scripts")
        home = os.path.join(tmp, "home")
        for d in (self.srv, self.local, self.upsrc, self.work, self.scripts, home):
            os.makedirs(d)
        os.chmod(tmp, 0o755)
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
                        XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), LC_ALL="C.UTF-8")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.size = args.size_mib * 1024 * 1024
        self.big = "big.bin"
        self.many = "many"
        self.files = [f"file{i:06d}.dat" for i in range(args.files)]
        self.file_bytes = args.file_kib * 1024
        self.script_count = 0

    # --- the clients -------------------------------------------------------------------------

    def kesto(self, where, mode, *extra, check=None):
        cmd = where.prefix + [self.bench_bin, mode, "--host", where.host, "--port",
                              str(where.port), "--user", where.user, "--password",
                              where.password] + (["--tls"] if where.tls else []) + \
            (["--sftp"] if where.sftp else []) + \
            (["--start", where.start] if where.start else []) + list(extra)
        r = run_child(cmd, cwd=self.work, env=self.env)
        k = last_json_line(r["stdout"]) or {}
        m = self.measured(r, k.get("seconds"))
        m["kesto"] = k
        if k.get("not_yet"):
            m["not_yet"] = k["not_yet"]
            m["ok"] = True
            m["seconds"] = None
            return m
        m["ok"] = r["rc"] == 0 and bool(k.get("ok"))
        for key in ("stall_max_ms", "cpu_seconds"):
            if key in k:
                m["kesto_" + key] = k[key]
        if not m["ok"]:
            log(f"  kesto_bench {mode} failed (exit {r['rc']}): {k.get('messages')}\n"
                f"{r['stderr'][-1500:]}")
        return m

    def curl(self, where, *extra, many=False):
        tls = ["--ssl-reqd", "-k"] if where.tls else []
        cmd = where.prefix + [CURL, "-sS", "-u", f"{where.user}:{where.password}", "-w",
                              CURL_FORMAT] + tls + list(extra)
        r = run_child(cmd, env=self.env)
        timings = [json.loads(line) for line in r["stdout"].splitlines() if line.startswith("{")]
        if many:
            seconds = r["wall_seconds"]
        else:
            seconds = timings[-1]["time_total"] if timings else None
        m = self.measured(r, seconds)
        m["ok"] = r["rc"] == 0 and bool(timings)
        m["curl_transfers"] = len(timings)
        if timings and not many:
            m["curl"] = timings[-1]
        return m

    def lftp_script(self, where, first, body, settings=()):
        """lftp runs `first` (which logs in), then `body` between two marks."""
        self.script_count += 1
        path = os.path.join(self.scripts, f"lftp-{self.script_count}.lftp")
        lines = ["set cmd:fail-exit yes", "set cache:enable no", "set xfer:clobber on",
                 "set net:max-retries 2", "set net:reconnect-interval-base 1",
                 "set cmd:interactive no"]
        if where.tls:
            lines += ["set ftp:ssl-force yes", "set ftp:ssl-protect-data yes",
                      "set ftp:ssl-protect-list yes", "set ssl:verify-certificate no"]
        lines += list(settings)
        lines += list(first) + [MARK] + list(body) + [MARK]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def lftp(self, where, first, body, settings=(), url=None):
        open_line = f"open -u {where.user},{where.password} {url or where.url()}"
        path = self.lftp_script(where, [open_line] + list(first), body, settings)
        return self.between_marks(where.prefix + [LFTP, "-f", path], "lftp")

    def between_marks(self, cmd, what):
        """Runs a client's script; its time is that between the two marks the script printed."""
        r = run_child(cmd, env=self.env)
        t = marks(r["stdout"])
        m = self.measured(r, t[1] - t[0] if len(t) >= 2 else None)
        m["ok"] = r["rc"] == 0 and len(t) >= 2
        if not m["ok"]:
            log(f"  {what} failed (exit {r['rc']}): {r['stderr'][-1500:]}")
        return m

    def loop(self, where, *extra, buffer=None):
        cmd = where.prefix + [self.loop_bin, "--host", where.host, "--port", str(where.port),
                              "--user", where.user, "--password", where.password]
        if where.tls:
            cmd.append("--tls")
        if buffer:
            cmd += ["--buffer", str(buffer)]
        r = run_child(cmd + list(extra), env=self.env)
        j = last_json_line(r["stdout"]) or {}
        m = self.measured(r, j.get("seconds"))
        m["ok"] = r["rc"] == 0 and bool(j.get("ok"))
        m["loop"] = j
        if not m["ok"]:
            log(f"  ftploop failed (exit {r['rc']}): {r['stderr'][-1500:]}")
        return m

    def sftp(self, sshd, prefix, body):
        self.script_count += 1
        path = os.path.join(self.scripts, f"sftp-{self.script_count}.batch")
        with open(path, "w") as f:
            f.write("\n".join(["pwd", MARK] + list(body) + [MARK]) + "\n")
        cmd = list(prefix) + [SFTP, "-q", "-b", path, "-P", str(sshd.port)] + \
            sshd.ssh_options() + [f"{sshd.user}@{sshd.address}"]
        return self.between_marks(cmd, "sftp")

    def lftp_sftp(self, sshd, prefix, first, body):
        connect = " ".join([SSH, "-a", "-x"] + sshd.ssh_options())
        where = Where(sshd.address, sshd.port, prefix, user=sshd.user, password="")
        return self.lftp(where, first, body, settings=[f'set sftp:connect-program "{connect}"'],
                         url=f"sftp://{sshd.address}:{sshd.port}")

    @staticmethod
    def measured(r, seconds):
        return {"seconds": seconds, "wall_seconds": r["wall_seconds"],
                "cpu_seconds": r["cpu_seconds"], "peak_rss_mib": r["peak_rss_mib"],
                "rc": r["rc"], "stderr": r["stderr"] if r["rc"] != 0 else ""}


class Row:
    """A row: its clients, each a function of the run's number that returns a measurement."""

    def __init__(self, key, title, unit_bytes=None, pairs=None):
        self.key = key
        self.title = title
        self.unit_bytes = unit_bytes  # for MB/s
        self.clients = []
        self.pairs = pairs  # [(a, b)]: a's time over b's; default KESTO over every other

    def add(self, name, fn):
        self.clients.append((name, fn))
        return self

    def ratio_pairs(self):
        if self.pairs is not None:
            return self.pairs
        names = [n for n, _ in self.clients]
        return [(names[0], n) for n in names[1:]]


def run_row(row, runs):
    log(f"{row.title}")
    record = {"key": row.key, "title": row.title, "unit_bytes": row.unit_bytes,
              "clients": [n for n, _ in row.clients], "pairs": row.ratio_pairs(), "runs": []}
    for run in range(runs):
        order = row.clients if run % 2 == 0 else list(reversed(row.clients))
        entry = {"load": loadavg(), "results": {}}
        for name, fn in order:
            os.sync()
            started = time.time()
            m = fn(run)
            m["load_before"] = entry["load"]
            m["started"] = started
            entry["results"][name] = m
            if m.get("not_yet"):
                continue
            log(f"  run {run + 1}: {name}: {fmt(m.get('seconds'), 3)} s"
                f"{'' if m.get('ok') else '  FAILED'}")
        record["runs"].append(entry)
    return record


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"min": min(values), "median": statistics.median(values), "max": max(values)}


def fmt(v, digits=2):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "yes" if v else "NO"
    return f"{v:.{digits}f}"


def fmt_spread(s, digits=2):
    if not s:
        return "-"
    return f"{fmt(s['min'], digits)} / {fmt(s['median'], digits)} / {fmt(s['max'], digits)}"


def summarize_row(record):
    clients = {}
    ok = True
    for name in record["clients"]:
        ms = [run["results"][name] for run in record["runs"] if name in run["results"]]
        not_yet = next((m["not_yet"] for m in ms if m.get("not_yet")), None)
        c_ok = all(m.get("ok") for m in ms)
        ok &= c_ok
        seconds = [m.get("seconds") for m in ms]
        c = {"ok": c_ok, "not_yet": not_yet, "runs": len(ms), "seconds": spread(seconds),
             "cpu_seconds": median([m.get("cpu_seconds") for m in ms]),
             "peak_rss_mib": max((m.get("peak_rss_mib") or 0) for m in ms) if ms else None}
        if record["unit_bytes"] and c["seconds"]:
            c["mbps"] = record["unit_bytes"] / c["seconds"]["median"] / 1e6
        stalls = [m.get("kesto_stall_max_ms") for m in ms if m.get("kesto_stall_max_ms")]
        if stalls:
            c["stall_max_ms"] = max(stalls)
        clients[name] = c
    ratios = {}
    for a, b in record["pairs"]:
        values = []
        for run in record["runs"]:
            ma, mb = run["results"].get(a), run["results"].get(b)
            if ma and mb and ma.get("seconds") and mb.get("seconds") and ma.get("ok") \
                    and mb.get("ok"):
                values.append(ma["seconds"] / mb["seconds"])
        ratios[f"{a} / {b}"] = spread(values)
    loads = [run["load"][0] for run in record["runs"] if run.get("load")]
    return {"ok": ok, "clients": clients, "ratios": ratios, "load_1min": spread(loads)}


def goals(summary, extra):
    out = {}
    for name, row, a, b, limit in GOALS:
        s = summary.get(row)
        if not s:
            out[name] = "not run"
            continue
        if a not in s["clients"] or b not in s["clients"]:
            out[name] = "not run"
            continue
        if s["clients"][a]["not_yet"] or s["clients"][b]["not_yet"]:
            out[name] = "not yet"
            continue
        r = s["ratios"].get(f"{a} / {b}")
        out[name] = "met" if r and r["median"] <= limit else "NOT MET"
    out.update(extra)
    return out


def extra_goals(summary):
    out = {}
    transfer_rows = [k for k in ("download", "upload", "upload-tls", "batch", "folder")
                     if k in summary]
    stalls = [summary[k]["clients"]["KESTO"].get("stall_max_ms") for k in transfer_rows
              if "KESTO" in summary[k]["clients"]]
    stalls = [s for s in stalls if s is not None]
    if stalls:
        out["no stall of the window over 50 ms in transfers"] = \
            "met" if max(stalls) <= STALL_MS else "NOT MET"
    list_rows = [k for k in summary if k.startswith("list-")]
    lstalls = [summary[k]["clients"]["KESTO"].get("stall_max_ms") for k in list_rows]
    lstalls = [s for s in lstalls if s is not None]
    if lstalls:
        out["no stall of the window over 50 ms while the lists fill"] = \
            "met" if max(lstalls) <= STALL_MS else "NOT MET"
    peaks = [summary[k]["clients"]["KESTO"].get("peak_rss_mib") for k in transfer_rows]
    peaks = [p for p in peaks if p]
    if peaks:
        out["peak memory in transfers under 100 MiB"] = \
            "met" if max(peaks) < TRANSFER_PEAK_MIB else "NOT MET"
    big = summary.get("list-1000000")
    if big:
        k = big["clients"]["KESTO"]
        out["1,000,000 entries shown whole"] = "met" if big.get("kesto_whole") else "NOT MET"
        # Memory counts only for the whole listing shown.
        out["1,000,000 entries in under 300 MiB"] = "met" if big.get("kesto_whole") and (
            k.get("peak_rss_mib") or 0) < LISTING_PEAK_MIB else "NOT MET"
    idle = summary.get("idle")
    if idle:
        out["no measurable CPU while waiting"] = "met" if idle["ok"] and all(
            v is not None and v <= IDLE_CPU_S
            for v in (idle["greeting_wait_cpu_s"], idle["wait_until_cpu_s"])) else "NOT MET"
    return out


def print_row(record, s):
    load = s["load_1min"]
    cores = os.cpu_count()
    print(f"\n{record['title']}")
    print(f"  load (1-minute average over the runs) {fmt_spread(load)} on {cores} cores; "
          f"{len(record['runs'])} runs")
    main = record["clients"][0]
    has_rate = bool(record["unit_bytes"])
    print(f"  {'':34}{'seconds min / median / max':>28}{'MB/s' if has_rate else '':>8}"
          f"{'peak MiB':>10}{'CPU s':>8}   {main} / it (min / median / max)")
    for name in record["clients"]:
        c = s["clients"][name]
        if c["not_yet"]:
            print(f"  {name:34}{'not yet (' + c['not_yet'] + ')':>28}")
            continue
        ratio = s["ratios"].get(f"{main} / {name}")
        ratio_text = fmt_spread(ratio) if ratio else ""
        if not c["ok"]:
            ratio_text = "FAILED (see the JSON file)"
        print(f"  {name:34}{fmt_spread(c['seconds'], 3):>28}"
              f"{fmt(c.get('mbps'), 0 if (c.get('mbps') or 0) >= 100 else 1) if has_rate else '':>8}"
              f"{fmt(c['peak_rss_mib'], 1):>10}{fmt(c['cpu_seconds']):>8}   {ratio_text}")
    for a, b in record["pairs"]:
        if a == main:
            continue
        ratio = s["ratios"].get(f"{a} / {b}")
        if ratio:
            print(f"  {a} / {b}: {fmt_spread(ratio)}")
    for note in s.get("notes", []):
        print(f"  {note}")


def interrupted(signum, frame):
    raise KeyboardInterrupt


def build_loop(build):
    """The C loop, built with gcc into the build folder when its source is newer."""
    out = os.path.join(os.path.abspath(build), "bench", "ftploop")
    if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(LOOP_SOURCE):
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    subprocess.run([GCC, "-O2", "-Wall", "-Wextra", "-Werror", "-o", out, LOOP_SOURCE,
                    "-lssl", "-lcrypto"], check=True)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="build folder that holds bench/kesto_bench")
    ap.add_argument("--size-mib", type=int, default=1024, help="the big file's size")
    ap.add_argument("--files", type=int, default=2000, help="small files in the folder")
    ap.add_argument("--file-kib", type=int, default=20, help="size of each small file")
    ap.add_argument("--listings", default="100000,1000000",
                    help="entry counts of the listing rows, comma-separated")
    ap.add_argument("--runs", type=int, default=3, help="runs of each row (at least 3 for "
                    "min / median / max)")
    ap.add_argument("--only", help="comma-separated rows: download, upload, upload-tls, batch, "
                    "folder, list, sftp, idle, slow-files, slow-browse, slow-sftp-get, "
                    "slow-sftp-files (default: all that run)")
    ap.add_argument("--slow-link", action="store_true",
                    help="also the rows over a link with a 50 ms round trip (root only)")
    ap.add_argument("--slow-files", type=int, help="small files over the slow link "
                    "(default: --files)")
    ap.add_argument("--out", help="JSON results file (default bench/results/<date>-<commit>.json)")
    # Not /tmp: the window's local directory tree watches the folders above its own, and a busy
    # /tmp (builds, other programs) would be measured along with KESTO.
    ap.add_argument("--tmp", default="/var/tmp",
                    help="where the temporary tree goes (one file system for everything)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary tree")
    args = ap.parse_args()
    # SIGTERM ends the run as Ctrl+C does: the servers, the slow link and the tree go with it.
    signal.signal(signal.SIGTERM, interrupted)
    commit = git("rev-parse", "HEAD")
    dirty = bool(git("status", "--porcelain", "--untracked-files=no"))
    listings = [int(x) for x in args.listings.split(",") if x.strip()]
    wanted = set(args.only.split(",")) if args.only else None

    def want(key):
        return wanted is None or key in wanted

    if args.slow_link and os.geteuid() != 0:
        log("run.py: --slow-link needs root (it makes network namespaces)")
        return 2
    bench_bin = os.path.join(os.path.abspath(args.build), "bench", "kesto_bench")
    for path in (bench_bin, CURL, LFTP, VSFTPD, GCC, OPENSSL):
        if not os.access(path, os.X_OK):
            log(f"run.py: {path} is missing (make bench builds and installs what it needs)")
            return 2
    loop_bin = build_loop(args.build)
    have_sftp = all(os.access(p, os.X_OK) for p in (SSHD, SFTP, SSH, SSH_KEYGEN))

    tmp = tempfile.mkdtemp(prefix="kesto-bench-", dir=args.tmp)
    b = Bench(args, tmp, bench_bin, loop_bin)
    servers = []
    link = None
    records = []
    notes = {}
    slow_files = args.slow_files or args.files
    try:
        log(f"making the tree in {tmp}: a {args.size_mib} MiB file, {args.files} files of "
            f"{args.file_kib} KiB" + (f", folders of {', '.join(f'{n:,}' for n in listings)} "
                                      "entries" if want("list") else ""))
        make_big_file(os.path.join(b.srv, b.big), args.size_mib)
        make_small_files(os.path.join(b.srv, b.many), args.files, args.file_kib)
        make_listing_dir(os.path.join(b.srv, "browse"), 200)
        if want("list"):
            for n in listings:
                make_listing_dir(os.path.join(b.srv, f"list{n}"), n)
        if args.slow_link and slow_files != args.files:
            os.makedirs(os.path.join(b.srv, "slowmany"))
            for name in b.files[:slow_files]:
                os.link(os.path.join(b.srv, b.many, name),
                        os.path.join(b.srv, "slowmany", name))
        # The upload's source is the same warm file, under a name of its own in a local folder.
        os.link(os.path.join(b.srv, b.big), os.path.join(b.upsrc, "upload.bin"))
        certs = os.path.join(tmp, "certs")
        os.makedirs(certs)
        cert, key = os.path.join(certs, "cert.pem"), os.path.join(certs, "key.pem")
        subprocess.run([OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "30", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

        plain = Launched([PYTHON, VSFTPD_LAUNCHER, "--root", b.srv, "--workdir",
                          os.path.join(tmp, "vsftpd")], "vsftpd")
        servers.append(plain)
        tls = Launched([PYTHON, VSFTPD_LAUNCHER, "--root", b.srv, "--workdir",
                        os.path.join(tmp, "vsftpd-tls"), "--tls-cert", cert, "--tls-key", key],
                       "vsftpd with TLS")
        servers.append(tls)
        with open(os.path.join(tmp, "vsftpd", "vsftpd.conf")) as f:
            vsftpd_config = f.read()
        log(f"vsftpd on 127.0.0.1:{plain.port}, with TLS on 127.0.0.1:{tls.port}")
        lo = Where("127.0.0.1", plain.port)
        lo_tls = Where("127.0.0.1", tls.port, tls=True)
        # Warm cache: the servers read every file from memory in every run, for every client.
        for path in [os.path.join(b.srv, b.big)] + \
                [os.path.join(b.srv, b.many, n) for n in b.files]:
            with open(path, "rb") as f:
                while f.read(8 * 1024 * 1024):
                    pass
        incoming = os.path.join(b.srv, "incoming")
        rows = []

        # ---- the big file --------------------------------------------------------------------
        if want("download"):
            row = Row("download", f"{args.size_mib} MiB download, plain (vsftpd, loopback)",
                      b.size)
            target = os.path.join(b.local, "dl")

            def check_file(m, path, compare=False):
                ok = os.path.exists(path) and os.path.getsize(path) == b.size
                if ok and compare:
                    ok = filecmp.cmp(path, os.path.join(b.srv, b.big), shallow=False)
                m["ok"] = m["ok"] and ok
                remove(path)
                return m

            def k_download(run):
                d = fresh_dir(target)
                m = b.kesto(lo, "download", "--name", b.big, "--local", d)
                return check_file(m, os.path.join(d, b.big), compare=run == args.runs - 1)

            def c_download(run):
                d = fresh_dir(target)
                return check_file(b.curl(lo, "-o", os.path.join(d, b.big), lo.url(b.big)),
                                  os.path.join(d, b.big))

            def l_download(run):
                d = fresh_dir(target)
                return check_file(b.lftp(lo, ["cd /"], [f"get {b.big} -o {d}/{b.big}"]),
                                  os.path.join(d, b.big))

            def x_download(run):
                d = fresh_dir(target)
                return check_file(b.loop(lo, "get", d, b.big, buffer=1 << 20),
                                  os.path.join(d, b.big))

            row.add("KESTO", k_download).add("curl", c_download).add("lftp get", l_download)
            row.add("limit", x_download)
            rows.append(row)

        def upload_row(key, where, title):
            row = Row(key, title, b.size)
            prefix = "t" if where.tls else "p"

            def check(m, name):
                path = os.path.join(incoming, name)
                m["ok"] = m["ok"] and os.path.exists(path) and os.path.getsize(path) == b.size
                remove(path)
                return m

            row.add("KESTO", lambda run: check(
                b.kesto(where, "upload", "--name", "upload.bin", "--local", b.upsrc),
                "upload.bin"))
            row.add("curl", lambda run: check(
                b.curl(where, "-T", os.path.join(b.upsrc, "upload.bin"),
                       where.url(f"incoming/{prefix}-curl.bin")), f"{prefix}-curl.bin"))
            row.add("lftp put", lambda run: check(
                b.lftp(where, ["cd incoming"],
                       [f"put {b.upsrc}/upload.bin -o {prefix}-lftp.bin"]), f"{prefix}-lftp.bin"))
            row.add("limit", lambda run: check(
                b.loop(where, "--cwd", "incoming", "put", os.path.join(b.upsrc, "upload.bin"),
                       f"{prefix}-loop.bin", buffer=64 * 1024), f"{prefix}-loop.bin"))
            return row

        if want("upload"):
            rows.append(upload_row("upload", lo, f"{args.size_mib} MiB upload, plain "
                                   "(vsftpd, loopback)"))
        if want("upload-tls"):
            rows.append(upload_row("upload-tls", lo_tls, f"{args.size_mib} MiB upload, TLS "
                                   "(vsftpd, loopback)"))

        # ---- many small files ----------------------------------------------------------------
        def files_ok(m, folder, count):
            files, size = tally(folder)
            m["ok"] = m["ok"] and files == count and size == count * b.file_bytes
            m["files_arrived"] = files
            remove(folder)
            return m

        many_urls = [lo.url(f"{b.many}/{n}") for n in b.files]
        what = f"{args.files:,} files of {args.file_kib} KiB"

        def curl_many(run):
            d = fresh_dir(os.path.join(b.local, "curl"))
            return files_ok(b.curl(lo, "--remote-name-all", "--output-dir", d, *many_urls,
                                   many=True), d, args.files)

        def loop_many(run):
            d = fresh_dir(os.path.join(b.local, "loop"))
            return files_ok(b.loop(lo, "--cwd", b.many, "get", d, *b.files), d, args.files)

        def lftp_mirror(where, parallel, folder, count):
            def fn(run):
                d = os.path.join(b.local, f"lftp-mirror-{parallel}")
                remove(d)
                opt = f"--parallel={parallel} " if parallel > 1 else ""
                return files_ok(b.lftp(where, ["cd /"], [f"mirror {opt}{folder} {d}"]), d,
                                count)
            return fn

        if want("batch"):
            row = Row("batch", f"{what}, select all + TRANSFER (vsftpd, loopback)",
                      args.files * b.file_bytes)

            def k_batch(run):
                d = fresh_dir(os.path.join(b.local, "kesto"))
                return files_ok(b.kesto(lo, "batch", "--dir", b.many, "--local", d), d,
                                args.files)

            def l_mget(run):
                d = fresh_dir(os.path.join(b.local, "lftp-mget"))
                return files_ok(b.lftp(lo, [f"cd {b.many}"], [f"mget -O {d} *"]), d, args.files)

            row.add("KESTO", k_batch).add("curl, all URLs in one command", curl_many)
            row.add("lftp mget", l_mget)
            row.add("lftp mirror -P4", lftp_mirror(lo, 4, b.many, args.files))
            row.add("limit", loop_many)
            rows.append(row)

        if want("folder"):
            row = Row("folder", f"{what}, Download Folder (vsftpd, loopback)",
                      args.files * b.file_bytes)

            def k_folder(run):
                d = fresh_dir(os.path.join(b.local, "kesto"))
                m = b.kesto(lo, "folder", "--dir", b.many, "--local", d)
                files_ok(m, os.path.join(d, b.many), args.files)
                remove(d)
                return m

            def loop_folder(run):
                d = fresh_dir(os.path.join(b.local, "loop"))
                return files_ok(b.loop(lo, "folder", b.many, d), d, args.files)

            row.add("KESTO", k_folder).add("curl, all URLs in one command", curl_many)
            row.add("lftp mirror", lftp_mirror(lo, 1, b.many, args.files))
            row.add("limit", loop_folder)
            rows.append(row)

        # ---- listings ------------------------------------------------------------------------
        if want("list"):
            for n in listings:
                d = f"list{n}"
                row = Row(f"list-{n}", f"{n:,}-entry listing shown vs the raw LIST fetch "
                          "(vsftpd, loopback)")

                def k_list(run, d=d, n=n):
                    m = b.kesto(lo, "list", "--dir", d)
                    k = m.get("kesto") or {}
                    shown = k.get("files", 0) + k.get("directories", 0) - 1  # less ".."
                    m["entries_shown"] = shown
                    m["status"] = k.get("status")
                    # The time from LIST to both lists filled.
                    m["seconds"] = (k["list_to_filled_ms"] / 1000.0
                                    if k.get("list_to_filled_ms") is not None else None)
                    m["change_seconds"] = k.get("seconds")
                    return m

                def c_list(run, d=d, n=n):
                    raw = os.path.join(b.local, f"{d}-curl.txt")
                    m = b.curl(lo, "-o", raw, lo.url(d + "/"))
                    c = m.get("curl") or {}
                    if c:
                        m["seconds"] = c["time_total"] - c["time_pretransfer"]
                    m["listing_bytes"] = os.path.getsize(raw) if os.path.exists(raw) else 0
                    m["ok"] = m["ok"] and m["listing_bytes"] > 0
                    remove(raw)
                    return m

                def l_list(run, d=d, n=n):
                    out = os.path.join(b.local, f"{d}-lftp.txt")
                    m = b.lftp(lo, ["cd /"], [f"cls -1 {d} > {out}"])
                    lines = 0
                    if os.path.exists(out):
                        with open(out, "rb") as f:
                            lines = sum(1 for _ in f)
                    m["entries"] = lines
                    m["ok"] = m["ok"] and lines == n
                    remove(out)
                    return m

                def x_list(run, d=d, n=n):
                    raw = os.path.join(b.local, f"{d}-loop.txt")
                    m = b.loop(lo, "list", d, raw)
                    remove(raw)
                    return m

                row.add("KESTO", k_list).add("curl (raw LIST)", c_list)
                row.add("lftp cls", l_list).add("limit (raw LIST)", x_list)
                # KESTO against curl's raw fetch first, as the goals are put.
                row.pairs = [("KESTO", "curl (raw LIST)"), ("KESTO", "lftp cls"),
                             ("KESTO", "limit (raw LIST)")]
                rows.append(row)

        # ---- SFTP ----------------------------------------------------------------------------
        sshd = None
        if want("sftp"):
            if not have_sftp:
                notes["sftp"] = "OpenSSH's sshd or sftp is missing: the SFTP rows did not run"
            else:
                user = pwd.getpwuid(os.geteuid()).pw_name
                sshd = Sshd(tmp, user)
                servers.append(sshd)
                log(f"sshd on 127.0.0.1:{sshd.port}")
                # KESTO logs in with the user's key, as a user's ~/.ssh holds it.
                ssh_home = os.path.join(b.env["HOME"], ".ssh")
                os.makedirs(ssh_home, mode=0o700, exist_ok=True)
                shutil.copy(sshd.user_key, os.path.join(ssh_home, "id_ed25519"))
                os.chmod(os.path.join(ssh_home, "id_ed25519"), 0o600)
                far_sftp = Where("127.0.0.1", sshd.port, user=user, password="", sftp=True,
                                 start=b.srv)
                row = Row("sftp-get", f"{args.size_mib} MiB SFTP download (OpenSSH's sshd, "
                          "loopback)", b.size)

                def s_get(run):
                    d = fresh_dir(os.path.join(b.local, "sftp"))
                    m = b.sftp(sshd, [], [f"get {b.srv}/{b.big} {d}/{b.big}"])
                    p = os.path.join(d, b.big)
                    m["ok"] = m["ok"] and os.path.exists(p) and os.path.getsize(p) == b.size
                    remove(d)
                    return m

                def k_get(run):
                    d = fresh_dir(os.path.join(b.local, "kesto-sftp"))
                    m = b.kesto(far_sftp, "download", "--name", b.big, "--local", d)
                    p = os.path.join(d, b.big)
                    if not m.get("not_yet"):
                        m["ok"] = m["ok"] and os.path.exists(p) and os.path.getsize(p) == b.size
                    remove(d)
                    return m

                row.add("KESTO", k_get).add("sftp get", s_get)
                rows.append(row)

                row = Row("sftp-put", f"{args.size_mib} MiB SFTP upload (OpenSSH's sshd, "
                          "loopback)", b.size)

                def s_put(run):
                    target = os.path.join(incoming, "sftp-put.bin")
                    m = b.sftp(sshd, [], [f"put {b.upsrc}/upload.bin {target}"])
                    m["ok"] = m["ok"] and os.path.exists(target) and \
                        os.path.getsize(target) == b.size
                    remove(target)
                    return m

                def k_put(run):
                    m = b.kesto(far_sftp, "upload", "--name", "upload.bin", "--local", b.upsrc)
                    target = os.path.join(incoming, "upload.bin")
                    if not m.get("not_yet"):
                        m["ok"] = m["ok"] and os.path.exists(target) and \
                            os.path.getsize(target) == b.size
                    remove(target)
                    return m

                row.add("KESTO", k_put).add("sftp put", s_put)
                rows.append(row)

                row = Row("sftp-files", f"{what} over SFTP (OpenSSH's sshd, loopback)",
                          args.files * b.file_bytes)

                def s_mirror(run):
                    d = os.path.join(b.local, "lftp-sftp")
                    remove(d)
                    m = b.lftp_sftp(sshd, [], [f"cd {b.srv}"], [f"mirror --parallel=4 {b.many} {d}"])
                    return files_ok(m, d, args.files)

                def k_files(run):
                    d = fresh_dir(os.path.join(b.local, "kesto-sftp"))
                    m = b.kesto(far_sftp, "folder", "--dir", b.many, "--local", d,
                                "--transfers", "4")
                    if not m.get("not_yet"):
                        files_ok(m, os.path.join(d, b.many), args.files)
                    remove(d)
                    return m

                row.add("KESTO, 4 at once", k_files)
                row.add("lftp mirror -P4", s_mirror)
                rows.append(row)

        for row in rows:
            records.append(run_row(row, args.runs))
        rows = []

        idle = None
        if want("idle"):
            log("idle: two waits of 5 s")
            idle = b.kesto(lo, "idle")

        # ---- the slow link -------------------------------------------------------------------
        if args.slow_link and (want("slow-files") or want("slow-browse")):
            link = SlowLink(tmp)
            log(f"slow link: client {link.client_ns} ({link.client_addr}), server "
                f"{link.server_ns} ({link.server_addr})")
            py = Launched(link.server_prefix + [PYTHON, PYFTPD_LAUNCHER, "--root", b.srv,
                                                "--address", link.server_addr, "--user",
                                                "bench", "--password", "bench"],
                          "pyftpdlib in the server's namespace")
            servers.append(py)
            far = Where(link.server_addr, py.port, link.client_prefix, user="bench",
                        password="bench")
            folder = b.many if slow_files == args.files else "slowmany"
            if want("slow-files"):
                row = Row("slow-files", f"{slow_files:,} files of {args.file_kib} KiB over the "
                          "50 ms link (pyftpdlib)", slow_files * b.file_bytes,
                          pairs=[("KESTO, 1 at a time", "lftp mirror"),
                                 ("KESTO, 4 at once", "lftp mirror -P4")])

                def k_far(transfers):
                    def fn(run):
                        d = fresh_dir(os.path.join(b.local, f"kesto-{transfers}"))
                        m = b.kesto(far, "folder", "--dir", folder, "--local", d,
                                    "--transfers", str(transfers))
                        if m.get("not_yet"):
                            remove(d)
                            return m
                        files_ok(m, os.path.join(d, folder), slow_files)
                        remove(d)
                        return m
                    return fn

                row.add("KESTO, 1 at a time", k_far(1))
                row.add("KESTO, 4 at once", k_far(4))
                row.add("lftp mirror", lftp_mirror(far, 1, folder, slow_files))
                row.add("lftp mirror -P4", lftp_mirror(far, 4, folder, slow_files))
                records.append(run_row(row, args.runs))
            if want("slow-browse"):
                row = Row("slow-browse", "a folder change (200 entries) over the 50 ms link, "
                          f"idle and while the {args.size_mib} MiB file downloads (pyftpdlib)",
                          pairs=[("KESTO, during the download", "KESTO, idle session"),
                                 ("lftp, during the download", "lftp, idle session")])

                def k_idle(run):
                    m = b.kesto(far, "list", "--dir", "browse")
                    return m

                def k_during(run):
                    d = fresh_dir(os.path.join(b.local, "kesto-during"))
                    m = b.kesto(far, "browse", "--dir", "browse", "--during", b.big,
                                "--local", d, "--transfers", "2")
                    remove(d)
                    return m

                def l_idle(run):
                    return b.lftp(far, ["cd /"], ["cd browse", "cls -1 > /dev/null"])

                def l_during(run):
                    d = fresh_dir(os.path.join(b.local, "lftp-during"))
                    # The download runs as a job of its own (lftp opens another connection for
                    # the folder change); it is ended once the change has been timed.
                    m = b.lftp(far, ["cd /", f"get {b.big} -o {d}/{b.big} &", "!sleep 2"],
                               ["cd browse", "cls -1 > /dev/null"])
                    m["download_still_running"] = os.path.exists(os.path.join(d, b.big)) and \
                        os.path.getsize(os.path.join(d, b.big)) < b.size
                    remove(d)
                    return m

                row.add("KESTO, idle session", k_idle)
                row.add("KESTO, during the download", k_during)
                row.add("lftp, idle session", l_idle)
                row.add("lftp, during the download", l_during)
                records.append(run_row(row, args.runs))

        # ---- SFTP over the slow link (--only slow-sftp-get,slow-sftp-files) ------------------
        if args.slow_link and (want("slow-sftp-get") or want("slow-sftp-files")):
            if not have_sftp:
                notes["slow-sftp-get"] = ("OpenSSH's sshd or sftp is missing: the slow link's "
                                          "SFTP row did not run")
            else:
                if link is None:
                    link = SlowLink(tmp)
                    log(f"slow link: client {link.client_ns} ({link.client_addr}), server "
                        f"{link.server_ns} ({link.server_addr})")
                user = pwd.getpwuid(os.geteuid()).pw_name
                far_sshd = Sshd(tmp, user, link.server_prefix, link.server_addr)
                servers.append(far_sshd)
                log(f"sshd on {far_sshd.address}:{far_sshd.port} in the server's namespace")
                # KESTO logs in with this server's user key, as a user's ~/.ssh holds it (the
                # loopback rows have run by now).
                ssh_home = os.path.join(b.env["HOME"], ".ssh")
                os.makedirs(ssh_home, mode=0o700, exist_ok=True)
                shutil.copy(far_sshd.user_key, os.path.join(ssh_home, "id_ed25519"))
                os.chmod(os.path.join(ssh_home, "id_ed25519"), 0o600)
                far_sftp = Where(far_sshd.address, far_sshd.port, link.client_prefix, user=user,
                                 password="", sftp=True, start=b.srv)
                row = Row("slow-sftp-get", f"{args.size_mib} MiB SFTP download over the 50 ms "
                          "link (OpenSSH's sshd)", b.size)
                row = row if want("slow-sftp-get") else None

                def far_s_get(run):
                    d = fresh_dir(os.path.join(b.local, "sftp-far"))
                    m = b.sftp(far_sshd, link.client_prefix, [f"get {b.srv}/{b.big} {d}/{b.big}"])
                    p = os.path.join(d, b.big)
                    m["ok"] = m["ok"] and os.path.exists(p) and os.path.getsize(p) == b.size
                    remove(d)
                    return m

                def far_k_get(run):
                    d = fresh_dir(os.path.join(b.local, "kesto-sftp-far"))
                    m = b.kesto(far_sftp, "download", "--name", b.big, "--local", d)
                    p = os.path.join(d, b.big)
                    m["ok"] = m["ok"] and os.path.exists(p) and os.path.getsize(p) == b.size
                    remove(d)
                    return m

                if row:
                    row.add("KESTO", far_k_get).add("sftp get", far_s_get)
                    records.append(run_row(row, args.runs))

                if want("slow-sftp-files"):
                    folder = b.many if slow_files == args.files else "slowmany"
                    row = Row("slow-sftp-files", f"{slow_files:,} files of {args.file_kib} KiB "
                              "over SFTP on the 50 ms link (OpenSSH's sshd)",
                              slow_files * b.file_bytes)

                    def far_s_mirror(run):
                        d = os.path.join(b.local, "lftp-sftp-far")
                        remove(d)
                        m = b.lftp_sftp(far_sshd, link.client_prefix, [f"cd {b.srv}"],
                                        [f"mirror --parallel=4 {folder} {d}"])
                        return files_ok(m, d, slow_files)

                    def far_k_files(run):
                        d = fresh_dir(os.path.join(b.local, "kesto-sftp-far-files"))
                        m = b.kesto(far_sftp, "folder", "--dir", folder, "--local", d,
                                    "--transfers", "4")
                        if not m.get("not_yet"):
                            files_ok(m, os.path.join(d, folder), slow_files)
                        remove(d)
                        return m

                    row.add("KESTO, 4 at once", far_k_files)
                    row.add("lftp mirror -P4", far_s_mirror)
                    records.append(run_row(row, args.runs))
    finally:
        for server in reversed(servers):
            server.stop()
        if link:
            link.down()
        if not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)

    summary = {}
    for record in records:
        summary[record["key"]] = summarize_row(record)
    for record in records:
        if record["key"].startswith("list-"):
            n = int(record["key"].split("-")[1])
            shown = [run["results"]["KESTO"].get("entries_shown") for run in record["runs"]]
            summary[record["key"]]["kesto_entries_shown"] = shown
            summary[record["key"]]["kesto_whole"] = all(v == n for v in shown)
            statuses = {run["results"]["KESTO"].get("status") for run in record["runs"]}
            summary[record["key"]]["notes"] = [
                f"KESTO showed {', '.join(f'{v:,}' for v in shown if v is not None)} of "
                f"{n:,} entries" + (f" (StatusBox: {'; '.join(s for s in statuses if s)})"
                                    if not all(v == n for v in shown) else "")]
    if "slow-browse" in summary:
        rec = next(r for r in records if r["key"] == "slow-browse")
        still = [run["results"]["lftp, during the download"].get("download_still_running")
                 for run in rec["runs"]]
        summary["slow-browse"]["notes"] = [
            "lftp's download was still running when its folder change ended in "
            f"{sum(1 for v in still if v)} of {len(still)} runs"]
    all_ok = all(s["ok"] for s in summary.values())
    if idle is not None:
        kj = idle.get("kesto") or {}
        g = kj.get("greeting_wait") or {}
        w = kj.get("wait_until") or {}
        summary["idle"] = {"ok": bool(idle.get("ok")), "greeting_wait_s": g.get("seconds"),
                           "greeting_wait_cpu_s": g.get("cpu_seconds"),
                           "wait_until_s": w.get("seconds"),
                           "wait_until_cpu_s": w.get("cpu_seconds"),
                           "peak_rss_mib": idle.get("peak_rss_mib")}
        all_ok &= bool(idle.get("ok"))
    targets = goals(summary, extra_goals(summary))

    meta = {
        "date": datetime.datetime.now().isoformat(timespec="seconds"),
        "commit": commit,
        "dirty": dirty,
        "size_bytes": b.size,
        "files": args.files,
        "file_bytes": b.file_bytes,
        "listings": listings,
        "runs": args.runs,
        "slow_link": bool(args.slow_link),
        "slow_files": slow_files if args.slow_link else None,
        "cache": "warm: the servers' files are read once before the runs; caches synced before "
                 "each measurement; downloads land in the page cache (no fsync) for every client",
        "same_disk": "one temporary tree on one file system for the servers' root, downloads, "
                     "upload source and KESTO's working folder",
        "filesystem": first_line(["stat", "-f", "-c", "%T", args.tmp]),
        "cpu": cpu_model(),
        "cores": os.cpu_count(),
        "load_at_end": loadavg(),
        "kernel": platform.release(),
        "curl": first_line([CURL, "--version"]),
        "lftp": " ".join(first_line([LFTP, "--version"]).replace("|", " ").split()[:3]),
        "sftp": first_line([SSH, "-V"]),
        "vsftpd_config": vsftpd_config if records else "",
        "qt_platform": "offscreen",
        "mb": "10^6 bytes",
        "ratios": "time over time, in the same run: above 1 the first is slower",
        "notes": notes,
    }
    out = args.out
    if not out:
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        out = os.path.join(HERE, "results", f"{stamp}-{(meta['commit'] or 'nogit')[:10]}.json")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        json.dump({"meta": meta, "summary": summary, "targets": targets, "rows": records,
                   "idle": idle}, f, indent=1)

    print(f"\nKESTO benchmark  {meta['date']}  {meta['commit'][:10]}"
          f"{' (dirty)' if meta['dirty'] else ''}")
    print(f"{meta['cpu']}, {meta['cores']} cores; {meta['filesystem']} for everything; warm "
          f"cache; MB = 10^6 bytes; {meta['curl'].split(' (')[0]}, {meta['lftp']}, "
          f"{meta['sftp']}")
    print("Ratios are times in the same run, the row's first client over the other: above 1 it "
          "is slower. \"limit\" is the C loop (1 MiB reads, 64 KiB writes).")
    for record in records:
        print_row(record, summary[record["key"]])
    if "idle" in summary:
        g = summary["idle"]
        print(f"\nidle 5 s: a greeting that never comes {fmt(g['greeting_wait_cpu_s'], 3)} CPU s "
              f"over {fmt(g['greeting_wait_s'])} s; a wait {fmt(g['wait_until_cpu_s'], 3)} CPU s "
              f"over {fmt(g['wait_until_s'])} s")
    for note in notes.values():
        print(note)
    print("\ngoals:")
    for name, state in targets.items():
        print(f"  {state:8} {name}")
    if not all_ok:
        print("  (some run failed: see the JSON file)")
    print(f"\nresults: {out}")
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
