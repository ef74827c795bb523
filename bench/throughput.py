"""Throughput of Rorevedazivu and TreeBinner on large data, each figure printed
beside its target (bench/harness.py holds the generators, the timer and the
table; bench/compare_binners.py the 20-column table).

Parts (--parts):

- lightgbm: one exact tree of 32 leaves (minLeafSize 1, no minimum gain) on one
  continuous column of --rows rows, for gini, entropy and squared error, against
  LightGBM's histogram tree of 32 leaves (255 bins, one thread, one boosting
  round, learning rate 1, objective binary or regression after the criterion) in
  the same process, its Dataset construction timed with it: finding the bins of
  the column is part of its work, as sorting the column is part of ours. Both
  must grow 32 leaves. The binary target is class 2 of harness.continuous_data
  against the other two (about a third of events, 20% of the three-class labels
  replaced at random); the real target is continuous_data's noisy step.
  Absolute error has no row: LightGBM's L1 objective grows the tree on the signs
  of the gradients over its 255 histogram bins and computes no threshold's
  absolute error, so it is not the same job. Our absolute error is timed against
  scikit-learn's exact trees instead (bench/compare_with_trees.py).
- quantiles: TreeBinner(**BINNER, n_jobs=-1) fit, then transform, of the
  --columns x --rows table of compare_binners.make_data (continuous columns, noisy
  binary target), against scikit-learn's KBinsDiscretizer (32 quantile bins,
  ordinal codes) fit then transform of the same table, with its default row
  sample for the quantiles and, without target, on every row as we fit.
- overhead: TreeBinner(**BINNER, n_jobs=1).fit against the engine's own
  train call on each column, made as fit_column makes it, with the limits the
  package's own helpers derive from the binner's parameters.
- cores: TreeBinner(**BINNER) fit with n_jobs=1 against n_jobs=2.

Times are the best of up to --repeats rounds within --budget seconds (see
harness.best_times); a fit and its transform are timed apart, and their sum is
the time of fit then transform.

Run it with bench/run_throughput.sh, which builds the package and installs
LightGBM when it is missing (never a dependency of the package).
"""

import argparse
import os
import sys
from functools import partial

# Nothing timed here calls BLAS, but make_data does (a matrix product), and after
# it OpenBLAS's threads busy-wait on the other core: on a two-core machine that
# slows a single-threaded run by up to a third and takes the second core from
# n_jobs=2. Set before numpy loads.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import Rorevedazivu as rvz  # noqa: E402
from compare_binners import make_data, peer_available, session_groups, with_cores_used  # noqa: E402
from harness import Table, Target, best_times, continuous_data, is_classification, peer_version  # noqa: E402
from rorevedazivu_learn import TreeBinner  # noqa: E402
from rorevedazivu_learn._columns import Columns  # noqa: E402
from rorevedazivu_learn._engines import engine_class, leaf_count  # noqa: E402
from rorevedazivu_learn._settings import tree_limits  # noqa: E402
from rorevedazivu_learn._settings import fit_settings  # noqa: E402
from rorevedazivu_learn._targets import check_weights, encode_target  # noqa: E402

PARTS = ["lightgbm", "quantiles", "overhead", "cores"]
LEAVES = 32
# TreeBinner grows every column's tree as the lightgbm part grows one: 32 leaves,
# leaves of one row allowed, no minimum gain (the default leaf minimum of 5% of
# the rows would stop most trees near 20 leaves).
BINNER = {"max_leaf_nodes": LEAVES, "min_samples_leaf": 1, "min_gain": 0.0}
HISTOGRAM_BINS = 255
FEATURE = np.array([0], dtype=np.uint64)
# The criteria of the lightgbm part and LightGBM's objective for each. Not absolute
# error: LightGBM's L1 objective is not the same job (ABSOLUTE_ERROR_NOTE).
PEER_OBJECTIVE = {"gini": "binary", "entropy": "binary", "squared_error": "regression"}
ABSOLUTE_ERROR_NOTE = ("absolute_error has no row: LightGBM's L1 objective grows its tree on the signs of the "
                       f"gradients over {HISTOGRAM_BINS} histogram bins and computes no threshold's absolute error, "
                       "so it is not the same job; bench/compare_with_trees.py (bench/run.sh) times our absolute "
                       "error against scikit-learn's exact trees")
PEER_TARGET = Target(least=2.5)
QUANTILE_TARGET = Target(least=1.0)
OVERHEAD_TARGET = Target(most=1.1)
CORES_TARGET = Target(least=1.8)


def machine_load():
    return ", ".join(f"{load:.1f}" for load in os.getloadavg())


# ---------------------------------------------------------------- one tree against LightGBM


def exact_tree_leaves(X, y, criterion):
    """Our exact tree of LEAVES leaves on column 0 of X; its leaf count."""
    limits = dict(minLeafSize=1, minGainSplit=0.0, maxLeafNodes=LEAVES)
    if is_classification(criterion):
        model = rvz.UnivariateClassificationDiscretizer(criterion)
        model.Train(X, FEATURE, y, 2, **limits)
    else:
        model = rvz.UnivariateRegressionDiscretizer(criterion)
        model.Train(X, FEATURE, y, **limits)
    return model.numLeaves


