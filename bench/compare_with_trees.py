"""Times Rorevedazivu against scikit-learn's decision trees on the job both can do:
bin one numeric column by growing a tree against a target and reading its leaves.

Both train on the same data in the same process; every measurement is the best of
several repetitions (the machine may be shared). Printed:

1. Training, per criterion, without limits and with a leaf budget of 32
   (maxLeafNodes = max_leaf_nodes, both then grow best-first), minLeafSize =
   min_samples_leaf = 1 and no minimum gain (minGainSplit = 0, as the peer's
   min_impurity_decrease = 0), for N = 10^4, 10^5, 10^6. The peer gets the same
   rows without the NaN ones, which this module sets aside into its missing-value
   bin. Absolute error without limits stops growing N after the peer takes over a
   minute.
2. transform of 10^6 rows against numpy.searchsorted over the same thresholds, on
   the trained column of an X with 1 and with 50 columns.
3. Peak resident memory of Train on a 10^6 x 50 X, measured in a fresh process per
   criterion, against the size of X.

Data: one float32 column on a grid of 0.01 in [0, 100) (10^4 distinct values, so
many ties) with about 5% NaN; class labels are a step function of the value (0
below 30, 1 below 70, 2 above) with 10% replaced at random; real targets are the
step 0 / 10 / 30 plus normal noise of standard deviation 3.

Run it with bench/run.sh, which builds the module and installs scikit-learn.
"""

import argparse
import math
import subprocess
import sys
import time

import numpy as np

import Rorevedazivu as rvz

PEER_MINUTE = 60.0  # seconds; absolute error without limits grows N only while the peer stays below
NUM_CLASSES = 3
PARTS = ["training", "transform", "memory"]
WIDE_COLUMNS = 50
WIDE_TRAINED_COLUMN = 37  # the trained column of the 50-column X; any would do


def make_data(n, seed=2026):
    rng = np.random.default_rng(seed)
    values = (rng.integers(0, 10_000, n) / 100).astype(np.float32)
    step = np.where(values < 30, 0, np.where(values < 70, 1, 2))
    labels = np.where(rng.random(n) < 0.1, rng.integers(0, NUM_CLASSES, n), step).astype(np.uint64)
    targets = (np.array([0, 10, 30], np.float32)[step] + rng.normal(0, 3, n)).astype(np.float32)
    values[rng.random(n) < 0.05] = np.nan
    return values, labels, targets


def wide_matrix(values, trained_column, columns=WIDE_COLUMNS, seed=7):
    """C-ordered N x columns float32 X holding values in trained_column and noise elsewhere."""
    X = np.random.default_rng(seed).random((values.size, columns), dtype=np.float32)
    X[:, trained_column] = values
    return X


def best_time(run, repeats, budget):
    """Best wall time of run() over up to `repeats` calls, at least two (one when a
    single call takes over `budget` seconds), stopping once `budget` seconds are
    spent; also the result of the last call."""
    best, spent, result = math.inf, 0.0, None
    for attempt in range(repeats):
        start = time.perf_counter()
        result = run()
        elapsed = time.perf_counter() - start
        best, spent = min(best, elapsed), spent + elapsed
        if spent > budget and (attempt >= 1 or elapsed > budget):
            break
    return best, result


# ---------------------------------------------------------------- training


class Config:
    def __init__(self, criterion, max_leaf_nodes, target):
        self.criterion = criterion
        self.max_leaf_nodes = max_leaf_nodes
        self.target = target  # least acceptable ratio at the sizes it applies to, or None
        self.classification = criterion in ("gini", "entropy")

    @property
    def name(self):
        limit = f"maxLeafNodes {self.max_leaf_nodes}" if self.max_leaf_nodes else "no limit"
        return f"{self.criterion}, {limit}"

    def target_at(self, n):
        if self.target is None:
            return None
        least_n, ratio = self.target
        return ratio if n >= least_n else None

    def train_ours(self, X, labels, targets):
        features = np.array([0], dtype=np.uint64)
        limits = dict(minLeafSize=1, minGainSplit=0.0, maxLeafNodes=self.max_leaf_nodes)
        if self.classification:
            model = rvz.UnivariateClassificationDiscretizer(self.criterion)
            model.Train(X, features, labels, NUM_CLASSES, **limits)
        else:
            model = rvz.UnivariateRegressionDiscretizer(self.criterion)
            model.Train(X, features, targets, **limits)
        return model.numLeaves

    def train_peer(self, X, labels, targets):
        from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

        tree_class = DecisionTreeClassifier if self.classification else DecisionTreeRegressor
        tree = tree_class(
            criterion=self.criterion,
            min_samples_leaf=1,
            max_leaf_nodes=self.max_leaf_nodes or None,
            random_state=0,
        )
        tree.fit(X, labels if self.classification else targets)
        return tree.get_n_leaves()


