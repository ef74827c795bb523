"""Binning tables, weight of evidence, the missing-value bin's prediction, and plots."""

import json
import sys

import matplotlib
import numpy as np
import pandas as pd
import pytest

import Rorevedazivu as rvz
from helpers import event_label, make_data
from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._fit import weighted_median

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (after choosing the backend)


@pytest.fixture
def binary():
    frame, labels, _ = make_data(n=900, seed=30)
    weights = np.random.default_rng(30).uniform(0.5, 2.0, len(frame))
    binner = TreeBinner("entropy", max_leaf_nodes=5, categorical_features="auto", pos_label="good")
    binner.fit(frame, labels, weights)
    return binner, frame, labels, weights


def test_binary_table_counts_weights_and_woe_follow_the_documented_formula(binary):
    binner, frame, labels, weights = binary
    assert list(binner.classes_) == ["bad", "good"]  # event: "good"
    bins = binner.transform(frame)
    woe = binner.set_params(output="woe").transform(frame)
    for j, name in enumerate(frame.columns):
        table = binner.binning_table(name)
        n_bins = len(table)
        assert list(table["bin"]) == list(range(n_bins))
        assert table.iloc[-1][("categories" if name == "region" else "interval")] in ("missing", "missing or unknown")
        events = np.bincount(bins[:, j], weights * (labels == "good"), minlength=n_bins)
        non_events = np.bincount(bins[:, j], weights * (labels == "bad"), minlength=n_bins)
        np.testing.assert_array_equal(table["count"], np.bincount(bins[:, j], minlength=n_bins))
        np.testing.assert_allclose(table["weight"], events + non_events, rtol=1e-6)
        np.testing.assert_allclose(table["weight_good"], events, rtol=1e-6)
        np.testing.assert_allclose(table["event_rate"], events / (events + non_events), rtol=1e-6)
        a = 0.5
        share_non = (non_events + a) / (non_events.sum() + a * n_bins)
        share_event = (events + a) / (events.sum() + a * n_bins)
        np.testing.assert_allclose(table["woe"], np.log(share_non / share_event), rtol=1e-6)
        np.testing.assert_allclose(table["iv"], (share_non - share_event) * np.log(share_non / share_event),
                                   rtol=1e-6)
        assert table.attrs["iv"] == pytest.approx(table["iv"].sum()) == pytest.approx(binner.iv_[name])
        np.testing.assert_array_equal(woe[:, j], table["woe"].to_numpy()[bins[:, j]])
    # Positive WoE: fewer events than average.
    table = binner.binning_table("income")
    overall = (labels == "good") @ weights / weights.sum()
    assert ((table["woe"] > 0) == (table["event_rate"] < overall)).all()


def test_regression_and_multiclass_tables_hold_their_statistics():
    frame, labels, target = make_data(n=700, seed=31, classes=("x", "y", "z"))
    regression = TreeBinner("squared_error", max_leaf_nodes=4).fit(frame[["income"]], target)
    bins = regression.transform(frame[["income"]])[:, 0]
    table = regression.binning_table("income")
    for b in range(len(table)):
        values = target[bins == b].astype(np.float64)
        assert table["mean"][b] == pytest.approx(values.mean(), rel=1e-9)
        assert table["std"][b] == pytest.approx(values.std(), rel=1e-6)
    assert {"woe", "iv", "event_rate"}.isdisjoint(table.columns)
    multiclass = TreeBinner(max_leaf_nodes=4).fit(frame[["income"]], labels).binning_table(0)
    assert {"weight_x", "weight_y", "weight_z"} <= set(multiclass.columns)
    assert "woe" not in multiclass.columns and "iv" not in multiclass.attrs


def single_bin_prediction(criterion, values, weights):
    """What the core predicts for a bin holding these targets: a constant column has one bin."""
    model = rvz.UnivariateRegressionDiscretizer(criterion)
    model.Train(np.zeros((len(values), 1), np.float32), [0], values.astype(np.float32), sample_weight=weights)
    return float(model.getBinPredictions()[0])


