"""The tree rows of the bench: 2 000 files of 1-64 KiB in 40 folders copied down and up by
tolvex-cli getdir/putdir one file at a time (-j 1) and four at once (-j 4), by the window's folder
walk (offscreen, tolvex_window_tree_bench) at Parallel=1 and Parallel=4, beside lftp
`mirror --parallel=4` (and `mirror -R`) of the same tree on the same server in the same run.
Every copy is compared byte for byte with its source."""
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

FOLDERS = 40
FILES = 2000
TREE = "tree"
KIB = 1024
# (name, tool, parallel connections); tolvex-cli's first is the serial walk the others are held to.
RUNS = (("tolvex -j 1", "tolvex", 1), ("tolvex -j 4", "tolvex", 4), ("lftp --parallel=4", "lftp", 4))
# The window's walk, held to its own serial walk; run when its driver was built.
WINDOW_RUNS = (("window Parallel=1", "window", 1), ("window Parallel=4", "window", 4))
LFTP = RUNS[2][0]
DIRECTIONS = ("download", "upload")


def make_tree(folder):
    """The same tree every time: sizes and bytes come from a fixed seed."""
    rng = random.Random(18)
    total = 0
    for i in range(FILES):
        sub = os.path.join(folder, f"dir-{i % FOLDERS:02d}")
        os.makedirs(sub, exist_ok=True)
        size = rng.randint(KIB, 64 * KIB)
        with open(os.path.join(sub, f"file-{i:04d}.dat"), "wb") as f:
            f.write(rng.randbytes(size))
        total += size
    return total


def differences(source, copy):
    """What the copy lacks, has over, or holds differently; empty when byte-identical."""
    if not os.path.isdir(copy):
        return [f"{copy} is missing"]
    found = []
    compare = filecmp.dircmp(source, copy)
    stack = [compare]
    while stack:
        c = stack.pop()
        found += [os.path.join(c.left, n) + " missing" for n in c.left_only]
        found += [os.path.join(c.right, n) + " extra" for n in c.right_only]
        _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
        found += [os.path.join(c.right, n) + " differs" for n in mismatch + errors]
        stack += c.subdirs.values()
    return found


class WindowHome:
    """A configuration folder whose window.ini sets Parallel, and a data folder for the queue,
    so the window reads the setting at start as it does for a user and leaves the user's own
    files alone."""

    def __init__(self, parallel):
        self.folder = tempfile.mkdtemp(prefix="tolvex-window-home-")
        config = os.path.join(self.folder, "config", "tolvex")
        os.makedirs(config)
        with open(os.path.join(config, "window.ini"), "w") as f:
            f.write(f"[Window]\nParallel={parallel}\n")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                        XDG_DATA_HOME=os.path.join(self.folder, "data"), QT_QPA_PLATFORM="offscreen")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)


def window_argv(window, tools, direction, remote_parent):
    argv = [window, "--port", str(tools.port), "--user", tools.user, "--password-file", tools.password_file,
            "--direction", direction, "--folder", TREE]
    return argv + (["--into", remote_parent] if direction == "upload" else [])


def window_seconds(measure, argv, cwd, parallel):
    """The driver's own figure (login to the last file), None when the run failed."""
    with WindowHome(parallel) as home, tempfile.TemporaryFile() as out:
        m = measure(argv, stdout=out, cwd=cwd, env=home.env)
        out.seek(0)
        line = out.read().decode(errors="replace").strip().rsplit("\n", 1)[-1]
    if not m or not line.startswith("window-tree: "):
        return None
    figures = dict(word.split("=", 1) for word in line.split()[1:])
    if int(figures["parallel"]) != parallel:
        print(f"bench: the window ran at Parallel={figures['parallel']}, not {parallel}", file=sys.stderr)
        return None
    return {"wall": float(figures["seconds"])}


def argv(tools, direction, tool, parallel, local_parent, remote_parent):
    """Download: remote TREE into local_parent/TREE. Upload: local TREE into remote_parent/TREE."""
    if tool == "tolvex":
        if direction == "download":
            return tools.tolvex(f"getdir -j {parallel} {TREE}")
        return tools.tolvex(f"mkdir {remote_parent}", f"cd {remote_parent}", f"putdir -j {parallel} {TREE}")
    if direction == "download":
        return tools.lftp("mirror-down", f"mirror --parallel={parallel} {TREE} {os.path.join(local_parent, TREE)}")
    return tools.lftp("mirror-up", f"mkdir {remote_parent}",
                      f"mirror -R --parallel={parallel} {TREE} {remote_parent}/{TREE}")


