"""The TLS rows of the bench: a second vsftpd over the same root with explicit TLS required for
logins and data, require_ssl_reuse, and a certificate of a throw-away CA that every client is
given; tolvex-cli (--tls require), curl (--ssl-reqd) and lftp (ftp:ssl-force) side by side, all
passive, alternating over the rounds."""
import os
import re
import subprocess
import sys

from figures import best_peer, fmt, median, shown_and_ratio

TOOLS = ("tolvex", "curl", "lftp")
TASKS = ("TLS download /dev/shm", "TLS upload /dev/shm", "TLS 100 small files")
SMALL = "small"
SMALL_COUNT = 100
SMALL_SIZE = 4096


def tls_lines(work, ca):
    """What the bench's vsftpd adds for TLS; debug_ssl logs whether each data connection resumed."""
    return ["ssl_enable=YES", "require_ssl_reuse=YES", "force_local_logins_ssl=YES", "force_local_data_ssl=YES",
            "ssl_tlsv1=YES", "ssl_sslv2=NO", "ssl_sslv3=NO", "ssl_ciphers=HIGH", "debug_ssl=YES",
            f"rsa_cert_file={ca.certificate}", f"rsa_private_key_file={ca.key}",
            "xferlog_enable=YES", "xferlog_std_format=NO", f"vsftpd_log_file={os.path.join(work, 'vsftpd-tls.log')}",
            "dual_log_enable=NO"]


class ThrowawayCa:
    """A CA made with openssl for this run, and a certificate for 127.0.0.1 and localhost."""

    def __init__(self, folder):
        os.makedirs(folder, mode=0o755, exist_ok=True)
        self.file = os.path.join(folder, "ca.pem")
        self.certificate = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")
        ca_key = os.path.join(folder, "ca.key")
        request = os.path.join(folder, "server.csr")
        extensions = os.path.join(folder, "server.ext")
        with open(extensions, "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")

        def openssl(*argv):
            subprocess.run(["openssl", *argv], check=True, capture_output=True)

        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", ca_key, "-out", self.file, "-days", "2", "-subj", "/CN=TOLVEX bench CA")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", self.key,
                "-out", request, "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", request, "-CA", self.file, "-CAkey", ca_key, "-CAcreateserial",
                "-out", self.certificate, "-days", "2", "-extfile", extensions)
        os.chmod(self.key, 0o644)  # vsftpd reads it after it has given up root


def make_small(root):
    folder = os.path.join(root, SMALL)
    os.makedirs(folder, exist_ok=True)
    for i in range(SMALL_COUNT):
        with open(os.path.join(folder, f"small-{i:03d}.bin"), "wb") as f:
            f.write(os.urandom(SMALL_SIZE))
    return [f"small-{i:03d}.bin" for i in range(SMALL_COUNT)]


