"""Bad input through Python, in one table: what is wrong, the call, and what the caller
gets, either an exception with its message or the defined result. After a call that
fails, the object answers exactly as before, and nothing crashes the interpreter.

The other test files already cover the order of Train's checks, criterion names and
fresh objects; these rows are what they leave out. Calls run with warnings as errors,
so a NumPy cast that would make up a value (NaN to an integer label, a complex number
to a float) refuses the array instead of passing a made-up value on.
"""

import math
import warnings
from typing import Any, Callable, NamedTuple, Tuple

import numpy as np
import pytest

import Rorevedazivu as rvz
from module_helpers import outputs

UC = rvz.UnivariateClassificationDiscretizer
UR = rvz.UnivariateRegressionDiscretizer
CC = rvz.CategoricalClassificationDiscretizer
CR = rvz.CategoricalRegressionDiscretizer
ONE, SEVERAL = (UC, UR), (CC, CR)
CLASSIFIERS, REGRESSORS = (UC, CC), (UR, CR)
ALL = ONE + SEVERAL

F32 = np.float32
NAN, INF = math.nan, math.inf
UNTRAINED = "Cannot use discretizer outputs without first training it"
X_MESSAGE = "X must be a 2D numpy array with shape (N_samples, N_features)"
INDEX_ERROR = "Mat::operator(): index out of bounds"

