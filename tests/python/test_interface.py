"""The Python surface: classes, members, signatures, defaults and argument binding."""

import numpy as np
import pytest

import Rorevedazivu as rvz
from module_helpers import ALL_CLASSES, CLASSIFIERS, REGRESSORS, is_classifier, train
from stub_check import stub_mismatches

MEMBERS = ["__init__", "Train", "getLeafNodeWeights", "transform", "getInSampleDiscretizations",
           "getBinPredictions", "numLeaves"]


def test_module_registers_exactly_the_four_classes():
    public = [name for name in vars(rvz) if not name.startswith("__")]
    assert public == ["UnivariateClassificationDiscretizer", "UnivariateRegressionDiscretizer",
                      "CategoricalClassificationDiscretizer", "CategoricalRegressionDiscretizer"]
    assert rvz.__doc__ is None


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_members_in_order(cls):
    own = [name for name in vars(cls) if name in MEMBERS]
    assert own == MEMBERS
    assert isinstance(vars(cls)["numLeaves"], property)


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_train_signature(cls):
    first_line = cls.Train.__doc__.splitlines()[0]
    y_type = "numpy.uint64" if is_classifier(cls) else "numpy.float32"
    num_classes = "numClasses: int, " if is_classifier(cls) else ""
    assert first_line == (
        f"Train(self: Rorevedazivu.{cls.__name__}, X: numpy.ndarray[numpy.float32], "
        f"features: numpy.ndarray[numpy.uint64], y: numpy.ndarray[{y_type}], {num_classes}"
        "minLeafSize: int = 1, minGainSplit: float = 1e-07, maxDepth: int = 0, maxLeafNodes: int = 0, "
        "sample_weight: object = None) -> None"
    )


@pytest.mark.parametrize(
    "cls, criterion", [(CLASSIFIERS[0], "gini"), (CLASSIFIERS[1], "gini"),
                       (REGRESSORS[0], "squared_error"), (REGRESSORS[1], "squared_error")])
def test_default_criterion(cls, criterion):
    assert f"criterion: str = '{criterion}'" in cls.__init__.__doc__
    assert cls().__class__ is cls


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_keywords_in_any_order_match_positional(cls, value_data):
    X, features = value_data
    y = np.array([0, 0, 1, 1], dtype=np.uint64 if is_classifier(cls) else np.float32)
    positional, keyword = cls(), cls()
    if is_classifier(cls):
        positional.Train(X, features, y, 2, 1, 1e-07, 0, 0, None)
        keyword.Train(sample_weight=None, maxLeafNodes=0, maxDepth=0, minGainSplit=1e-07, minLeafSize=1,
                      numClasses=2, y=y, features=features, X=X)
    else:
        positional.Train(X, features, y, 1, 1e-07, 0, 0, None)
        keyword.Train(sample_weight=None, maxLeafNodes=0, maxDepth=0, minGainSplit=1e-07, minLeafSize=1,
                      y=y, features=features, X=X)
    assert positional.transform(X).tolist() == keyword.transform(X).tolist()


BAD_BINDINGS = [
    ("negative uint", {"minLeafSize": -1}),
    ("float for uint", {"maxDepth": 2.0}),
    ("uint of 2**64", {"maxLeafNodes": 2**64}),
    ("unknown keyword", {"depth": 3}),
    ("X not convertible", {"X": object()}),
]


@pytest.mark.parametrize("cls", ALL_CLASSES)
@pytest.mark.parametrize("case, change", BAD_BINDINGS, ids=[c for c, _ in BAD_BINDINGS])
def test_binding_mismatches_raise_type_error(cls, case, change, value_data):
    X, features = value_data
    args = {"X": X, "features": features, "y": np.zeros(4)}
    args.update(change)
    with pytest.raises(TypeError):
        train(cls(), **args)


@pytest.mark.parametrize("cls", REGRESSORS)
def test_regression_has_no_num_classes(cls, value_data):
    X, features = value_data
    y = np.zeros(4, dtype=np.float32)
    with pytest.raises(TypeError):
        cls().Train(X, features, y, numClasses=2)
    with pytest.raises(TypeError):
        cls().Train(X, features, y, 1, 1e-07, 0, 0, None, "ninth")


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_num_leaves_property(cls):
    model = cls()
    assert model.numLeaves == 0
    model.numLeaves = np.uint64(4)
    assert model.numLeaves == 4
    for bad in (-1, 1.5, None):
        with pytest.raises(TypeError):
            model.numLeaves = bad
    assert model.numLeaves == 4


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_dynamic_attributes(cls):
    with pytest.raises(AttributeError):
        cls().something = 1


@pytest.mark.parametrize("bad", [None, 3, ["gini"]])
def test_criterion_must_be_a_string(bad):
    with pytest.raises(TypeError):
        rvz.UnivariateClassificationDiscretizer(bad)


def test_type_stub_matches_the_module():
    assert stub_mismatches(rvz) == []
