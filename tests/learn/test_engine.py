"""The private engine module: saved states, parity with the public module, threads."""

import json
import threading

import numpy as np
import pytest

import Rorevedazivu as rvz
from rorevedazivu_learn import _engine
from stub_check import stub_mismatches

RNG = np.random.default_rng(11)
N = 600

# (engine class, public class, criterion, classification)
KINDS = [
    (_engine.UnivariateClassification, rvz.UnivariateClassificationDiscretizer, "gini", True),
    (_engine.UnivariateClassification, rvz.UnivariateClassificationDiscretizer, "entropy", True),
    (_engine.UnivariateRegression, rvz.UnivariateRegressionDiscretizer, "squared_error", False),
    (_engine.UnivariateRegression, rvz.UnivariateRegressionDiscretizer, "absolute_error", False),
    (_engine.CategoricalClassification, rvz.CategoricalClassificationDiscretizer, "gini", True),
    (_engine.CategoricalClassification, rvz.CategoricalClassificationDiscretizer, "entropy", True),
    (_engine.CategoricalRegression, rvz.CategoricalRegressionDiscretizer, "squared_error", False),
    (_engine.CategoricalRegression, rvz.CategoricalRegressionDiscretizer, "absolute_error", False),
]
KIND_IDS = [f"{engine.__name__}-{criterion}" for engine, _, criterion, _ in KINDS]


def is_categorical(engine):
    return engine in (_engine.CategoricalClassification, _engine.CategoricalRegression)


def training_data(engine, classification, seed=0):
    """Continuous values (one column, ~7% NaN) or one-hot indicators of 6 categories, a noisy
    3-class or real target, and random weights."""
    rng = np.random.default_rng(seed)
    if is_categorical(engine):
        codes = rng.integers(0, 6, N)
        X = np.zeros((N, 6), np.float32)
        X[np.arange(N), codes] = 1
        signal = codes / 5
        features = np.arange(6, dtype=np.uint64)
    else:
        X = rng.random((N, 1)).astype(np.float32)
        signal = X[:, 0].copy()
        X[rng.random(N) < 0.07, 0] = np.nan
        features = np.array([0], np.uint64)
    if classification:
        y = np.minimum(signal * 3, 2).astype(np.uint64)
        flip = rng.random(N) < 0.2
        y[flip] = rng.integers(0, 3, flip.sum())
    else:
        y = (10 * signal + rng.normal(0, 1, N)).astype(np.float32)
    weights = rng.uniform(0.5, 2, N).astype(np.float32)
    return X, features, y, weights


def trained(engine, public, criterion, classification, seed=0, **limits):
    """An engine model and the public module's model trained on the same data."""
    X, features, y, weights = training_data(engine, classification, seed)
    model, reference = engine(criterion), public(criterion)
    extra = {"num_classes": 3} if classification else {}
    model.train(X, features, y, sample_weight=weights, **extra, **limits)
    reference.Train(X, features, y, *([3] if classification else []), sample_weight=weights,
                    maxLeafNodes=limits.get("max_leaf_nodes", 0))
    return model, reference, X


@pytest.mark.parametrize("engine,public,criterion,classification", KINDS, ids=KIND_IDS)
def test_the_saved_format_the_engine_exports_is_the_one_it_writes(engine, public, criterion, classification):
    state = trained(engine, public, criterion, classification, max_leaf_nodes=4)[0].get_state()
    assert state["kind"] == engine.KIND
    written = {key: value.dtype.name if isinstance(value, np.ndarray) else "" for key, value in state.items()
               if key not in ("format_version", "kind", "criterion")}
    assert written == engine.STATE_FIELDS


