"""Times Rorevedazivu against scikit-learn's decision trees on the jobs both can
do, each figure printed beside its target (bench/harness.py holds the data
generators, the timer, the peer and the table).

Parts (--parts):

- training: one column binned by a tree against a target, every criterion,
  without limits and with a leaf budget of 32 (maxLeafNodes = max_leaf_nodes,
  both then grow best-first), minLeafSize = min_samples_leaf = 1 and no minimum
  gain (minGainSplit = 0 against min_impurity_decrease = 0), on continuous data
  (about N distinct values, noisy labels and targets) and on grid data (10^4
  distinct values, 5% NaN, which the peer does not get: we set NaN aside into
  the missing-value bin). The leaf counts of both sides must be equal. Absolute
  error without limits runs up to 10^5 rows, and stops earlier, as the
  indicator groups of a criterion do, once the peer takes over 30 s.
- indicators: the multi-feature classes on the 50 one-hot columns of a
  50-level variable against the peer's tree on the same columns.
- transform: routing N rows against numpy.searchsorted over the same
  thresholds, on the trained column of an X with 1 and with 50 columns.
- wide: Train on one column of a 200,000 x 500 X against Train on that column
  alone, and the multi-feature Train on 50 indicator columns spread over such
  an X against Train on those columns alone: time, and resident memory added
  at the peak (in a fresh process each).
- memory: resident memory added per sample by one Train on N continuous
  samples (largest N, 32 leaves, so that the tree's own records do not
  count), in a fresh process per criterion.

Run it with bench/run.sh, which builds the module and installs scikit-learn.
"""

import argparse
import os
import sys

# Neither side calls BLAS while it is timed, but after numpy's own calls its BLAS
# threads busy-wait on the other core, which slows the timed side by up to a
# third on a two-core machine. Set before numpy loads; child processes inherit it.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import Rorevedazivu as rvz  # noqa: E402
from harness import (DATA, NUM_CLASSES, Table, Target, best_times, continuous_data, in_fresh_process,  # noqa: E402
                     indicator_data, is_classification, peak_added_bytes, peer_leaves, peer_version, wide_matrix)

PARTS = ["training", "indicators", "transform", "wide", "memory"]
CRITERIA = ["gini", "entropy", "squared_error", "absolute_error"]
PEER_LIMIT = 30.0  # seconds; slow peer runs (absolute error) grow N only while the peer stays below
FEATURE = np.array([0], dtype=np.uint64)


def train_ours(X, features, labels, targets, criterion, max_leaf_nodes=0, multi=False):
    limits = dict(minLeafSize=1, minGainSplit=0.0, maxLeafNodes=max_leaf_nodes)
    if is_classification(criterion):
        model = (rvz.CategoricalClassificationDiscretizer if multi else rvz.UnivariateClassificationDiscretizer)(
            criterion)
        model.Train(X, features, labels, NUM_CLASSES, **limits)
    else:
        model = (rvz.CategoricalRegressionDiscretizer if multi else rvz.UnivariateRegressionDiscretizer)(criterion)
        model.Train(X, features, targets, **limits)
    return model


def leaves_of_ours(*args, **kwargs):
    """The leaf count of train_ours: like peer_leaves, a timed call frees the
    tree it grew, rather than the next timed call freeing it while it trains."""
    return train_ours(*args, **kwargs).numLeaves


# ---------------------------------------------------------------- training


def training_target(data, criterion, max_leaf_nodes, n):
    """The least ratio asked of a row, or None."""
    if data == "continuous":
        # Every criterion, unlimited and with a leaf budget: 10x at 10^6 rows, 8x at 10^5.
        if n >= 10**6:
            return Target(least=10)
        return Target(least=8) if n >= 10**5 else None
    # Grid data: the figures this module reached before, which must not fall.
    if criterion == "absolute_error":
        return Target(least=2) if max_leaf_nodes and n >= 10**5 else None
    return Target(least=5) if n >= 10**6 else None


