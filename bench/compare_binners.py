"""Times TreeBinner on the job our users give it: bin 20 continuous columns of 10^6
rows (about as many distinct values as rows, no ties to speak of) against a noisy
binary target, every column by its own tree. Beside it, the same job done by:

- scikit-learn's DecisionTreeClassifier, column by column, with the same limits;
- feature-engine's DecisionTreeDiscretiser, with a one-candidate grid and a single
  split that trains and tests on every row (it always runs a grid search, so each
  column's tree is grown twice: once in the search, once in the refit);
- optbinning's BinningProcess, whose pre-binning is a scikit-learn tree of at most
  max_n_prebins leaves followed by its own optimisation of the bins (so it does more
  than grow a tree, and ends with fewer bins).

Every tree grows with the same limits: min_samples_leaf 1, no minimum gain, a leaf
budget of 32 (best-first), and without any limit where the tool allows it in
reasonable time. Each time is the best of up to --repeats runs within --budget
seconds (one run when a single run takes longer), on a machine other people share.

Target: TreeBinner with n_jobs=-1 at least 1.7x faster than with n_jobs=1.

Run it with bench/run_binners.sh, which builds the package and installs the peers
when they are missing (they are never dependencies of the package).
"""

import argparse
import os
import time

import numpy as np

from harness import Table, Target, best_time, continuous_data
from rorevedazivu_learn import TreeBinner

LEAF_BUDGET = 32
PARALLEL_TARGET = Target(least=1.7)


def make_data(rows, columns, seed=2026):
    """columns continuous float32 columns (the harness's generator, one seed per
    column) and a binary target: a weighted sum of the first five columns (of all
    of them when fewer) plus normal noise as large as the signal, thresholded at 0,
    then 10% of the labels flipped."""
    X = np.column_stack([continuous_data(rows, seed=seed + j)[0] for j in range(columns)])
    rng = np.random.default_rng(seed)
    signal = X[:, :5] @ np.array([1.0, -0.8, 0.6, 0.4, -0.3])[:columns] / 10
    y = (signal + rng.normal(0, signal.std(), rows) > 0).astype(np.int64)
    flipped = rng.random(rows) < 0.1
    return X, np.where(flipped, 1 - y, y)


def tree_binner(X, y, leaves, n_jobs):
    binner = TreeBinner(max_leaf_nodes=leaves, min_samples_leaf=1, min_gain=0.0, n_jobs=n_jobs).fit(X, y)
    return sum(len(t) for t in binner.thresholds_.values())


def sklearn_trees(X, y, leaves):
    from sklearn.tree import DecisionTreeClassifier

    total = 0
    for j in range(X.shape[1]):
        tree = DecisionTreeClassifier(max_leaf_nodes=leaves, min_samples_leaf=1, min_impurity_decrease=0.0,
                                      random_state=0)
        total += tree.fit(X[:, [j]], y).get_n_leaves()
    return total


def feature_engine(frame, y, leaves):
    from feature_engine.discretisation import DecisionTreeDiscretiser

    every_row = np.arange(len(frame))
    discretiser = DecisionTreeDiscretiser(bin_output="bin_number", cv=[(every_row, every_row)], scoring="roc_auc",
                                          param_grid={"max_leaf_nodes": [leaves]}, regression=False, random_state=0)
    discretiser.fit(frame, y)
    return sum(len(edges) - 1 for edges in discretiser.binner_dict_.values())  # edges from -inf to inf


def optbinning(frame, y, leaves, n_jobs):
    from optbinning import BinningProcess

    process = BinningProcess(list(frame.columns), max_n_prebins=leaves, min_prebin_size=1e-6, n_jobs=n_jobs)
    process.fit(frame, y)
    return sum(len(process.get_binned_variable(name).splits) + 1 for name in frame.columns)


def with_cores_used(run):
    """run, returning also the CPU seconds of this process per wall second while it
    ran: the cores it really got, which other work on the machine can cut below
    n_jobs (threads count, child processes do not)."""
    def measured():
        cpu, wall = time.process_time(), time.perf_counter()
        result = run()
        return result, (time.process_time() - cpu) / (time.perf_counter() - wall)
    return measured


