#!/usr/bin/python3
"""SFTP download and upload: KESTO's session driver beside OpenSSH's sftp (get / put) on one
OpenSSH server on loopback, alternating, several runs each. Needs root (the server logs in root
with a key made here). Prints a table of medians in MB/s (MB = 10^6 bytes).

    bench/sftp_run.py --build build [--size-mb 200] [--runs 3]
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size-mb", type=int, default=200)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("sftp_run.py starts OpenSSH's server and must run as root")
    bench = os.path.join(args.build, "bench", "kesto_sftp_bench")
    with tempfile.TemporaryDirectory() as work:
        keys = os.path.join(work, "ssh")
        os.mkdir(keys, 0o700)
        for name in ("host_key", "ssh/id_ed25519"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(work, name)], check=True)
        port = free_port()
        config = os.path.join(work, "sshd_config")
        with open(config, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s/host_key\nPidFile %s/pid\n"
                    "AuthorizedKeysFile %s/ssh/id_ed25519.pub\nSubsystem sftp internal-sftp\n"
                    "UsePAM no\nPermitRootLogin prohibit-password\nStrictModes no\n"
                    % (port, work, work, work))
        os.makedirs("/run/sshd", exist_ok=True)
        sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                try:
                    socket.create_connection(("127.0.0.1", port), 0.2).close()
                    break
                except OSError:
                    time.sleep(0.05)
            source = os.path.join(work, "source")
            with open(source, "wb") as f:
                block = os.urandom(10**6)
                for _ in range(args.size_mb):
                    f.write(block)
            size = os.path.getsize(source)
            ssh_opts = ["-o", "StrictHostKeyChecking=no", "-o",
                        "UserKnownHostsFile=" + os.path.join(work, "known"), "-i",
                        os.path.join(keys, "id_ed25519"), "-P", str(port)]
            results = {"kesto": {"down": [], "up": []}, "openssh": {"down": [], "up": []}}
            for _ in range(args.runs):
                out = subprocess.run([bench, "127.0.0.1", str(port), "root", keys, source,
                                      os.path.join(work, "k.local"), os.path.join(work, "k.up")],
                                     check=True, capture_output=True, text=True).stdout
                r = json.loads(out)
                results["kesto"]["down"].append(size / r["download_s"] / 1e6)
                results["kesto"]["up"].append(size / r["upload_s"] / 1e6)
                def session(command):
                    t = time.monotonic()
                    subprocess.run(["sftp", "-q", "-b", "-"] + ssh_opts + ["root@127.0.0.1"],
                                   input=command + "\n", text=True, check=True,
                                   stdout=subprocess.DEVNULL)
                    return time.monotonic() - t
                # sftp's start, key exchange and login are not the transfer: a session that only
                # asks "pwd" is taken off its time.
                start = session("pwd")
                for way, command in (("down", "get %s %s/o.local" % (source, work)),
                                     ("up", "put %s/o.local %s/o.up" % (work, work))):
                    results["openssh"][way].append(size / (session(command) - start) / 1e6)
            print("%d MB, median of %d runs (MB/s; sftp's time without its start and login)"
                  % (size // 10**6, args.runs))
            print("| | KESTO | OpenSSH sftp | KESTO / sftp |")
            print("| --- | --- | --- | --- |")
            for way, label in (("down", "download"), ("up", "upload")):
                k = statistics.median(results["kesto"][way])
                o = statistics.median(results["openssh"][way])
                print("| %s | %.0f | %.0f | %.2f |" % (label, k, o, k / o))
            print(json.dumps(results))
        finally:
            sshd.kill()
            sshd.wait()


if __name__ == "__main__":
    main()