def training_table(data, sizes, repeats, budget, criteria=CRITERIA):
    table = Table(f"Training on {data} data (best of up to {repeats} runs; ratio = peer / ours)",
                  [("configuration", 32, ""), ("N", 9, ""), ("ours s", 10, ".4f"), ("peer s", 10, ".4f"),
                   ("ratio", 8, ".1f"), ("leaves", 8, ""), ("peer", 8, "")])
    generated = {n: DATA[data](n) for n in sizes}
    for criterion in criteria:
        for max_leaf_nodes in (0, 32):
            name = f"{criterion}, {f'maxLeafNodes {max_leaf_nodes}' if max_leaf_nodes else 'no limit'}"
            for n in sizes:
                if criterion == "absolute_error" and not max_leaf_nodes and n > 10**5:
                    print(f"{name:<32}{n:>9}  (skipped: both sides take minutes)")
                    continue
                values, labels, targets = generated[n]
                X = values[:, None]
                finite = ~np.isnan(values)
                y_peer = (labels if is_classification(criterion) else targets)[finite]
                (ours, our_leaves), (peer, leaves) = best_times(
                    [lambda: leaves_of_ours(X, FEATURE, labels, targets, criterion, max_leaf_nodes),
                     lambda: peer_leaves(X[finite], y_peer, criterion, max_leaf_nodes)], repeats, budget)
                ratio = peer / ours
                table.row([name, n, ours, peer, ratio, our_leaves, leaves], ratio,
                          training_target(data, criterion, max_leaf_nodes, n), check=our_leaves == leaves)
                if criterion == "absolute_error" and not max_leaf_nodes and peer > PEER_LIMIT:
                    print(f"{'':<32}(larger N skipped: the peer took over {PEER_LIMIT:g} s)")
                    break
    return table.missed


def indicators_table(sizes, repeats, budget, criteria=CRITERIA, levels=50):
    table = Table(f"Indicator groups: {levels} one-hot columns, no limits (ratio = peer / ours)",
                  [("criterion", 32, ""), ("N", 9, ""), ("ours s", 10, ".4f"), ("peer s", 10, ".4f"),
                   ("ratio", 8, ".1f"), ("leaves", 8, ""), ("peer", 8, "")])
    features = np.arange(levels, dtype=np.uint64)
    slow = set()  # criteria whose peer took over PEER_LIMIT: larger N skipped
    for n in sizes:
        if n < 10**5:
            continue
        X, labels, targets = indicator_data(n, levels)
        for criterion in criteria:
            if criterion in slow:
                print(f"{criterion:<32}{n:>9}  (skipped: the peer took over {PEER_LIMIT:g} s at a smaller N)")
                continue
            y_peer = labels if is_classification(criterion) else targets
            (ours, our_leaves), (peer, leaves) = best_times(
                [lambda: leaves_of_ours(X, features, labels, targets, criterion, multi=True),
                 lambda: peer_leaves(X, y_peer, criterion)], repeats, budget)
            ratio = peer / ours
            table.row([criterion, n, ours, peer, ratio, our_leaves, leaves], ratio, Target(least=8),
                      check=our_leaves == leaves)
            if peer > PEER_LIMIT:
                slow.add(criterion)
    return table.missed


# ---------------------------------------------------------------- transform


def transform_table(n, repeats, budget, columns=50, trained_column=37):
    table = Table(f"transform of {n} continuous rows against numpy.searchsorted (ratio = ours / searchsorted)",
                  [("X", 14, ""), ("bins", 8, ""), ("ours s", 10, ".4f"), ("numpy s", 10, ".4f"),
                   ("ratio", 8, ".2f")])
    values, labels, _ = continuous_data(n)
    for max_leaf_nodes in (0, 32):
        for width, column, most in ((1, 0, 0.5), (columns, trained_column, 1.0)):
            X = values[:, None] if width == 1 else wide_matrix(values, width, column)
            model = train_ours(X, np.array([column], dtype=np.uint64), labels, None, "gini", max_leaf_nodes)
            thresholds = np.array(model_thresholds(values, model))
            # NaN sorts after +inf, so searchsorted sends it to len(thresholds): the NaN routing bin.
            (ours, bins), (peer, peer_bins) = best_times(
                [lambda: model.transform(X), lambda: np.searchsorted(thresholds, X[:, column])], repeats, budget)
            ratio = ours / peer
            table.row([f"{n} x {width}", len(thresholds), ours, peer, ratio], ratio, Target(most=most),
                      check=np.array_equal(bins, peer_bins))
    return table.missed


def model_thresholds(values, model):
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
    return [top if cut == bottom else cut for cut, top, bottom in zip(cuts, tops[:-1], bottoms[1:])] + [np.inf]


# ---------------------------------------------------------------- wide X


WIDE_CASES = {"one continuous column": "one", "50 indicator columns": "indicators"}
WIDE_SHAPE = (200_000, 500)