@pytest.mark.parametrize("values, weights", [
    ([1.0, 3.0], [1.0, 1.0]),  # an exact half split: the midpoint
    ([1.0, 3.0, 3.0, 7.0], [0.5, 0.5, 0.5, 0.5]),
    ([5.0, 1.0, 2.0], [1.0, 2.0, 0.5]),
    ([2.0, 2.0, 9.0], [0.0, 1.0, 1.0]),  # a zero weight still makes its value present
    (list(np.random.default_rng(3).normal(size=41)), list(np.random.default_rng(4).uniform(0, 2, 41))),
])
def test_weighted_median_is_the_cores(values, weights):
    values, weights = np.array(values, np.float32), np.array(weights, np.float32)
    assert weighted_median(values.astype(np.float64), weights) == pytest.approx(
        single_bin_prediction("absolute_error", values, weights), rel=1e-6)


@pytest.mark.parametrize("criterion, labels, expected", [
    ("gini", ["b", "a", "b", "a", "b", "a"], "a"),  # missing rows b, a tie: the lowest label
    ("gini", ["a", "a", "b", "a", "b", "b"], "b"),
    ("squared_error", [1.0, 2.0, 3.0, 4.0, 10.0, 20.0], 15.0),
    ("absolute_error", [1.0, 2.0, 3.0, 4.0, 10.0, 20.0], 15.0),
])
def test_the_missing_value_bin_predicts_from_its_own_rows(criterion, labels, expected):
    X = np.array([[1.0], [2.0], [3.0], [4.0], [np.nan], [np.inf]])
    binner = TreeBinner(criterion, output="prediction", pos_label="b" if criterion == "gini" else None)
    binner.fit(X, np.array(labels))
    assert binner.transform([[np.nan]])[0, 0] == expected
    assert binner.binning_table(0)["prediction"].iloc[-1] == expected


@pytest.mark.parametrize("criterion, labels, expected", [
    ("gini", ["b", "a", "b", "b"], "b"),  # the majority of the column
    ("squared_error", [1.0, 2.0, 3.0, 10.0], 4.0),
    ("absolute_error", [1.0, 2.0, 3.0, 10.0], 2.5),
])
def test_a_missing_value_bin_without_rows_predicts_from_the_whole_column(criterion, labels, expected):
    binner = TreeBinner(criterion, output="prediction", pos_label="b" if criterion == "gini" else None)
    binner.fit([[1.0], [2.0], [3.0], [4.0]], np.array(labels))
    assert binner.transform([[np.nan]])[0, 0] == expected


def test_categorical_table_lists_the_categories_of_each_bin(binary):
    binner, *_ = binary
    table = binner.binning_table("region")
    listed = [", ".join(map(str, members)) for members in binner.categories_["region"][:-1]]
    assert list(table["categories"]) == listed + ["missing or unknown"]


def test_plot_draws_bins_apart_from_the_missing_value_bin(binary):
    binner, frame, labels, weights = binary
    try:
        ax = binner.plot("income")
        table = binner.binning_table("income")
        bars = ax.patches
        assert [bar.get_height() for bar in bars] == list(table["count"])
        centres = [bar.get_x() + bar.get_width() / 2 for bar in bars]
        assert np.allclose(np.diff(centres[:-1]), 1.0) and centres[-1] - centres[-2] > 1.0
        assert bars[-1].get_hatch() and bars[-1].get_facecolor() != bars[0].get_facecolor()
        assert ax.get_ylabel() and ax.get_xlabel()
        lines, references = target_lines(ax)
        np.testing.assert_allclose(np.concatenate([line.get_ydata() for line in lines]), table["event_rate"])
        assert [line.get_ydata()[0] for line in references] == pytest.approx(
            [table["weight_good"].sum() / table["weight"].sum()])
        _, given = plt.subplots()
        assert binner.plot("region", ax=given) is given
    finally:
        plt.close("all")


