"""Bins one zip-code-like categorical column against a binary target with TreeBinner
(categories grouped in event-rate order, and peeled one per bin: "chain") and with
optbinning's OptimalBinning, on L levels (50, 1,000, 10,000) x N training rows
(2*10^5, 10^6), and scores each side's WoE on 100,000 held-out rows.

The column: L distinct 5-digit strings (object dtype) of zipf-like frequencies (the
k-th most frequent level has weight 1/k, so that the rarest of 10,000 levels turn
up a handful of times), each level with its own default rate, logit-normal around
5% (standard deviation 0.8 on the logit scale, shifted so that the rows default at
5% on average). The held-out rows come from the same levels and rates, so that a
few of them (0.5% at 10,000 levels x 2*10^5 rows) fall in levels that training
never saw; that share is shown beside the AUC of the true level risk, which scores
each held-out row by its level's drawn rate: the ceiling of every side.

Every side bins into at most 8 bins: TreeBinner(categorical_features="auto",
max_leaf_nodes=8) and OptimalBinning(dtype="categorical", max_n_bins=8), both with
their default least bin share of 5%. optbinning's WoE for the missing and special
bins is the empirical one (by default it writes 0 there), as TreeBinner's is.
A side's held-out AUC is that of minus its WoE, turned round when the training rows
rank the other way.

Targets, TreeBinner grouped against optbinning on each case:
- held-out AUC at least optbinning's minus 0.005;
- fit no slower (ratio = optbinning's seconds / TreeBinner's, at least 1);
- at 10,000 levels x 10^6 rows, at most 200 bytes of extra memory per row.

Each fit time is the best of up to --repeats rounds that fit every side in turn.
Extra memory per row is the resident peak that one fit adds, measured in a fresh
process (after it has built the training rows) and divided by the rows. That
process may not take more address space than the machine has free: a side whose
fit needs more is reported as skipped for that case and not timed (a skipped
TreeBinner grouped counts as missing its targets). Run it with
`bash bench/run_optbinning.sh categories`, which builds the package and installs
optbinning when it is missing.
"""

import argparse
import os
import resource

# After numpy's own calls its BLAS threads busy-wait on the other core, which slows
# the timed side; set before numpy loads, and inherited by the child processes.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from optbinning import OptimalBinning  # noqa: E402
from scipy.optimize import brentq  # noqa: E402
from scipy.special import expit  # noqa: E402
from sklearn.base import clone  # noqa: E402
from sklearn.metrics import roc_auc_score  # noqa: E402

from harness import Table, Target, best_times, in_fresh_process, peak_added_bytes, status_kib  # noqa: E402
from rorevedazivu_learn import TreeBinner  # noqa: E402

COLUMN = "zip"
EVENT_RATE = 0.05
RISK_SPREAD = 0.8  # standard deviation of the levels' default rates on the logit scale
TRAINING, HELD_OUT = 1, 2  # seed offsets of the two row sets (the levels take the seed itself)
BUDGET = 120.0  # seconds a side may spend before the rounds stop
AUC_MARGIN = 0.005
SPEED_TARGET = Target(least=1)
MEMORY_TARGET = Target(most=200)
MEMORY_CASE = (10_000, 1_000_000)  # (levels, rows) that the memory target applies to

FULL = dict(levels=[50, 1_000, 10_000], rows=[200_000, 1_000_000], holdout=100_000, repeats=3)
QUICK = dict(levels=[50, 1_000], rows=[20_000], holdout=20_000, repeats=2)


# ---------------------------------------------------------------- data


def zip_levels(levels, seed):
    """The column's levels as (names, frequencies, default rates): an object array
    of strings and two float64 arrays in the same order."""
    rng = np.random.default_rng(seed)
    names = np.array([f"{code:05d}" for code in rng.choice(100_000, levels, replace=False)], dtype=object)
    frequency = 1 / np.arange(1, levels + 1)
    frequency /= frequency.sum()
    spread = RISK_SPREAD * rng.standard_normal(levels)
    shift = brentq(lambda b: frequency @ expit(b + spread) - EVENT_RATE, -30, 30)
    return names, frequency, expit(shift + spread)


def zip_rows(levels, n, seed, row_set):
    """n rows of one set (TRAINING or HELD_OUT): (one-column DataFrame of level
    names, int64 defaults, each row's true default rate)."""
    names, frequency, rate = zip_levels(levels, seed)
    rng = np.random.default_rng(seed + row_set)
    level = rng.choice(levels, n, p=frequency)
    X = pd.DataFrame({COLUMN: pd.Series(names[level], dtype=object)})
    return X, (rng.random(n) < rate[level]).astype(np.int64), rate[level]


# ---------------------------------------------------------------- sides


class TreeBinnerSide:
    """TreeBinner with at most 8 bins, its categories binned by `method`."""

    def __init__(self, method):
        self.name = f"TreeBinner {method}"
        self.binner = TreeBinner(categorical_features="auto", max_leaf_nodes=8, categorical_method=method)

    def fit(self, X, y):
        return clone(self.binner).fit(X, y)

    def woe(self, binner, X):
        return binner.set_params(output="woe").transform(X)[:, 0]


