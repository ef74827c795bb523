"""Categorical columns grouped by target order, rare and unknown categories, columns
and targets given in pandas' own types, and rows of weight 0."""

import numpy as np
import pandas as pd
import polars as pl
import pytest

from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._grouping import RARE_ROWS


def zip_like(n=3000, levels=40, seed=0):
    """A column of levels of unequal frequency (a few seen only a few times), each
    with its own default rate (the same for every seed), and the binary target."""
    rng = np.random.default_rng(seed)
    frequency = 1 / np.arange(1, levels + 1)
    level = rng.choice(levels, size=n, p=frequency / frequency.sum())
    rate = 1 / (1 + np.exp(-np.random.default_rng(levels).normal(-2.5, 1.0, levels)))
    y = np.where(rng.random(n) < rate[level], "bad", "good")
    names = np.array([f"z{k:03d}" for k in range(levels)], dtype=object)
    return pd.DataFrame({"zip": names[level]}), y


@pytest.mark.parametrize("criterion", ["gini", "entropy", "squared_error", "absolute_error"])
def test_grouped_bins_are_runs_of_categories_in_target_order(criterion):
    frame, labels = zip_like(levels=120)
    y = labels if criterion in ("gini", "entropy") else (labels == "bad") * 3.0 + frame["zip"].str[-1].astype(float)
    event = "bad" if criterion in ("gini", "entropy") else None
    binner = TreeBinner(criterion, categorical_features="auto", max_leaf_nodes=6, min_samples_leaf=30,
                        pos_label=event).fit(frame, y)
    # The order by hand: weighted event rate (mean), rare levels pooled at their joint rate.
    outcome = (labels == "bad").astype(float) if criterion in ("gini", "entropy") else np.asarray(y, float)
    stats = pd.DataFrame({"zip": frame["zip"], "outcome": outcome}).groupby("zip")["outcome"].agg(["sum", "count"])
    rare = stats["count"] < RARE_ROWS
    stats["rate"] = stats["sum"] / stats["count"]
    stats.loc[rare, "rate"] = stats.loc[rare, "sum"].sum() / stats.loc[rare, "count"].sum()
    stats["unit"] = np.where(rare, stats.index[rare][0], stats.index)
    order = stats.sort_values(["rate", "unit"], kind="stable")
    ranks = dict(zip(order.index, np.cumsum(np.r_[True, order["unit"].to_numpy()[1:] != order["unit"].to_numpy()[:-1]])
                     - 1))
    # ... and the one-feature tree over those ranks, which the grouped column must equal.
    numeric = TreeBinner(criterion, max_leaf_nodes=6, min_samples_leaf=30, pos_label=event).fit(
        frame["zip"].map(ranks).to_frame().astype(float), y)
    np.testing.assert_array_equal(binner.transform(frame)[:, 0],
                                  numeric.transform(frame["zip"].map(ranks).to_frame().astype(float))[:, 0])
    groups = binner.categories_["zip"][:-1]
    for group in groups:
        held = {ranks[c] for c in group}
        assert held == set(range(min(held), max(held) + 1))
    assert rare.sum() >= 2
    assert len({b for b, group in enumerate(groups) for c in group if rare[c]}) == 1


def test_grouped_beats_the_chain_on_many_levels():
    from sklearn.metrics import roc_auc_score

    frame, labels = zip_like(n=20000, levels=300, seed=1)
    held, held_labels = zip_like(n=20000, levels=300, seed=2)
    scores = {}
    for method in ("grouped", "chain"):
        binner = TreeBinner(categorical_features="auto", categorical_method=method, max_leaf_nodes=8,
                            pos_label="bad", output="woe").fit(frame, labels)
        scores[method] = roc_auc_score(held_labels == "bad", -binner.transform(held)[:, 0])
    assert scores["grouped"] > scores["chain"] + 0.02


def test_plot_names_a_few_categories_per_bar_and_counts_the_others():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    frame, labels = zip_like(n=5000, levels=200)
    binner = TreeBinner(categorical_features="auto", max_leaf_nodes=4, pos_label="good").fit(frame, labels)
    ax = binner.plot("zip")
    texts = [label.get_text() for label in ax.get_xticklabels()]
    assert texts[-1] == "missing or unknown"
    for text, group in zip(texts[:-1], binner.categories_["zip"][:-1]):
        shown = text.split(", ... (")[0].split(", ")
        assert shown == [str(c) for c in group[:3]]
        if len(group) > 3:
            assert text.endswith(f"({len(group) - 3} more)")
    plt.close(ax.figure)


def test_unknown_and_missing_categories_go_to_the_missing_value_bin():
    frame, labels = zip_like(n=800, levels=8)
    frame.loc[::50, "zip"] = None
    binner = TreeBinner(categorical_features="auto", max_leaf_nodes=4, pos_label="good").fit(frame, labels)
    missing = len(binner.categories_["zip"]) - 1
    new = pd.DataFrame({"zip": ["z000", "never seen", None, np.nan]})
    bins = binner.transform(new)[:, 0]
    assert bins[0] < missing and bins[1:].tolist() == [missing] * 3
    assert binner.binning_table("zip")["categories"].iloc[-1] == "missing or unknown"


