"""Reading X one column at a time: NumPy arrays and pandas or polars DataFrames.

A numeric column becomes float32, the precision the engine bins in (missing values
and values outside the float32 range become NaN or +-inf, which the engine sends to
the missing-value bin). A categorical column becomes its distinct non-missing values
("levels") and one code per row: the index of the row's level, -1 when missing.
Columns are read on demand, so that a fit holds only the columns it is working on.
"""

import math
import numbers
import sys
from typing import Any

import numpy as np
from numpy.typing import NDArray

from ._column_blocks import ColumnBlocks, copies_in_blocks
from ._parallel import worker_count

# The types a category may have: they survive a JSON round trip unchanged.
CATEGORY_TYPES = (str, bool, int, float)


def frame_library(X):
    """'pandas' or 'polars' for a DataFrame of that library, else None (never imports either)."""
    for name in ("pandas", "polars"):
        module = sys.modules.get(name)
        if module is not None and isinstance(X, module.DataFrame):
            return name
    return None


class Columns:
    """The columns of one validated X: a 2-D NumPy array or a pandas or polars
    DataFrame, read by `readers` threads taking the columns in order."""

    def __init__(self, X, names, named, readers=1):
        self.X = X
        self.names = names
        self.named = named  # whether the names are X's own (else x0, x1, ...)
        self.library = frame_library(X)
        # A DataFrame makes its dtypes afresh on every request: read once, per column.
        self.dtypes = list(X.dtypes) if self.library is not None else []
        self.n_rows = X.shape[0]
        self._blocks = ColumnBlocks(X, readers) if self.library is None and copies_in_blocks(X) else None

    def is_categorical_dtype(self, j):
        """Whether categorical_features="auto" bins column j by category: string,
        object and categorical dtypes."""
        if self.library == "pandas":
            import pandas as pd

            dtype = self.dtypes[j]
            return isinstance(dtype, pd.CategoricalDtype) or pd.api.types.is_string_dtype(dtype) or (
                pd.api.types.is_object_dtype(dtype)
            )
        if self.library == "polars":
            import polars as pl

            return self.dtypes[j] in (pl.String, pl.Categorical, pl.Enum, pl.Object)
        return self.X.dtype.kind in "OUS"

    def refuse_temporal(self, j):
        """TypeError for a datetime, date, time or timedelta column, which would
        otherwise be binned as raw integers (nanoseconds) without a word."""
        if self.library == "pandas":
            kind = getattr(self.dtypes[j], "kind", "")
        elif self.library == "polars":
            kind = "M" if self.dtypes[j].is_temporal() else ""
        else:
            kind = self.X.dtype.kind
        if kind in ("M", "m"):
            raise TypeError(
                f"Column {self.names[j]!r} holds dates, times or durations, which TreeBinner does not bin as they "
                "are. Give it numbers instead, for example days since a reference date "
                "((column - reference) / pd.Timedelta(days=1)) or a duration in days (column.dt.days)."
            )

    def numeric(self, j):
        """Column j as a contiguous float32 (n_rows, 1) array, missing values as NaN."""
        self.refuse_temporal(j)
        try:
            with np.errstate(over="ignore"):  # beyond the float32 range is +-inf: the missing-value bin
                values = self._float32(j)
        except self._conversion_errors() as error:
            raise ValueError(
                f"Column {self.names[j]!r} is not numeric ({error}); name it in categorical_features "
                "or use categorical_features='auto'."
            ) from error
        return np.ascontiguousarray(values).reshape(-1, 1)

    def _float32(self, j):
        if self.library == "pandas":
            series = self.X.iloc[:, j]
            if series.dtype == object:
                return as_float32(series.to_numpy(dtype=object, na_value=np.nan))
            return series.to_numpy(dtype=np.float32, na_value=np.nan)
        if self.library == "polars":
            import polars as pl

            return self.X.to_series(j).cast(pl.Float32).to_numpy()
        if self._blocks is not None:
            return self._blocks.column(j)
        return as_float32(self.X[:, j])

    def _conversion_errors(self):
        errors: tuple[type[Exception], ...] = (TypeError, ValueError, ArithmeticError)
        if self.library == "polars":
            import polars.exceptions

            errors += (polars.exceptions.PolarsError,)
        return errors

    def categorical(self, j: int) -> tuple[list[Any], NDArray[np.int64], bool]:
        """Column j as (levels, codes, ordered): the distinct non-missing values, the
        index of each row's value among them (-1 for a missing value), and whether the
        levels come in an order of their own (pandas categorical, polars enum)."""
        self.refuse_temporal(j)
        try:
            if self.library == "pandas":
                return _pandas_levels(self.X.iloc[:, j])
            if self.library == "polars":
                return _polars_levels(self.X.to_series(j))
            return _numpy_levels(self.X[:, j])
        except TypeError as error:  # values that cannot be told apart by hashing
            raise ValueError(
                f"Categorical column {self.names[j]!r} holds a value that cannot be a category ({error}); "
                "categories must be strings, integers, floats or booleans."
            ) from error


