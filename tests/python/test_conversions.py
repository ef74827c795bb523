"""Array conversion: any dtype NumPy can cast, any memory order, and copies only."""

import numpy as np
import pytest

from module_helpers import ALL_CLASSES, CLASSIFIERS, REGRESSORS, is_classifier, outputs, train

RNG = np.random.default_rng(7)
BASE_X = RNG.integers(0, 6, size=(40, 3)).astype(np.float32)
BASE_X[RNG.random(BASE_X.shape) < 0.5] = 0.0


def _labels(cls, n=40):
    y = (np.arange(n) % 3 == 0).astype(np.uint64)
    return y if is_classifier(cls) else y.astype(np.float32) * 2.5


def _reference(cls, features):
    model = cls()
    train(model, BASE_X, features, _labels(cls))
    return outputs(model), model.transform(BASE_X).tolist()


LAYOUTS = {
    "C order": lambda X: np.ascontiguousarray(X),
    "F order": lambda X: np.asfortranarray(X),
    "strided slice": lambda X: np.repeat(np.repeat(X, 2, axis=0), 3, axis=1)[::2, ::3],
    "column window": lambda X: np.pad(X, ((0, 0), (2, 1)), constant_values=7)[:, 2:-1],  # rows with gaps
    "float64": lambda X: X.astype(np.float64),
    "nested lists": lambda X: X.tolist(),
    "int64": lambda X: X.astype(np.int64),
}


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_layouts_and_dtypes_train_alike(cls, layout):
    features = np.array([1, 0, 2], dtype=np.uint64)
    expected = _reference(cls, features)
    model = cls()
    X = LAYOUTS[layout](BASE_X)
    train(model, X, features.astype(np.int64), _labels(cls).tolist())
    assert (outputs(model), model.transform(X).tolist()) == expected


@pytest.mark.parametrize("cls, criterion", [(CLASSIFIERS[1], "gini"), (CLASSIFIERS[1], "entropy"),
                                           (REGRESSORS[1], "squared_error"), (REGRESSORS[1], "absolute_error")])
def test_indicator_columns_of_a_wide_x_train_as_those_columns_alone(cls, criterion):
    """Training converts only the listed columns of X; the model must be the one
    those columns alone give, its splits naming the columns of the wide X."""
    rng = np.random.default_rng(9)
    narrow = (rng.random((60, 4)) < 0.35).astype(np.float32)  # often several categories, or none
    narrow[rng.random(narrow.shape) < 0.1] = np.nan
    wide = rng.random((60, 11), np.float32)  # about half of the noise reads as a category
    at = [9, 2, 6, 4]  # the wide column of each narrow one, not in order
    wide[:, at] = narrow
    listed = [2, 0, 3, 0, 1]  # out of order, one twice
    models = []
    for X, features in ((narrow, listed), (wide, [at[i] for i in listed])):
        model = cls(criterion)
        train(model, X, np.array(features, np.uint64), _labels(cls, 60))
        models.append(model)
    assert outputs(models[1]) == outputs(models[0])
    assert models[1].transform(wide).tolist() == models[0].transform(narrow).tolist()


def test_float64_is_rounded_to_float32():
    model = CLASSIFIERS[0]()
    close = 1.0 + 2.0**-30  # equal to 1.0 in float32: no threshold can separate them
    X = np.array([[1.0], [close], [2.0]])
    model.Train(X, [0], [0, 1, 1], 2)
    assert model.transform(X).tolist()[:2] == [0, 0]


def test_shapes_reach_the_core_transposed():
    model = CLASSIFIERS[0]()
    model.Train(np.array([[1.0, 9.0, 9.0]], dtype=np.float32), [2], [1], 2)  # one sample, three features
    assert model.transform(np.array([[0.0, 0.0, 5.0]], dtype=np.float32)).tolist() == [0]
    with pytest.raises(ValueError, match="^Trained feature must be an index < X.n_rows$"):
        model.transform(np.ones((2, 2), dtype=np.float32))


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_copies_only(cls):
    X = BASE_X.copy()
    y = _labels(cls)
    weights = np.ones(len(y), dtype=np.float32)
    model = cls()
    train(model, X, np.array([0, 1, 2], dtype=np.uint64), y, sample_weight=weights)
    before = outputs(model), model.transform(BASE_X).tolist()

    X[:] = 0.0
    y[:] = 0
    weights[:] = 5.0
    predictions = model.getBinPredictions()
    predictions[:] = 0
    bins = model.getInSampleDiscretizations()
    bins[0][:] = 99
    routed = model.transform(BASE_X)
    routed[:] = 7
    assert (outputs(model), model.transform(BASE_X).tolist()) == before


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_result_types(cls):
    model = cls()
    train(model, BASE_X, np.array([0], dtype=np.uint64), _labels(cls))
    predictions = model.getBinPredictions()
    assert predictions.dtype == (np.uint64 if is_classifier(cls) else np.float32)
    assert predictions.ndim == 1 and predictions.flags.c_contiguous and predictions.flags.owndata
    assert all(type(w) is float for w in model.getLeafNodeWeights())
    assert all(a.dtype == np.uint64 and a.ndim == 1 for a in model.getInSampleDiscretizations())
    assert model.transform(BASE_X).dtype == np.uint64
    assert model.transform(np.zeros((0, 3), dtype=np.float32)).shape == (0,)


def test_weights_without_nan_bin_members():
    model = CLASSIFIERS[0]()
    model.Train(BASE_X, [0], _labels(model.__class__), 2)
    bins = model.getInSampleDiscretizations()
    assert bins[-1].tolist() == []
    assert model.getLeafNodeWeights() == [float(len(b)) for b in bins]


def misaligned(array):
    """A copy of array whose buffer starts one byte past an aligned address."""
    raw = np.zeros(array.nbytes + 1, np.uint8)
    out = np.frombuffer(raw.data, dtype=array.dtype, count=array.size, offset=1).reshape(array.shape)
    out[...] = array
    assert not out.flags.aligned
    return out


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_misaligned_arrays_give_what_aligned_ones_give(cls):
    rng = np.random.default_rng(8)
    X = (rng.random((50, 3)) < 0.4).astype(np.float32)
    features = np.arange(3, dtype=np.uint64)
    y = rng.integers(0, 2, 50).astype(np.uint64 if is_classifier(cls) else np.float32)
    weights = rng.random(50).astype(np.float32)
    results = []
    for convert in (np.ascontiguousarray, misaligned):
        model = cls()
        train(model, convert(X), convert(features), convert(y), sample_weight=convert(weights))
        results.append((outputs(model), model.transform(convert(X)).tolist()))
    assert results[0] == results[1]
