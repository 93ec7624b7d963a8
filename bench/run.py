#!/usr/bin/python3
"""KESTO's benchmark (make bench): KESTO and curl side by side against one vsftpd on loopback.

    /usr/bin/python3 bench/run.py [--build DIR] [--size-mib N] [--runs N] [--out FILE]

Makes a temporary tree on one file system (the server's root with a file of N MiB and folders of
10,000 and 100,000 entries, the local folder that both clients download into and upload from, and
KESTO's working folder), starts vsftpd on a free loopback port through tests/servers/vsftpd.py
(our configuration: anonymous download and upload into incoming/), reads the big file once so that
every run finds it in the page cache, and then measures, each run alternating KESTO and curl:

  - download and upload of the big file: MB/s, CPU seconds and peak resident memory of the
    process (wait4), KESTO's own CPU for the transfer alone (getrusage inside), KESTO's ratio to
    curl, and the longest stall of KESTO's event loop (a 5 ms timer noting gaps);
  - the ceilings the structure itself sets: the same command sequences over the same socket
    layer, receiving 1024-byte chunks, and sending 255-byte blocks one per notification, with
    no progress display (the download's and the upload's bounds);
  - listings of 10,000 and 100,000 entries: from sending LIST to both remote lists filled,
    against curl fetching the same raw listing (time from its pre-transfer point to the end);
  - the CPU that a wait uses while it sits idle for 5 seconds.

Every measurement is its own process, so peak memory belongs to it alone; caches are synced
before each. Medians are shown; every run's figures go to the JSON file (default
bench/results/<date>-<commit>.json) for comparison across commits. MB is 10^6 bytes.
"""

import argparse
import datetime
import filecmp
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LAUNCHER = os.path.join(ROOT, "tests", "servers", "vsftpd.py")
CURL = "/usr/bin/curl"
VSFTPD = "/usr/sbin/vsftpd"

CURL_FORMAT = ('{"time_connect":%{time_connect},"time_pretransfer":%{time_pretransfer},'
               '"time_starttransfer":%{time_starttransfer},"time_total":%{time_total},'
               '"size_download":%{size_download},"size_upload":%{size_upload}}')

# What the issue asks of KESTO.
TARGET_DOWNLOAD_RATIO = 0.9
TARGET_UPLOAD_RATIO = 0.45
TARGET_LISTING_RATIO = 1.5
TARGET_STALL_MS = 50.0
TARGET_PEAK_MIB = 100.0
TARGET_IDLE_CPU_S = 0.01  # over 5 seconds: what getrusage can tell from nothing


def log(*args):
    print(*args, file=sys.stderr, flush=True)


class Child:
    """A child process whose own rusage is taken with os.wait4."""

    @staticmethod
    def run(cmd, cwd=None, env=None, timeout=1800):
        out_f = tempfile.TemporaryFile()
        err_f = tempfile.TemporaryFile()
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:  # child
            try:
                if cwd:
                    os.chdir(cwd)
                os.dup2(out_f.fileno(), 1)
                os.dup2(err_f.fileno(), 2)
                devnull = os.open(os.devnull, os.O_RDONLY)
                os.dup2(devnull, 0)
                os.execve(cmd[0], cmd, env if env is not None else os.environ)
            except BaseException:
                os._exit(127)
        deadline = start + timeout
        while True:
            wpid, status, ru = os.wait4(pid, os.WNOHANG)
            if wpid == pid:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                wpid, status, ru = os.wait4(pid, 0)
                break
            time.sleep(0.002)
        wall = time.monotonic() - start
        out_f.seek(0)
        err_f.seek(0)
        out = out_f.read().decode(errors="replace")
        err = err_f.read().decode(errors="replace")
        return {
            "rc": os.waitstatus_to_exitcode(status),
            "stdout": out,
            "stderr": err,
            "wall_seconds": wall,
            "cpu_user": ru.ru_utime,
            "cpu_system": ru.ru_stime,
            "cpu_seconds": ru.ru_utime + ru.ru_stime,
            "peak_rss_mib": ru.ru_maxrss / 1024.0,
        }


def last_json_line(text):
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith("{"):
            return json.loads(line)
    return None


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


def make_big_file(path, mib):
    block = os.urandom(1024 * 1024)
    with open(path, "wb") as f:
        for i in range(mib):
            # Each MiB differs, so nothing along the way can take a short cut.
            f.write(i.to_bytes(8, "little") + block[8:])


