#!/usr/bin/python3
"""tolvex-cli side by side with curl and lftp against a private vsftpd on 127.0.0.1.

Everything it makes (a system user, a vsftpd, temporary folders) is removed when it ends.
Environment: TOLVEX_BENCH_SIZE (default 1G), TOLVEX_BENCH_ROUNDS (5),
TOLVEX_BENCH_ENTRIES (100000), TOLVEX_BENCH_WAIT (seconds, 3), TOLVEX_BENCH_ONLY=tree (the tree
rows alone).
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import listing_memory
from figures import best_peer, fmt, median, shown_and_ratio
import tls_bench
import tree_bench
import window_bench
import window_transfer_bench

# A name of its own per run: two benches on one machine would otherwise log each other out.
USER = f"tolvexbench{os.getpid()}"
MIB = 1024 * 1024
TOOLS = ("tolvex", "curl", "lftp")
RUN_BOUND_S = 900


def parse_size(text):
    units = {"": 1, "K": 1024, "M": MIB, "G": 1024 * MIB}
    text = text.strip().upper().removesuffix("IB").removesuffix("B")
    number, unit = (text[:-1], text[-1]) if text and text[-1] in units else (text, "")
    return int(float(number) * units[unit])


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def greets(port, bound_s=10.0):
    deadline = time.monotonic() + bound_s
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(3) == b"220":
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def as_root(argv, **kwargs):
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    return subprocess.run(prefix + argv, check=True, **kwargs)


class BenchUser:
    """A local user whose home is the server root; vsftpd logs it in through PAM."""

    def __init__(self, home):
        self.home = home
        self.password = secrets.token_hex(16)

    def __enter__(self):
        if subprocess.run(["id", USER], capture_output=True).returncode == 0:
            as_root(["userdel", USER], capture_output=True)
        # pam_shells wants a shell listed in /etc/shells.
        as_root(["useradd", "--no-create-home", "--home-dir", self.home, "--shell", "/bin/sh", USER])
        as_root(["chpasswd"], input=f"{USER}:{self.password}\n".encode())
        as_root(["chown", "-R", f"{USER}:", self.home])
        return self

    def __exit__(self, *exc):
        prefix = ["sudo"] if os.geteuid() else []
        # A session the bench was stopped in may still run as the user, and userdel refuses then.
        subprocess.run(prefix + ["pkill", "-KILL", "-u", USER], capture_output=True)
        subprocess.run(prefix + ["userdel", USER], capture_output=True)


class Vsftpd:
    def __init__(self, work, name="vsftpd", extra=()):
        self.work = work
        self.name = name
        self.extra = list(extra)  # lines that follow the plain configuration
        self.port = None
        self.process = None

    def config(self, port):
        empty = os.path.join(self.work, "vsftpd-empty")
        os.makedirs(empty, mode=0o755, exist_ok=True)
        return "\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", f"listen_port={port}",
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
            "local_umask=022", "port_enable=YES", "connect_from_port_20=NO", "pasv_enable=YES",
            "seccomp_sandbox=NO", f"secure_chroot_dir={empty}", "chroot_local_user=NO",
            "pam_service_name=vsftpd", "xferlog_enable=NO", "dirmessage_enable=NO",
            "use_localtime=NO", "delay_failed_login=0", "max_per_ip=0", "max_clients=0", *self.extra, "",
        ])

    def __enter__(self):
        log = open(os.path.join(self.work, self.name + ".out"), "ab")
        for _ in range(5):
            self.port = free_port()
            path = os.path.join(self.work, self.name + ".conf")
            with open(path, "w") as f:
                f.write(self.config(self.port))
            prefix = [] if os.geteuid() == 0 else ["sudo"]
            self.process = subprocess.Popen(prefix + ["/usr/sbin/vsftpd", path], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
            if greets(self.port) and self.process.poll() is None:
                return self
            self.stop()
        raise RuntimeError("vsftpd did not start: see " + log.name)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __exit__(self, *exc):
        self.stop()


class SlowServer(threading.Thread):
    """Logs anyone in and answers NOOP after `delay` seconds: the cost of waiting."""

    def __init__(self, delay):
        super().__init__(daemon=True)
        self.delay = delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn, conn.makefile("rb") as lines:
                conn.sendall(b"220 slow\r\n")
                for line in lines:
                    word = line.split(b" ")[0].strip().upper()
                    if word == b"USER":
                        conn.sendall(b"331 password\r\n")
                    elif word == b"NOOP":
                        time.sleep(self.delay)
                        conn.sendall(b"200 at last\r\n")
                    elif word == b"QUIT":
                        conn.sendall(b"221 bye\r\n")
                        break
                    else:
                        conn.sendall(b"230 ok\r\n" if word == b"PASS" else b"200 ok\r\n")

    def close(self):
        self.listener.close()


MEASURE = None  # the launcher that reports a run's wall time, CPU time and peak RSS


def measure(argv, stdout=subprocess.DEVNULL, cwd=None, env=None):
    """Wall seconds, CPU seconds, peak RSS (bytes) and what it wrote on stderr of one run;
    None when it failed."""
    try:
        done = subprocess.run([MEASURE, *argv], stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              cwd=cwd, env=env, timeout=RUN_BOUND_S)
    except subprocess.TimeoutExpired:
        sys.stderr.write(f"bench: {' '.join(argv[:3])}... ran over {RUN_BOUND_S} s\n")
        return None
    err = done.stderr.decode(errors="replace")
    last = err.rstrip().rsplit("\n", 1)[-1].split()
    if done.returncode != 0 or len(last) != 6 or last[0] != "measure:":
        sys.stderr.write(f"bench: {' '.join(argv[:3])}... exited {done.returncode}: {err.strip()[:300]}\n")
        return None
    return {"wall": float(last[1]), "cpu": float(last[2]), "rss": int(last[3]), "wakeups": int(last[5]),
            "stderr": err}


class Tools:
    """The command line of each tool for each task, all in active mode but the passive row."""

    def __init__(self, cli, port, secrets_dir, password):
        self.cli = cli
        self.port = port
        self.password_file = os.path.join(secrets_dir, "password")
        self.netrc = os.path.join(secrets_dir, "netrc")
        self.secrets_dir = secrets_dir
        for path, text in ((self.password_file, password + "\n"),
                           (self.netrc, f"machine 127.0.0.1 login {USER} password {password}\n")):
            with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
                f.write(text)
        self.password = password
        self.user = USER

    def tolvex(self, *command, passive=False):
        return [self.cli, "-q", *([] if passive else ["--active"]), "-P", str(self.port), "-u", USER,
                "--password-file", self.password_file, "-c", "; ".join(command), "127.0.0.1"]

    def curl(self, *args):
        return ["curl", "-s", "-S", "--netrc-file", self.netrc, "-P", "127.0.0.1", *args]

    def lftp(self, name, *commands):
        # The password goes in a script file, never on the command line.
        path = os.path.join(self.secrets_dir, name + ".lftp")
        lines = ["set cmd:interactive no", "set ftp:passive-mode off", "set net:max-retries 1",
                 "set xfer:clobber on", "set ftp:prefer-epsv no",
                 f"open -u {USER},{self.password} -p {self.port} 127.0.0.1", *commands, "bye"]
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("\n".join(lines) + "\n")
        return ["lftp", "-f", path]

    def url(self, path):
        return f"ftp://127.0.0.1:{self.port}/{path}"

    def argv(self, task, tool, out):
        """out: the local file or folder of the task."""
        if task == "download /dev/null":
            return {"tolvex": self.tolvex("get big.bin /dev/null"),
                    "curl": self.curl("-o", "/dev/null", self.url("big.bin")),
                    "lftp": self.lftp("get-null", "get big.bin -o /dev/null")}[tool]
        if task == "download, passive":
            return self.tolvex("get big.bin /dev/null", passive=True)
        if task == "download /dev/shm":
            return {"tolvex": self.tolvex(f"get big.bin {out}"),
                    "curl": self.curl("-o", out, self.url("big.bin")),
                    "lftp": self.lftp("get-shm", f"get big.bin -o {out}")}[tool]
        if task == "upload /dev/shm":
            return {"tolvex": self.tolvex(f"put {out} up-{tool}.bin"),
                    "curl": self.curl("-T", out, self.url(f"up-{tool}.bin")),
                    "lftp": self.lftp("put", f"put {out} -o up-{tool}.bin")}[tool]
        if task == "listing (raw)":
            return {"tolvex": self.tolvex("cd many", "ls"),
                    "curl": self.curl(self.url("many/")),
                    "lftp": self.lftp("ls", "cd many", "ls")}[tool]
        if task == "listing (dir, parsed)":
            return self.tolvex("cd many", "dir")
        raise KeyError(task)


def make_file(path, size):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            chunk = os.urandom(min(left, 8 * MIB))
            f.write(chunk)
            left -= len(chunk)


def make_many(folder, count):
    os.makedirs(folder)
    for i in range(count):
        open(os.path.join(folder, f"entry-{i:06d}.dat"), "wb").close()


def pick_work_dir(size):
    shm = "/dev/shm"
    need = 6 * size + 512 * MIB
    if os.path.isdir(shm) and shutil.disk_usage(shm).free > need:
        return shm
    return tempfile.gettempdir()


def human(n):
    return f"{n / MIB:.1f} MiB" if n < 1024 * MIB else f"{n / (1024 * MIB):.2f} GiB"


def run_micro(micro):
    if not micro or not os.path.exists(micro):
        return {}
    out = subprocess.run([micro, "--benchmark_format=json", "--benchmark_min_time=0.5"], capture_output=True, text=True)
    if out.returncode != 0:
        return {}
    result = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        for counter in ("lines/s", "messages/s"):
            if counter in b:
                result[b["name"]] = (counter, b[counter])
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--micro")
    parser.add_argument("--measure", required=True)
    parser.add_argument("--window")
    parser.add_argument("--window-transfers")
    parser.add_argument("--window-tree")
    parser.add_argument("--listing-memory")
    parser.add_argument("--tls-only", action="store_true", help="only the TLS rows")
    args = parser.parse_args()
    # Stopped with SIGTERM as with Ctrl-C, it still removes the user, the servers and the files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))
    global MEASURE
    MEASURE = os.path.realpath(args.measure)
    cli = os.path.realpath(args.cli)
    size = parse_size(os.environ.get("TOLVEX_BENCH_SIZE", "1G"))
    rounds = int(os.environ.get("TOLVEX_BENCH_ROUNDS", "5"))
    entries = int(os.environ.get("TOLVEX_BENCH_ENTRIES", "100000"))
    wait_s = float(os.environ.get("TOLVEX_BENCH_WAIT", "3"))
    for tool in ("curl", "lftp", "/usr/sbin/vsftpd"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (scripts/bootstrap vsftpd lftp curl)")

    work = tempfile.mkdtemp(prefix="tolvex-bench-", dir=pick_work_dir(size))
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    local = os.path.join(work, "local")
    secrets_dir = os.path.join(work, "secrets")
    for d in (root, local):
        os.makedirs(d)
    os.makedirs(secrets_dir, mode=0o700)
    only_tree = os.environ.get("TOLVEX_BENCH_ONLY") == "tree"
    try:
        print(f"bench: making a tree of {tree_bench.FILES} files in {work}", file=sys.stderr)
        tree_bytes = tree_bench.make_tree(os.path.join(root, tree_bench.TREE))
        shutil.copytree(os.path.join(root, tree_bench.TREE), os.path.join(local, tree_bench.TREE))
        if not only_tree:
            print(f"bench: making a {human(size)} file, a 100 MiB file and a folder of {entries} entries",
                  file=sys.stderr)
            make_file(os.path.join(root, "big.bin"), size)
            rss_size = min(100 * MIB, size)
            make_file(os.path.join(root, "rss.bin"), rss_size)
            make_many(os.path.join(root, "many"), entries)
            source = os.path.join(local, "source.bin")
            shutil.copyfile(os.path.join(root, "big.bin"), source)
        ca = tls_bench.ThrowawayCa(os.path.join(work, "ca"))
        with BenchUser(root) as user, Vsftpd(work) as server, \
                Vsftpd(work, "vsftpd-tls", tls_bench.tls_lines(work, ca)) as tls_server:
            if not only_tree:
                tls_results = tls_bench.run(Tools(cli, tls_server.port, secrets_dir, user.password), measure, root,
                                            local, size, rounds, work, ca)
                if args.tls_only:
                    tls_bench.report(tls_results, size, rounds)
                    return
            tools = Tools(cli, server.port, secrets_dir, user.password)
            print(f"bench: the tree down and up, {rounds} rounds", file=sys.stderr)
            tree_runs = tree_bench.run(tools, measure, as_root, root, local, rounds, args.window_tree)
            if only_tree:
                tree_bench.report(tree_runs, tree_bytes)
                return
            results = run_tasks(tools, root, local, source, size, entries, rounds)
            window_runs = args.window and window_bench.run(args.window, measure, server.port, USER,
                                                           tools.password_file, rounds)
            transfer_runs = args.window_transfers and window_transfer_bench.run(
                args.window_transfers, measure, server.port, USER, tools.password_file, rounds, local, "big.bin")
            rss_runs = {
                human(rss_size): measure(tools.tolvex("get rss.bin /dev/null")),
                human(size): measure(tools.tolvex("get big.bin /dev/null")),
            }
        wait = measure_wait(tools, wait_s)
        micro = run_micro(args.micro)
        report(results, rss_runs, wait, wait_s, micro, size, rounds, entries)
        tls_bench.report(tls_results, size, rounds)
        if window_runs:
            window_bench.report(window_runs, median(results.get(("listing (dir, parsed)", "tolvex"), []), "wall"))
        if transfer_runs:
            window_transfer_bench.report(transfer_runs, size,
                                         median(results.get(("download /dev/shm", "tolvex"), []), "wall"),
                                         median(results.get(("upload /dev/shm", "tolvex"), []), "wall"))
        if args.listing_memory:
            listing_memory.report(listing_memory.run(args.listing_memory))
        tree_bench.report(tree_runs, tree_bytes)
    finally:
        # Uploads belong to the bench user.
        subprocess.run(([] if os.geteuid() == 0 else ["sudo"]) + ["rm", "-rf", work], check=False)


TASKS = ("download /dev/null", "download, passive", "download /dev/shm", "upload /dev/shm", "listing (raw)",
         "listing (dir, parsed)")
# Rows that only TOLVEX runs.
OWN_TASKS = ("download, passive", "listing (dir, parsed)")


def run_tasks(tools, root, local, source, size, entries, rounds):
    results = {}
    for task in TASKS:
        task_tools = ("tolvex",) if task in OWN_TASKS else TOOLS
        print(f"bench: {task}, {rounds} rounds", file=sys.stderr)
        for r in range(rounds):
            # Rotating the order keeps any one tool from always running first.
            for k in range(len(task_tools)):
                tool = task_tools[(k + r) % len(task_tools)]
                results.setdefault((task, tool), []).append(run_one(tools, task, tool, root, local, source, size, entries))
    return results


def run_one(tools, task, tool, root, local, source, size, entries):
    target = os.path.join(local, f"down-{tool}.bin")
    listing = os.path.join(local, f"listing-{tool}.txt")
    out = source if task.startswith("upload") else target
    if task.startswith("listing"):
        with open(listing, "wb") as f:
            m = measure(tools.argv(task, tool, out), stdout=f)
        with open(listing, "rb") as f:
            lines = sum(1 for _ in f)
        os.unlink(listing)
        if m and lines < entries:
            print(f"bench: {tool} listed {lines} of {entries} entries", file=sys.stderr)
            return None
        return m
    m = measure(tools.argv(task, tool, out), cwd=local)
    check = {"download /dev/shm": target, "upload /dev/shm": os.path.join(root, f"up-{tool}.bin")}.get(task)
    if check:
        got = os.path.getsize(check) if os.path.exists(check) else -1
        if os.path.exists(check):
            os.unlink(check)
        if m and got != size:
            print(f"bench: {tool} {task} moved {got} of {size} bytes", file=sys.stderr)
            return None
    return m


def measure_wait(tools, wait_s):
    """The run with a slow reply, and the wake-ups a second of its wait: the run less the
    same run with an immediate reply, so start-up and login do not count."""
    runs = []
    for delay in (wait_s, 0):
        slow = SlowServer(delay)
        slow.start()
        try:
            argv = [tools.cli, "-q", "-P", str(slow.port), "-u", USER, "--password-file", tools.password_file,
                    "127.0.0.1", "quote", "NOOP"]
            runs.append(measure(argv))
        finally:
            slow.close()
    waited, quick = runs
    if not waited or not quick:
        return None
    span = waited["wall"] - quick["wall"]
    waited["wakeups/s"] = max(0, waited["wakeups"] - quick["wakeups"]) / span if span > 0 else None
    return waited



def report(results, rss_runs, wait, wait_s, micro, size, rounds, entries):
    gib = size / (1024 * MIB)
    print()
    print(f"TOLVEX bench: {human(size)} file, {entries} entries, {rounds} rounds, vsftpd on 127.0.0.1, active mode but the passive row")
    header = f"{'task':<24}{'tool':<8}{'median':>14}{'CPU s':>9}{'CPU s/GiB':>11}{'peak RSS':>11}{'TOLVEX/best':>13}"
    print(header)
    print("-" * len(header))
    for task in TASKS:
        timed = task.startswith("listing")
        rows = {tool: runs for (t, tool), runs in results.items() if t == task}
        def score(tool):
            wall = median(rows[tool], "wall")
            return None if wall is None else (wall if timed else size / 1e6 / wall)
        scores = {tool: score(tool) for tool in rows}
        best = best_peer(scores, timed)
        label = task
        for tool in TOOLS:
            if tool not in rows:
                continue
            s = scores[tool]
            cpu = median(rows[tool], "cpu")
            rss = max((r["rss"] for r in rows[tool] if r), default=None)
            shown, ratio = shown_and_ratio(tool, s, best, timed)
            per_gib = None if timed or cpu is None else cpu / gib
            print(f"{label:<24}{tool:<8}{shown:>14}{fmt(cpu, '{:.2f}'):>9}{fmt(per_gib, '{:.2f}'):>11}"
                  f"{fmt(None if rss is None else rss / MIB, '{:.1f} MiB'):>11}{ratio:>13}")
            label = ""
    print()
    for name, run in rss_runs.items():
        print(f"peak RSS of tolvex-cli downloading {name}: {fmt(run and run['rss'] / MIB, '{:.1f} MiB')}")
    if wait:
        print(f"a {wait_s:g} s wait for a reply: {wait['cpu']:.4f} CPU s in {wait['wall']:.2f} s "
              f"= {100 * wait['cpu'] / wait['wall']:.2f} % of one core, "
              f"{fmt(wait['wakeups/s'], '{:.1f}')} wake-ups a second while it waits")
    for name, (counter, value) in micro.items():
        print(f"micro {name}: {value:,.0f} {counter}")
    print()
    print_goals(results, rss_runs, wait, size)



def print_goals(results, rss_runs, wait, size):
    def med(task, tool, key="wall"):
        return median(results.get((task, tool), []), key)

    lines = []
    for task in ("download /dev/null", "download /dev/shm", "upload /dev/shm"):
        t = med(task, "tolvex")
        peers = [w for w in (med(task, "curl"), med(task, "lftp")) if w]
        if t and peers:
            ratio = min(peers) / t
            lines.append((ratio >= 1.0, f"{task} throughput {ratio:.2f} × the best peer (goal ≥ 1.00)"))
        tc, cc = med(task, "tolvex", "cpu"), med(task, "curl", "cpu")
        if tc is not None and cc:
            lines.append((tc <= cc, f"{task} CPU per GiB {tc / (size / 1024**3):.2f} s vs curl "
                                    f"{cc / (size / 1024**3):.2f} s (goal ≤ curl)"))
    peak = max((r["rss"] for (task, tool), runs in results.items() if tool == "tolvex" for r in runs if r),
               default=None)
    sizes = [r["rss"] for r in rss_runs.values() if r]
    if peak:
        lines.append((peak <= 32 * MIB, f"peak RSS {peak / MIB:.1f} MiB over every run (goal ≤ 32 MiB)"))
    if len(sizes) == 2:
        lines.append((abs(sizes[0] - sizes[1]) <= 2 * MIB,
                      f"peak RSS {sizes[0] / MIB:.1f} MiB and {sizes[1] / MIB:.1f} MiB for the two file sizes "
                      "(goal: the same, within 2 MiB)"))
    d, c = med("listing (dir, parsed)", "tolvex"), med("listing (raw)", "curl")
    if d and c:
        lines.append((d <= 1.5 * c, f"listing fetched and parsed in {d / c:.2f} × curl's raw fetch (goal ≤ 1.50)"))
    if wait:
        share = wait["cpu"] / wait["wall"]
        lines.append((share <= 0.01, f"waiting costs {100 * share:.2f} % of one core (goal ≤ 1 %)"))
        rate = wait["wakeups/s"]
        if rate is not None:
            lines.append((rate < 1, f"an idle wait wakes {rate:.1f} times a second (goal: none)"))
    print("Goals:")
    for ok, text in lines:
        print(f"  [{'met' if ok else 'NOT met'}] {text}")


if __name__ == "__main__":
    main()