# Beyond this magnitude a float64 no longer holds every integer.
EXACT_FLOAT64_INTEGERS = 2.0**53


def as_float32(values):
    """A NumPy array as float32, every integer in it (Python ints and NumPy integer
    scalars of an object array too) rounded once to the nearest float32, as NumPy
    casts int64 to float32: through a float64, an integer beyond 2^53 would be rounded
    twice and could land one float32 step away from the same number in an int64
    column, in another bin. Values beyond the float32 range become +-inf."""
    with np.errstate(over="ignore"):
        if values.dtype != object:
            return np.asarray(values, dtype=np.float32)
        wide = np.asarray(values, dtype=np.float64)
        single = wide.astype(np.float32)
        rounded = np.flatnonzero(np.abs(wide) >= EXACT_FLOAT64_INTEGERS)
        integers = [k for k in rounded.tolist() if isinstance(values.flat[k], numbers.Integral)]
        if integers:
            single.flat[integers] = integers_as_float32([int(values.flat[k]) for k in integers])
        return single


def integers_as_float32(integers):
    """Python ints as float32, each rounded once to nearest, ties to even. NumPy's uint64 cast rounds the magnitude's top 64 bits;
    a bit below them set when anything further down is, rounds as the whole would."""
    magnitudes = [abs(value) for value in integers]
    shifts = [max(magnitude.bit_length() - 64, 0) for magnitude in magnitudes]
    tops = [magnitude >> shift | (magnitude & ((1 << shift) - 1) != 0)
            for magnitude, shift in zip(magnitudes, shifts)]
    single = np.ldexp(np.array(tops, dtype=np.uint64).astype(np.float32), np.array(shifts, dtype=np.int32))
    return np.where(np.array([value < 0 for value in integers]), -single, single)


def _pandas_levels(series):
    import pandas as pd

    if isinstance(series.dtype, pd.CategoricalDtype):
        codes = series.cat.codes.to_numpy(dtype=np.int64)
        return list(series.cat.categories), codes, True
    codes, levels = pd.factorize(series, use_na_sentinel=True)
    return list(levels), codes.astype(np.int64, copy=False), False


def _polars_levels(series):
    import polars as pl

    if series.dtype == pl.Enum:
        codes = series.to_physical().cast(pl.Int64).fill_null(-1)
        return series.dtype.categories.to_list(), codes.to_numpy(), True
    levels = series.drop_nulls().unique(maintain_order=True)
    codes = series.replace_strict(levels, range(len(levels)), default=-1, return_dtype=pl.Int64)
    return levels.to_list(), codes.to_numpy(), False


def _numpy_levels(values):
    if values.dtype.kind not in "OUS":
        present = ~np.isnan(values) if values.dtype.kind in "fc" else np.ones(values.shape, bool)
        levels, inverse = np.unique(values[present], return_inverse=True)
        codes = np.full(values.shape, -1, dtype=np.int64)
        codes[present] = inverse
        return levels.tolist(), codes, False
    index: dict[Any, int] = {}
    codes = np.fromiter(
        (-1 if _is_missing(value) else index.setdefault(value, len(index)) for value in values.tolist()),
        dtype=np.int64,
        count=len(values),
    )
    return list(index), codes, False


def _is_missing(value):
    return value is None or (isinstance(value, float) and math.isnan(value))