def make_listing_dir(path, count):
    """count entries: every 50th a folder, the rest files of varied sizes (sparse) and names
    whose case varies, so the case-blind sort has work."""
    os.makedirs(path)
    prefixes = ["report", "Data", "IMG_", "notes-", "Zeta", "alpha", "backup.", "Readme"]
    for i in range(count):
        name = f"{prefixes[i % len(prefixes)]}{(i * 7919) % 1000003:07d}"
        full = os.path.join(path, name)
        if i % 50 == 0:
            os.mkdir(full)
        else:
            with open(full, "wb") as f:
                f.truncate((i * 4099) % 10_000_000)


class Server:
    def __init__(self, root, workdir):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", LAUNCHER, "--root", root, "--workdir", workdir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().strip()
        if not line.startswith("PORT "):
            err = self.proc.stderr.read().decode(errors="replace")
            raise RuntimeError(f"vsftpd did not start: {line} {err}")
        self.port = int(line.split()[1])
        with open(os.path.join(workdir, "vsftpd.conf")) as f:
            self.config = f.read()

    def stop(self):
        try:
            self.proc.stdin.close()  # the launcher stops vsftpd when its stdin ends
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def mbps(nbytes, seconds):
    return nbytes / seconds / 1e6 if seconds and seconds > 0 else None


