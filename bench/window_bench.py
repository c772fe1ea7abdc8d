"""The window's rows of the bench: the big folder listed through the window (tolvex_window_bench,
offscreen Qt, the same server and folder) beside tolvex-cli's dir of it in the same run."""
import os
import statistics
import tempfile

FOLDER = "many"


def run(window, measure, port, user, password_file, rounds):
    """One dict a round: the process's wall time and the figures the window bench prints."""
    runs = []
    argv = [os.path.realpath(window), "--port", str(port), "--user", user, "--password-file", password_file,
            "--folder", FOLDER]
    for _ in range(rounds):
        with tempfile.TemporaryFile() as out:
            m = measure(argv, stdout=out)
            out.seek(0)
            line = out.read().decode(errors="replace").strip().rsplit("\n", 1)[-1]
        if not m or not line.startswith("window: "):
            runs.append(None)
            continue
        figures = dict(word.split("=", 1) for word in line.split()[1:])
        runs.append({"wall": m["wall"], **{k: float(v) for k, v in figures.items()}})
    return runs


def report(runs, cli_dir_wall):
    done = [r for r in runs if r]
    print()
    if not done:
        print("window: every run failed")
        return

    def med(key):
        return statistics.median(r[key] for r in done)

    def worst(key):
        return max(r[key] for r in done)

    rows = int(med("rows"))
    print(f"window (offscreen Qt), {rows} entries, {len(done)} of {len(runs)} runs:")
    print(f"  whole run (start, login, folder, List, panes painted): median {med('wall'):.3f} s"
          + (f", tolvex-cli dir {cli_dir_wall:.3f} s" if cli_dir_wall else ""))
    print(f"  the listing's data starting to the panes painted: median {med('list_s'):.3f} s")
    print(f"  the listing's end to the panes filled and painted: median {med('fill_paint_s'):.3f} s, "
          f"worst {worst('fill_paint_s'):.3f} s")
    print(f"  an event posted while the data arrives waits: median {med('answer_median_ms'):.2f} ms, "
          f"worst {worst('answer_worst_ms'):.2f} ms")
    goals = [(worst("fill_paint_s") <= 0.5,
              f"panes filled and painted {worst('fill_paint_s'):.3f} s after the listing's end (goal ≤ 0.5 s)"),
             (med("answer_median_ms") <= 50 and worst("answer_worst_ms") <= 50,
              f"the window answers within {med('answer_median_ms'):.2f} ms (median), "
              f"{worst('answer_worst_ms'):.2f} ms (worst) while the data arrives (goal ≤ 50 ms)")]
    if cli_dir_wall:
        ratio = med("wall") / cli_dir_wall
        goals.append((ratio <= 1.5, f"List through the window {ratio:.2f} × tolvex-cli dir (goal ≤ 1.50)"))
    print("Window goals:")
    for ok, text in goals:
        print(f"  [{'met' if ok else 'NOT met'}] {text}")
