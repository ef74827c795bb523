"""What every benchmark of this folder shares: data generators, the best-of-N
timer, scikit-learn as the peer, resident-memory peaks measured in a fresh
process, and the table that prints each measurement beside its target.

Import it from another benchmark file of this folder (it sits on sys.path when
that file is run as a script):

    from harness import continuous_data, best_time, Table
"""

import math
import subprocess
import sys
import time

import numpy as np

NUM_CLASSES = 3


# ---------------------------------------------------------------- data


def continuous_data(n, seed=2026):
    """What users bin most: one float32 feature with about n distinct values
    (normal, scaled), 3 classes by thirds of the feature with 20% of the labels
    replaced by another class at random, and a noisy step as real target
    (levels 0 / 10 / 30 plus normal noise of standard deviation 3, so the
    targets are distinct as well). No NaN."""
    rng = np.random.default_rng(seed)
    values = (rng.standard_normal(n) * 10).astype(np.float32)
    step = np.searchsorted(np.quantile(values, [1 / 3, 2 / 3]), values)
    flipped = rng.random(n) < 0.2
    labels = np.where(flipped, (step + rng.integers(1, NUM_CLASSES, n)) % NUM_CLASSES, step).astype(np.uint64)
    targets = (np.array([0, 10, 30], np.float32)[step] + rng.normal(0, 3, n)).astype(np.float32)
    return values, labels, targets


def grid_data(n, seed=2026):
    """Easy data beside it: a float32 feature on a grid of 0.01 in [0, 100)
    (10^4 distinct values, many ties) with about 5% NaN; labels a step of the
    value (0 below 30, 1 below 70, 2 above) with 10% replaced at random; real
    targets the step 0 / 10 / 30 plus normal noise of standard deviation 3."""
    rng = np.random.default_rng(seed)
    values = (rng.integers(0, 10_000, n) / 100).astype(np.float32)
    step = np.where(values < 30, 0, np.where(values < 70, 1, 2))
    labels = np.where(rng.random(n) < 0.1, rng.integers(0, NUM_CLASSES, n), step).astype(np.uint64)
    targets = (np.array([0, 10, 30], np.float32)[step] + rng.normal(0, 3, n)).astype(np.float32)
    values[rng.random(n) < 0.05] = np.nan
    return values, labels, targets


DATA = {"continuous": continuous_data, "grid": grid_data}


def indicator_data(n, levels=50, seed=2026):
    """A categorical variable of `levels` levels of unequal frequency, one-hot
    encoded as an n x levels float32 X; labels a class per level with 20%
    replaced at random, real targets a mean per level plus normal noise."""
    rng = np.random.default_rng(seed)
    frequency = 1.0 + np.arange(levels) % 7
    level = rng.choice(levels, size=n, p=frequency / frequency.sum())
    X = np.zeros((n, levels), np.float32)
    X[np.arange(n), level] = 1
    label_of_level = rng.integers(0, NUM_CLASSES, levels)
    labels = np.where(rng.random(n) < 0.2, rng.integers(0, NUM_CLASSES, n), label_of_level[level]).astype(np.uint64)
    targets = (rng.normal(0, 10, levels)[level] + rng.normal(0, 3, n)).astype(np.float32)
    return X, labels, targets


def wide_matrix(block, columns, at, seed=7):
    """C-ordered len(block) x columns float32 X holding the values `block` (one
    column, or one per entry of `at`) in columns `at` and uniform noise elsewhere."""
    X = np.random.default_rng(seed).random((len(block), columns), dtype=np.float32)
    X[:, at] = block
    return X


# ---------------------------------------------------------------- timing


def best_times(runs, repeats, budget):
    """Best wall time of each of runs over up to `repeats` rounds, a round
    calling each once in turn, so that a slow spell of the machine falls on
    every side alike; at least two rounds (one when a single call takes over
    `budget` seconds), stopping once a side has spent `budget` seconds. Returns
    a (best, result of its last call) pair per run."""
    best, spent, result = [math.inf] * len(runs), [0.0] * len(runs), [None] * len(runs)
    for attempt in range(repeats):
        longest = 0.0
        for i, run in enumerate(runs):
            start = time.perf_counter()
            result[i] = run()
            elapsed = time.perf_counter() - start
            best[i], spent[i], longest = min(best[i], elapsed), spent[i] + elapsed, max(longest, elapsed)
        if max(spent) > budget and (attempt >= 1 or longest > budget):
            break
    return list(zip(best, result))


def best_time(run, repeats, budget):
    """best_times of one run."""
    return best_times([run], repeats, budget)[0]


# ---------------------------------------------------------------- peer


def is_classification(criterion):
    return criterion in ("gini", "entropy", "log_loss")


def peer_leaves(X, y, criterion, max_leaf_nodes=0):
    """scikit-learn's tree grown as ours with minGainSplit = 0 and
    minLeafSize = 1 (best-first with a leaf budget); returns its leaf count."""
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

    tree_class = DecisionTreeClassifier if is_classification(criterion) else DecisionTreeRegressor
    tree = tree_class(criterion=criterion, min_samples_leaf=1, min_impurity_decrease=0.0,
                      max_leaf_nodes=max_leaf_nodes or None, random_state=0)
    tree.fit(X, y)
    return tree.get_n_leaves()


def peer_version():
    import sklearn

    return sklearn.__version__


# ---------------------------------------------------------------- memory


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"/proc/self/status has no {field}")


def peak_added_bytes(run):
    """Resident memory that run() adds at its peak: VmHWM after it against VmRSS
    before it. Meant for a fresh process, whose peak so far is only its set-up."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")  # restart the peak (VmHWM) from the current resident size
    except OSError:
        pass  # then the peak also counts the set-up: the figure can only overstate
    before = status_kib("VmRSS")
    run()
    return (status_kib("VmHWM") - before) * 1024


def in_fresh_process(script, *args):
    """Runs `python script args...` and returns its standard output split into words."""
    out = subprocess.run([sys.executable, script, *map(str, args)], check=True, capture_output=True, text=True)
    return out.stdout.split()


# ---------------------------------------------------------------- report


class Target:
    """A stated goal: at least `least` (higher is better) or at most `most`."""

    def __init__(self, least=None, most=None):
        self.least, self.most = least, most

    def met(self, value):
        return value >= self.least if self.least is not None else value <= self.most

    def describe(self, unit="x"):
        return f">= {self.least:g}{unit}" if self.least is not None else f"<= {self.most:g}{unit}"


class Table:
    """Prints a header, then one row per measurement with its target and
    whether it is met; counts the misses and the failed checks."""

    def __init__(self, title, columns):
        """columns: (name, width, format) triples, format like '.4f' or ''."""
        self.columns = columns
        self.missed = 0
        print(f"\n{title}")
        header = "".join(f"{name:>{width}}" if i else f"{name:<{width}}"
                         for i, (name, width, _) in enumerate(columns)) + "  target"
        print(header)
        print("-" * len(header))

    def row(self, values, measured=None, target=None, unit="x", check=True):
        """values: one per column. measured is compared with target; check False
        (e.g. unequal leaf counts) marks the row as failed whatever the target."""
        cells = "".join(f"{value:>{width}{fmt}}" if i else f"{value:<{width}{fmt}}"
                        for i, ((_, width, fmt), value) in enumerate(zip(self.columns, values)))
        note = ""
        if target is not None:
            met = target.met(measured)
            note = f"{target.describe(unit)} {'met' if met else 'MISSED'}"
            self.missed += not met
        if not check:
            note += " CHECK FAILED"
            self.missed += 1
        print(f"{cells}  {note}", flush=True)
