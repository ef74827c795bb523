"""Scorecard-ready bins: the constrained search over a column's tree bins, special
values, the event class and the WoE of empty bins, and the default limits."""

import itertools
import json
import math

import matplotlib
import numpy as np
import pandas as pd
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (after choosing the backend)

from helpers import make_data
from rorevedazivu_learn import TreeBinner

CLASS_CRITERIA = ["gini", "entropy"]


def credit_like(n=4000, seed=0):
    """A frame whose event rate zigzags around a falling trend in 'income', with NaN,
    a special code -1 in 'months' and integers with ties in 'months'."""
    rng = np.random.default_rng(seed)
    income = rng.lognormal(3, 0.6, n)
    months = rng.integers(0, 120, n).astype(float)
    months[rng.random(n) < 0.1] = -1.0
    income[rng.random(n) < 0.05] = np.nan
    logit = -2.0 - 0.8 * (np.nan_to_num(income, nan=20.0) - 20) / 10 + 0.3 * np.sin(months / 7) + (months == -1)
    y = np.where(rng.random(n) < 1 / (1 + np.exp(-logit)), "bad", "good")
    return pd.DataFrame({"income": income, "months": months}), y


def run_ends(thresholds, candidates):
    """Positions in the candidate thresholds where the merged bins end."""
    return [int(np.flatnonzero(candidates == t)[0]) for t in thresholds]


def weighted_impurity(stats, criterion):
    """The search's cost of bins of class weights: weight x Gini or entropy (bits) impurity."""
    weight = stats.sum(axis=1)
    shares = stats / weight[:, None]
    if criterion == "gini":
        return float((weight * (1 - (shares**2).sum(axis=1))).sum())
    with np.errstate(divide="ignore", invalid="ignore"):
        terms = np.where(shares > 0, -shares * np.log2(shares), 0.0)
    return float((weight * terms.sum(axis=1)).sum())


@pytest.mark.parametrize("criterion", CLASS_CRITERIA)
@pytest.mark.parametrize("trend", ["ascending", "descending", "peak", "valley", "auto"])
def test_merged_bins_are_the_best_runs_of_the_tree_bins_under_every_limit(criterion, trend):
    X, y = credit_like()
    limits = dict(criterion=criterion, max_leaf_nodes=9, min_samples_leaf=40, pos_label="bad")
    free = TreeBinner(**limits).fit(X, y)
    constraints = dict(monotonic_trend=trend, max_n_bins=5, min_bin_size=0.08, min_bin_n_event=15)
    merged = TreeBinner(**limits, **constraints).fit(X, y)
    candidates = free.thresholds_["income"]
    chosen = merged.thresholds_["income"]
    assert set(chosen) <= set(candidates)

    # Every partition of the candidates into runs, checked and costed independently.
    table = free.binning_table("income").iloc[:-1]
    stats = table[["weight_bad", "weight_good"]].to_numpy()
    m, total = len(stats), stats.sum()
    best = None
    for cuts in itertools.chain.from_iterable(itertools.combinations(range(1, m), k) for k in range(m)):
        bounds = [0, *cuts, m]
        runs = np.array([stats[a:b].sum(axis=0) for a, b in zip(bounds, bounds[1:])])
        rates = runs[:, 0] / runs.sum(axis=1)
        steps = np.sign(np.diff(rates))
        turns = {
            "ascending": [(steps > 0).all()],
            "descending": [(steps < 0).all()],
            "peak": [(steps[:k] > 0).all() and (steps[k:] < 0).all() for k in range(len(steps) + 1)],
            "valley": [(steps[:k] < 0).all() and (steps[k:] > 0).all() for k in range(len(steps) + 1)],
            "auto": [(steps > 0).all(), (steps < 0).all()],
        }[trend]
        feasible = (any(turns) and len(runs) <= 5 and (runs.sum(axis=1) >= 0.08 * total).all()
                    and (runs[:, 0] >= 15).all())
        if feasible:
            cost = weighted_impurity(runs, criterion)
            best = cost if best is None else min(best, cost)
    ends = run_ends(chosen, candidates)
    bounds = [0] + [e + 1 for e in ends]
    got = np.array([stats[a:b].sum(axis=0) for a, b in zip(bounds, bounds[1:])])
    assert weighted_impurity(got, criterion) == pytest.approx(best, rel=1e-12)

    merged_table = merged.binning_table("income")
    tree_bins = merged_table.iloc[: len(chosen)]
    assert (tree_bins["weight"] >= 0.08 * total * (1 - 1e-12)).all()
    assert len(chosen) <= 5
    rates = np.diff(tree_bins["event_rate"].to_numpy())
    if trend == "ascending":
        assert (rates > 0).all()
    if trend == "descending":
        assert (rates < 0).all()