def histogram_tree_leaves(X, y, criterion):
    """LightGBM's histogram tree of LEAVES leaves, from building its Dataset (the
    bins of the column) to the trained booster; its leaf count (reading it back
    takes under a millisecond)."""
    import lightgbm as lgb

    params = {"objective": PEER_OBJECTIVE[criterion], "num_leaves": LEAVES, "num_threads": 1, "min_data_in_leaf": 1,
              "min_sum_hessian_in_leaf": 0, "learning_rate": 1, "max_bin": HISTOGRAM_BINS, "verbose": -1}
    dataset = lgb.Dataset(X, y, params={"max_bin": HISTOGRAM_BINS, "num_threads": 1, "verbose": -1})
    booster = lgb.train(params, dataset, num_boost_round=1)
    return booster.dump_model()["tree_info"][0]["num_leaves"]


def lightgbm_table(rows, repeats, budget):
    import lightgbm as lgb

    table = Table(f"One tree of {LEAVES} leaves on one continuous column: exact (ours) against LightGBM "
                  f"{lgb.__version__}'s histogram of {HISTOGRAM_BINS} bins, Dataset included (ratio = peer / ours)",
                  [("criterion", 16, ""), ("N", 9, ""), ("ours s", 10, ".4f"), ("peer s", 10, ".4f"),
                   ("ratio", 8, ".1f"), ("leaves", 8, ""), ("peer", 8, "")])
    values, labels, targets = continuous_data(rows)
    X = values[:, None]
    binary = (labels == 2).astype(np.uint64)
    for criterion in PEER_OBJECTIVE:
        y = binary if is_classification(criterion) else targets
        (ours, our_leaves), (peer, leaves) = best_times(
            [lambda: exact_tree_leaves(X, y, criterion), lambda: histogram_tree_leaves(X, y, criterion)],
            repeats, budget)
        table.row([criterion, rows, ours, peer, peer / ours, our_leaves, leaves], peer / ours, PEER_TARGET,
                  check=our_leaves == leaves == LEAVES)
    print(f"note: {ABSOLUTE_ERROR_NOTE}")
    return table.missed


# ---------------------------------------------------------------- whole table against quantile bins


def quantile_binner(**options):
    from sklearn.preprocessing import KBinsDiscretizer

    # The quantile method is named so that every scikit-learn version bins alike:
    # it is the default now, while earlier versions warned without it and used "linear".
    return KBinsDiscretizer(n_bins=LEAVES, strategy="quantile", encode="ordinal",
                            quantile_method="averaged_inverted_cdf", **options)


def fit_and_transform_runs(make, X, y):
    """Runs timing make().fit(X, y) and the fitted estimator's transform(X) apart,
    and the fitted estimator."""
    fitted = make().fit(X, y)
    return [lambda: make().fit(X, y), lambda: fitted.transform(X)], fitted


def quantiles_table(X, y, repeats, budget):
    rows, columns = X.shape
    table = Table(f"Fit then transform of {columns} continuous columns x {rows} rows "
                  f"(ratio = peer's fit + transform / ours)",
                  [("tool", 52, ""), ("fit s", 9, ".3f"), ("transform s", 13, ".3f"), ("total s", 9, ".3f"),
                   ("ratio", 8, ".2f"), ("bins", 7, "d")])
    sides = {
        f"TreeBinner max_leaf_nodes={LEAVES} n_jobs=-1": partial(TreeBinner, **BINNER, n_jobs=-1),
        "KBinsDiscretizer quantile, default row sample": quantile_binner,
        "KBinsDiscretizer quantile, every row": partial(quantile_binner, subsample=None),
    }
    runs, fitted = [], []
    for make in sides.values():
        side_runs, estimator = fit_and_transform_runs(make, X, y)
        runs += side_runs
        fitted.append(estimator)
    timed = best_times(runs, repeats, budget)
    ours_total = timed[0][0] + timed[1][0]
    for i, (name, estimator) in enumerate(zip(sides, fitted)):
        (fit, _), (transform, out) = timed[2 * i], timed[2 * i + 1]
        total = fit + transform
        bins = (sum(len(t) for t in estimator.thresholds_.values()) if i == 0
                else int(estimator.n_bins_.sum()))
        table.row([name, fit, transform, total, total / ours_total, bins], total / ours_total,
                  QUANTILE_TARGET if i == 1 else None, check=out.shape == X.shape)
    return table.missed


# ---------------------------------------------------------------- overhead over the engine