def fmt(v, digits=2):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "yes" if v else "NO"
    return f"{v:.{digits}f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="build folder that holds bench/kesto_bench")
    ap.add_argument("--size-mib", type=int, default=512)
    ap.add_argument("--runs", type=int, default=3, help="runs of each measurement")
    ap.add_argument("--out", help="JSON results file (default bench/results/<date>-<commit>.json)")
    # Not /tmp: the window's local directory tree watches the folders above its own, and a busy
    # /tmp (builds, other programs) would be measured along with KESTO.
    ap.add_argument("--tmp", default="/var/tmp",
                    help="where the temporary tree goes (one file system for everything)")
    ap.add_argument("--only", default="download,recvloop,upload,sendloop,list,idle",
                    help="comma-separated subset of download,recvloop,upload,sendloop,list,idle")
    ap.add_argument("--keep", action="store_true", help="keep the temporary tree")
    args = ap.parse_args()
    only = set(args.only.split(","))

    bench_bin = os.path.join(os.path.abspath(args.build), "bench", "kesto_bench")
    for path in (bench_bin, CURL, VSFTPD):
        if not os.access(path, os.X_OK):
            log(f"run.py: {path} is missing (make bench builds and installs what it needs)")
            return 2

    tmp = tempfile.mkdtemp(prefix="kesto-bench-", dir=args.tmp)
    srv = os.path.join(tmp, "srv")
    local = os.path.join(tmp, "local")
    upsrc = os.path.join(tmp, "upload")
    work = os.path.join(tmp, "work")
    home = os.path.join(tmp, "home")
    vsftpd_work = os.path.join(tmp, "vsftpd")
    for d in (srv, local, upsrc, work, home, vsftpd_work):
        os.makedirs(d)
    os.chmod(tmp, 0o755)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    size = args.size_mib * 1024 * 1024
    big = "big.bin"
    server = None
    results = {"download": [], "recvloop": [], "upload": [], "sendloop": [], "list": {},
               "idle": None}
    try:
        log(f"making the tree in {tmp}: a {args.size_mib} MiB file, folders of 10,000 and "
            "100,000 entries")
        make_big_file(os.path.join(srv, big), args.size_mib)
        os.chmod(os.path.join(srv, big), 0o644)
        if "list" in only:
            make_listing_dir(os.path.join(srv, "d10k"), 10_000)
            make_listing_dir(os.path.join(srv, "d100k"), 100_000)
        # The upload's source is the same warm file, under a name of its own in a local folder.
        os.link(os.path.join(srv, big), os.path.join(upsrc, "upload.bin"))

        server = Server(srv, vsftpd_work)
        port = server.port
        base = f"ftp://127.0.0.1:{port}"
        log(f"vsftpd on 127.0.0.1:{port}")
        # Warm cache: the server reads the file from memory in every run, for both clients.
        with open(os.path.join(srv, big), "rb") as f:
            while f.read(8 * 1024 * 1024):
                pass
        incoming = os.path.join(srv, "incoming")

        def fresh():
            os.sync()

        def curl(*extra):
            r = Child.run([CURL, "-sS", "--disable-epsv", "-w", CURL_FORMAT] + list(extra),
                          env=env)
            r["curl"] = json.loads(r["stdout"]) if r["rc"] == 0 else None
            return r

        def kesto(mode, *extra):
            r = Child.run([bench_bin, mode, "--port", str(port)] + list(extra), cwd=work, env=env)
            r["kesto"] = last_json_line(r["stdout"])
            if r["rc"] != 0 or not r["kesto"] or not r["kesto"].get("ok"):
                log(f"kesto_bench {mode} failed (exit {r['rc']}):\n{r['stderr'][-2000:]}")
            return r

        for run in range(1, args.runs + 1):
            if "download" in only:
                target = os.path.join(local, big)
                if os.path.exists(target):
                    os.remove(target)
                fresh()
                k = kesto("download", "--name", big, "--local", local)
                k_ok = os.path.exists(target) and os.path.getsize(target) == size
                if run == args.runs and k_ok:
                    k_ok = filecmp.cmp(target, os.path.join(srv, big), shallow=False)
                if os.path.exists(target):
                    os.remove(target)
                ctarget = os.path.join(local, "big-curl.bin")
                fresh()
                c = curl("-o", ctarget, f"{base}/{big}")
                c_ok = os.path.exists(ctarget) and os.path.getsize(ctarget) == size
                if os.path.exists(ctarget):
                    os.remove(ctarget)
                results["download"].append({"kesto": k, "kesto_ok": k_ok, "curl": c,
                                            "curl_ok": c_ok})
                log(f"download run {run}: kesto {fmt(mbps(size, (k['kesto'] or {}).get('seconds')))}"
                    f" MB/s, curl {fmt(mbps(size, (c['curl'] or {}).get('time_total')))} MB/s")

            if "recvloop" in only:
                fresh()
                k = kesto("recvloop", "--name", big, "--local", local)
                kj = k["kesto"] or {}
                results["recvloop"].append({"kesto": k, "kesto_ok": bool(kj.get("ok")) and
                                            kj.get("bytes") == size})
                log(f"read loop run {run}: {fmt(mbps(size, kj.get('seconds')))} MB/s")

            if "upload" in only:
                fresh()
                k = kesto("upload", "--name", "upload.bin", "--local", upsrc)
                kt = os.path.join(incoming, "upload.bin")
                k_ok = os.path.exists(kt) and os.path.getsize(kt) == size
                if os.path.exists(kt):
                    os.remove(kt)
                fresh()
                c = curl("-T", os.path.join(upsrc, "upload.bin"), f"{base}/incoming/upload-curl.bin")
                ct = os.path.join(incoming, "upload-curl.bin")
                c_ok = os.path.exists(ct) and os.path.getsize(ct) == size
                if os.path.exists(ct):
                    os.remove(ct)
                results["upload"].append({"kesto": k, "kesto_ok": k_ok, "curl": c,
                                          "curl_ok": c_ok})
                log(f"upload run {run}: kesto {fmt(mbps(size, (k['kesto'] or {}).get('seconds')))}"
                    f" MB/s, curl {fmt(mbps(size, (c['curl'] or {}).get('time_total')))} MB/s")

            if "sendloop" in only:
                fresh()
                k = kesto("sendloop", "--name", "sendloop.bin", "--bytes", str(size))
                st = os.path.join(incoming, "sendloop.bin")
                k_ok = os.path.exists(st) and os.path.getsize(st) == size
                if os.path.exists(st):
                    os.remove(st)
                results["sendloop"].append({"kesto": k, "kesto_ok": k_ok})
                log(f"send loop run {run}: "
                    f"{fmt(mbps(size, (k['kesto'] or {}).get('seconds')))} MB/s")

            if "list" in only:
                for d, count in (("d10k", 10_000), ("d100k", 100_000)):
                    k = kesto("list", "--dir", d)
                    kj = k["kesto"] or {}
                    k_ok = (kj.get("ok") and kj.get("files", 0) + kj.get("directories", 0) ==
                            count + 1)  # and ".."
                    raw = os.path.join(local, f"{d}.list")
                    c = curl("-o", raw, f"{base}/{d}/")
                    c_bytes = os.path.getsize(raw) if os.path.exists(raw) else 0
                    if os.path.exists(raw):
                        os.remove(raw)
                    results["list"].setdefault(d, []).append(
                        {"kesto": k, "kesto_ok": bool(k_ok), "curl": c, "curl_bytes": c_bytes})
                    cj = c["curl"] or {}
                    log(f"listing {d} run {run}: kesto {fmt(kj.get('list_to_filled_ms'), 0)} ms,"
                        f" curl {fmt((cj.get('time_total', 0) - cj.get('time_pretransfer', 0)) * 1000, 1)} ms")

        if "idle" in only:
            k = kesto("idle")
            results["idle"] = {"kesto": k}
            kj = k["kesto"] or {}
            log(f"idle: greeting wait {fmt((kj.get('greeting_wait') or {}).get('cpu_seconds'), 3)}"
                f" CPU s, WaitUntil {fmt((kj.get('wait_until') or {}).get('cpu_seconds'), 3)} CPU s")
    finally:
        if server:
            server.stop()
        if not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)

    summary = summarize(results, size)
    meta = {
        "date": datetime.datetime.now().isoformat(timespec="seconds"),
        "commit": git("rev-parse", "HEAD"),
        "dirty": bool(git("status", "--porcelain", "--untracked-files=no")),
        "size_bytes": size,
        "runs": args.runs,
        "cache": "warm: the server's file is read once before the runs; caches synced before "
                 "each run; downloads land in the page cache (no fsync) for both clients",
        "same_disk": "one temporary tree on one file system for server root, downloads, upload "
                     "source and KESTO's working folder",
        "filesystem": first_line(["stat", "-f", "-c", "%T", args.tmp]),
        "cpu": cpu_model(),
        "cores": os.cpu_count(),
        "kernel": platform.release(),
        "curl": first_line([CURL, "--version"]),
        "vsftpd": first_line([VSFTPD, "-v"]),
        "vsftpd_config": server.config if server else "",
        "qt_platform": "offscreen",
        "mb": "10^6 bytes",
    }
    out = args.out
    if not out:
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        out = os.path.join(HERE, "results", f"{stamp}-{(meta['commit'] or 'nogit')[:10]}.json")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    every = results["download"] + results["recvloop"] + results["upload"] + results["sendloop"]
    for runs in results["list"].values():
        every += runs
    if results["idle"]:
        every.append(results["idle"])
    for r in every:
        for who in ("kesto", "curl"):
            if who in r:
                r[who].pop("stdout", None)
    with open(out, "w") as f:
        json.dump({"meta": meta, "summary": summary, "runs": results}, f, indent=1)
    print_table(summary, meta)
    print(f"\nresults: {out}")
    return 0 if summary.get("all_ok", False) else 1