@pytest.mark.parametrize("engine,public,criterion,classification", KINDS, ids=KIND_IDS)
@pytest.mark.parametrize("max_leaf_nodes", [0, 4])
def test_model_equals_the_public_module_and_survives_its_saved_state(
    engine, public, criterion, classification, max_leaf_nodes
):
    model, reference, X = trained(engine, public, criterion, classification, max_leaf_nodes=max_leaf_nodes)
    state = model.get_state()
    num_bins = model.num_leaves
    assert num_bins == reference.numLeaves
    np.testing.assert_array_equal(model.transform(X), reference.transform(X))
    np.testing.assert_array_equal(state["predictions"], reference.getBinPredictions()[:num_bins])
    np.testing.assert_array_equal(state["bin_weights"], reference.getLeafNodeWeights())
    np.testing.assert_array_equal(state["bin_counts"], [len(m) for m in reference.getInSampleDiscretizations()])
    assert state["kind"].startswith("categorical" if is_categorical(engine) else "univariate")
    assert state["criterion"] == criterion

    restored = engine.from_state(state)
    new_rows = training_data(engine, classification, seed=5)[0]
    np.testing.assert_array_equal(restored.transform(new_rows), model.transform(new_rows))
    again = restored.get_state()
    assert again.keys() == state.keys()
    for key, value in state.items():
        np.testing.assert_array_equal(again[key], value)
    # Every field is plain data that survives JSON once arrays become lists.
    json.dumps({k: v.tolist() if isinstance(v, np.ndarray) else v for k, v in state.items()})


@pytest.mark.parametrize("engine", [_engine.UnivariateClassification, _engine.CategoricalClassification])
def test_a_model_of_rows_of_one_class_survives_its_saved_state(engine):
    X, features, y, weights = training_data(engine, True)
    model = engine("gini")
    model.train(X, features, np.zeros_like(y), 3, sample_weight=weights)
    restored = engine.from_state(model.get_state())
    np.testing.assert_array_equal(restored.transform(X), model.transform(X))


def bincount_sums(bins, n_bins, y, weights, classification):
    """The per-bin sums as NumPy makes them, row by row."""
    weight = np.bincount(bins, weights, minlength=n_bins)
    if classification:
        stats = np.bincount(bins * 3 + y.astype(np.int64), weights, minlength=n_bins * 3).reshape(n_bins, 3)
    else:
        values = y.astype(np.float64)
        sums = np.bincount(bins, weights * values, minlength=n_bins)
        means = np.divide(sums, weight, out=np.zeros(n_bins), where=weight > 0)
        stats = np.column_stack([sums, np.bincount(bins, weights * (values - means[bins]) ** 2, minlength=n_bins)])
    return np.bincount(bins, minlength=n_bins), weight, stats


@pytest.mark.parametrize("engine,public,criterion,classification", KINDS, ids=KIND_IDS)
def test_train_returns_the_bin_of_every_row_and_the_sums_of_the_bins(engine, public, criterion, classification):
    X, features, y, weights = training_data(engine, classification)
    extra = {"num_classes": 3} if classification else {}
    bins, summary = engine(criterion).train(X, features, y, sample_weight=weights, max_leaf_nodes=6, **extra)
    reference = public(criterion)
    reference.Train(X, features, y, *([3] if classification else []), sample_weight=weights, maxLeafNodes=6)
    members = reference.getInSampleDiscretizations()
    assert bins.dtype == np.int64
    for b, rows in enumerate(members):
        assert (bins[rows] == b).all()
    count, weight, stats = bincount_sums(bins, len(members), y, weights, classification)
    np.testing.assert_array_equal(summary["count"], count)
    np.testing.assert_array_equal(summary["weight"], weight)
    np.testing.assert_array_equal(summary["stats"], stats)
    again = _engine.summarise_bins(bins, len(members), y, weights, 3 if classification else 0)
    for key in ("count", "weight", "stats"):
        np.testing.assert_array_equal(again[key], summary[key])


@pytest.mark.parametrize("layout", ["one column", "column-major", "row-major", "strided view"])
def test_a_column_read_in_place_trains_and_routes_as_a_copied_one(layout):
    X, features, y, weights = training_data(_engine.UnivariateClassification, True)
    wide = np.column_stack([np.zeros(N, np.float32), X[:, 0], np.ones(N, np.float32)])
    given, feature = {
        "one column": (np.ascontiguousarray(X), 0),
        "column-major": (np.asfortranarray(wide), 1),
        "row-major": (np.ascontiguousarray(wide), 1),
        "strided view": (np.ascontiguousarray(wide)[::2], 1),
    }[layout]
    rows = slice(None, None, 2) if layout == "strided view" else slice(None)
    reference = _engine.UnivariateClassification("entropy")
    reference_bins, _ = reference.train(np.ascontiguousarray(X[rows]), features, y[rows], 3, max_leaf_nodes=5,
                                        sample_weight=weights[rows])
    model = _engine.UnivariateClassification("entropy")
    bins, _ = model.train(given, np.array([feature], np.uint64), y[rows], 3, max_leaf_nodes=5,
                          sample_weight=weights[rows])
    np.testing.assert_array_equal(bins, reference_bins)
    np.testing.assert_array_equal(model.transform(given), reference.transform(np.ascontiguousarray(X[rows])))
    np.testing.assert_array_equal(model.get_state()["thresholds"], reference.get_state()["thresholds"])


