"""Times the indicator-group engine trained from one category code per row
(train_codes) against the same training on the one-hot matrix of the codes
(train), where that matrix fits in memory, and measures the resident memory
train_codes adds per row, in a fresh process.

Data: one categorical column whose categories have zipf-like frequencies
(category k drawn with weight 1 / (k + 1)^1.1), a binary target whose event
rate is drawn per category (beta(2, 5)), gini, max_leaf_nodes=8. Sizes:
200,000 rows of 1,000 categories (its one-hot matrix takes 0.8 GB) and
10^6 rows of 10,000 categories (40 GB one-hot: train_codes alone).

Targets: train_codes at least 5x faster than train on the one-hot matrix, and
at most 100 bytes of added memory per row.

Then the full chain (min_leaf_size=1, no other limit), one category split off
per node, up to 10^6 rows of 10^5 categories with whole weights, whose sums the
chain keeps (target: at most 10 s each), and 10^5 rows of 1,000 categories with
weights of far apart magnitudes, whose sums round, so that every node's rows are
searched (no target); and 50 rows claiming 10^7 categories, whose model lists
every category claimed (max_leaf_nodes=8; target: at most 1.5x the 8 bytes per
category of that list added at the peak).

Run: bash scripts/install-module.sh && .venv/bin/python bench/categorical_codes.py
"""

import argparse
import sys

import numpy as np

from harness import Table, Target, best_times, in_fresh_process, peak_added_bytes

SIZES = [(200_000, 1_000, True), (1_000_000, 10_000, False)]  # rows, categories, one-hot fits
LIMITS = {"num_classes": 2, "max_leaf_nodes": 8}
SPEED_TARGET = Target(least=5)
MEMORY_TARGET = Target(most=100)


def coded_data(rows, categories, seed=2026):
    rng = np.random.default_rng(seed)
    frequency = 1 / np.arange(1, categories + 1) ** 1.1
    codes = rng.choice(categories, size=rows, p=frequency / frequency.sum()).astype(np.int64)
    event_rate = rng.beta(2, 5, categories)
    y = (rng.random(rows) < event_rate[codes]).astype(np.uint64)
    return codes, y


def one_hot(codes, categories):
    X = np.zeros((len(codes), categories), np.float32)
    X[np.arange(len(codes)), codes] = 1
    return X


CHAIN_SIZES = [(100_000, 1_000, "whole"), (1_000_000, 10_000, "whole"), (1_000_000, 100_000, "whole"),
               (100_000, 1_000, "far apart")]
CHAIN_TARGET = Target(most=10)
CLAIM = 10_000_000
CLAIM_TARGET = Target(most=1.5 * 8 * CLAIM)


def memory_probe(rows, categories):
    """Run in a fresh process: prints the bytes train_codes adds at its peak."""
    from rorevedazivu_learn import _engine

    codes, y = coded_data(rows, categories)
    model = _engine.CategoricalClassification("gini")
    print(peak_added_bytes(lambda: model.train_codes(codes, categories, y, **LIMITS)))


def chain_table(repeats, budget):
    from rorevedazivu_learn import _engine

    table = Table("train_codes growing the full chain (gini, min_leaf_size=1), seconds",
                  [("rows x categories", 22, ""), ("weights", 11, ""), ("seconds", 10, ".3f"), ("bins", 9, ""),
                   ("MB added", 10, "")])
    for rows, categories, weights in CHAIN_SIZES:
        codes, y = coded_data(rows, categories)
        rng = np.random.default_rng(7)
        # Far apart magnitudes make sums of weights round: each node's rows are searched.
        w = None if weights == "whole" else np.ldexp(rng.random(rows) + 0.5, rng.integers(-20, 20, rows)).astype(
            np.float32)
        model = _engine.CategoricalClassification("gini")
        ((seconds, _),) = best_times([lambda: model.train_codes(codes, categories, y, 2, sample_weight=w)],
                                     repeats, budget)
        target = CHAIN_TARGET if weights == "whole" else None
        table.row([f"{rows:,} x {categories:,}", weights, seconds, model.num_leaves, ""], seconds, target,
                  unit=" s")
    codes, y = coded_data(50, CLAIM)
    model = _engine.CategoricalClassification("gini")
    ((seconds, _),) = best_times([lambda: model.train_codes(codes, CLAIM, y, **LIMITS)], repeats, budget)
    added = int(in_fresh_process(__file__, "--probe", 50, CLAIM)[0])
    table.row([f"50 x {CLAIM:,} claimed", "whole", seconds, model.num_leaves, f"{added / 1e6:.0f}"], added,
              CLAIM_TARGET, unit=" B")
    return table.missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--budget", type=float, default=30.0)
    args = parser.parse_args()
    from rorevedazivu_learn import _engine

    speed = Table("train_codes against train on the one-hot matrix (gini, max_leaf_nodes=8), seconds",
                  [("rows x categories", 22, ""), ("train_codes", 13, ""), ("train one-hot", 15, ""),
                   ("speed-up", 10, "")])
    measured = []
    for rows, categories, fits in SIZES:
        codes, y = coded_data(rows, categories)
        model = _engine.CategoricalClassification("gini")
        # Training returns the rows' bins and their summary; the saved states are compared.
        runs = [lambda: (model.train_codes(codes, categories, y, **LIMITS), model.get_state())[1]]
        if fits:
            X, features = one_hot(codes, categories), np.arange(categories, dtype=np.uint64)
            reference = _engine.CategoricalClassification("gini")
            runs.append(lambda: (reference.train(X, features, y, **LIMITS), reference.get_state())[1])
        timed = best_times(runs, args.repeats, args.budget)
        label = f"{rows:,} x {categories:,}"
        if fits:
            (codes_s, state), (one_hot_s, expected) = timed
            same = all(np.array_equal(state[key], expected[key]) for key in expected)
            speed.row([label, f"{codes_s:.3f}", f"{one_hot_s:.3f}", f"{one_hot_s / codes_s:.1f}x"],
                      one_hot_s / codes_s, SPEED_TARGET, check=same)
            del X
        else:
            speed.row([label, f"{timed[0][0]:.3f}", "does not fit", ""])
        measured.append((label, rows, int(in_fresh_process(__file__, "--probe", rows, categories)[0])))
    memory = Table("memory train_codes adds at its peak (VmHWM, fresh process)",
                   [("rows x categories", 22, ""), ("MB", 10, ".1f"), ("bytes/row", 11, ".1f")])
    for label, rows, added in measured:
        memory.row([label, added / 1e6, added / rows], added / rows, MEMORY_TARGET, unit=" B/row")
    return speed.missed + memory.missed + chain_table(args.repeats, args.budget)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--probe":
        memory_probe(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit(1 if main() else 0)