@pytest.mark.parametrize("criterion", ["squared_error", "absolute_error"])
def test_regression_bins_follow_the_trend_of_the_mean(criterion):
    frame, _, target = make_data(n=1500, seed=4)
    binner = TreeBinner(criterion, monotonic_trend="auto", min_bin_size=0.1, min_samples_leaf=20).fit(
        frame[["income", "age"]], target)
    free = TreeBinner(criterion, max_leaf_nodes=256, min_samples_leaf=20).fit(frame[["income", "age"]], target)
    for column in ("income", "age"):
        table = binner.binning_table(column)
        n_tree_bins = len(binner.thresholds_[column])
        steps = np.sign(np.diff(table["mean"].to_numpy()[:n_tree_bins]))
        assert len(set(steps.tolist())) <= 1
        assert (table["weight"].iloc[:n_tree_bins] >= 0.1 * table["weight"].iloc[:n_tree_bins].sum() - 1e-9).all()
        assert set(binner.thresholds_[column]) <= set(free.thresholds_[column])
    # A merged bin predicts from its rows: the weighted mean, or the weighted median.
    income = frame["income"].to_numpy(np.float32)
    first = income <= binner.thresholds_["income"][0]
    expected = np.mean(target[first]) if criterion == "squared_error" else np.median(target[first])
    assert binner.binning_table("income")["prediction"].iloc[0] == pytest.approx(expected, rel=1e-5)


def test_infeasible_limits_give_one_bin_and_a_warning_naming_the_column():
    X, y = credit_like(n=500)
    with pytest.warns(UserWarning, match="Column 'income': no binning satisfies"):
        binner = TreeBinner(min_bin_n_event=10_000, max_leaf_nodes=8, pos_label="good").fit(X[["income"]], y)
    np.testing.assert_array_equal(binner.thresholds_["income"], [np.inf])
    assert binner.transform(X[["income"]]).max() == 1  # the one bin, then the missing-value bin


@pytest.mark.parametrize("method", ["grouped", "chain"])
def test_categorical_bins_group_categories_under_the_limits(method):
    frame, labels, _ = make_data(n=1200, seed=2)
    binner = TreeBinner(categorical_features=["region"], categorical_method=method, max_n_bins=2,
                        min_bin_size=0.2, pos_label="good").fit(frame, labels)
    groups = binner.categories_["region"]
    assert len(groups) == 3  # two groups of categories, then the missing-value bin
    assert sorted(sum(groups, [])) == sorted(set(frame["region"].dropna()))
    table = binner.binning_table("region")
    assert (table["weight"].iloc[:2] >= 0.2 * table["weight"].iloc[:2].sum()).all()
    by_category = frame["region"].map({c: b for b, members in enumerate(groups) for c in members}).fillna(2)
    np.testing.assert_array_equal(binner.transform(frame)[:, 3], by_category.to_numpy())


