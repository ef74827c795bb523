"""What the engine says to a caller that gets an argument wrong: a ValueError or TypeError that
names the argument, what it must be and what it was, raised before anything changes."""

import re

import numpy as np
import pytest

from rorevedazivu_learn import _engine
from test_engine import KIND_IDS, KINDS, is_categorical, training_data

UINT = "must be an integer from 0 to 2**64 - 1, got"


def one_feature(engine):
    return not is_categorical(engine)


def squared_error_over_one_feature(engine, criterion):
    return engine is _engine.UnivariateRegression and criterion == "squared_error"


# (applies to (engine, criterion), call(model, X, features, y, extra), error, the message or its start)
REFUSALS = [
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f + np.uint64(X.shape[1]), y, *extra),
     ValueError, "features[0] is {columns}, but X has {columns} column"),
    (lambda e, c: is_categorical(e), lambda m, X, f, y, extra: m.train(X, np.append(f, 99).astype(np.uint64), y, *extra),
     ValueError, "features[6] is 99, but X has 6 columns"),
    (lambda e, c: one_feature(e), lambda m, X, f, y, extra: m.train(X, f[:0], y, *extra),
     ValueError, "features must not be empty: its first entry is the column of X to bin"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.transform(X[:5, :0]),
     ValueError, "X has 0 columns, but the model reads column 0"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, y, *extra, min_leaf_size=-1),
     TypeError, f"min_leaf_size {UINT} -1 (int)"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, y, *extra, max_depth=2.0),
     TypeError, f"max_depth {UINT} 2.0 (float)"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, y, *extra, min_gain_split="high"),
     TypeError, "min_gain_split must be a real number, got 'high' (str)"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train("wide", f, y, *extra),
     TypeError, "X must be an array NumPy can cast to float32, got 'wide' (str)"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, np.full(len(y), "x", dtype=object), *extra),
     TypeError, "y must be an array NumPy can cast to {dtype}, got a numpy array of dtype object with 1 dimension"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.transform(object()),
     TypeError, "X must be an array NumPy can cast to float32, got <object object at"),
    (lambda e, c: True, lambda m, X, f, y, extra: type(m)(None),
     TypeError, "criterion must be a str, got None (NoneType)"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, y, *extra, sample_weight=-np.ones(len(y))),
     ValueError, "sample_weight must be finite and not negative, got -1 at sample_weight[0]"),
    (lambda e, c: True, lambda m, X, f, y, extra: m.train(X, f, y, *extra, sample_weight=np.full(len(y), np.nan)),
     ValueError, "sample_weight must be finite and not negative, got nan at sample_weight[0]"),
    (squared_error_over_one_feature, lambda m, X, f, y, extra: m.train(X, f, y, sample_weight=np.zeros(len(y))),
     ValueError, "sample_weight leaves a bin without weight"),
    # The weight 1 of the last rows vanishes beside 1e38 in the sums, their targets' moments do not.
    (squared_error_over_one_feature,
     lambda m, X, f, y, extra: m.train(np.array([[0], [1], [1]]), f, np.array([0, 1e20, 1e20]),
                                       sample_weight=np.array([1e38, 1, 1])),
     ValueError, "sample_weight leaves a bin without weight"),
]


CASES = [(kind, call, error, words) for kind in KINDS for applies, call, error, words in REFUSALS
         if applies(kind[0], kind[2])]


@pytest.mark.parametrize("kind,call,error,words", CASES,
                         ids=[f"{KIND_IDS[KINDS.index(kind)]}: {words}" for kind, _, _, words in CASES])
def test_bad_arguments_are_refused_by_name_and_change_nothing(kind, call, error, words):
    engine, _, criterion, classification = kind
    X, features, y, weights = training_data(engine, classification)
    extra = [3] if classification else []
    model = engine(criterion)
    model.train(X, features, y, *extra, sample_weight=weights, max_leaf_nodes=4)
    before = model.get_state()
    probe = training_data(engine, classification, seed=4)[0]
    routed = model.transform(probe)
    with pytest.raises(error, match="^" + re.escape(words.format(columns=X.shape[1], dtype=y.dtype))):
        call(model, X, features, y, extra)
    after = model.get_state()
    for key, value in before.items():
        np.testing.assert_array_equal(after[key], value, err_msg=key)
    np.testing.assert_array_equal(model.transform(probe), routed)


@pytest.mark.parametrize("call,words", [
    (lambda: _engine.summarise_bins(np.array([0]), "2", np.array([0.5])), f"n_bins {UINT} '2' (str)"),
    (lambda: _engine.summarise_bins([[0, "a"]], 2, np.array([0.5])),
     "bins must be an array NumPy can cast to int64, got [[0, 'a']] (list)"),
    (lambda: _engine.summarise_bins(np.array([0]), 1, "ab", None, 2),
     "y must be an array NumPy can cast to uint64, got 'ab' (str)"),
    (lambda: _engine.summarise_bins(np.array([0]), 1, {"y": 1}),
     "y must be an array NumPy can cast to float32, got {'y': 1} (dict)"),
    (lambda: _engine.float32_columns(np.zeros((2, 2)), -1, 1), f"start {UINT} -1 (int)"),
    (lambda: _engine.float32_columns([[1.0]], 0, 1), "X must be a numpy array, got [[1.0]] (list)"),
    (lambda: _engine.float32_columns(np.zeros((2, 2)), 0, "é" * 100),
     f"stop {UINT} '{'é' * 29}... (str)"),
])
def test_module_functions_refuse_arguments_of_the_wrong_type_by_name(call, words):
    with pytest.raises(TypeError, match="^" + re.escape(words)):
        call()
