"""The window's transfer rows of the bench: one big file downloaded and uploaded through the
window's batches (tolvex_window_transfer_bench, offscreen Qt, the same server and file) beside
tolvex-cli's get and put of it in the same run."""
import os
import statistics
import tempfile


def run(bench, measure, port, user, password_file, rounds, cwd, file):
    """One dict a round with the figures the bench prints; None for a failed round."""
    runs = []
    argv = [os.path.realpath(bench), "--port", str(port), "--user", user, "--password-file", password_file,
            "--file", file]
    for _ in range(rounds):
        with tempfile.TemporaryFile() as out:
            m = measure(argv, stdout=out, cwd=cwd)
            out.seek(0)
            line = out.read().decode(errors="replace").strip().rsplit("\n", 1)[-1]
        if not m or not line.startswith("window-transfer: "):
            runs.append(None)
            continue
        runs.append({k: float(v) for k, v in (word.split("=", 1) for word in line.split()[1:])})
    return runs


def report(runs, size, cli_down_wall, cli_up_wall):
    """cli_*_wall: tolvex-cli's median wall seconds for the same file, whole runs."""
    done = [r for r in runs if r and r["bytes"] == size]
    print()
    if not done:
        print("window transfers: every run failed")
        return

    def med(key):
        return statistics.median(r[key] for r in done)

    def worst(key):
        return max(r[key] for r in done)

    print(f"window (offscreen Qt) transfers of {size / 2**20:.0f} MiB, {len(done)} of {len(runs)} runs:")
    goals = []
    for way, cli_wall in (("down", cli_down_wall), ("up", cli_up_wall)):
        rate = size / 1e6 / med(f"{way}_s")
        name = "download" if way == "down" else "upload"
        print(f"  {name}: median {med(way + '_s'):.3f} s = {rate:.0f} MB/s"
              + (f", tolvex-cli {size / 1e6 / cli_wall:.0f} MB/s" if cli_wall else "")
              + f"; a posted event waits median {med(way + '_answer_median_ms'):.2f} ms, "
              f"worst {worst(way + '_answer_worst_ms'):.2f} ms")
        if cli_wall:
            ratio = cli_wall / med(f"{way}_s")
            goals.append((ratio >= 0.9, f"{name} through the window {ratio:.2f} × tolvex-cli's throughput (goal ≥ 0.90)"))
        goals.append((med(way + "_answer_median_ms") <= 50 and worst(way + "_answer_worst_ms") <= 50,
                      f"the window answers within {med(way + '_answer_median_ms'):.2f} ms (median), "
                      f"{worst(way + '_answer_worst_ms'):.2f} ms (worst) during the {name} (goal ≤ 50 ms)"))
    print("Window transfer goals:")
    for ok, text in goals:
        print(f"  [{'met' if ok else 'NOT met'}] {text}")