@pytest.mark.parametrize("bins,n_bins,y,weights,num_classes,words", [
    ([0, 3], 3, [0, 1], None, 2, "bins must be in"),
    ([0, -1], 3, [0.5, 1.0], None, 0, "bins must be in"),
    ([0, 1], 3, [0, 2], None, 2, "below"),
    ([0, 1], 3, [0.5], None, 0, "y length"),
    ([0, 1], 3, [0.5, 1.0], [1.0], 0, "sample_weights length"),
    ([[0, 1]], 3, [0.5, 1.0], None, 0, "1D"),
    # Sized before anything is allocated: 2 x 2**63 values would wrap around to 0.
    ([0, 1], 2, [0, 1], None, 2**63, "a bin summary holds at most 4294967296 values, and 2 bins times"),
    ([0, 1], 2**62, [0.5, 1.0], None, 0, "a bin summary holds at most 4294967296 values"),
    ([], 0, [], None, 2**40, "a bin summary holds at most 4294967296 values"),
])
def test_summarise_bins_refuses_bad_arguments(bins, n_bins, y, weights, num_classes, words):
    with pytest.raises(ValueError, match=words):
        _engine.summarise_bins(np.array(bins), n_bins, np.array(y), weights, num_classes)


CATEGORICAL_KINDS = [kind for kind in KINDS if is_categorical(kind[0])]


@pytest.mark.parametrize("engine,public,criterion,classification", CATEGORICAL_KINDS,
                         ids=[f"{k[0].__name__}-{k[2]}" for k in CATEGORICAL_KINDS])
def test_indicator_columns_of_a_wide_x_train_as_those_columns_alone(engine, public, criterion, classification):
    """Training converts only the listed columns; the state must be the one those
    columns alone give, with the features and splits named by the wide X's columns."""
    narrow, features, y, weights = training_data(engine, classification)
    wide = np.random.default_rng(3).random((N, 20), np.float32)  # about half of the noise reads as a category
    at = np.array([17, 3, 11, 0, 8, 5])  # the wide column of each narrow one, not in order
    wide[:, at] = narrow
    listed = features[[4, 1, 5, 0, 2, 3, 1]]  # out of order, one twice
    extra = {"num_classes": 3} if classification else {}
    states = []
    for X, columns in ((narrow, listed), (wide, at[listed.astype(np.intp)].astype(np.uint64))):
        model = engine(criterion)
        model.train(X, columns, y, sample_weight=weights, **extra)
        states.append(model.get_state())
    narrow_state, wide_state = states
    for key in ("features", "split_features"):
        narrow_state[key] = at[narrow_state[key].astype(np.intp)]
    assert wide_state.keys() == narrow_state.keys()
    for key, value in narrow_state.items():
        np.testing.assert_array_equal(wide_state[key], value)


def test_state_describes_bins_and_the_missing_value_bin():
    model = _engine.UnivariateClassification("gini")
    X = np.array([[1], [2], [np.nan], [3], [4], [np.inf]], np.float32)
    model.train(X, np.array([0], np.uint64), np.array([0, 0, 1, 1, 1, 0], np.uint64), 2)
    state = model.get_state()
    np.testing.assert_array_equal(state["thresholds"], [2.5, np.inf])
    np.testing.assert_array_equal(state["predictions"], [0, 1])
    np.testing.assert_array_equal(state["bin_counts"], [2, 2, 2])
    np.testing.assert_array_equal(state["bin_stats"], [[2, 0], [0, 2]])
    np.testing.assert_array_equal(state["missing_stats"], [1, 1])
    np.testing.assert_array_equal(model.transform(np.array([[0], [2.5], [2.6], [-np.inf]], np.float32)), [0, 0, 1, 2])


def univariate_state():
    model, _, _ = trained(*KINDS[0], max_leaf_nodes=4)
    return model.get_state()


def categorical_state():
    model, _, _ = trained(*KINDS[4], max_leaf_nodes=4)
    return model.get_state()


def replaced(**fields):
    return lambda state: state.update(fields)


