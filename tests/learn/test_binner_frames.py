"""TreeBinner on pandas and polars DataFrames: same bins as on NumPy, categorical
columns by dtype, missing values of every library, set_output."""

import numpy as np
import pandas as pd
import polars as pl
import pytest

from helpers import CATEGORIES, make_data, numeric_part
from rorevedazivu_learn import TreeBinner


def as_polars(frame):
    return pl.from_pandas(frame.astype({"region": object}))


@pytest.mark.parametrize("library", ["pandas", "polars"])
def test_a_dataframe_bins_like_its_numpy_values_and_names_the_columns(library):
    frame, labels, _ = make_data(n=500, seed=7)
    numeric = frame[["income", "age", "children"]]
    X = numeric if library == "pandas" else as_polars(frame).select(["income", "age", "children"])
    binner = TreeBinner(max_leaf_nodes=6, pos_label="good").fit(X, labels)
    plain = TreeBinner(max_leaf_nodes=6, pos_label="good").fit(numeric_part(frame), labels)
    np.testing.assert_array_equal(binner.transform(X), plain.transform(numeric_part(frame)))
    assert list(binner.feature_names_in_) == ["income", "age", "children"]
    assert set(binner.thresholds_) == {"income", "age", "children"}
    for name, x_name in zip(binner.thresholds_, plain.thresholds_):
        np.testing.assert_array_equal(binner.thresholds_[name], plain.thresholds_[x_name])


def region_variants(frame):
    """The region column as every categorical kind of column we read."""
    region = frame["region"]
    ordered = pd.CategoricalDtype(["west", "south", "north", "east", "centre", "unused"])
    polars = as_polars(frame)
    return {
        "pandas str": frame,
        "pandas object": frame.astype({"region": object}),
        "pandas categorical": frame.assign(region=region.astype(ordered)),
        "polars string": polars,
        "polars categorical": polars.with_columns(pl.col("region").cast(pl.Categorical)),
        "polars enum": polars.with_columns(pl.col("region").cast(pl.Enum(list(ordered.categories)))),
        "numpy object": frame.astype({"region": object}).to_numpy(),
    }


def test_categorical_columns_bin_the_same_whatever_library_and_dtype():
    frame, labels, _ = make_data(n=600, seed=8)
    results = {}
    for kind, X in region_variants(frame).items():
        spec = [3] if kind == "numpy object" else "auto"
        binner = TreeBinner(categorical_features=spec, min_samples_leaf=5, pos_label="good").fit(X, labels)
        name = "x3" if kind == "numpy object" else "region"
        categories = binner.column_states_[3]["categories"]
        if kind.endswith(("categorical", "enum")) and kind != "polars categorical":
            # A column with an order of its own keeps it, without unobserved categories.
            assert categories == ["west", "south", "north", "east", "centre"], kind
        else:
            assert categories == sorted(CATEGORIES), kind
        if kind != "numpy object":
            assert binner.column_states_[0]["categories"] is None  # numeric columns stay numeric
        results[kind] = (binner.transform(X)[:, 3], sorted(map(sorted, binner.categories_[name])))
    first = next(iter(results.values()))
    for kind, (bins, groups) in results.items():
        # Numbering follows the split order, which follows the category order between
        # equal gains: compare which rows share a bin.
        assert groups == first[1], kind
        pairs = set(zip(bins.tolist(), first[0].tolist()))
        assert len(pairs) == len(set(bins.tolist())) == len(set(first[0].tolist())), kind


def test_missing_values_of_every_library_go_to_the_missing_value_bin():
    frame = pd.DataFrame({
        "count": pd.array([1, 2, None, 4, 5, None, 7, 8], dtype="Int64"),
        "share": [0.1, np.nan, 0.3, 0.4, np.inf, 0.6, -np.inf, 0.8],
        "kind": pd.array(["a", "b", None, "a", "b", pd.NA, "a", "b"], dtype="string"),
    })
    labels = np.array([0, 0, 1, 0, 1, 1, 0, 1])
    for X in (frame, pl.from_pandas(frame)):
        binner = TreeBinner(categorical_features="auto").fit(X, labels)
        bins = binner.transform(X)
        missing_bins = [len(binner.column_states_[j]["count"]) - 1 for j in range(3)]
        np.testing.assert_array_equal(bins[[2, 5], 0], missing_bins[0])
        np.testing.assert_array_equal(bins[[1, 4, 6], 1], missing_bins[1])
        np.testing.assert_array_equal(bins[[2, 5], 2], missing_bins[2])
        present = np.delete(bins, [2, 5], axis=0)
        assert (present[:, 0] < missing_bins[0]).all() and (present[:, 2] < missing_bins[2]).all()


@pytest.mark.parametrize("library, kind", [("pandas", pd.DataFrame), ("polars", pl.DataFrame)])
def test_set_output_returns_a_dataframe_with_the_input_names(library, kind):
    frame, labels, _ = make_data(n=300, seed=9)
    X = frame if library == "pandas" else as_polars(frame)
    binner = TreeBinner(categorical_features="auto", output="woe", pos_label="good").set_output(transform=library).fit(X, labels)
    out = binner.transform(X)
    assert isinstance(out, kind)
    assert list(out.columns) == list(frame.columns)
    np.testing.assert_array_equal(np.asarray(out), TreeBinner(categorical_features="auto", output="woe", pos_label="good")
                                  .fit(X, labels).transform(X))
    if library == "pandas":
        shuffled = frame.sample(frac=1.0, random_state=0)
        assert list(binner.transform(shuffled).index) == list(shuffled.index)


def test_prediction_output_keeps_the_label_dtype():
    frame, labels, _ = make_data(n=300, seed=10, classes=("low", "mid", "high"))
    binner = TreeBinner(output="prediction", categorical_features="auto").fit(frame, labels)
    out = binner.transform(frame)
    assert set(np.unique(out)) <= {"low", "mid", "high"}
    integer = TreeBinner(output="prediction").fit(numeric_part(frame), np.unique(labels, return_inverse=True)[1])
    assert integer.transform(numeric_part(frame)).dtype == np.int64
