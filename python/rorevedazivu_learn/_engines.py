"""The engine of each kind of column, and the one place that reads an engine's state.

A column's tree is a trained engine of the private module. The layer above treats
the engine's saved state as opaque: the engine writes it, checks it and restores
itself from it. What the layer needs of a tree (how many leaves it has, their
thresholds, which categories a chain split off, the leaves' predictions) it reads
through the functions below, which alone know the state's field names.
"""

from typing import Any

import numpy as np
from numpy.typing import NDArray

from . import _engine
from ._targets import CLASSIFICATION

# By (chain of categories, class labels): the engine class of a column's tree.
ENGINES = {
    (False, True): _engine.UnivariateClassification,
    (False, False): _engine.UnivariateRegression,
    (True, True): _engine.CategoricalClassification,
    (True, False): _engine.CategoricalRegression,
}


def engine_class(chain: bool, criterion: str) -> Any:
    """The engine of a column's tree: one feature (a numeric or grouped column) or a
    chain of categories, against class labels or real targets."""
    return ENGINES[chain, criterion in CLASSIFICATION]


def leaf_count(state: dict[str, Any]) -> int:
    """The tree's leaves (its bins before the missing-value bin)."""
    return len(state["predictions"])


def leaf_predictions(state: dict[str, Any]) -> NDArray[Any]:
    """Each leaf's prediction: a class code (uint64) or a float32 value."""
    return state["predictions"]


def leaf_thresholds(state: dict[str, Any]) -> NDArray[np.float64]:
    """The upper threshold of each leaf of a one-feature tree, +inf last."""
    return state["thresholds"]


def chain_leaves(state: dict[str, Any], n_categories: int) -> NDArray[np.int64]:
    """The leaf of each category code of a chain, plus a last entry (indexed by code
    -1) for a missing value: the leaf that split the category off, the rest leaf for
    every other trained category, the missing-value bin for rows without a category.
    This is the engine's routing of one-hot rows, read as a table so that a column is
    routed by one lookup instead of through an n_rows x n_categories indicator matrix."""
    n_leaves = leaf_count(state)
    leaves = np.full(n_categories + 1, n_leaves, dtype=np.int64)
    leaves[state["features"].astype(np.int64)] = n_leaves - 1
    leaves[state["split_features"].astype(np.int64)] = np.arange(n_leaves - 1)
    return leaves


def misread_column(state: dict[str, Any], chain: bool, n_categories: int) -> tuple[str, str] | None:
    """(field, problem) when a column's tree does not read the rows it is given, else
    None: a one-feature tree reads column 0 of the (n, 1) array of its values, a chain
    one indicator per category, in order."""
    if chain:
        if not np.array_equal(state["features"], np.arange(n_categories)):
            return "features", f"expected one indicator per category, 0..{n_categories - 1}"
        return None
    if state["feature"] != 0:
        return "feature", "expected 0, the only column the engine is given"
    return None


def restore_engine(engine: Any, state: dict[str, Any]) -> Any:
    """The engine a column's saved tree describes, through the engine's own checks.
    The binner's format number implies the engine's, so a saved tree does not carry it."""
    return engine.from_state({**state, "format_version": _engine.FORMAT_VERSION})


def empty_tree(criterion: str, num_classes: int) -> Any:
    """The engine of a one-feature tree of one leaf that holds no row: the tree of a
    column with no finite value to bin, all of whose rows go to the missing-value bin.
    Its sums are zeros; what the column reads of it is its routing and its one leaf."""
    engine = engine_class(False, criterion)
    classification = criterion in CLASSIFICATION
    width = num_classes if classification else (2 if criterion == "squared_error" else 0)
    state = {"kind": engine.KIND, "criterion": criterion, "feature": 0, "thresholds": np.array([np.inf]),
             "predictions": np.zeros(1, dtype=engine.STATE_FIELDS["predictions"]),
             "bin_counts": np.zeros(2, dtype=np.uint64), "bin_weights": np.zeros(2), "bin_stats": np.zeros((1, width)),
             "missing_stats": np.zeros(width if classification else 2)}
    if classification:
        state["num_classes"] = num_classes
    return restore_engine(engine, state)


def saved_tree(engine: Any) -> dict[str, Any]:
    """The state of a trained engine as a binner saves it (without the engine's format number)."""
    state = engine.get_state()
    del state["format_version"]
    return state