# (kind of state, damage, words the refusal must contain)
DAMAGED = [
    ("univariate", lambda s: s.pop("thresholds"), "no field 'thresholds'"),
    ("univariate", replaced(extra=1), "unexpected field 'extra'"),
    ("univariate", replaced(format_version=2), "format_version 2 is not supported"),
    ("univariate", replaced(format_version="1"), "format_version must be an integer"),
    ("univariate", replaced(kind="categorical_classification"), "kind must be 'univariate_classification'"),
    ("univariate", replaced(criterion="squared_error"), "criterion must be 'gini', 'entropy', or 'log_loss'"),
    ("univariate", replaced(criterion="GINI"), "criterion must be a canonical name"),
    ("univariate", replaced(feature=-1), "feature must be an integer from 0"),
    ("univariate", replaced(feature=2.0), "feature must be an integer"),
    ("univariate", replaced(num_classes=2**70), "num_classes must be an integer from 0"),
    ("univariate", replaced(num_classes=4), "bin_stats must have 4 columns"),
    ("univariate", lambda s: s.update(thresholds=s["thresholds"][::-1].copy()), "thresholds[0] must be finite"),
    ("univariate", lambda s: s.update(thresholds=np.sort(s["thresholds"])[[0, 0, 2, 3]]), "strictly increasing"),
    ("univariate", lambda s: s.update(thresholds=np.append(s["thresholds"][:-1], 1e9)), "last of thresholds must be +inf"),
    ("univariate", lambda s: s.update(thresholds=np.append([np.nan], s["thresholds"][1:])), "thresholds[0] must be finite"),
    ("univariate", lambda s: s.update(thresholds=s["thresholds"][:0]), "bin_counts must have 1 entries, got 5"),
    ("univariate", lambda s: s.update({k: s[k][:0] for k in ("thresholds", "bin_stats", "predictions")},
                                      bin_counts=s["bin_counts"][:1], bin_weights=s["bin_weights"][:1]),
     "thresholds must not be empty"),
    ("univariate", lambda s: s.update(thresholds=s["thresholds"].astype(np.float32)), "thresholds must have dtype float64"),
    ("univariate", lambda s: s.update(thresholds=s["thresholds"].tolist()), "thresholds must be a numpy array"),
    ("univariate", lambda s: s.update(thresholds=s["thresholds"].astype(">f8")), "thresholds must have dtype float64"),
    ("univariate", lambda s: s.update(bin_counts=s["bin_counts"][:-1]), "bin_counts must have 5 entries"),
    ("univariate", lambda s: s.update(bin_weights=s["bin_weights"][:, None]), "bin_weights must have 1 dimension"),
    ("univariate", lambda s: s.update(bin_stats=s["bin_stats"][:-1]), "bin_stats must have 4 rows"),
    ("univariate", lambda s: s.update(missing_stats=s["missing_stats"][:1]), "missing_stats must have 3 entries"),
    ("univariate", lambda s: s.update(predictions=s["predictions"] + 3), "is not a class below num_classes"),
    ("univariate", lambda s: s.update(predictions=s["predictions"][:-1]), "predictions must have 4 entries"),
    ("univariate", lambda s: s.update(predictions=s["predictions"].astype(np.int64)), "predictions must have dtype uint64"),
    ("categorical", lambda s: s.update(split_features=s["split_features"] + 100), "split_features[0] is not one of features"),
    ("categorical", lambda s: s.update(split_features=s["split_features"][[0, 0, 1]]), "split_features[1] repeats"),
    ("categorical", lambda s: s.update(split_features=s["split_features"][:-1]), "must have"),
    ("categorical", replaced(num_classes=0), "num_classes must be >= 1"),
    # Lengths are compared before any array is copied; a zero stride claims elements it does not hold.
    ("univariate", lambda s: s.update(thresholds=np.zeros(10**5)), "bin_counts must have 100001 entries"),
    ("univariate", lambda s: s.update(bin_weights=np.broadcast_to(s["bin_weights"][:1], s["bin_weights"].shape)),
     "bin_weights must hold each of its elements"),
    ("categorical", lambda s: s.update(features=np.broadcast_to(np.uint64(0), (2**26,))),
     "features must hold each of its elements"),
    ("categorical", replaced(features=np.array([[0]], np.uint64)), "features must have 1 dimension"),
]