class TlsTools:
    def __init__(self, tools, ca):
        self.plain = tools
        self.ca = ca

    def tolvex(self, *command, verbose=False):
        argv = self.plain.tolvex(*command, passive=True)
        return argv[:2] + ["--tls", "require", *(["-v"] if verbose else [])] + argv[2:]

    def curl(self, *args):
        return ["curl", "-s", "-S", "--netrc-file", self.plain.netrc, "--ssl-reqd", "--cacert", self.ca.file, *args]

    def lftp(self, name, *commands):
        argv = self.plain.lftp(name, *commands)
        script = argv[-1]
        with open(script) as f:
            lines = f.read().splitlines()
        lines = [line for line in lines if line != "set ftp:passive-mode off"]
        settings = ["set ftp:ssl-force true", "set ftp:ssl-protect-data true", "set ftp:ssl-protect-list true",
                    "set ftp:passive-mode on", f"set ssl:ca-file {self.ca.file}", "set ssl:verify-certificate yes"]
        with open(script, "w") as f:
            f.write("\n".join(settings + lines) + "\n")
        return argv

    def argv(self, task, tool, local, names):
        url = self.plain.url
        if task == "TLS download /dev/shm":
            out = os.path.join(local, f"tls-down-{tool}.bin")
            return {"tolvex": self.tolvex(f"get big.bin {out}"),
                    "curl": self.curl("-o", out, url("big.bin")),
                    "lftp": self.lftp("tls-get", f"get big.bin -o {out}")}[tool]
        if task == "TLS upload /dev/shm":
            source = os.path.join(local, "source.bin")
            return {"tolvex": self.tolvex(f"put {source} tls-up-{tool}.bin"),
                    "curl": self.curl("-T", source, url(f"tls-up-{tool}.bin")),
                    "lftp": self.lftp("tls-put", f"put {source} -o tls-up-{tool}.bin")}[tool]
        if task == "TLS 100 small files":
            folder = os.path.join(local, f"small-{tool}")
            os.makedirs(folder, exist_ok=True)
            gets = [f"get {SMALL}/{n} {os.path.join(folder, n)}" for n in names]
            curl_args = []
            for n in names:
                curl_args += ["-o", os.path.join(folder, n), url(f"{SMALL}/{n}")]
            return {"tolvex": self.tolvex(*gets, verbose=True),
                    "curl": self.curl(*curl_args),
                    "lftp": self.lftp("tls-small", f"lcd {folder}", f"cd {SMALL}", "mget small-*.bin")}[tool]
        raise KeyError(task)


def checked(task, tool, root, local, size):
    """Whether the run moved every byte; removes what it made."""
    if task == "TLS download /dev/shm":
        path = os.path.join(local, f"tls-down-{tool}.bin")
    elif task == "TLS upload /dev/shm":
        path = os.path.join(root, f"tls-up-{tool}.bin")
    else:
        folder = os.path.join(local, f"small-{tool}")
        got = len([n for n in os.listdir(folder) if os.path.getsize(os.path.join(folder, n)) == SMALL_SIZE])
        subprocess.run(["rm", "-rf", folder], check=False)
        return got == SMALL_COUNT, f"{got} of {SMALL_COUNT} files"
    got = os.path.getsize(path) if os.path.exists(path) else -1
    if os.path.exists(path):
        os.unlink(path)
    return got == size, f"{got} of {size} bytes"


def log_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def log_since(log, start):
    with open(log, errors="replace") as f:
        f.seek(start)
        return f.read()


def server_handshakes(text):
    """(full, resumed) data handshakes in what vsftpd's debug_ssl logged: it logs each TLS
    connection as "reused" or "not reused", and each control connection, whose own handshake
    is a full one, as CONNECT."""
    return text.count(", not reused,") - text.count("CONNECT: Client"), text.count(", reused,")


def server_ciphers(text):
    """The protocol and cipher of each TLS connection in what vsftpd's debug_ssl logged."""
    return set(re.findall(r'"SSL version: ([^,]+), SSL cipher: ([^,]+),', text))


def run(tools, measure, root, local, size, rounds, work, ca):
    """One dict a run and task and tool (None when it failed), with the data handshakes of the
    small files' runs: the server's count for every client, and ours from -v as well."""
    names = make_small(root)
    tls = TlsTools(tools, ca)
    environment = dict(os.environ, SSL_CERT_FILE=ca.file)
    log = os.path.join(work, "vsftpd-tls.log")
    results = {}
    for task in TASKS:
        print(f"bench: {task}, {rounds} rounds", flush=True, file=sys.stderr)
        for r in range(rounds):
            for k in range(len(TOOLS)):
                tool = TOOLS[(k + r) % len(TOOLS)]
                start = log_size(log)
                m = measure(tls.argv(task, tool, local, names), cwd=local, env=environment)
                ok, moved = checked(task, tool, root, local, size)
                if m and not ok:
                    print(f"bench: {tool} {task} moved {moved}", file=sys.stderr)
                    m = None
                if m:
                    text = log_since(log, start)
                    m["ciphers"] = server_ciphers(text)
                if m and task == TASKS[2]:
                    m["server full"], m["server resumed"] = server_handshakes(text)
                    if tool == "tolvex":
                        m["own full"] = m["stderr"].count(", full handshake")
                        m["own resumed"] = m["stderr"].count(", session resumed")
                results.setdefault((task, tool), []).append(m)
    return results