def run(tools, measure, as_root, root, local, rounds, window=None):
    """{(direction, name): [wall seconds or None, a round each]}; the source tree is root/TREE.
    window: the window's driver, whose rows run beside the others when given."""
    source = os.path.join(root, TREE)
    upload_source = os.path.join(local, TREE)
    runs = RUNS + (WINDOW_RUNS if window else ())
    window = window and os.path.realpath(window)
    results = {}
    for r in range(rounds):
        for k in range(len(runs)):
            # Rotating the order keeps any one tool from always running first.
            name, tool, parallel = runs[(k + r) % len(runs)]
            slug = f"{tool}{parallel}"
            for direction in DIRECTIONS:
                if direction == "download":
                    parent = os.path.join(local, "down-" + slug)
                    os.makedirs(parent)
                    if tool == "window":
                        m = window_seconds(measure, window_argv(window, tools, direction, None), parent, parallel)
                    else:
                        m = measure(argv(tools, direction, tool, parallel, parent, None), cwd=parent)
                    copy, reference = os.path.join(parent, TREE), source
                    cleanup = ["rm", "-rf", parent]
                else:
                    remote_parent = "up-" + slug
                    if tool == "window":
                        m = window_seconds(measure, window_argv(window, tools, direction, remote_parent), local,
                                           parallel)
                    else:
                        m = measure(argv(tools, direction, tool, parallel, local, remote_parent), cwd=local)
                    copy, reference = os.path.join(root, remote_parent, TREE), upload_source
                    cleanup = ["rm", "-rf", os.path.join(root, remote_parent)]
                wrong = differences(reference, copy)
                if m and wrong:
                    print(f"bench: {name} {direction}: {len(wrong)} differences, first {wrong[0]}", file=sys.stderr)
                    m = None
                # Uploads belong to the bench user.
                as_root(cleanup)
                results.setdefault((direction, name), []).append(m and m["wall"])
    return results


def report(results, total_bytes):
    def med(direction, name):
        walls = [w for w in results.get((direction, name), []) if w]
        return statistics.median(walls) if walls else None

    print()
    print(f"tree: {FILES} files of 1-64 KiB ({total_bytes / KIB / KIB:.1f} MiB) in {FOLDERS} folders, "
          "vsftpd on 127.0.0.1, active mode; the window's figure runs from its login to the last file")
    header = f"{'direction':<11}{'tool':<20}{'median':>10}{'files/s':>10}{'MB/s':>8}{'× serial':>10}{'× lftp':>9}"
    print(header)
    print("-" * len(header))
    # Each kind is held to its own serial walk: tolvex-cli -j 1, the window at Parallel=1.
    groups = [(RUNS, RUNS[0][0], RUNS[1][0], "-j 4")]
    if any(name == WINDOW_RUNS[0][0] for _, name in results):
        groups.append((WINDOW_RUNS, WINDOW_RUNS[0][0], WINDOW_RUNS[1][0], "the window at Parallel=4"))
    goals = []
    for direction in DIRECTIONS:
        lftp = med(direction, LFTP)
        label = direction
        for runs, serial_name, _, _ in groups:
            serial = med(direction, serial_name)
            for name, _, _ in runs:
                wall = med(direction, name)
                if wall is None:
                    print(f"{label:<11}{name:<20}{'failed':>10}")
                else:
                    versus_serial = f"{serial / wall:.2f}" if serial else "-"
                    versus_lftp = f"{lftp / wall:.2f}" if lftp else "-"
                    print(f"{label:<11}{name:<20}{wall:>9.2f}s{FILES / wall:>10.0f}{total_bytes / 1e6 / wall:>8.1f}"
                          f"{versus_serial:>10}{versus_lftp:>9}")
                label = ""
        for _, serial_name, parallel_name, what in groups:
            serial, parallel = med(direction, serial_name), med(direction, parallel_name)
            if parallel and serial:
                goals.append((serial / parallel >= 3, f"{direction}: {what} {serial / parallel:.2f} × its serial walk "
                                                      "(goal ≥ 3.00)"))
            if parallel and lftp:
                goals.append((lftp / parallel > 1, f"{direction}: {what} {lftp / parallel:.2f} × lftp mirror "
                                                   "--parallel=4 (goal > 1.00)"))
    print("Tree goals:")
    for ok, text in goals:
        print(f"  [{'met' if ok else 'NOT met'}] {text}")