X1 = np.array([[1, 5], [2, 6], [3, 7], [4, 8]], dtype=F32)  # one feature: column 0 is trained
XC = np.array([[1, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=F32)  # categories A, A, B, C
BASE = {
    UC: dict(X=X1, features=[0], y=[0, 0, 1, 1], numClasses=2),
    UR: dict(X=X1, features=[0], y=[1, 2, 3, 10]),
    CC: dict(X=XC, features=[0, 1, 2], y=[0, 0, 1, 1], numClasses=2),
    CR: dict(X=XC, features=[0, 1, 2], y=[1, 1, 5, 9]),
}
PROBE = {  # rows routed to compare models
    UC: np.array([[0, 0], [2.5, 0], [3.5, 0], [NAN, 0], [INF, 0]], dtype=F32),
    CC: np.array([[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0], [NAN, 1, 0]], dtype=F32),
}
PROBE[UR], PROBE[CR] = PROBE[UC], PROBE[CC]
DEFAULT_CRITERION = {UC: "gini", CC: "gini", UR: "squared_error", CR: "squared_error"}


# What a row expects.


class Raises(NamedTuple):
    error: type
    message: str  # exact; BINDING for pybind11's refusal of arguments it cannot convert


BINDING = "pybind11 cannot convert the arguments"


class RefusesCriterion(NamedTuple):
    shown: str  # the name as the class's refusal message quotes it


class Gives(NamedTuple):
    result: Tuple  # (predictions, leaf weights, bins, numLeaves) after the call
    routed: Any = None  # and, if given, the bins of the class's probe rows


class SameAs(NamedTuple):
    """The call gives exactly what Train on the base data with these changes gives."""

    changes: dict


class Returns(NamedTuple):
    value: list  # the call's result, the model unchanged


KEEPS = "returns normally and keeps the earlier model (or stays untrained)"
MEANS_DEFAULT = "the new object trains exactly as one built with the class's default criterion"
SINGLE_BIN = SameAs(dict(maxLeafNodes=1))


# The calls.


def train_with(**changes):
    """Train on the class's base data with some arguments replaced; a callable
    replacement is applied to the base value."""

    def act(model):
        args = dict(BASE[type(model)])
        args.update({k: v(args[k]) if callable(v) else v for k, v in changes.items()})
        model.Train(**args)

    return act


def transform_of(X):
    return lambda model: model.transform(X).tolist()


def construct(criterion):
    """A new object of the model's class; criterion may depend on the class."""
    return lambda model: type(model)(criterion(type(model)) if callable(criterion) else criterion)


def with_cell(value, row=1, column=0, dtype=F32):
    """The base X with one cell replaced."""

    def change(X):
        X = X.astype(dtype)
        X[row, column] = value
        return X

    return change


def with_target(value, at=1):
    return lambda y: [value if i == at else v for i, v in enumerate(y)]


class Row(NamedTuple):
    case: str
    classes: tuple
    act: Callable
    expect: Any  # an expectation, or a dict of them by class
    criterion: str = None  # the class default when None
    fresh: bool = False  # start from an untrained object instead of a trained one


ROWS = [
    # Wrong dimensions, empty arrays.
    Row("X a scalar", ALL, train_with(X=F32(1)), Raises(ValueError, X_MESSAGE)),
    Row("features a scalar", ALL, train_with(features=np.uint64(0)),
        Raises(ValueError, "features must be a 1D numpy array")),
    Row("y a scalar", ALL, train_with(y=0), Raises(ValueError, "y must be a 1D numpy array")),
    Row("no weights for the samples", ALL, train_with(sample_weight=[]),
        Raises(ValueError, "sample_weights length must match X.shape[0]")),
    Row("no samples", ONE, train_with(X=np.zeros((0, 2), F32), y=[]), KEEPS),  # no finite value to train on
    Row("no samples", SEVERAL, train_with(X=np.zeros((0, 3), F32), y=[]), {
        CC: Gives(([0, 0], [0.0, 0.0], [[], []], 1)),
        CR: Gives(([0.0, 0.0], [0.0, 0.0], [[], []], 1)),
    }),
    Row("no features", ONE, train_with(X=np.zeros((4, 0), F32)),
        Raises(ValueError, "features(0) must be < X.n_rows")),
    Row("no samples and no features", ONE, train_with(X=np.zeros((0, 0), F32), y=[]),
        Raises(ValueError, "features(0) must be < X.n_rows")),
    Row("no features", SEVERAL, train_with(X=np.zeros((4, 0), F32), features=[]), {
        CC: Gives(([0, 0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([4.0, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    Row("empty feature list", (UR,), train_with(features=[]), Raises(IndexError, INDEX_ERROR)),
    # Without trained features no row has a category: every row is routed to the NaN bin.
    Row("empty feature list", SEVERAL, train_with(features=[]), {
        CC: Gives(([0, 0], [4.0, 0.0], [[0, 1, 2, 3], []], 1), routed=[1] * 5),
        CR: Gives(([4.0, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1), routed=[1] * 5),
    }),

    # Arrays that are not numbers, or numbers only after a cast.
    Row("X of words", ALL, train_with(X=lambda X: np.full(X.shape, "a")), Raises(TypeError, BINDING)),
    Row("X complex", ALL, train_with(X=lambda X: X.astype(complex)), Raises(TypeError, BINDING)),
    Row("X of numbers written as text", ALL, train_with(X=lambda X: X.astype(str)), SameAs({})),
    Row("X of objects, None among them", ONE, train_with(X=with_cell(None, dtype=object)),
        SameAs(dict(X=with_cell(NAN)))),  # None becomes NaN
    Row("features of words", ALL, train_with(features=["a"]), Raises(TypeError, BINDING)),
    Row("features a fraction", ONE, train_with(features=[0.7]), SameAs({})),  # cast to 0
    Row("y of words", ALL, train_with(y=["a", "b", "c", "d"]), Raises(TypeError, BINDING)),
    Row("weights a dict", ALL, train_with(sample_weight={}),
        Raises(ValueError, "sample_weights must be a 1D numpy array")),
    Row("weights, None among them", ALL, train_with(sample_weight=[1, None, 1, 1]),
        SameAs(dict(sample_weight=[1, NAN, 1, 1]))),

    # NaN and infinities in every array.
    Row("X without a finite value", ONE,
        train_with(X=np.array([[NAN, 0], [INF, 0], [-INF, 0], [NAN, 0]], F32)), KEEPS),
    Row("X all NaN", SEVERAL, train_with(X=lambda X: np.full_like(X, NAN)), {  # no row has a category
        CC: Gives(([0, 0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([4.0, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    Row("a class label NaN", CLASSIFIERS, train_with(y=[0, NAN, 1, 1]), Raises(TypeError, BINDING)),
    Row("a class label infinite", CLASSIFIERS, train_with(y=[0, INF, 1, 1]), Raises(TypeError, BINDING)),
    # A NaN or infinite target makes the root's score NaN, which never splits.
    Row("a target NaN", REGRESSORS, train_with(y=[1, NAN, 3, 10]), {
        UR: Gives(([NAN], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([NAN, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    Row("a target NaN", REGRESSORS, train_with(y=[1, NAN, 3, 10]),
        Raises(ValueError, "y must not contain NaN with absolute_error (y[1] is NaN)"), criterion="absolute_error"),
    Row("a target infinite", REGRESSORS, train_with(y=[1, 2, 3, INF]), {
        UR: Gives(([INF], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([INF, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    Row("targets -inf and +inf", REGRESSORS, train_with(y=[1, -INF, 3, INF]), {
        UR: Gives(([NAN], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([NAN, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    # The median is the midpoint of 1 and 3, however far the infinities lie.
    Row("targets -inf and +inf", REGRESSORS, train_with(y=[1, -INF, 3, INF]), {
        UR: Gives(([2.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([2.0, 0.0], [4.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }, criterion="absolute_error"),
    # A NaN weight makes every score NaN: one bin, weighing NaN. What it predicts
    # follows from comparisons with NaN: the lowest class; the mean NaN for one
    # feature, 0 for several (a total that is not positive predicts 0).
    Row("a weight NaN", ALL, train_with(sample_weight=[1, NAN, 1, 1]), {
        UC: Gives(([0], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
        UR: Gives(([NAN], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
        CC: Gives(([0, 0], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([0.0, 0.0], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    # Half of a NaN total is exceeded by no weight: the median search ends at the largest target.
    Row("a weight NaN", REGRESSORS, train_with(sample_weight=[1, NAN, 1, 1]), {
        UR: Gives(([10.0], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([9.0, 0.0], [NAN, 0.0], [[0, 1, 2, 3], []], 1)),
    }, criterion="absolute_error"),
    Row("a weight infinite", ONE, train_with(sample_weight=[1, INF, 1, 1]), {
        UC: Gives(([0], [INF, 0.0], [[0, 1, 2, 3], []], 1)),
        UR: Gives(([NAN], [INF, 0.0], [[0, 1, 2, 3], []], 1)),  # inf / inf
    }),
    # Negative weights are used as given: sums, scores (a negative variance
    # included) and gains as the formulas make them.
    Row("a weight negative", ALL, train_with(sample_weight=[1, -1, 1, 1]), {
        UC: Gives(([1], [2.0, 0.0], [[0, 1, 2, 3], []], 1)),  # class weights 0 and 2: pure
        UR: Gives(([1.0, 11.0], [1.0, 1.0, 0.0], [[0], [1, 2, 3], []], 2)),
        CC: Gives(([1, 0], [2.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([5.0, 9.0, 0.0], [1.0, 1.0, 0.0], [[2], [0, 1, 3], []], 2)),
    }),
    # One feature: the median search descends by the weights as given. Several
    # features: a list with a negative weight has median 0 and error 0.
    Row("a weight negative", REGRESSORS, train_with(sample_weight=[1, -1, 1, 1]), {
        UR: Gives(([1.0, 10.0], [1.0, 1.0, 0.0], [[0], [1, 2, 3], []], 2)),
        CR: Gives(([0.0, 0.0], [2.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }, criterion="absolute_error"),
    Row("every weight zero", ALL, train_with(sample_weight=[0, 0, 0, 0]), {
        UC: Gives(([0], [0.0, 0.0], [[0, 1, 2, 3], []], 1)),
        UR: Raises(RuntimeError, "Not possible to have a partition of weight 0 for a decision tree"),
        CC: Gives(([0, 0], [0.0, 0.0], [[0, 1, 2, 3], []], 1)),
        CR: Gives(([0.0, 0.0], [0.0, 0.0], [[0, 1, 2, 3], []], 1)),
    }),
    Row("every weight zero", (UR,), train_with(sample_weight=[0, 0, 0, 0]),
        Gives(([0.0], [0.0, 0.0], [[0, 1, 2, 3], []], 1)), criterion="absolute_error"),

    # Class labels and class counts.
    Row("a label equal to numClasses", CLASSIFIERS, train_with(y=[0, 0, 1, 2]),
        Raises(ValueError, "class label 2 is not below numClasses (2)")),
    Row("a label -1, which wraps to 2^64 - 1", CLASSIFIERS, train_with(y=np.array([0, -1, 1, 1])),
        Raises(ValueError, "class label 18446744073709551615 is not below numClasses (2)")),
    Row("numClasses 0", (CC,), train_with(numClasses=0), Raises(ValueError, "numClasses must be >= 2")),
    Row("numClasses 1, every label 0", (UC,), train_with(numClasses=1, y=[0, 0, 0, 0]),
        Gives(([0], [4.0, 0.0], [[0, 1, 2, 3], []], 1))),
    Row("numClasses 1, a label 1", (UC,), train_with(numClasses=1),
        Raises(ValueError, "class label 1 is not below numClasses (1)")),
    Row("numClasses above every label", CLASSIFIERS, train_with(numClasses=5), SameAs({})),
    # Refused before the core asks for class-count vectors of 2^40 doubles.
    Row("numClasses 2^40", CLASSIFIERS, train_with(numClasses=2**40),
        Raises(ValueError, "numClasses must be <= 4294967296")),
    Row("numClasses 2^64 - 1", CLASSIFIERS, train_with(numClasses=2**64 - 1),
        Raises(ValueError, "numClasses must be <= 4294967296")),
    Row("numClasses 2^64", CLASSIFIERS, train_with(numClasses=2**64), Raises(TypeError, BINDING)),

    # Feature indices.
    Row("feature index 2^64 - 1", ONE, train_with(features=np.array([2**64 - 1], np.uint64)),
        Raises(ValueError, "features(0) must be < X.n_rows")),
    Row("feature index 2^64 - 1", SEVERAL, train_with(features=np.array([0, 2**64 - 1], np.uint64)),
        Raises(ValueError, "feature index out of range for X")),
    Row("feature index -1 in an int64 array, which wraps to 2^64 - 1", ONE, train_with(features=np.array([-1])),
        Raises(ValueError, "features(0) must be < X.n_rows")),
    Row("feature index -1 in a list", ALL, train_with(features=[-1]), Raises(TypeError, BINDING)),  # NumPy refuses it
    Row("feature index 2^64", ALL, train_with(features=[2**64]), Raises(TypeError, BINDING)),
    Row("feature index equal to the number of columns, listed after valid ones", SEVERAL,
        train_with(features=[2, 0, 3]), Raises(ValueError, "feature index out of range for X")),
    # The feature indices are checked after the class count and before the targets.
    Row("numClasses 0 and a feature index beyond X", (CC,), train_with(numClasses=0, features=[0, 3]),
        Raises(ValueError, "numClasses must be >= 2")),
    Row("a label equal to numClasses and a feature index beyond X", (CC,),
        train_with(y=[0, 0, 1, 2], features=[0, 3]), Raises(ValueError, "feature index out of range for X")),
    Row("a target NaN and a feature index beyond X", (CR,), train_with(y=[1, NAN, 3, 10], features=[0, 3]),
        Raises(ValueError, "feature index out of range for X"), criterion="absolute_error"),

    # Tree limits at and beyond their ends.
    Row("minLeafSize above the number of samples", ALL, train_with(minLeafSize=5), SINGLE_BIN),
    Row("minLeafSize 2^63, whose double wraps to 0", ALL, train_with(minLeafSize=2**63), SINGLE_BIN),
    Row("minLeafSize 2^64 - 1", ALL, train_with(minLeafSize=2**64 - 1), SINGLE_BIN),
    Row("minGainSplit inf", ALL, train_with(minGainSplit=INF), SINGLE_BIN),
    # "minGainSplit > gain + 2^-52" is false for NaN: no split is refused for its gain.
    Row("minGainSplit NaN", ALL, train_with(minGainSplit=NAN), SameAs(dict(minGainSplit=-INF))),
    Row("maxDepth 2^64 - 1", ALL, train_with(maxDepth=2**64 - 1), SameAs({})),
    Row("maxLeafNodes 2^64 - 1", ALL, train_with(maxLeafNodes=2**64 - 1), SameAs({})),

    # transform.
    Row("transform of X without the trained column", ONE, transform_of(np.zeros((2, 0), F32)),
        Raises(ValueError, "Trained feature must be an index < X.n_rows")),
    Row("transform of X without rows or columns", ONE, transform_of(np.zeros((0, 0), F32)),
        Raises(ValueError, "Trained feature must be an index < X.n_rows")),
    # Columns are read only as routing needs them (A, then B, then C).
    Row("transform of a row that needs a missing column", SEVERAL, transform_of(np.zeros((1, 2), F32)),
        Raises(IndexError, INDEX_ERROR)),
    Row("transform of rows decided before a missing column", SEVERAL, transform_of(np.array([[1, 0], [0, 1]], F32)),
        Returns([0, 1])),
    Row("transform of no rows with too few columns", SEVERAL, transform_of(np.zeros((0, 1), F32)), Returns([])),
    Row("transform of X a scalar", ALL, transform_of(F32(1)), Raises(ValueError, X_MESSAGE)),
    Row("transform of words", ALL, transform_of([["a", "b", "c"]]), Raises(TypeError, BINDING)),

    # Untrained objects.
    Row("a fresh object whose Train is refused", ALL, train_with(y=[0, 0, 0]),
        Raises(ValueError, "y length must match X.shape[0]"), fresh=True),
    Row("a fresh object whose Train finds no finite value", ONE, train_with(X=lambda X: np.full_like(X, NAN)),
        KEEPS, fresh=True),
    Row("transform on a fresh object", ALL, transform_of(np.zeros((0, 0), F32)), Raises(RuntimeError, UNTRAINED),
        fresh=True),

    # Criterion names of every odd kind. Only ASCII blanks are trimmed and only
    # ASCII letters lower-cased; a message shows NUL and bytes that are not UTF-8 as \xNN.
    Row("criterion with a NUL byte", ALL, construct("gini\0"), RefusesCriterion("gini\\x00")),
    Row("criterion of bytes that are not UTF-8", ALL, construct(b"Gini\xff"), RefusesCriterion("gini\\xff")),
    Row("criterion with a lone surrogate", ALL, construct("gini\ud800"), Raises(TypeError, BINDING)),
    Row("criterion after a no-break space", ALL, construct("\u00a0gini"), RefusesCriterion("\u00a0gini")),
    Row("criterion in full-width letters", ALL, construct("ＧＩＮＩ"), RefusesCriterion("ＧＩＮＩ")),
    Row("criterion with a blank inside", ALL, construct("log loss"), RefusesCriterion("log loss")),
    Row("criterion a megabyte long", ALL, construct("gini" * 250_000), RefusesCriterion("gini" * 250_000)),
    Row("criterion between vertical tab and form feed", ALL,
        construct(lambda cls: "\v" + DEFAULT_CRITERION[cls].upper() + "\f"), MEANS_DEFAULT),
    Row("criterion a NumPy string", ALL, construct(lambda cls: np.str_(" " + DEFAULT_CRITERION[cls])),
        MEANS_DEFAULT),
]

PARAMS = [(row, cls) for row in ROWS for cls in row.classes]


def short(cls):
    return "".join(c for c in cls.__name__ if c.isupper())[:2]


def snapshot(model):
    """Everything the model answers: its outputs and routing, or that it is untrained."""
    try:
        return outputs(model), model.transform(PROBE[type(model)]).tolist()
    except RuntimeError as error:
        assert str(error) == UNTRAINED
        for call in (model.getBinPredictions, model.getLeafNodeWeights, model.getInSampleDiscretizations):
            with pytest.raises(RuntimeError, match=UNTRAINED):
                call()
        return "untrained"


def trained(cls, criterion, **changes):
    model = cls(criterion)
    train_with(**changes)(model)
    return snapshot(model)


def criterion_message(cls, shown):
    if cls in CLASSIFIERS:
        return f"criterion must be 'gini', 'entropy', or 'log_loss' (got '{shown}')"
    return f"criterion must be 'squared_error' or 'absolute_error' (got '{shown}')"


def check_refusal(call, error, message):
    with pytest.raises(error) as caught:
        call()
    if message is BINDING:
        assert "incompatible" in str(caught.value)
    else:
        assert str(caught.value) == message


@pytest.mark.parametrize("row, cls", PARAMS, ids=[f"{row.case} ({short(cls)})" for row, cls in PARAMS])
def test_bad_input(row, cls):
    criterion = row.criterion or DEFAULT_CRITERION[cls]
    expect = row.expect[cls] if isinstance(row.expect, dict) else row.expect
    model = cls(criterion)
    if not row.fresh:
        train_with()(model)
    before = snapshot(model)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if isinstance(expect, (Raises, RefusesCriterion)):
            if isinstance(expect, RefusesCriterion):
                expect = Raises(ValueError, criterion_message(cls, expect.shown))
            check_refusal(lambda: row.act(model), *expect)
            np.testing.assert_equal(snapshot(model), before)
            return
        result = row.act(model)
    if expect == KEEPS:
        np.testing.assert_equal(snapshot(model), before)
    elif expect == MEANS_DEFAULT:
        train_with()(result)
        np.testing.assert_equal(snapshot(result), trained(cls, DEFAULT_CRITERION[cls]))
    elif isinstance(expect, Returns):
        assert result == expect.value
        np.testing.assert_equal(snapshot(model), before)
    elif isinstance(expect, SameAs):
        np.testing.assert_equal(snapshot(model), trained(cls, criterion, **expect.changes))
    else:
        np.testing.assert_equal(outputs(model), expect.result)
        if expect.routed is not None:
            assert model.transform(PROBE[cls]).tolist() == expect.routed