@pytest.mark.parametrize("kind,damage,words", DAMAGED, ids=[d[2] for d in DAMAGED])
def test_damaged_states_are_refused_naming_the_field(kind, damage, words):
    engine = _engine.UnivariateClassification if kind == "univariate" else _engine.CategoricalClassification
    state = univariate_state() if kind == "univariate" else categorical_state()
    damage(state)
    with pytest.raises(ValueError) as refused:
        engine.from_state(state)
    assert words in str(refused.value)


def test_a_state_whose_arrays_are_not_aligned_loads_as_the_aligned_one():
    state = univariate_state()
    moved = {}
    for key, value in state.items():
        if isinstance(value, np.ndarray) and value.size:
            raw = np.zeros(value.nbytes + 1, np.uint8)
            value = np.frombuffer(raw.data, dtype=value.dtype, count=value.size, offset=1).reshape(value.shape)
            value[...] = state[key]
        moved[key] = value
    probe = training_data(_engine.UnivariateClassification, True, seed=3)[0]
    np.testing.assert_array_equal(
        _engine.UnivariateClassification.from_state(moved).transform(probe),
        _engine.UnivariateClassification.from_state(state).transform(probe),
    )


class FreshOnEveryLookup(dict):
    """A dict whose lookups return a new copy each time: a reader that kept a
    borrowed handle to one would read freed memory."""

    def __getitem__(self, key):
        value = super().__getitem__(key)
        return value.copy() if isinstance(value, np.ndarray) else type(value)(value)


def test_a_dict_subclass_state_is_read_by_its_entries():
    state = univariate_state()
    probe = training_data(_engine.UnivariateClassification, True, seed=3)[0]
    for _ in range(20):  # the fault showed after a few reads of freed memory
        restored = _engine.UnivariateClassification.from_state(FreshOnEveryLookup(state))
    np.testing.assert_array_equal(restored.transform(probe),
                                  _engine.UnivariateClassification.from_state(state).transform(probe))


@pytest.mark.parametrize("state", [None, [], "state", {1: 2}])
def test_a_state_that_is_no_dict_of_fields_is_refused(state):
    with pytest.raises(ValueError, match="saved state"):
        _engine.UnivariateRegression.from_state(state)


@pytest.mark.parametrize("engine,public,criterion,classification", KINDS, ids=KIND_IDS)
def test_untrained_and_failed_calls_leave_the_model_as_it_was(engine, public, criterion, classification):
    fresh = engine(criterion)
    assert not fresh.trained and fresh.num_leaves == 0
    for call in (lambda: fresh.transform(np.zeros((2, 6), np.float32)), fresh.get_state):
        with pytest.raises(RuntimeError, match="without first training it"):
            call()

    model, _, X = trained(engine, public, criterion, classification)
    before = model.get_state()
    extra = [3] if classification else []
    with pytest.raises(ValueError, match="y length must match"):
        model.train(X, np.arange(X.shape[1], dtype=np.uint64), np.zeros(3, before["predictions"].dtype), *extra)
    if not is_categorical(engine):
        # A column without a finite value grows no tree: the earlier model stays.
        model.train(np.full((5, 1), np.nan, np.float32), np.array([0], np.uint64), np.zeros(5, before["predictions"].dtype), *extra)
    after = model.get_state()
    for key, value in before.items():
        np.testing.assert_array_equal(after[key], value)


def test_threads_share_an_engine_and_every_transform_sees_one_whole_model():
    engine, public, criterion, classification = KINDS[2]
    datasets = [training_data(engine, classification, seed) for seed in (1, 2)]
    model = engine(criterion)
    model.train(*datasets[0][:3])
    probe = training_data(engine, classification, seed=9)[0]
    expected = []
    for X, features, y, _ in datasets:
        reference = engine(criterion)
        reference.train(X, features, y)
        expected.append(reference.transform(probe))
    assert not np.array_equal(*expected)

    failures = []

    def refit(seed):
        for round_ in range(30):
            X, features, y, _ = datasets[(seed + round_) % 2]
            model.train(X, features, y)

    def route():
        for _ in range(200):
            bins = model.transform(probe)
            if not any(np.array_equal(bins, e) for e in expected):
                failures.append(bins)
            model.get_state()

    threads = [threading.Thread(target=refit, args=(s,)) for s in range(3)]
    threads += [threading.Thread(target=route) for _ in range(5)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures


def test_type_stub_matches_the_engine():
    assert stub_mismatches(_engine) == []
