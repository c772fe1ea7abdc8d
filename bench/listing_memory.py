"""The memory rows of the bench: what a listing of a million entries (the window's case) and of
three million (mget's) holds in the engine's lists and in the window's rows
(tolvex_listing_memory_bench, no server needed)."""
import subprocess

COUNTS = (1_000_000, 3_000_000)


def run(program):
    """One dict of figures per count; None where the program failed."""
    runs = {}
    for count in COUNTS:
        out = subprocess.run([program, "--entries", str(count)], capture_output=True, text=True)
        line = out.stdout.strip().rsplit("\n", 1)[-1]
        if out.returncode != 0 or not line.startswith("listing memory: "):
            runs[count] = None
            continue
        runs[count] = {k: float(v) for k, v in (word.split("=", 1) for word in line.split()[2:])}
    return runs


def report(runs):
    print()
    print("listing memory (heap held, bytes per entry and in all):")
    for count, figures in runs.items():
        if not figures:
            print(f"  {count} entries: the program failed")
            continue
        print(f"  {count} entries: engine lists {figures['engine_B_per_entry']:.0f} B ({figures['engine_MB']:.0f} MB), "
              f"window rows {figures['rows_B_per_entry']:.0f} B ({figures['rows_MB']:.0f} MB), "
              f"together {figures['engine_MB'] + figures['rows_MB']:.0f} MB")