class OptbinningSide:
    """optbinning's OptimalBinning of the column with at most 8 bins."""

    name = "optbinning OptimalBinning"

    def fit(self, X, y):
        return OptimalBinning(COLUMN, dtype="categorical", max_n_bins=8).fit(X[COLUMN], y)

    def woe(self, binning, X):
        return binning.transform(X[COLUMN], metric="woe", metric_missing="empirical", metric_special="empirical")


SIDES = {"grouped": TreeBinnerSide("grouped"), "chain": TreeBinnerSide("chain"), "optbinning": OptbinningSide()}
OURS, PEER = "grouped", "optbinning"


def held_out_auc(side, fitted, train, held_out):
    """AUC on the held-out rows of minus the side's WoE, or of the WoE when that
    ranks the training rows better."""
    (X, y, _), (X_held, y_held, _) = train, held_out
    direction = -1 if roc_auc_score(y, side.woe(fitted, X)) < 0.5 else 1
    return roc_auc_score(y_held, direction * side.woe(fitted, X_held))


# ---------------------------------------------------------------- memory


def available_bytes():
    """MemAvailable: what the machine can give a process without swapping."""
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("/proc/meminfo has no MemAvailable")


def memory_child(key, levels, rows, seed):
    """Run in a fresh process: prints the resident bytes one fit of side `key` adds
    at its peak (-1 when its allocations exceed the machine's free memory, to which
    the process's address space is limited) and that free memory."""
    X, y, _ = zip_rows(levels, rows, seed, TRAINING)
    free = available_bytes()
    limit = status_kib("VmSize") * 1024 + free
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    kept = []
    try:
        added = peak_added_bytes(lambda: kept.append(SIDES[key].fit(X, y)))
    except MemoryError:
        added = -1
    print(added, free)


# ---------------------------------------------------------------- report


def measure_case(table, levels, rows, settings, seed):
    train = zip_rows(levels, rows, seed, TRAINING)
    held_out = zip_rows(levels, settings["holdout"], seed, HELD_OUT)
    unseen = 1 - held_out[0][COLUMN].isin(set(train[0][COLUMN])).mean()
    case = [f"{levels}", f"{rows}"]
    table.row([f"true level risk ({unseen:.1%} unseen)", *case, "", "", "",
               f"{roc_auc_score(held_out[1], held_out[2]):.4f}"])

    memory = {key: [int(word) for word in in_fresh_process(__file__, "--child", key, "--levels", levels,
                                                           "--rows", rows, "--seed", seed)] for key in SIDES}
    fitting = [key for key, (added, _) in memory.items() if added >= 0]
    timed = best_times([lambda side=SIDES[key]: side.fit(*train[:2]) for key in fitting], settings["repeats"], BUDGET)
    seconds = {key: best for key, (best, _) in zip(fitting, timed)}
    auc = {key: held_out_auc(SIDES[key], fitted, train, held_out) for key, (_, fitted) in zip(fitting, timed)}

    for key, side in SIDES.items():
        added, free = memory[key]
        if key not in fitting:
            table.row([side.name, *case, "skipped", "", "", ""])
            print(f"    its fit needs more than the {free / 2**30:.1f} GiB free on this machine")
            if key == OURS:
                table.missed += 1
            continue
        ratio = seconds[PEER] / seconds[key]
        per_row = added / rows
        table.row([side.name, *case, f"{seconds[key]:.3f}", f"{ratio:.2f}", f"{per_row:.0f}", f"{auc[key]:.4f}"],
                  measured=ratio, target=SPEED_TARGET if key == OURS else None)
        if key == OURS:
            table.row(["  its AUC against optbinning's", "", "", "", "", "", f"{auc[key]:.4f}"],
                      measured=auc[key], target=Target(least=auc[PEER] - AUC_MARGIN), unit="")
        if key == OURS and (levels, rows) == MEMORY_CASE:
            table.row(["  its extra memory per row", "", "", "", "", f"{per_row:.0f}", ""],
                      measured=per_row, target=MEMORY_TARGET, unit=" B")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--levels", type=int, nargs="+", help=f"levels of the column (default {FULL['levels']})")
    parser.add_argument("--rows", type=int, nargs="+", help=f"training rows (default {FULL['rows']})")
    parser.add_argument("--holdout", type=int, help=f"held-out rows (default {FULL['holdout']})")
    parser.add_argument("--repeats", type=int, help=f"most rounds of fits (default {FULL['repeats']})")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--quick", action="store_true", help=f"defaults for a quick look: {QUICK}")
    parser.add_argument("--child", choices=list(SIDES), help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    defaults = QUICK if arguments.quick else FULL
    settings = {key: getattr(arguments, key) or value for key, value in defaults.items()}

    if arguments.child:
        memory_child(arguments.child, settings["levels"][0], settings["rows"][0], arguments.seed)
    else:
        report(settings, arguments.seed)


def report(settings, seed):
    table = Table(f"One categorical column, {EVENT_RATE:.0%} defaults, {settings['holdout']} held-out rows "
                  "(ratio = optbinning's fit seconds / this side's; B/row = extra fit memory per training row)",
                  [("side", 34, ""), ("levels", 8, ""), ("rows", 9, ""), ("fit s", 9, ""), ("ratio", 7, ""),
                   ("B/row", 7, ""), ("AUC", 8, "")])
    for levels in settings["levels"]:
        for rows in settings["rows"]:
            measure_case(table, levels, rows, settings, seed)
    print(f"\n{table.missed} target(s) missed")


if __name__ == "__main__":
    main()