def test_plot_of_a_regression_shows_the_mean():
    frame, _, target = make_data(n=300, seed=32)
    binner = TreeBinner("absolute_error", max_leaf_nodes=3).fit(frame[["age"]], target)
    try:
        ax = binner.plot("age")
        lines, references = target_lines(ax)
        table = binner.binning_table("age")
        np.testing.assert_allclose(np.concatenate([line.get_ydata() for line in lines]), table["mean"])
        assert [line.get_ydata()[0] for line in references] == pytest.approx(
            [(table["mean"] * table["weight"]).sum() / table["weight"].sum()])
        assert "mean" in lines[0].axes.get_ylabel()
    finally:
        plt.close("all")


def target_lines(ax):
    """The lines of a plot's second axis: those of the bins' values, and the dashed
    references at the value over every training row."""
    line_axis = [other for other in ax.figure.axes if other is not ax][0]
    lines = line_axis.get_lines()
    return ([line for line in lines if line.get_gid() != "reference"],
            [line for line in lines if line.get_gid() == "reference"])


@pytest.mark.parametrize("criterion, classes, expected", [
    ("gini", ("bad", "good"), ["training rows", "event rate (good)", "event rate over all rows"]),
    ("gini", ("a", "b", "c"), ["training rows", "share of b", "share of c", "share over all rows"]),
    ("squared_error", None, ["training rows", "mean", "mean over all rows"]),
])
def test_plot_legend_names_the_bars_and_lines_and_stays_off_the_data(criterion, classes, expected):
    frame, labels, target = make_data(n=900, seed=33, classes=classes or ("bad", "good"))
    binner = TreeBinner(criterion, max_leaf_nodes=6, pos_label="good" if classes == ("bad", "good") else None)
    binner.fit(frame[["income"]], target if classes is None else labels)
    try:
        ax = binner.plot("income")
        ax.figure.canvas.draw()
        legend = [other for other in ax.figure.axes if other.get_legend()][0].get_legend()
        assert [text.get_text() for text in legend.get_texts()] == expected
        box = legend.get_window_extent()
        assert not any(box.overlaps(bar.get_window_extent()) for bar in ax.patches)
        lines, references = target_lines(ax)
        points = np.concatenate([line.get_xydata() for line in lines + references])
        inside = [box.contains(x, y) for x, y in lines[0].axes.transData.transform(points[np.isfinite(points[:, 1])])]
        assert not any(inside)
    finally:
        plt.close("all")


def test_plot_of_many_bins_keeps_its_width_and_labels_apart():
    frame, labels, _ = make_data(n=4000, seed=1)
    binner = TreeBinner(max_leaf_nodes=64, min_samples_leaf=5, min_weight_fraction_leaf=0,
                        pos_label="good").fit(frame[["income"]], labels)
    assert len(binner.thresholds_["income"]) == 64
    try:
        ax = binner.plot("income")
        assert ax.figure.get_figwidth() <= 12
        ax.figure.canvas.draw()
        shown = [label for label in ax.get_xticklabels() if label.get_text()]
        assert shown[-1].get_text() == "missing" and len(shown) < len(ax.get_xticks())
        boxes = [label.get_window_extent() for label in shown]
        assert not any(a.overlaps(b) for a, b in zip(boxes, boxes[1:]))
    finally:
        plt.close("all")


def test_table_is_a_dataframe_of_plain_columns(binary):
    binner, *_ = binary
    table = binner.binning_table(0)
    assert isinstance(table, pd.DataFrame)
    assert table["bin"].dtype.kind == "i" and table["count"].dtype.kind == "i"


@pytest.mark.parametrize("name, label", [("income", "interval"), ("region", "categories")])
def test_totals_row_sums_the_bins_and_gives_the_event_rate_of_all_rows(binary, name, label):
    binner, frame, labels, weights = binary
    plain = binner.binning_table(name)
    table = binner.binning_table(name, totals=True)
    pd.testing.assert_frame_equal(table.iloc[:-1].astype({"bin": np.int64}), plain)
    assert table["bin"].dtype == "Int64" and table.attrs == plain.attrs
    total = table.iloc[-1]
    assert pd.isna(total["bin"]) and total[label] == "total" and pd.isna(total["prediction"])
    assert np.isnan(total["woe"])
    assert total["count"] == len(frame)
    assert total["weight"] == pytest.approx(weights.sum(), rel=1e-6)
    assert total["weight_good"] == pytest.approx(weights[labels == "good"].sum(), rel=1e-6)
    assert total["weight_bad"] == pytest.approx(weights[labels == "bad"].sum(), rel=1e-6)
    assert total["event_rate"] == pytest.approx(np.average(labels == "good", weights=weights), rel=1e-6)
    assert total["iv"] == pytest.approx(binner.iv_[name])