def session_groups():
    """Whether the kernel schedules by session (autogroup) rather than by thread."""
    try:
        with open("/proc/sys/kernel/sched_autogroup_enabled") as setting:
            return setting.read().strip() == "1"
    except OSError:
        return False


def peer_available(module):
    try:
        __import__(module)
    except ImportError:
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--columns", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--budget", type=float, default=60.0, help="seconds per measurement before it stops repeating")
    arguments = parser.parse_args()

    X, y = make_data(arguments.rows, arguments.columns)
    import pandas as pd

    frame = pd.DataFrame(X, columns=[f"f{j}" for j in range(X.shape[1])])
    cores = os.process_cpu_count()
    print(f"{arguments.columns} continuous columns x {arguments.rows} rows, binary target "
          f"({y.mean():.0%} events); {cores} cores; min_samples_leaf 1, no minimum gain")
    # Other work on the machine takes cores from n_jobs=-1: say how busy it was.
    print("load average (1, 5, 15 min) at start: " + ", ".join(f"{load:.1f}" for load in os.getloadavg()))
    if session_groups() and os.getloadavg()[0] > cores:
        print("note: the kernel shares CPU time between sessions (sched_autogroup) and other sessions are busy, "
              "so this process gets about the same share whatever its number of threads; the n_jobs=-1 "
              "speed-up is only measurable on an otherwise idle machine")

    def time_of(run):
        seconds, (bins, cores_used) = best_time(with_cores_used(run), arguments.repeats, arguments.budget)
        return seconds, bins, f"{cores_used:.2f}"

    table = Table("Binning every column (ratio = this run's time / TreeBinner n_jobs=-1 at the same leaf budget; "
                  "cores = CPU seconds per second of the last run)",
                  [("tool", 44, ""), ("leaf budget", 12, ""), ("seconds", 10, ".2f"), ("ratio", 8, ".1f"),
                   ("bins", 8, "d"), ("cores", 7, "")])
    for leaves in (LEAF_BUDGET, None):
        budget = leaves or "none"
        serial, serial_bins, serial_cores = time_of(lambda: tree_binner(X, y, leaves, 1))
        parallel, parallel_bins, parallel_cores = time_of(lambda: tree_binner(X, y, leaves, -1))
        table.row(["TreeBinner n_jobs=1", budget, serial, serial / parallel, serial_bins, serial_cores])
        table.row(["TreeBinner n_jobs=-1 (speed-up over n_jobs=1)", budget, parallel, serial / parallel,
                   parallel_bins, parallel_cores], measured=serial / parallel, target=PARALLEL_TARGET,
                  check=serial_bins == parallel_bins)
        seconds, bins, cores = time_of(lambda: sklearn_trees(X, y, leaves))
        table.row(["scikit-learn DecisionTreeClassifier per column", budget, seconds, seconds / parallel, bins, cores])
        if leaves is None:
            continue  # the peers below take minutes with a leaf budget already
        if peer_available("feature_engine"):
            seconds, bins, cores = time_of(lambda: feature_engine(frame, y, leaves))
            table.row(["feature-engine DecisionTreeDiscretiser", budget, seconds, seconds / parallel, bins, cores])
        else:
            print("feature-engine: not installed here (bench/run_binners.sh installs it when PyPI is reachable)")
        if peer_available("optbinning"):
            for n_jobs in (1, -1):
                seconds, bins, cores = time_of(lambda: optbinning(frame, y, leaves, n_jobs))
                table.row([f"optbinning BinningProcess n_jobs={n_jobs}", budget, seconds, seconds / parallel, bins,
                           cores])
        else:
            print("optbinning: not installed here (bench/run_binners.sh installs it when PyPI is reachable)")
    print("load average (1, 5, 15 min) at end: " + ", ".join(f"{load:.1f}" for load in os.getloadavg()))
    print(f"\n{table.missed} target(s) missed")


if __name__ == "__main__":
    main()