CONFIGS = [
    Config("gini", 0, (10**6, 5)),
    Config("gini", 32, (10**6, 5)),
    Config("entropy", 0, (10**6, 5)),
    Config("entropy", 32, (10**6, 5)),
    Config("squared_error", 0, (10**6, 5)),
    Config("squared_error", 32, (10**6, 5)),
    Config("absolute_error", 0, None),
    Config("absolute_error", 32, (10**5, 2)),
]


def verdict(ratio, least, higher_is_better=True):
    if least is None:
        return ""
    met = ratio >= least if higher_is_better else ratio <= least
    sign = ">=" if higher_is_better else "<="
    return f"{sign} {least:g}x {'met' if met else 'MISSED'}"


def training_table(sizes, repeats, budget):
    print(f"\nTraining (best of up to {repeats} runs; ratio = peer / ours)")
    header = (f"{'configuration':<32}{'N':>9}{'ours s':>10}{'peer s':>10}{'ratio':>8}{'leaves':>8}{'peer':>7}"
              "  target")
    print(header)
    print("-" * len(header))
    data = {n: make_data(n) for n in sizes}
    missed = 0
    for config in CONFIGS:
        for n in sizes:
            values, labels, targets = data[n]
            X = values[:, None]
            finite = ~np.isnan(values)
            X_peer, labels_peer, targets_peer = X[finite], labels[finite], targets[finite]
            ours, ours_leaves = best_time(lambda: config.train_ours(X, labels, targets), repeats, budget)
            peer, peer_leaves = best_time(
                lambda: config.train_peer(X_peer, labels_peer, targets_peer), repeats, budget
            )
            ratio = peer / ours
            note = verdict(ratio, config.target_at(n))
            missed += "MISSED" in note
            print(f"{config.name:<32}{n:>9}{ours:>10.4f}{peer:>10.4f}{ratio:>8.1f}{ours_leaves:>8}{peer_leaves:>7}"
                  f"  {note}", flush=True)
            if config.max_leaf_nodes == 0 and config.criterion == "absolute_error" and peer > PEER_MINUTE:
                print(f"{'':<32}(larger N skipped: the peer took over a minute)")
                break
    return missed


# ---------------------------------------------------------------- transform


def cut_points(values, model):
    """The thresholds of a trained model, rebuilt from its bins as the tree cuts:
    midway (in double) between the largest value of a bin and the smallest of the
    next, or the largest value itself when the midpoint rounds onto the smallest;
    +inf last."""
    tops, bottoms = [], []
    for members in model.getInSampleDiscretizations()[:-1]:
        bin_values = values[members].astype(np.float64)
        tops.append(bin_values.max())
        bottoms.append(bin_values.min())
    cuts = [0.5 * top + 0.5 * bottom for top, bottom in zip(tops[:-1], bottoms[1:])]
    cuts = [top if cut == bottom else cut for cut, top, bottom in zip(cuts, tops[:-1], bottoms[1:])]
    return np.array(cuts + [np.inf])