def summarize(results, size):
    s = {}
    all_ok = True
    for group in ("download", "upload"):
        runs = results[group]
        if not runs:
            continue
        ok = all(r["kesto_ok"] and r["curl_ok"] for r in runs)
        all_ok &= ok
        ks = [r["kesto"]["kesto"] or {} for r in runs]
        cs = [r["curl"]["curl"] or {} for r in runs]
        k_mbps = median([mbps(size, k.get("seconds")) for k in ks])
        c_mbps = median([mbps(size, c.get("time_total")) for c in cs])
        s[group] = {
            "ok": ok,
            "kesto_mbps": k_mbps,
            "kesto_cpu_transfer_s": median([k.get("cpu_seconds") for k in ks]),
            "kesto_cpu_process_s": median([r["kesto"]["cpu_seconds"] for r in runs]),
            "kesto_peak_rss_mib": max(r["kesto"]["peak_rss_mib"] for r in runs),
            "kesto_stall_max_ms": max((k.get("stall_max_ms") or 0) for k in ks),
            "curl_mbps": c_mbps,
            "curl_cpu_process_s": median([r["curl"]["cpu_seconds"] for r in runs]),
            "curl_peak_rss_mib": max(r["curl"]["peak_rss_mib"] for r in runs),
            "ratio": k_mbps / c_mbps if k_mbps and c_mbps else None,
        }
    if results["recvloop"]:
        runs = results["recvloop"]
        ok = all(r["kesto_ok"] for r in runs)
        all_ok &= ok
        ks = [r["kesto"]["kesto"] or {} for r in runs]
        s["recvloop"] = {
            "ok": ok,
            "mbps": median([mbps(size, k.get("seconds")) for k in ks]),
            "cpu_transfer_s": median([k.get("cpu_seconds") for k in ks]),
            "stall_max_ms": max((k.get("stall_max_ms") or 0) for k in ks),
            "peak_rss_mib": max(r["kesto"]["peak_rss_mib"] for r in runs),
        }
        if "download" in s and s["recvloop"]["mbps"]:
            s["download"]["ratio_to_bound"] = s["download"]["kesto_mbps"] / s["recvloop"]["mbps"]
    if results["sendloop"]:
        runs = results["sendloop"]
        ok = all(r["kesto_ok"] for r in runs)
        all_ok &= ok
        ks = [r["kesto"]["kesto"] or {} for r in runs]
        s["sendloop"] = {
            "ok": ok,
            "mbps": median([mbps(size, k.get("seconds")) for k in ks]),
            "cpu_transfer_s": median([k.get("cpu_seconds") for k in ks]),
            "notifications": median([k.get("notifications") for k in ks]),
            "stall_max_ms": max((k.get("stall_max_ms") or 0) for k in ks),
            "peak_rss_mib": max(r["kesto"]["peak_rss_mib"] for r in runs),
        }
        if "upload" in s and s["sendloop"]["mbps"]:
            s["upload"]["ratio_to_bound"] = s["upload"]["kesto_mbps"] / s["sendloop"]["mbps"]
    for d, runs in results["list"].items():
        ok = all(r["kesto_ok"] and r["curl"]["rc"] == 0 for r in runs)
        all_ok &= ok
        ks = [r["kesto"]["kesto"] or {} for r in runs]
        cs = [r["curl"]["curl"] or {} for r in runs]
        k_ms = median([k.get("list_to_filled_ms") for k in ks])
        c_ms = median([(c.get("time_total", 0) - c.get("time_pretransfer", 0)) * 1000 for c in cs])
        s[d] = {
            "ok": ok,
            "entries": (ks[0].get("files", 0) + ks[0].get("directories", 0)) if ks else 0,
            "listing_bytes": runs[0]["curl_bytes"],
            "kesto_list_to_filled_ms": k_ms,
            "kesto_change_dir_ms": median([(k.get("seconds") or 0) * 1000 for k in ks]),
            "kesto_settle_ms": median([k.get("settle_ms") for k in ks]),
            "kesto_stall_max_ms": max((k.get("stall_max_ms") or 0) for k in ks),
            "kesto_cpu_s": median([k.get("cpu_seconds") for k in ks]),
            "kesto_peak_rss_mib": max(r["kesto"]["peak_rss_mib"] for r in runs),
            "curl_raw_ms": c_ms,
            "curl_total_ms": median([c.get("time_total", 0) * 1000 for c in cs]),
            "ratio": k_ms / c_ms if k_ms is not None and c_ms else None,
        }
    if results["idle"]:
        kj = results["idle"]["kesto"]["kesto"] or {}
        g = kj.get("greeting_wait") or {}
        w = kj.get("wait_until") or {}
        s["idle"] = {
            "ok": bool(kj.get("ok")),
            "greeting_wait_s": g.get("seconds"),
            "greeting_wait_cpu_s": g.get("cpu_seconds"),
            "wait_until_s": w.get("seconds"),
            "wait_until_cpu_s": w.get("cpu_seconds"),
        }
        all_ok &= bool(kj.get("ok"))

    t = {}
    if "download" in s:
        t["download within 0.9 of curl"] = (s["download"]["ratio"] or 0) >= TARGET_DOWNLOAD_RATIO
    if "upload" in s:
        t["upload within 0.45 of curl"] = (s["upload"]["ratio"] or 0) >= TARGET_UPLOAD_RATIO
    if "d100k" in s:
        t["100,000-entry listing within 1.5x curl"] = (
            s["d100k"]["ratio"] is not None and s["d100k"]["ratio"] <= TARGET_LISTING_RATIO)
    stalls = [s[g]["kesto_stall_max_ms"] for g in ("download", "upload") if g in s]
    if stalls:
        t["no stall over 50 ms in transfers"] = max(stalls) <= TARGET_STALL_MS
    if "d100k" in s:
        t["no stall over 50 ms while the lists fill"] = (
            (s["d100k"]["kesto_stall_max_ms"] or 0) <= TARGET_STALL_MS)
    peaks = [s[g]["kesto_peak_rss_mib"] for g in ("download", "upload") if g in s]
    if peaks:
        t["peak memory under 100 MiB"] = max(peaks) < TARGET_PEAK_MIB
    if "idle" in s:
        t["no measurable CPU while waiting"] = all(
            (v is not None and v <= TARGET_IDLE_CPU_S)
            for v in (s["idle"]["greeting_wait_cpu_s"], s["idle"]["wait_until_cpu_s"]))
    s["targets"] = t
    s["all_ok"] = all_ok
    return s