def kernel_tls():
    """Whether the kernel can take TLS records over (the tls upper layer protocol)."""
    try:
        with open("/proc/sys/net/ipv4/tcp_available_ulp") as f:
            return "tls" in f.read().split()
    except OSError:
        return False




def report(results, size, rounds):
    gib = size / (1024 * 1024 * 1024)
    print()
    print(f"TLS rows: explicit TLS required, require_ssl_reuse, the same throw-away CA, vsftpd on 127.0.0.1, "
          f"passive, {rounds} rounds")
    header = f"{'task':<24}{'tool':<8}{'median':>14}{'CPU s':>9}{'CPU s/GiB':>11}{'full/resumed':>14}{'TOLVEX/best':>13}"
    print(header)
    print("-" * len(header))
    for task in TASKS:
        timed = task == TASKS[2]
        rows = {tool: results.get((task, tool), []) for tool in TOOLS}

        def score(tool):
            wall = median(rows[tool], "wall")
            return None if wall is None else (wall if timed else size / 1e6 / wall)

        scores = {tool: score(tool) for tool in TOOLS}
        best = best_peer(scores, timed)
        label = task
        for tool in TOOLS:
            s = scores[tool]
            cpu = median(rows[tool], "cpu")
            shown, ratio = shown_and_ratio(tool, s, best, timed)
            per_gib = None if timed or cpu is None else cpu / gib
            full, resumed = median(rows[tool], "server full"), median(rows[tool], "server resumed")
            handshakes = f"{full:.0f}/{resumed:.0f}" if timed and full is not None else ""
            print(f"{label:<24}{tool:<8}{shown:>14}{fmt(cpu, '{:.2f}'):>9}{fmt(per_gib, '{:.2f}'):>11}"
                  f"{handshakes:>14}{ratio:>13}")
            label = ""
    print("full/resumed: data handshakes of one run (median), as vsftpd's debug_ssl logged them")
    for tool in TOOLS:
        seen = set().union(*(r["ciphers"] for task in TASKS for r in results.get((task, tool), []) if r))
        print(f"negotiated by {tool}: " + (", ".join(f"{v} {c}" for v, c in sorted(seen)) or "-"))
    print("kernel TLS offload: " + ("the kernel offers it; OpenSSL's KTLS is not used by tolvex-cli" if kernel_tls()
                                    else "not measured: this kernel has no tls upper layer protocol"))
    print()
    print_goals(results, gib)


def print_goals(results, gib):
    def med(task, tool, key="wall"):
        return median(results.get((task, tool), []), key)

    lines = []
    for task in TASKS[:2]:
        t = med(task, "tolvex")
        peers = [w for w in (med(task, "curl"), med(task, "lftp")) if w]
        if t and peers:
            ratio = min(peers) / t
            lines.append((ratio >= 1.0, f"{task} throughput {ratio:.2f} × the best peer (goal ≥ 1.00)"))
        tc, cc = med(task, "tolvex", "cpu"), med(task, "curl", "cpu")
        if tc is not None and cc:
            lines.append((tc <= cc, f"{task} CPU per GiB {tc / gib:.2f} s vs curl {cc / gib:.2f} s (goal ≤ curl)"))
    runs = [r for r in results.get((TASKS[2], "tolvex"), []) if r]
    if runs:
        own = max(r["own full"] for r in runs)
        server = max(r["server full"] for r in runs)
        lines.append((own == 0 and server == 0,
                      f"{TASKS[2]}: at most {own} full data handshakes by tolvex-cli's count, {server} by the "
                      f"server's, in each run (goal: 0)"))
    print("TLS goals:")
    for ok, text in lines:
        print(f"  [{'met' if ok else 'NOT met'}] {text}")
