"""What the bench's tables share: medians of rounds, and TOLVEX's figure against the best peer's."""
import statistics


def median(runs, key):
    values = [r[key] for r in runs if r and r.get(key) is not None]
    return statistics.median(values) if values else None


def fmt(value, pattern):
    return "-" if value is None else pattern.format(value)


def best_peer(scores, timed):
    """The best figure of the tools but TOLVEX: the shortest time, or the highest rate."""
    peers = [s for tool, s in scores.items() if tool != "tolvex" and s is not None]
    return (min(peers) if timed else max(peers)) if peers else None


def shown_and_ratio(tool, score, best, timed):
    shown = "failed" if score is None else (f"{score:.3f} s" if timed else f"{score:.0f} MB/s")
    ratio = f"{score / best:.2f} ×" if tool == "tolvex" and score is not None and best else ""
    return shown, ratio