def print_table(s, meta):
    print(f"\nKESTO benchmark  {meta['date']}  {meta['commit'][:10]}{' (dirty)' if meta['dirty'] else ''}")
    print(f"{meta['size_bytes'] // (1024 * 1024)} MiB file, median of {meta['runs']} runs, warm "
          f"cache, {meta['filesystem']} for everything, vsftpd on loopback, {meta['cores']} cores")
    print(f"{meta['cpu']}; {meta['curl'].split(' (')[0]}; MB = 10^6 bytes\n")
    hdr = f"{'':28}{'MB/s':>9}{'CPU s':>9}{'(transfer)':>11}{'peak MiB':>10}{'stall ms':>10}{'ratio':>8}"
    for group in ("download", "upload"):
        if group not in s:
            continue
        g = s[group]
        if group == "download":
            print(hdr)
        print(f"{group + ' KESTO':28}{fmt(g['kesto_mbps'], 1):>9}{fmt(g['kesto_cpu_process_s']):>9}"
              f"{fmt(g['kesto_cpu_transfer_s']):>11}{fmt(g['kesto_peak_rss_mib'], 1):>10}"
              f"{fmt(g['kesto_stall_max_ms'], 1):>10}{fmt(g['ratio']):>8}")
        print(f"{group + ' curl':28}{fmt(g['curl_mbps'], 1):>9}{fmt(g['curl_cpu_process_s']):>9}"
              f"{'':>11}{fmt(g['curl_peak_rss_mib'], 1):>10}")
        if group == "download" and "recvloop" in s:
            b = s["recvloop"]
            print(f"{'download bound (read loop)':28}{fmt(b['mbps'], 1):>9}{'':>9}"
                  f"{fmt(b['cpu_transfer_s']):>11}{fmt(b['peak_rss_mib'], 1):>10}"
                  f"{fmt(b['stall_max_ms'], 1):>10}{fmt(b['mbps'] / g['curl_mbps'] if b['mbps'] and g['curl_mbps'] else None):>8}")
    if "sendloop" in s:
        g = s["sendloop"]
        to_curl = g["mbps"] / s["upload"]["curl_mbps"] if "upload" in s and g["mbps"] else None
        print(f"{'upload bound (send loop)':28}{fmt(g['mbps'], 1):>9}{'':>9}"
              f"{fmt(g['cpu_transfer_s']):>11}{fmt(g['peak_rss_mib'], 1):>10}"
              f"{fmt(g['stall_max_ms'], 1):>10}{fmt(to_curl):>8}")
    for group in ("download", "upload"):
        if group in s and s[group].get("ratio_to_bound"):
            print(f"{group + ' KESTO / its bound':28}{fmt(s[group]['ratio_to_bound']):>9}")
    lists = [d for d in ("d10k", "d100k") if d in s]
    if lists:
        print(f"\n{'listing':16}{'entries':>9}{'KESTO LIST->filled ms':>23}{'curl raw ms':>13}"
              f"{'ratio':>8}{'stall ms':>10}{'peak MiB':>10}")
        for d in lists:
            g = s[d]
            print(f"{d:16}{g['entries']:>9}{fmt(g['kesto_list_to_filled_ms'], 0):>23}"
                  f"{fmt(g['curl_raw_ms'], 1):>13}{fmt(g['ratio']):>8}"
                  f"{fmt(g['kesto_stall_max_ms'], 1):>10}{fmt(g['kesto_peak_rss_mib'], 1):>10}")
    if "idle" in s:
        g = s["idle"]
        print(f"\nidle 5 s: greeting that never comes {fmt(g['greeting_wait_cpu_s'], 3)} CPU s over "
              f"{fmt(g['greeting_wait_s'])} s; WaitUntil {fmt(g['wait_until_cpu_s'], 3)} CPU s over "
              f"{fmt(g['wait_until_s'])} s")
    print("\ntargets:")
    for name, met in s["targets"].items():
        print(f"  {'met    ' if met else 'NOT MET'}  {name}")
    if not s["all_ok"]:
        print("  (some run failed: see the JSON file)")


if __name__ == "__main__":
    sys.exit(main())