def test_regression_totals_row_gives_the_mean_and_std_of_all_rows():
    frame, _, target = make_data(n=700, seed=33)
    weights = np.random.default_rng(33).uniform(0.5, 2.0, len(frame))
    table = TreeBinner("squared_error", max_leaf_nodes=4).fit(frame[["age"]], target, weights).binning_table(
        "age", totals=True)
    total = table.iloc[-1]
    y = target.astype(np.float64)
    mean = np.average(y, weights=weights)
    assert np.isnan(total["prediction"]) and table["prediction"].dtype.kind == "f"
    assert total["mean"] == pytest.approx(mean, rel=1e-6)
    assert total["std"] == pytest.approx(np.sqrt(np.average((y - mean) ** 2, weights=weights)), rel=1e-6)


@pytest.mark.parametrize("module, call, extra", [
    ("pandas", lambda binner, X, y: binner.binning_table(0), "pandas"),
    ("pandas", lambda binner, X, y: binner.summary(), "pandas"),
    ("matplotlib.pyplot", lambda binner, X, y: binner.plot(0), "plot"),
    ("tqdm.auto", lambda binner, X, y: binner.set_params(verbose=1).fit(X, y), "progress"),
])
def test_a_missing_optional_dependency_names_its_extra(binary, monkeypatch, module, call, extra):
    binner, X, y, _ = binary
    monkeypatch.setitem(sys.modules, module, None)  # as if it were not installed
    with pytest.raises(ImportError, match=rf"pip install 'rorevedazivu\[{extra}\]'"):
        call(binner, X, y)


@pytest.mark.parametrize("fill", [np.nan, -np.inf], ids=["nan", "-inf"])
@pytest.mark.parametrize("criterion", ["gini", "squared_error", "absolute_error"])
def test_a_column_without_a_finite_value_gets_an_empty_bin_and_a_warning_instead_of_failing_the_fit(fill, criterion):
    frame, labels, target = make_data(n=300, seed=21)
    frame = frame.assign(age=fill, months=np.where(np.arange(300) % 3 == 0, -1.0, fill))
    y = labels if criterion == "gini" else target
    with pytest.warns(UserWarning, match="has no finite value to bin") as caught:
        binner = TreeBinner(criterion, max_leaf_nodes=3, categorical_features=["region"],
                            special_values={"months": [-1]}, pos_label=event_label(criterion)).fit(frame, y)
    assert [str(w.message).split(":")[0] for w in caught] == [
        "Column 'age' has no finite value to bin", "Column 'months' has no finite value to bin besides its special values"]
    alone = TreeBinner(criterion, max_leaf_nodes=3, pos_label=event_label(criterion)).fit(frame[["income"]], y)
    bins = binner.transform(frame)
    np.testing.assert_array_equal(bins[:, 0], alone.transform(frame[["income"]])[:, 0])
    assert (bins[:, 1] == 1).all()  # the missing-value bin after the one empty tree bin
    np.testing.assert_array_equal(bins[:, 4], np.where(frame["months"] == -1, 1, 2))
    table = binner.binning_table("age")
    assert table["interval"].tolist() == ["(-inf, inf)", "missing"]
    assert table["count"].tolist() == [0, 300]
    assert table["prediction"][0] == table["prediction"][1]  # an empty bin predicts what every row does
    again = TreeBinner.from_dict(json.loads(json.dumps(binner.to_dict(), allow_nan=False)))
    np.testing.assert_array_equal(again.transform(frame), bins)
