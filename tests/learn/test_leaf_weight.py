"""The leaf limit in training weight: the engine's min_leaf_weight, refused before
anything changes when it is no weight, and TreeBinner's min_weight_fraction_leaf,
under which a row of integer weight k is binned as k repeats of it."""

import numpy as np
import pandas as pd
import pytest

from rorevedazivu_learn import TreeBinner, _engine

ENGINES = [(_engine.UnivariateClassification, "gini"), (_engine.UnivariateRegression, "squared_error"),
           (_engine.CategoricalClassification, "entropy"), (_engine.CategoricalRegression, "absolute_error")]


def trainings(engine, criterion):
    """Each way engine trains, as a function of (min_leaf_weight, sample_weight)."""
    rng = np.random.default_rng(0)
    n = 40
    classification = criterion in ("gini", "entropy")
    y = rng.integers(0, 2, n).astype(np.uint64) if classification else rng.normal(size=n).astype(np.float32)
    labels = (2,) if classification else ()
    X = rng.normal(size=(n, 1)).astype(np.float32)
    ways = [lambda weight, w: engine(criterion).train(X, np.zeros(1, np.uint64), y, *labels,
                                                      min_leaf_weight=weight, sample_weight=w)]
    if hasattr(engine, "train_codes"):
        codes = rng.integers(0, 5, n)
        ways.append(lambda weight, w: engine(criterion).train_codes(codes, 5, y, *labels, min_leaf_weight=weight,
                                                                    sample_weight=w))
    return ways, n


@pytest.mark.parametrize("engine,criterion", ENGINES, ids=[e.__name__ for e, _ in ENGINES])
def test_the_engine_refuses_a_leaf_weight_that_is_no_weight(engine, criterion):
    ways, n = trainings(engine, criterion)
    negative = np.ones(n, np.float32)
    negative[3] = -1
    for train in ways:
        for bad in (-1.0, float("nan"), float("inf")):
            with pytest.raises(ValueError, match=r"min_leaf_weight must be finite and >= 0, got (-1\.0|nan|inf)"):
                train(bad, None)
        for limit in (0.0, 2.0):  # negative weights are refused with or without a limit
            with pytest.raises(ValueError, match="sample_weight must be finite and not negative"):
                train(limit, negative)
        assert train(2.0, None) is not None


def weighted_and_repeated(seed):
    """Rows with integer weights 1..3, and the same rows repeated that many times."""
    rng = np.random.default_rng(seed)
    n = 600
    frame = pd.DataFrame({"x": rng.normal(size=n).round(1), "zip": rng.choice([f"z{k}" for k in range(25)], n)})
    frame.loc[rng.random(n) < 0.05, "x"] = np.nan
    signal = frame["x"].fillna(0) + (frame["zip"] < "z1") + rng.normal(size=n)
    weights = rng.integers(1, 4, n)
    repeats = np.repeat(np.arange(n), weights)
    return frame, signal.to_numpy(), weights, repeats


# "grouped" is left out: it pools the categories lighter than a number of average rows.
@pytest.mark.parametrize("criterion", ["gini", "entropy", "squared_error", "absolute_error"])
@pytest.mark.parametrize("limits", [{}, {"max_leaf_nodes": 5}, {"min_weight_fraction_leaf": 0.2, "max_depth": 3}])
def test_integer_weights_bin_as_repeated_rows(criterion, limits):
    frame, signal, weights, repeats = weighted_and_repeated(1)
    y = np.where(signal > 0.5, "yes", "no") if criterion in ("gini", "entropy") else signal.astype(np.float32)
    settings = dict(criterion=criterion, categorical_features=["zip"], categorical_method="chain",
                    pos_label="yes" if criterion in ("gini", "entropy") else None, **limits)
    weighted = TreeBinner(**settings).fit(frame, y, sample_weight=weights)
    repeated = TreeBinner(**settings).fit(frame.iloc[repeats], y[repeats])
    assert len(weighted.thresholds_["x"]) > 2
    np.testing.assert_array_equal(weighted.thresholds_["x"], repeated.thresholds_["x"])
    assert weighted.categories_["zip"] == repeated.categories_["zip"]
    np.testing.assert_array_equal(weighted.transform(frame), repeated.transform(frame))
    output = "woe" if criterion in ("gini", "entropy") else "prediction"
    np.testing.assert_allclose(weighted.set_params(output=output).transform(frame),
                               repeated.set_params(output=output).transform(frame), rtol=1e-12)


def test_every_tree_bin_holds_the_share_of_the_weight_and_no_more_bins_than_it_allows():
    frame, signal, weights, _ = weighted_and_repeated(2)
    binner = TreeBinner(criterion="squared_error", min_weight_fraction_leaf=0.15).fit(
        frame[["x"]], signal.astype(np.float32), sample_weight=weights)
    table = binner.binning_table("x")
    tree_bins = table["weight"].to_numpy()[:-1]  # the missing-value bin is no tree bin
    finite = frame["x"].notna().to_numpy()
    assert 1 < len(tree_bins) <= 6
    assert tree_bins.min() >= 0.15 * weights[finite].sum()