def transform_table(n, repeats, budget):
    print(f"\ntransform of {n} rows against numpy.searchsorted (ratio = ours / searchsorted)")
    header = f"{'X':<12}{'bins':>7}{'ours s':>10}{'numpy s':>10}{'ratio':>8}  same bins  target"
    print(header)
    print("-" * len(header))
    values, labels, _ = make_data(n)
    missed = 0
    for max_leaf_nodes in (0, 32):
        for columns, column in ((1, 0), (WIDE_COLUMNS, WIDE_TRAINED_COLUMN)):
            X = values[:, None] if columns == 1 else wide_matrix(values, column)
            model = rvz.UnivariateClassificationDiscretizer("gini")
            model.Train(X, np.array([column], dtype=np.uint64), labels, NUM_CLASSES, minGainSplit=0.0,
                        maxLeafNodes=max_leaf_nodes)
            thresholds = cut_points(values, model)
            ours, bins = best_time(lambda: model.transform(X), repeats, budget)
            # NaN sorts after +inf, so searchsorted sends it to len(thresholds): the NaN routing bin.
            peer, peer_bins = best_time(lambda: np.searchsorted(thresholds, X[:, column]), repeats, budget)
            ratio = ours / peer
            note = verdict(ratio, 1.5, higher_is_better=False)
            missed += "MISSED" in note
            same = "yes" if np.array_equal(bins, peer_bins) else "NO"
            print(f"{f'{n} x {columns}':<12}{len(thresholds):>7}{ours:>10.4f}{peer:>10.4f}{ratio:>8.2f}"
                  f"  {same:<9}  {note}", flush=True)
    return missed


# ---------------------------------------------------------------- memory


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"/proc/self/status has no {field}")


def memory_child(criterion, n):
    """Run in a fresh process: peak resident memory added by one Train on n x 50."""
    values, labels, targets = make_data(n)
    X = wide_matrix(values, WIDE_TRAINED_COLUMN)
    features = np.array([WIDE_TRAINED_COLUMN], dtype=np.uint64)
    if criterion in ("gini", "entropy"):
        model = rvz.UnivariateClassificationDiscretizer(criterion)
        train = lambda: model.Train(X, features, labels, NUM_CLASSES, minGainSplit=0.0)
    else:
        model = rvz.UnivariateRegressionDiscretizer(criterion)
        train = lambda: model.Train(X, features, targets, minGainSplit=0.0)
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")  # restart the peak (VmHWM) from the current resident size
    except OSError:
        pass  # then the peak also counts building the data: the table can only overstate
    before = status_kib("VmRSS")
    train()
    peak = status_kib("VmHWM")
    print((peak - before) * 1024, X.nbytes, model.numLeaves)


def memory_table(n):
    print(f"\nPeak resident memory of Train on {n} x {WIDE_COLUMNS} float32 (one column trained, no limits)")
    header = (f"{'criterion':<16}{'X MB':>8}{'peak added MB':>15}{'added / X':>11}{'beyond X MB':>13}"
              f"{'bytes/sample':>14}")
    print(header)
    print("-" * len(header))
    for criterion in ("gini", "entropy", "squared_error", "absolute_error"):
        out = subprocess.run(
            [sys.executable, __file__, "--memory-child", criterion, "--sizes", str(n)],
            check=True, capture_output=True, text=True,
        ).stdout.split()
        added, x_bytes = int(out[0]), int(out[1])
        beyond = added - x_bytes
        print(f"{criterion:<16}{x_bytes / 2**20:>8.1f}{added / 2**20:>15.1f}{added / x_bytes:>11.2f}"
              f"{beyond / 2**20:>13.1f}{beyond / n:>14.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10**4, 10**5, 10**6])
    parser.add_argument("--repeats", type=int, default=5, help="most repetitions per measurement")
    parser.add_argument("--budget", type=float, default=20.0, help="seconds after which repetitions stop")
    parser.add_argument("--parts", nargs="+", choices=PARTS, default=PARTS, help="tables to print")
    parser.add_argument("--memory-child", metavar="CRITERION", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        memory_child(args.memory_child, max(args.sizes))
        return

    import sklearn

    python = sys.version.split()[0]
    print(f"Rorevedazivu against scikit-learn {sklearn.__version__}, NumPy {np.__version__}, Python {python}")
    largest = max(args.sizes)
    missed = 0
    if "training" in args.parts:
        missed += training_table(args.sizes, args.repeats, args.budget)
    if "transform" in args.parts:
        missed += transform_table(largest, args.repeats, args.budget)
    if "memory" in args.parts:
        memory_table(largest)
    print(f"\n{'every speed target met' if missed == 0 else f'{missed} speed target(s) missed'}")


if __name__ == "__main__":
    main()
