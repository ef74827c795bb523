"""Bins features of two public data sets with all four discretizers and prints the bins,
then bins a whole DataFrame with TreeBinner: binning tables with weight of evidence and
information value, and a plot written to a PNG file; last, scorecard-ready bins of a
credit-like column (a monotonic trend, a minimum bin size and a special value) beside
the tree's own bins, with their picture.

Data: scikit-learn's breast-cancer (classification) and diabetes (regression) sets,
which ship inside its package. About 5% of each feature's values are replaced by NaN
so that the missing-value bin has members.
"""

import sqlite3
from pathlib import Path

import matplotlib

import numpy as np
import pandas as pd
from sklearn.datasets import load_breast_cancer, load_diabetes

import Rorevedazivu as rvz
from rorevedazivu_learn import TreeBinner

PLOT_DIRECTORY = Path(__file__).resolve().parent.parent / "build" / "demo"

RNG = np.random.default_rng(2026)


def with_missing(column, fraction=0.05):
    column = column.astype(np.float32)
    column[RNG.random(column.shape) < fraction] = np.nan
    return column


def cut_points(values, bins):
    """Upper bound of each value bin: the midpoint between neighbouring bins, as the tree cuts."""
    tops = [float(values[b].max()) for b in bins]
    bottoms = [float(values[b].min()) for b in bins]
    return [0.5 * top + 0.5 * bottom for top, bottom in zip(tops[:-1], bottoms[1:])] + [np.inf]


def print_table(title, labels, model, target, criterion, prediction_format, empty_last_bin=None):
    """One row per bin, the last bin (missing values, or rows with no category) last.
    An empty last bin is left out with empty_last_bin saying why."""
    members = model.getInSampleDiscretizations()
    weights = model.getLeafNodeWeights()
    predictions = list(model.getBinPredictions()) + [own_prediction(target[members[-1]], criterion)]
    print(f"\n{title}\n{'bin':>4}  {'interval or category':<34}{'count':>7}{'weight':>9}  prediction")
    for b, (label, rows, weight) in enumerate(zip(labels, members, weights)):
        if b == len(members) - 1 and len(rows) == 0:
            print(f"{b:>4}  {empty_last_bin}")
            continue
        print(f"{b:>4}  {label:<34}{len(rows):>7}{weight:>9.1f}  {prediction_format(predictions[b])}")


def own_prediction(target, criterion):
    """What rows predict, as a tree's bin does: the majority class (the lowest label on
    ties), the mean or the median. The module predicts for the tree's bins only; the
    last bin's prediction is made here from its own training rows, as TreeBinner makes it."""
    if len(target) == 0:
        return None
    if criterion in ("gini", "entropy"):
        return int(np.argmax(np.bincount(target.astype(np.int64))))
    return float(np.mean(target) if criterion == "squared_error" else np.median(target))


def value_bins(feature_name, values, model):
    tree_bins = model.getInSampleDiscretizations()[:-1]
    uppers = cut_points(values, tree_bins)
    lowers = [-np.inf] + uppers[:-1]
    labels = [f"{feature_name} in ({lo:.4g}, {hi:.4g}]" for lo, hi in zip(lowers, uppers)]
    return labels + [f"{feature_name} missing"]


CHAIN_ORDER = "\n      bins in the order the tree split the bands off, one a bin; the bands left over share the last"
NO_BAND = "(rows with no age band: none in training, as every patient has one; new rows without one land here)"


def category_bins(names, onehot, model):
    bins = model.getInSampleDiscretizations()
    labels = []
    for rows in bins[:-2]:
        active = np.flatnonzero((onehot[rows] >= 0.5).all(axis=0))
        labels.append(names[active[0]])
    rest = np.flatnonzero((onehot[bins[-2]] >= 0.5).any(axis=0))
    return labels + [", ".join(names[i] for i in rest) or "(empty)", "no age band"]


def module_tables():
    print("The module's bins, the missing-value bin last. The module predicts for the tree's bins; the last bin's\n"
          "prediction is what its own training rows give (majority class, mean or median), as TreeBinner gives it.")
    univariate_classification()
    univariate_regression()
    categorical_classification()
    categorical_regression()


def univariate_classification():
    data = load_breast_cancer()
    column = list(data.feature_names).index("worst concave points")
    values = with_missing(data.data[:, column])
    labels = {0: "malignant", 1: "benign"}
    for criterion in ("gini", "entropy"):
        model = rvz.UnivariateClassificationDiscretizer(criterion)
        model.Train(values.reshape(-1, 1), [0], data.target.astype(np.uint64), 2, minLeafSize=20,
                    maxLeafNodes=6)
        print_table(f"Breast cancer: 'worst concave points' against diagnosis ({criterion})",
                    value_bins("value", values, model), model, data.target, criterion, lambda p: labels[int(p)])


def univariate_regression():
    data = load_diabetes(scaled=False)
    column = list(data.feature_names).index("bmi")
    values = with_missing(data.data[:, column])
    for criterion in ("squared_error", "absolute_error"):
        model = rvz.UnivariateRegressionDiscretizer(criterion)
        model.Train(values.reshape(-1, 1), [0], data.target.astype(np.float32), minLeafSize=25,
                    maxLeafNodes=6)
        print_table(f"Diabetes: body-mass index against disease progression ({criterion})",
                    value_bins("bmi", values, model), model, data.target, criterion, lambda p: f"{p:.1f}")