def as_category(value, column):
    """A level as a plain Python value of one of CATEGORY_TYPES (NumPy scalars unwrapped)."""
    if isinstance(value, np.generic):
        value = value.item()
    if not isinstance(value, CATEGORY_TYPES):
        raise ValueError(
            f"Categorical column {column!r} holds a value of type {type(value).__name__}; categories must be "
            "strings, integers, floats or booleans."
        )
    return value


def category_order(value):
    """Sort key putting numbers before strings, so that a column mixing both still sorts."""
    return (isinstance(value, str), value)


def observed_categories(levels, codes, ordered, column):
    """The categories a fit trains on and each row's index among them (-1 when
    missing): the levels that occur, in their own order when the column has one,
    else sorted."""
    counts = np.bincount(codes[codes >= 0], minlength=len(levels))
    observed = {k: as_category(levels[k], column) for k in np.flatnonzero(counts).tolist()}
    categories = list(dict.fromkeys(observed.values()))  # levels equal as Python values become one
    if not ordered:
        categories.sort(key=category_order)
    position = {category: k for k, category in enumerate(categories)}
    remap = np.full(len(levels) + 1, -1, dtype=np.int64)  # the last entry keeps code -1 missing
    for k, category in observed.items():
        remap[k] = position[category]
    return categories, remap[codes]


def categorical_flags(spec, columns):
    """Which columns categorical_features names: None, "auto", column indices or
    names, or a boolean mask."""
    n_columns = len(columns.names)
    if spec is None:
        return [False] * n_columns
    if isinstance(spec, str):  # "auto", the only string the parameter takes
        return [columns.is_categorical_dtype(j) for j in range(n_columns)]
    items = list(spec)
    if items and all(isinstance(item, (bool, np.bool_)) for item in items):
        if len(items) != n_columns:
            raise ValueError(
                f"categorical_features as a boolean mask needs one entry per column ({n_columns}), got {len(items)}."
            )
        return [bool(item) for item in items]
    flags = [False] * n_columns
    for item in items:
        flags[_column_position(item, columns)] = True
    return flags


def _column_position(item, columns):
    n_columns = len(columns.names)
    if isinstance(item, str):
        if not columns.named:
            raise ValueError(
                f"categorical_features names column {item!r}, but X has no column names; give column indices."
            )
        if item not in columns.names:
            raise ValueError(f"categorical_features names column {item!r}, which X does not have.")
        return columns.names.index(item)
    if isinstance(item, numbers.Integral) and not isinstance(item, (bool, np.bool_)):
        position = int(item)
        if not -n_columns <= position < n_columns:
            raise ValueError(f"categorical_features index {item} is out of range for X with {n_columns} columns.")
        return position % n_columns
    raise ValueError(
        f"categorical_features entries must be column names or indices (or a boolean mask), got {item!r}."
    )


NO_TARGET = "no_validation"  # validate_data's marker for "X only"


def read_columns(estimator: Any, X: Any, y: Any = NO_TARGET, *, reset: bool,
                 categorical: bool) -> tuple[Columns, Any]:
    """Validates X (and y in fit) for estimator the way scikit-learn does: (columns of
    X, y); with reset, estimator takes X's feature count and names. NumPy input is
    converted to a numeric array unless some column may be categorical; a DataFrame
    keeps its columns and their dtypes."""
    from sklearn.utils.validation import validate_data

    if frame_library(X):
        validated = validate_data(estimator, X, y, skip_check_array=True, reset=reset)
    else:
        dtype = None if categorical else "numeric"
        if dtype and isinstance(X, np.ndarray) and X.dtype == object:
            X = as_float32(X)  # validation would go through float64, rounding large integers twice
        validated = validate_data(estimator, X, y, reset=reset, dtype=dtype, ensure_all_finite=False)
    X, y = (validated, None) if y is NO_TARGET else validated
    if X.shape[0] < 1 or X.shape[1] < 1:
        raise ValueError(f"Found a DataFrame of shape {X.shape}, while at least one row and column are required.")
    fitted_names = getattr(estimator, "feature_names_in_", None)
    named = fitted_names is not None
    names = list(fitted_names) if fitted_names is not None else [f"x{j}" for j in range(X.shape[1])]
    return Columns(X, names, named, worker_count(estimator.n_jobs, X.shape[1])), y
