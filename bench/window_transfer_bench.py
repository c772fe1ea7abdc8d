"""The window's transfer rows of the bench: one big file downloaded and uploaded through the
window's batches (tolvex_window_transfer_bench, offscreen Qt, the same server and file) beside
tolvex-cli's get and put of it in the same run, at the window's own chunk size, the same with the
message log shown, and at the 128 KiB it used before, so the output shows what the chunk trades
between speed and answering, and what the log costs."""
import os
import statistics
import tempfile

OWN = None  # the window's own chunk size
EARLIER_CHUNK = 128 * 1024
# (chunk, message log shown)
SETTINGS = ((OWN, False), (OWN, True), (EARLIER_CHUNK, False))


def run(bench, measure, port, user, password_file, rounds, cwd, file, settings=SETTINGS):
    """For each setting, one dict a round with the figures the bench prints (None for a failed
    round); the settings take turns round by round, so a busy moment weighs on none alone."""
    runs = {setting: [] for setting in settings}
    base = [os.path.realpath(bench), "--port", str(port), "--user", user, "--password-file", password_file,
            "--file", file]
    for r in range(rounds):
        for k in range(len(settings)):
            chunk, log = settings[(k + r) % len(settings)]
            argv = base + ([] if chunk is OWN else ["--chunk", str(chunk)]) + (["--log", "1"] if log else [])
            runs[(chunk, log)].append(one_run(measure, argv, cwd))
    return runs


def one_run(measure, argv, cwd):
    with tempfile.TemporaryFile() as out:
        m = measure(argv, stdout=out, cwd=cwd)
        out.seek(0)
        line = out.read().decode(errors="replace").strip().rsplit("\n", 1)[-1]
    if not m or not line.startswith("window-transfer: "):
        return None
    return {k: float(v) for k, v in (word.split("=", 1) for word in line.split()[1:])}


def report(runs, size, cli_down_wall, cli_up_wall):
    """runs: what run() returned; cli_*_wall: tolvex-cli's median wall seconds for the same file,
    whole runs. The goals hold for the window's own chunk size, with the log hidden and shown."""
    print()
    goals = []
    for (chunk, log), chunk_runs in runs.items():
        done = [r for r in chunk_runs if r and r["bytes"] == size]
        setting = "its own chunk size" if chunk is OWN else f"{chunk // 1024} KiB chunks, as before"
        if log:
            setting += ", the message log shown"
        if not done:
            print(f"window transfers at {setting}: every run failed")
            continue

        def med(key):
            return statistics.median(r[key] for r in done)

        def worst(key):
            return max(r[key] for r in done)

        print(f"window (offscreen Qt) transfers of {size / 2**20:.0f} MiB at {setting}, {len(done)} of {len(chunk_runs)} runs:")
        for way, cli_wall in (("down", cli_down_wall), ("up", cli_up_wall)):
            rate = size / 1e6 / med(f"{way}_s")
            name = "download" if way == "down" else "upload"
            ratio = cli_wall / med(f"{way}_s") if cli_wall else None
            print(f"  {name}: median {med(way + '_s'):.3f} s = {rate:.0f} MB/s"
                  + (f", tolvex-cli {size / 1e6 / cli_wall:.0f} MB/s = {ratio:.2f} ×" if ratio else "")
                  + f"; a posted event waits median {med(way + '_answer_median_ms'):.2f} ms, "
                  f"worst {worst(way + '_answer_worst_ms'):.2f} ms")
            if chunk is not OWN:
                continue
            if ratio:
                goals.append((ratio >= 0.9, f"{name} through the window{' with the log shown' if log else ''} "
                                            f"{ratio:.2f} × tolvex-cli's throughput (goal ≥ 0.90)"))
            goals.append((med(way + "_answer_median_ms") <= 50 and worst(way + "_answer_worst_ms") <= 50,
                          f"the window answers within {med(way + '_answer_median_ms'):.2f} ms (median), "
                          f"{worst(way + '_answer_worst_ms'):.2f} ms (worst) during the {name} (goal ≤ 50 ms)"))
    if goals:
        print("Window transfer goals:")
        for ok, text in goals:
            print(f"  [{'met' if ok else 'NOT met'}] {text}")