def age_bands():
    """One-hot encoded age decades of the diabetes patients."""
    data = load_diabetes(scaled=False)
    age = data.data[:, list(data.feature_names).index("age")]
    decades = (age // 10 * 10).astype(int)
    names = [f"age {d}-{d + 9}" for d in np.unique(decades)]
    onehot = (decades[:, None] == np.unique(decades)[None, :]).astype(np.float32)
    return data, names, onehot


def categorical_classification():
    data, names, onehot = age_bands()
    high = (data.target > np.median(data.target)).astype(np.uint64)
    model = rvz.CategoricalClassificationDiscretizer("gini")
    model.Train(onehot, np.arange(onehot.shape[1]), high, 2, minLeafSize=10)
    print_table("Diabetes: age band against above-median progression (gini)" + CHAIN_ORDER,
                category_bins(names, onehot, model), model, high, "gini", lambda p: "above" if p else "below",
                NO_BAND)


def categorical_regression():
    data, names, onehot = age_bands()
    for criterion in ("squared_error", "absolute_error"):
        model = rvz.CategoricalRegressionDiscretizer(criterion)
        model.Train(onehot, np.arange(onehot.shape[1]), data.target.astype(np.float32), minLeafSize=10)
        print_table(f"Diabetes: age band against disease progression ({criterion})" + CHAIN_ORDER,
                    category_bins(names, onehot, model), model, data.target, criterion, lambda p: f"{p:.1f}",
                    NO_BAND)


def tree_binner():
    """Every column of a DataFrame at once: three numeric columns and a string column,
    each with missing values, against the diagnosis."""
    data = load_breast_cancer(as_frame=True)
    frame = pd.DataFrame({name: with_missing(data.data[name].to_numpy())
                          for name in ("worst concave points", "worst area", "mean texture")})
    bands = pd.qcut(data.data["mean smoothness"], 3, labels=["smooth", "medium", "rough"]).astype(object)
    frame["smoothness band"] = bands.where(RNG.random(len(bands)) >= 0.05, None)
    diagnosis = np.where(data.target == 0, "malignant", "benign")

    binner = TreeBinner(max_leaf_nodes=6, min_samples_leaf=20, categorical_features="auto").fit(frame, diagnosis)
    print(f"\nTreeBinner on a DataFrame of {frame.shape[0]} rows against the diagnosis (gini); "
          f"event = {str(binner.classes_[1])!r}")
    print("\nSummary of every column")
    print(binner.summary().to_string(index=False, float_format=lambda value: f"{value:.3f}"))
    for column in ("worst concave points", "smoothness band"):
        table = binner.binning_table(column)
        print(f"\nBinning table of {column!r} (IV {table.attrs['iv']:.3f})")
        print(table.to_string(index=False, float_format=lambda value: f"{value:.3f}"))

    matplotlib.use("Agg")  # files only: no window
    ax = binner.plot("worst concave points")
    PLOT_DIRECTORY.mkdir(parents=True, exist_ok=True)
    path = PLOT_DIRECTORY / "tree_binner_worst_concave_points.png"
    ax.figure.savefig(path, dpi=120)
    print(f"\nPlot of 'worst concave points' written to {path}")

    # The same scores in a database: one SELECT, checked here against transform on SQLite.
    with sqlite3.connect(":memory:") as database:
        frame.to_sql("patients", database, index=False)
        query = binner.to_sql("patients", output="woe")
        scored = np.array(database.execute(query).fetchall(), dtype=float)
    agrees = np.array_equal(scored, binner.set_params(output="woe").transform(frame))
    print(f"\nto_sql: {len(query.splitlines())} lines of SQL score the {len(scored)} rows in SQLite; "
          f"equal to transform: {agrees}")
    print("\n".join(query.splitlines()[:4]) + "\n  ...")


def scorecard_bins():
    """A credit-like column whose default rate falls with income, noisily, plus a code
    -1 for "not declared": the tree's bins zigzag; with a monotonic trend and a
    minimum bin size they fall steadily, and the code gets a bin of its own."""
    rng = np.random.default_rng(7)
    n = 20_000
    income = rng.lognormal(3.5, 0.5, n)
    income[rng.random(n) < 0.04] = -1.0
    income[rng.random(n) < 0.03] = np.nan
    risk = np.where(income == -1, 0.12, 0.02 + 0.1 / (1 + np.nan_to_num(income, nan=33.0) / 15))
    default = np.where(rng.random(n) < risk, "bad", "good")
    frame = pd.DataFrame({"income": income})

    tree = TreeBinner(criterion="entropy", max_leaf_nodes=12, min_samples_leaf=0.03, pos_label="bad")
    constrained = TreeBinner(criterion="entropy", max_leaf_nodes=12, min_samples_leaf=0.03, pos_label="bad",
                             monotonic_trend="auto", min_bin_size=0.05, special_values=[-1])
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(1, 2, figsize=(13, 4.8), layout="constrained")
    for binner, title, ax in ((tree, "the tree's bins", axes[0]), (constrained, "scorecard-ready bins", axes[1])):
        binner.fit(frame, default)
        table = binner.binning_table("income")
        print(f"\nincome against default, event 'bad': {title} (IV {table.attrs['iv']:.3f})")
        columns = ["bin", "interval", "count", "event_rate", "woe", "iv"]
        print(table[columns].to_string(index=False, float_format=lambda value: f"{value:.3f}"))
        binner.plot("income", ax=ax).set_title(f"income: {title}")
    path = PLOT_DIRECTORY / "scorecard_income.png"
    PLOT_DIRECTORY.mkdir(parents=True, exist_ok=True)
    figure.savefig(path, dpi=110)
    print(f"\nThe two binnings of 'income' side by side written to {path}")


if __name__ == "__main__":
    module_tables()
    tree_binner()
    scorecard_bins()