def test_special_values_get_their_own_bins_and_stay_out_of_the_tree():
    X, y = credit_like()
    special = X["months"] == -1
    limits = dict(max_leaf_nodes=6, min_samples_leaf=50, pos_label="good")
    binner = TreeBinner(**limits, special_values={"months": [-1, np.inf]}).fit(X, y)
    without = TreeBinner(**limits).fit(X[~special], y[~special])
    np.testing.assert_array_equal(binner.thresholds_["months"], without.thresholds_["months"])
    n_tree = len(without.thresholds_["months"])
    table = binner.binning_table("months")
    assert table["interval"].tolist()[n_tree:] == ["special -1", "special inf", "missing"]
    assert table["count"].tolist()[n_tree:] == [int(special.sum()), 0, 0]
    assert table["prediction"].iloc[n_tree] == pd.Series(y[special]).mode()[0]
    new = pd.DataFrame({"income": [1.0] * 4, "months": [-1.0, np.inf, -np.inf, -1.0000001]})
    bins = binner.transform(new)[:, 1]
    assert bins.tolist() == [n_tree, n_tree + 1, n_tree + 2, 0]
    assert binner.set_params(output="woe").transform(new)[1, 1] == 0.0  # the empty special bin is neutral
    loaded = TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict(), allow_nan=False)))
    np.testing.assert_array_equal(loaded.transform(new), binner.transform(new))
    ax = binner.plot("months")
    assert ax.get_xticklabels()[n_tree].get_text() == "special -1"
    plt.close(ax.figure)


def test_special_values_for_every_numeric_column_and_with_constraints():
    X, y = credit_like()
    binner = TreeBinner(special_values=[-1], monotonic_trend="descending", categorical_features=None,
                        pos_label="good").fit(X, y)
    assert "special -1" in binner.binning_table("months")["interval"].tolist()
    assert binner.binning_table("income")["count"].iloc[-2] == 0  # income has no -1


def test_pos_label_chooses_the_event_and_empty_bins_are_neutral():
    frame, labels, _ = make_data(n=800, seed=9, missing=0.0)
    with pytest.warns(UserWarning, match=r"pos_label is not set: 'good', the second of the classes \['bad', 'good'\]"):
        default = TreeBinner(max_leaf_nodes=5).set_params(output="woe").fit(frame[["income"]], labels)
    assert default.binning_table(0).attrs["iv"] == pytest.approx(default.iv_["income"])
    flipped = TreeBinner(max_leaf_nodes=5, pos_label="bad", output="woe").fit(frame[["income"]], labels)
    woe = default.transform(frame[["income"]])
    np.testing.assert_allclose(flipped.transform(frame[["income"]]), -woe, rtol=1e-12)
    assert flipped.iv_["income"] == pytest.approx(default.iv_["income"], rel=1e-12)
    table = flipped.binning_table(0)
    np.testing.assert_allclose(table["event_rate"].iloc[:-1], table["weight_bad"].iloc[:-1] / table["weight"].iloc[:-1])
    # No missing values in training: the missing-value bin has no weight, so WoE and IV 0.
    assert table["woe"].iloc[-1] == 0.0 and table["iv"].iloc[-1] == 0.0
    assert flipped.transform(pd.DataFrame({"income": [np.nan]}))[0, 0] == 0.0


@pytest.mark.parametrize("labels, event", [
    (np.array(["no", "yes"]), "yes"),
    (np.array(["good", "bad"], dtype=object), "good"),
    (pd.Series(["no", "yes"], dtype="string"), "yes"),
    (np.array([0, 1]), None),  # 1 is the event by its name, as True is
    (np.array([False, True]), None),
    (np.array(["a", "b", "c"]), None),  # no event class of WoE or IV to choose
])
def test_two_text_labels_without_pos_label_warn_naming_the_event_taken(labels, event):
    X = np.arange(60.0)[:, None]
    y = labels[np.arange(60) * len(labels) // 60] if isinstance(labels, np.ndarray) else labels.repeat(30)
    if event is None:
        TreeBinner().fit(X, y)
    else:
        with pytest.warns(UserWarning, match=rf"pos_label is not set: {event!r}.*Pass pos_label={event!r}") as caught:
            TreeBinner().fit(X, y)
        assert len(caught) == 1
        TreeBinner(pos_label=event).fit(X, y)  # no warning once chosen


def test_defaults_give_few_bins_and_little_information_on_noise():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(100_000, 2))
    y = rng.random(100_000) < 0.05
    binner = TreeBinner().fit(X, y)
    for name in ("x0", "x1"):
        assert len(binner.thresholds_[name]) <= 20
        assert binner.iv_[name] < 0.02