def engine_calls(binner, X, y):
    """Callables making the engine's train call of binner.fit(X, y) on each numeric
    column, with the values, target, weights and limits fit_column gives it, built
    by the package's own helpers; each returns the leaf count."""
    criterion = binner.criterion
    target, classes = encode_target(y, criterion, len(X))
    weights = check_weights(None, len(X))
    names = [f"x{j}" for j in range(X.shape[1])]
    settings = fit_settings(binner, classes, names, [False] * len(names))
    labels = (settings["num_classes"],) if is_classification(criterion) else ()
    columns = Columns(X, names, False)

    def call(values, limits):
        engine = engine_class(False, criterion)(criterion)
        engine.train(values, np.zeros(1, dtype=np.uint64), target, *labels, **limits, sample_weight=weights)
        return engine.num_leaves

    calls = []
    for j in range(len(names)):
        values = columns.numeric(j)
        limits = tree_limits(settings["limits"], weights[np.isfinite(values[:, 0])], settings["constraints"])
        calls.append(lambda values=values, limits=limits: call(values, limits))
    return calls


def fitted_leaves(binner):
    return sum(leaf_count(column["engine"]) for column in binner.column_states_)


def overhead_table(X, y, repeats, budget):
    rows, columns = X.shape
    make = partial(TreeBinner, **BINNER, n_jobs=1)
    calls = engine_calls(make(), X, y)
    table = Table(f"TreeBinner fit against the engine's train calls alone, {columns} columns x {rows} rows, "
                  "one thread (ratio = time / engine's)",
                  [("side", 44, ""), ("seconds", 10, ".3f"), ("ratio", 8, ".3f"), ("leaves", 8, "d")])
    (engine, engine_leaves), (ours, our_leaves) = best_times(
        [lambda: sum(call() for call in calls), lambda: fitted_leaves(make().fit(X, y))], repeats, budget)
    table.row(["engine train, column after column", engine, 1.0, engine_leaves])
    table.row([f"TreeBinner max_leaf_nodes={LEAVES} n_jobs=1 fit", ours, ours / engine, our_leaves], ours / engine,
              OVERHEAD_TARGET, check=our_leaves == engine_leaves)
    return table.missed


# ---------------------------------------------------------------- cores


def cores_table(X, y, repeats, budget):
    rows, columns = X.shape
    print(f"\ncores this process may run on: {len(os.sched_getaffinity(0))}; "
          f"load average (1, 5, 15 min): {machine_load()}")
    if session_groups() and os.getloadavg()[0] > len(os.sched_getaffinity(0)):
        print("note: the kernel shares CPU time between sessions (sched_autogroup) and other sessions are busy, "
              "so the speed-up of n_jobs=2 is only measurable on an otherwise idle machine")
    table = Table(f"TreeBinner max_leaf_nodes={LEAVES} fit of {columns} columns x {rows} rows by threads "
                  "(speed-up = n_jobs=1 time / this one; cores = CPU seconds per second of the last run)",
                  [("n_jobs", 10, ""), ("seconds", 10, ".3f"), ("speed-up", 10, ".2f"), ("leaves", 8, "d"),
                   ("cores", 7, ".2f")])

    def fit_leaves(n_jobs):
        return fitted_leaves(TreeBinner(**BINNER, n_jobs=n_jobs).fit(X, y))

    (serial, (serial_leaves, serial_cores)), (parallel, (parallel_leaves, parallel_cores)) = best_times(
        [with_cores_used(lambda: fit_leaves(1)), with_cores_used(lambda: fit_leaves(2))], repeats, budget)
    table.row([1, serial, 1.0, serial_leaves, serial_cores])
    table.row([2, parallel, serial / parallel, parallel_leaves, parallel_cores], serial / parallel, CORES_TARGET,
              check=parallel_leaves == serial_leaves)
    return table.missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--columns", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=5, help="most repetitions per measurement")
    parser.add_argument("--budget", type=float, default=30.0, help="seconds after which repetitions stop")
    parser.add_argument("--parts", nargs="+", choices=PARTS, default=PARTS, help="tables to print")
    arguments = parser.parse_args()
    rows, repeats, budget = arguments.rows, arguments.repeats, arguments.budget

    print(f"Rorevedazivu against scikit-learn {peer_version()}, NumPy {np.__version__}, "
          f"Python {sys.version.split()[0]}; {len(os.sched_getaffinity(0))} cores for this process, "
          f"load average (1, 5, 15 min) at start: {machine_load()}")
    missed = 0
    if "lightgbm" in arguments.parts:
        if peer_available("lightgbm"):
            missed += lightgbm_table(rows, repeats, budget)
        else:
            print("\nlightgbm: not installed here (bench/run_throughput.sh installs it when PyPI is reachable)")
    if set(arguments.parts) & {"quantiles", "overhead", "cores"}:
        X, y = make_data(rows, arguments.columns)
        if "quantiles" in arguments.parts:
            missed += quantiles_table(X, y, repeats, budget)
        if "overhead" in arguments.parts:
            missed += overhead_table(X, y, repeats, budget)
        if "cores" in arguments.parts:
            missed += cores_table(X, y, repeats, budget)
    print(f"\nload average (1, 5, 15 min) at end: {machine_load()}")
    print(f"{'every target met' if missed == 0 else f'{missed} target(s) missed or check(s) failed'}")


if __name__ == "__main__":
    main()