def wide_case(case):
    """The X of a wide case and the columns trained, then the same columns alone,
    the labels and whether the multi-feature class trains them."""
    n, columns = WIDE_SHAPE
    if case == "one":
        block, labels, _ = continuous_data(n)
        block, at, multi = block[:, None], [123], False
    else:
        block, labels, _ = indicator_data(n, 50)
        at, multi = list(range(3, columns, columns // 50)), True
    return (wide_matrix(block, columns, at), np.array(at, np.uint64), np.ascontiguousarray(block),
            np.arange(len(at), dtype=np.uint64), labels, multi)


def train_wide_case(X, features, labels, multi):
    return train_ours(X, features, labels, None, "gini", 32, multi)


def wide_child(case, side):
    """Run in a fresh process: prints the resident memory one Train of a wide case
    adds at its peak, on the wide X or on the trained columns alone."""
    X, features, alone, alone_features, labels, multi = wide_case(case)
    if side == "alone":
        X, features = alone, alone_features
    holder = []
    print(peak_added_bytes(lambda: holder.append(train_wide_case(X, features, labels, multi))))


def wide_table(repeats, budget):
    table = Table(f"Train on some columns of a {WIDE_SHAPE[0]} x {WIDE_SHAPE[1]} X against those columns alone "
                  "(gini, 32 leaves; ratio = wide / alone)",
                  [("columns trained", 22, ""), ("measure", 10, ""), ("wide", 10, ".4f"), ("alone", 10, ".4f"),
                   ("ratio", 8, ".2f")])
    for name, case in WIDE_CASES.items():
        X, features, alone, alone_features, labels, multi = wide_case(case)
        (wide, wide_model), (single, model) = best_times(
            [lambda: train_wide_case(X, features, labels, multi),
             lambda: train_wide_case(alone, alone_features, labels, multi)], repeats, budget)
        table.row([name, "time s", wide, single, wide / single], wide / single, Target(most=1.5),
                  check=np.array_equal(wide_model.transform(X), model.transform(alone)))
        wide_mb, alone_mb = (int(in_fresh_process(__file__, "--wide-child", case, side)[0]) / 2**20
                             for side in ("wide", "alone"))
        table.row([name, "added MB", wide_mb, alone_mb, wide_mb / alone_mb], wide_mb / alone_mb, Target(most=1.5))
    return table.missed


# ---------------------------------------------------------------- memory


def memory_child(criterion, n):
    """Run in a fresh process: prints the resident memory one Train on n
    continuous samples adds at its peak, and the model's leaf count."""
    values, labels, targets = continuous_data(n)
    X = values[:, None]
    holder = []
    added = peak_added_bytes(lambda: holder.append(train_ours(X, FEATURE, labels, targets, criterion, 32)))
    print(added, holder[0].numLeaves)


def memory_table(n):
    table = Table(f"Resident memory added by Train on {n} continuous samples (32 leaves, fresh process each)",
                  [("criterion", 16, ""), ("added MB", 10, ".1f"), ("bytes/sample", 14, ".0f"),
                   ("leaves", 9, "")])
    for criterion in CRITERIA:
        added, leaves = map(int, in_fresh_process(__file__, "--memory-child", criterion, "--sizes", n))
        per_sample = added / n
        target = Target(most=300) if criterion == "absolute_error" and n >= 10**6 else None
        table.row([criterion, added / 2**20, per_sample, leaves], per_sample, target, unit=" B")
    return table.missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10**4, 10**5, 10**6])
    parser.add_argument("--repeats", type=int, default=5, help="most repetitions per measurement")
    parser.add_argument("--budget", type=float, default=20.0, help="seconds after which repetitions stop")
    parser.add_argument("--parts", nargs="+", choices=PARTS, default=PARTS, help="tables to print")
    parser.add_argument("--data", nargs="+", choices=sorted(DATA), default=["continuous", "grid"],
                        help="data of the training tables")
    parser.add_argument("--criteria", nargs="+", choices=CRITERIA, default=CRITERIA,
                        help="criteria of the training and indicator tables")
    parser.add_argument("--memory-child", metavar="CRITERION", help=argparse.SUPPRESS)
    parser.add_argument("--wide-child", nargs=2, metavar=("CASE", "SIDE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        memory_child(args.memory_child, max(args.sizes))
        return
    if args.wide_child:
        wide_child(*args.wide_child)
        return

    python = sys.version.split()[0]
    print(f"Rorevedazivu against scikit-learn {peer_version()}, NumPy {np.__version__}, Python {python}")
    largest = max(args.sizes)
    missed = 0
    if "training" in args.parts:
        for data in args.data:
            missed += training_table(data, args.sizes, args.repeats, args.budget, args.criteria)
    if "indicators" in args.parts:
        missed += indicators_table(args.sizes, args.repeats, args.budget, args.criteria)
    if "transform" in args.parts:
        missed += transform_table(largest, args.repeats, args.budget)
    if "wide" in args.parts:
        missed += wide_table(args.repeats, args.budget)
    if "memory" in args.parts:
        missed += memory_table(largest)
    print(f"\n{'every target met' if missed == 0 else f'{missed} target(s) missed or check(s) failed'}")


if __name__ == "__main__":
    main()
