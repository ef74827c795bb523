"""Each column of a TreeBinner is binned exactly as the module bins that column alone."""

import numpy as np
import pytest

import Rorevedazivu as rvz
from helpers import CATEGORIES, event_label, make_data, numeric_part
from rorevedazivu_learn import TreeBinner

# The full tree needs min_weight_fraction_leaf=0 given: the binner's default limits it.
LIMITS = [
    {"min_weight_fraction_leaf": 0},
    {"max_leaf_nodes": 5, "min_samples_leaf": 20, "min_weight_fraction_leaf": 0},
    {"max_depth": 3, "min_gain": 0.0, "min_weight_fraction_leaf": 0},
]
CRITERIA = ["gini", "entropy", "squared_error", "absolute_error"]


def module_model(criterion, X, features, codes, target, num_classes, limits, categorical=False):
    """The module's discretizer trained with the binner's limits."""
    classification = criterion in ("gini", "entropy")
    kind = ("Categorical" if categorical else "Univariate") + ("Classification" if classification else "Regression")
    model = getattr(rvz, f"{kind}Discretizer")(criterion)
    arguments = dict(
        minLeafSize=limits.get("min_samples_leaf", 1),
        minGainSplit=limits.get("min_gain", 1e-7),
        maxDepth=limits.get("max_depth") or 0,
        maxLeafNodes=limits.get("max_leaf_nodes") or 0,
    )
    if classification:
        model.Train(X, features, codes, num_classes, **arguments)
    else:
        model.Train(X, features, target, **arguments)
    return model


def probes(rng, values):
    """New values to route: fresh draws, every training value, NaN and +-inf."""
    fresh = rng.normal(np.nanmean(values), np.nanstd(values) * 1.5, 300)
    return np.concatenate([fresh, values, [np.nan, np.inf, -np.inf]]).astype(np.float32)


def float32_neighbours(cuts):
    """Per cut point, the largest float32 at or below it and the smallest above it."""
    nearest = cuts.astype(np.float32)
    below = np.where(nearest.astype(np.float64) <= cuts, nearest, np.nextafter(nearest, np.float32(-np.inf)))
    above = np.where(nearest.astype(np.float64) > cuts, nearest, np.nextafter(nearest, np.float32(np.inf)))
    return below, above


@pytest.mark.parametrize("criterion", CRITERIA)
@pytest.mark.parametrize("limits", LIMITS, ids=["no limits", "leaf budget", "depth"])
def test_numeric_columns_match_the_module_trained_on_each_column(criterion, limits):
    frame, labels, target = make_data(n=700, seed=3)
    X = numeric_part(frame)
    y = labels if criterion in ("gini", "entropy") else target
    binner = TreeBinner(criterion, **limits, n_jobs=2, pos_label=event_label(criterion)).fit(X, y)
    codes = np.unique(labels, return_inverse=True)[1].astype(np.uint64)
    rng = np.random.default_rng(1)
    new = np.column_stack([probes(rng, X[:, j]) for j in range(X.shape[1])])
    binned = binner.transform(new)
    predictions = TreeBinner(criterion, **limits, output="prediction", pos_label=event_label(criterion)).fit(
        X, y).transform(new)
    for j, name in enumerate(["x0", "x1", "x2"]):
        column = X[:, [j]].astype(np.float32)
        model = module_model(criterion, column, [0], codes, target, 2, limits)
        expected_bins = model.transform(new[:, [j]]).astype(np.int64)
        np.testing.assert_array_equal(binned[:, j], expected_bins, err_msg=name)
        # The bins' predictions and weights are the module's (the missing-value bin
        # has a prediction of its own, checked in the table tests).
        table = binner.binning_table(name)
        module_predictions = np.asarray(model.getBinPredictions())[: model.numLeaves]
        if criterion in ("gini", "entropy"):
            module_predictions = binner.classes_[module_predictions.astype(np.int64)]
        tree_rows = expected_bins < model.numLeaves
        np.testing.assert_array_equal(predictions[tree_rows, j], module_predictions[expected_bins[tree_rows]])
        np.testing.assert_allclose(table["weight"], model.getLeafNodeWeights(), rtol=1e-12)
        np.testing.assert_array_equal(table["count"], [len(m) for m in model.getInSampleDiscretizations()])
        # thresholds_ says where the module cuts: bin b ends at thresholds_[b].
        thresholds = binner.thresholds_[name]
        assert len(thresholds) == model.numLeaves and thresholds[-1] == np.inf
        below, above = float32_neighbours(thresholds[:-1])
        edges = np.concatenate([below, above]).reshape(-1, 1)
        expected = np.concatenate([np.arange(len(below)), np.arange(1, len(below) + 1)])
        np.testing.assert_array_equal(model.transform(edges), expected)


@pytest.mark.parametrize("criterion", CRITERIA)
def test_categorical_columns_match_the_module_over_indicators(criterion):
    frame, labels, target = make_data(n=600, seed=4)
    y = labels if criterion in ("gini", "entropy") else target
    binner = TreeBinner(criterion, categorical_features=["region"], categorical_method="chain", min_samples_leaf=5,
                        pos_label=event_label(criterion))
    binner.fit(frame, y)
    categories = binner.column_states_[3]["categories"]
    assert categories == sorted(CATEGORIES)
    region = frame["region"].to_numpy()
    present = frame["region"].notna().to_numpy()
    onehot = (region[:, None] == np.array(categories, dtype=object)[None, :]).astype(np.float32)
    codes = np.unique(labels, return_inverse=True)[1].astype(np.uint64)
    model = module_model(criterion, onehot[present], np.arange(len(categories)), codes[present], target[present], 2,
                         {"min_samples_leaf": 5}, categorical=True)
    binned = binner.transform(frame)[:, 3]
    # Training rows with a category: the module's bins; rows without: the missing-value bin.
    members = model.getInSampleDiscretizations()
    expected = np.empty(present.sum(), dtype=np.int64)
    for b, rows in enumerate(members):
        expected[rows] = b
    np.testing.assert_array_equal(binned[present], expected)
    assert (binned[~present] == model.numLeaves).all()
    # New rows, unknown categories among them, route as the engine routes their indicator rows.
    new = np.array(categories + ["unknown", None], dtype=object)
    indicators = (new[:, None] == np.array(categories, dtype=object)[None, :]).astype(np.float32)
    new_frame = frame.iloc[: len(new)].copy()
    new_frame["region"] = new
    routed = binner.transform(new_frame)[:, 3]
    np.testing.assert_array_equal(routed, model.transform(indicators).astype(np.int64))
    engine = binner._model.routers[3].engine
    np.testing.assert_array_equal(routed, engine.transform(indicators).astype(np.int64))
    # categories_ lists the same bins.
    listed = binner.categories_["region"]
    for category, b in zip(categories, routed[: len(categories)]):
        assert category in listed[b]
    assert listed[-1] == []
