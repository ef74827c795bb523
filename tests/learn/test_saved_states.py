"""Damaged saved states, at random: each one is refused with a ValueError naming a field
of the state, or it loads into a model that works. None may crash or make transform
read outside its model."""

import copy
import functools

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

from rorevedazivu_learn import _engine

ENGINES = [
    (_engine.UnivariateClassification, "gini"),
    (_engine.UnivariateClassification, "entropy"),
    (_engine.UnivariateRegression, "squared_error"),
    (_engine.UnivariateRegression, "absolute_error"),
    (_engine.CategoricalClassification, "gini"),
    (_engine.CategoricalRegression, "squared_error"),
    (_engine.CategoricalRegression, "absolute_error"),
]
PROBE_WIDTH = 8


@functools.cache
def valid_state(index):
    """A trained model's state: continuous values with NaN for one feature, indicators of
    5 categories for a group, noisy targets."""
    engine, criterion = ENGINES[index]
    rng = np.random.default_rng(index)
    n = 300
    if engine in (_engine.CategoricalClassification, _engine.CategoricalRegression):
        X = np.zeros((n, 5), np.float32)
        X[np.arange(n), rng.integers(0, 5, n)] = 1
        features = np.arange(5, dtype=np.uint64)
    else:
        X = rng.normal(size=(n, 1)).astype(np.float32)
        X[::13] = np.nan
        features = np.array([0], np.uint64)
    model = engine(criterion)
    if engine in (_engine.UnivariateClassification, _engine.CategoricalClassification):
        model.train(X, features, rng.integers(0, 3, n).astype(np.uint64), 3, max_leaf_nodes=6, min_gain_split=0)
    else:
        model.train(X, features, rng.normal(size=n).astype(np.float32), max_leaf_nodes=6)
    return model.get_state()


ARRAYS = hnp.arrays(
    dtype=st.sampled_from([np.float64, np.float32, np.uint64, np.int64, np.bool_, ">f8", "<U2"]),
    shape=hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=8),
)
VALUES = st.one_of(
    ARRAYS,
    st.integers(-(2**70), 2**70),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(max_size=30),
    st.none(),
    st.lists(st.integers(0, 9), max_size=5),
    st.sampled_from(["gini", "entropy", "squared_error", "absolute_error", "univariate_classification"]),
)
ELEMENTS = st.sampled_from([np.nan, np.inf, -np.inf, -1.0, 0.0, 1e300, 2.0**64 - 1, 7.0])


@st.composite
def damage(draw, state):
    """A copy of state with 1 to 3 fields dropped, added, replaced, cut, lengthened or with
    one element changed; and the names of the damaged fields."""
    state = dict(state)
    touched = set()
    for _ in range(draw(st.integers(1, 3))):
        key = draw(st.sampled_from(sorted(state) + ["extra"]))
        touched.add(key)
        value = state.get(key)
        change = draw(st.sampled_from(["drop", "replace", "cut", "lengthen", "element"]))
        if change == "drop":
            state.pop(key, None)
        elif change == "replace" or not isinstance(value, np.ndarray) or value.ndim == 0 or value.dtype.kind == "U":
            state[key] = draw(VALUES)
        elif change == "cut":
            state[key] = value[: draw(st.integers(0, max(len(value) - 1, 0)))]
        elif change == "lengthen":
            state[key] = np.concatenate([value, value[:1]]) if len(value) else value
        elif value.size:
            damaged = value.astype(np.float64).copy()
            damaged.flat[draw(st.integers(0, value.size - 1))] = draw(ELEMENTS)
            with np.errstate(invalid="ignore", over="ignore"):
                state[key] = damaged.astype(value.dtype)
    return state, touched


def works(model, state):
    """The loaded model routes a probe into its bins and saves itself again."""
    probe = np.random.default_rng(0).normal(size=(20, PROBE_WIDTH)).astype(np.float32)
    probe[::3] = np.nan
    try:
        bins = model.transform(probe)
    except ValueError as refusal:
        # A saved feature index beyond the probe's columns is refused, as for a trained one.
        assert f"X has {PROBE_WIDTH} columns, but the model reads column" in str(refusal), str(refusal)
        return
    assert ((0 <= bins) & (bins <= model.num_leaves)).all()
    model.get_state()


@pytest.mark.parametrize("index", range(len(ENGINES)), ids=[f"{e.__name__}-{c}" for e, c in ENGINES])
@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=st.data())
def test_damaged_state_is_refused_naming_a_field_or_loads_a_working_model(index, data):
    state = valid_state(index)
    damaged, touched = data.draw(damage(state))
    engine = ENGINES[index][0]
    try:
        model = engine.from_state(damaged)
    except ValueError as refusal:
        fields = set(state) | touched
        assert any(field in str(refusal) for field in fields), str(refusal)
        return
    works(model, damaged)


@functools.cache
def binner_dict():
    """A fitted TreeBinner's JSON dict: numeric and categorical columns, binary labels."""
    from helpers import make_data
    from rorevedazivu_learn import TreeBinner

    frame, labels, _ = make_data(n=400, seed=3)
    return TreeBinner(max_leaf_nodes=5, categorical_features="auto", pos_label="good").fit(frame, labels).to_dict()


def paths(value, prefix=()):
    """Every path to a value inside nested dicts and lists."""
    yield prefix
    if isinstance(value, dict):
        for key, item in value.items():
            yield from paths(item, prefix + (key,))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from paths(item, prefix + (index,))


JSON_VALUES = st.one_of(
    st.none(), st.booleans(), st.integers(-(2**70), 2**70), st.floats(allow_nan=True, allow_infinity=True),
    st.text(max_size=12), st.lists(st.integers(-3, 9), max_size=4), st.dictionaries(st.text(max_size=4), st.none()),
)


@pytest.mark.slow
@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=st.data())
def test_damaged_binner_dict_is_refused_naming_a_field_or_loads_a_working_binner(data):
    from helpers import make_data
    from rorevedazivu_learn import TreeBinner

    state = copy.deepcopy(binner_dict())
    all_paths = [p for p in paths(state) if p]
    path = data.draw(st.sampled_from(all_paths))
    parent = state
    for key in path[:-1]:
        parent = parent[key]
    if data.draw(st.booleans()) and isinstance(parent, dict):
        del parent[path[-1]]
    else:
        parent[path[-1]] = data.draw(JSON_VALUES)
    try:
        binner = TreeBinner.from_dict(state)
    except (ValueError, TypeError) as refusal:
        # The message names a field: the damaged one or one checked against it.
        fields = {key for p in paths(binner_dict()) for key in p if isinstance(key, str)}
        assert any(field in str(refusal) for field in fields), (path, str(refusal))
        return
    frame, _, _ = make_data(n=50, seed=4)
    try:
        out = binner.transform(frame)
    except ValueError as refusal:  # a damaged name or parameter the frame no longer matches
        assert "feature" in str(refusal) or "output" in str(refusal) or "woe" in str(refusal), str(refusal)
        return
    assert out.shape == (50, frame.shape[1])