@pytest.mark.parametrize("params, y_kind, message", [
    (dict(monotonic_trend="ascending"), "three", "monotonic_trend='ascending' needs a binary or real target"),
    (dict(min_bin_n_event=3, criterion="squared_error"), "real", "min_bin_n_event counts the weight of events"),
    (dict(pos_label="maybe"), "labels", "pos_label='maybe' is not one of the classes"),
    (dict(pos_label="bad", criterion="squared_error"), "real", "pos_label chooses the event class"),
    (dict(special_values={"zone": [1]}), "labels", "special_values names columns \\['zone'\\]"),
    (dict(special_values={"region": [1]}, categorical_features=["region"]), "labels", "names categorical columns"),
    (dict(special_values=[np.nan]), "labels", "holds NaN"),
    (dict(special_values=[1.0, 1.00000001]), "labels", "equal in float32"),
    (dict(special_values=["a"]), "labels", "must hold numbers"),
    (dict(monotonic_trend="up"), "labels", "monotonic_trend"),
    (dict(min_bin_size=0.6), "labels", "min_bin_size"),
    (dict(min_bin_size=0), "labels", "min_bin_size"),
    (dict(max_n_bins=0), "labels", "max_n_bins"),
    (dict(min_samples_leaf=1.5), "labels", "min_samples_leaf"),
    (dict(min_samples_leaf=0.0), "labels", "min_samples_leaf"),
    (dict(min_bin_n_nonevent=-1), "labels", "min_bin_n_nonevent"),
    (dict(max_n_bins=5, max_leaf_nodes=5000), "labels", "max_leaf_nodes may be at most 2048"),
    # Past what the engine takes (64-bit sizes, finite floats): scikit-learn's refusal, not the engine's.
    (dict(max_leaf_nodes=2**64), "labels", "The 'max_leaf_nodes' parameter"),
    (dict(max_depth=2**64), "labels", "The 'max_depth' parameter"),
    (dict(min_samples_leaf=2**64), "labels", "The 'min_samples_leaf' parameter"),
    (dict(max_n_bins=2**64), "labels", "The 'max_n_bins' parameter"),
    (dict(min_gain=10**400), "labels", "The 'min_gain' parameter"),
    (dict(min_bin_n_event=10**400), "labels", "The 'min_bin_n_event' parameter"),
    (dict(min_bin_n_nonevent=10**400), "labels", "The 'min_bin_n_nonevent' parameter"),
    (dict(special_values=[10**400]), "labels", "special_values holds a number beyond the range of floats"),
])
def test_bad_constraints_are_refused_before_any_column_is_fitted(params, y_kind, message):
    frame, labels, target = make_data(n=300, seed=1)
    y = {"labels": labels, "real": target, "three": make_data(n=300, seed=1, classes=("a", "b", "c"))[1]}[y_kind]
    binner = TreeBinner(**{"categorical_features": ["region"], **params})
    with pytest.raises(ValueError, match=message):
        binner.fit(frame, y)
    assert not hasattr(binner, "thresholds_")


def test_fractional_min_samples_leaf_counts_the_rows_of_the_column_tree():
    rng = np.random.default_rng(5)
    x = rng.normal(size=1000)
    x[:500] = np.nan  # half the rows never enter the tree
    y = rng.random(1000) < 0.5
    binner = TreeBinner(min_samples_leaf=0.1).fit(x[:, None], y)
    counts = binner.binning_table(0)["count"].to_numpy()[:-1]
    assert counts.min() >= 50 and math.isclose(counts.sum(), 500)