def test_several_classes_are_chained_and_grouping_them_is_refused():
    frame, labels = zip_like(n=900, levels=6)
    three = np.where(frame["zip"] < "z002", "c", labels)
    chained = TreeBinner(categorical_features="auto", max_leaf_nodes=4, min_samples_leaf=1).fit(frame, three)
    assert all(len(group) == 1 for group in chained.categories_["zip"][:-2])  # one category per bin, then the rest
    with pytest.raises(ValueError, match="categorical_method='grouped' orders categories"):
        TreeBinner(categorical_features="auto", categorical_method="grouped").fit(frame, three)


@pytest.mark.parametrize("make", [
    lambda n: pd.DataFrame({"when": pd.date_range("2020-01-01", periods=n), "x": np.arange(n) * 1.0}),
    lambda n: pd.DataFrame({"when": pd.to_timedelta(np.arange(n), unit="D"), "x": np.arange(n) * 1.0}),
    lambda n: pd.DataFrame({"when": pd.date_range("2020-01-01", periods=n, tz="UTC"), "x": np.arange(n) * 1.0}),
    lambda n: pl.DataFrame({"when": pl.date_range(pl.date(2020, 1, 1), pl.date(2020, 1, 1) + pl.duration(days=n - 1),
                                                  eager=True), "x": np.arange(n) * 1.0}),
    lambda n: np.arange(n).astype("datetime64[D]").reshape(-1, 1),
], ids=["pandas datetime", "pandas timedelta", "pandas datetime with zone", "polars date", "numpy datetime64"])
def test_dates_and_durations_are_refused_naming_the_column(make):
    X = make(60)
    y = np.arange(60) % 2
    with pytest.raises(TypeError, match="holds dates, times or durations.*days"):
        TreeBinner(categorical_features="auto").fit(X, y)


@pytest.mark.parametrize("values, dtype, labels", [
    ([True, False] * 50, "boolean", [False, True]),
    ([3, 7] * 50, "Int64", [3, 7]),
    ([3, 7] * 50, "UInt8", [3, 7]),
])
def test_nullable_targets_keep_their_labels(values, dtype, labels):
    X = np.arange(100, dtype=float)[:, None]
    binner = TreeBinner(max_leaf_nodes=2, output="prediction").fit(X, pd.Series(values, dtype=dtype))
    assert binner.classes_.tolist() == labels
    assert binner.transform(X).dtype == pd.Series(values, dtype=dtype).dtype.numpy_dtype
    with pytest.raises(ValueError, match="y holds missing values"):
        TreeBinner().fit(X, pd.Series(values[:-1] + [None], dtype=dtype))


@pytest.mark.parametrize("params", [
    dict(criterion="gini"),
    dict(criterion="entropy", categorical_method="chain", min_samples_leaf=1),
    dict(criterion="squared_error", max_leaf_nodes=5, special_values=[0.0]),
    dict(criterion="absolute_error", min_samples_leaf=0.1, monotonic_trend="auto"),
])
def test_rows_of_weight_zero_are_as_if_absent(params):
    rng = np.random.default_rng(3)
    n = 600
    frame = pd.DataFrame({"x": rng.normal(size=n).round(1), "zip": rng.choice(["a", "b", "c", "d"], n)})
    y = rng.random(n) < 0.3 if params["criterion"] in ("gini", "entropy") else rng.normal(size=n)
    weights = rng.integers(0, 3, n).astype(float)
    kept = weights > 0
    with_zeros = TreeBinner(categorical_features="auto", **params).fit(frame, y, sample_weight=weights)
    without = TreeBinner(categorical_features="auto", **params).fit(frame[kept], y[kept], sample_weight=weights[kept])
    for column in frame.columns:
        pd.testing.assert_frame_equal(with_zeros.binning_table(column), without.binning_table(column))
    np.testing.assert_array_equal(with_zeros.transform(frame), without.transform(frame))


@pytest.mark.parametrize("categorical", [False, True])
def test_a_class_carried_only_by_rows_of_weight_zero(categorical):
    # The top class weighs nothing: the trees see one class fewer than the binner knows.
    rng = np.random.default_rng(5)
    n = 300
    frame = pd.DataFrame({"x": rng.normal(size=n), "zip": rng.choice(["a", "b", "c"], n)})
    y = rng.integers(0, 3, n)
    weights = np.where(y == 2, 0.0, 1.0)
    binner = TreeBinner(categorical_features=["zip"] if categorical else None, min_samples_leaf=1,
                        max_leaf_nodes=4).fit(frame if categorical else frame[["x"]], y, sample_weight=weights)
    assert list(binner.classes_) == [0, 1, 2]
    again = TreeBinner.from_dict(binner.to_dict())
    X = frame if categorical else frame[["x"]]
    np.testing.assert_array_equal(again.transform(X), binner.transform(X))
    for column in X.columns:
        assert (binner.binning_table(column).filter(like="2").to_numpy(dtype=float) == 0).all()
