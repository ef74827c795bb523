"""TreeBinner: supervised binning of every column of X by one decision tree per column."""

from __future__ import annotations

from collections.abc import Hashable, Mapping
from functools import partial
from numbers import Integral, Real
from typing import TYPE_CHECKING, Any, Literal, NamedTuple, Self, TypeAlias

import numpy as np
from numpy.typing import ArrayLike, NDArray
from sklearn.base import BaseEstimator, OneToOneFeatureMixin, TransformerMixin, _fit_context
from sklearn.utils._param_validation import Interval, RealNotInt, StrOptions
from sklearn.utils.validation import check_is_fitted

from . import _persistence
from ._columns import read_columns
from ._dask import fit_dask, is_dask_collection, transform_dask
from ._fit import fit_in_memory
from ._outputs import bin_values, check_woe, column_iv
from ._parallel import run_tasks
from ._plot import plot_column
from ._routing import ColumnRouter
from ._settings import MAX_ENGINE_SIZE, MAX_FLOAT
from ._sql import select_statement
from ._state import Model, check_fitted
from ._summary import summary_table
from ._table import bin_categories, bin_thresholds, binning_table

if TYPE_CHECKING:
    import dask.array
    import dask.dataframe
    import pandas as pd
    import polars as pl
    from matplotlib.axes import Axes

    # What fit and transform read as X, and what transform writes.
    Table: TypeAlias = ArrayLike | pd.DataFrame | pl.DataFrame | dask.array.Array | dask.dataframe.DataFrame
    Transformed: TypeAlias = NDArray[Any] | pd.DataFrame | pl.DataFrame | dask.array.Array | dask.dataframe.DataFrame

OUTPUTS = ("index", "woe", "prediction")


class TreeBinner(OneToOneFeatureMixin, TransformerMixin, BaseEstimator):
    """Bins each column of X by a decision tree grown against the target.

    Every numeric column gets its own one-feature tree under the same limits; its
    bins are value intervals in ascending order, each closed at its upper
    threshold, numbered exactly as the ``Rorevedazivu`` module numbers them for that
    column alone. A categorical column's bins are groups of categories: by default
    ("grouped") runs of categories adjacent in the order of their event rate (mean
    for regression), found by the same one-feature tree over the categories' ranks;
    or ("chain") a tree that peels off one category per bin and keeps the others in
    a last "rest" bin. Every column
    has one more bin, the last: the missing-value bin, which receives NaN, None and
    +-inf values (in training too) and, for categorical columns, missing and unknown
    categories. Values are binned in float32, as the engine trains.

    Scorecard limits (``monotonic_trend``, ``max_n_bins``, ``min_bin_size``,
    ``min_bin_n_event``, ``min_bin_n_nonevent``): the tree's bins are the candidates,
    and an exact search (dynamic programming over runs of consecutive candidates)
    merges them into the bins of least weighted impurity (Gini or entropy impurity,
    squared error about each bin's mean, absolute error about its weighted median)
    that obey every limit set; the resulting thresholds are a subset of the tree's.
    When one of them is set and ``max_leaf_nodes`` is None, the tree grows best-first
    to at most 256 candidate bins (``max_leaf_nodes`` may allow up to 2048). If no
    binning obeys them, the column gets one bin and a UserWarning naming it. Ties
    (equal impurities, as the search sums them) go to the fewest bins when
    ``max_n_bins`` is set, then, bin by bin from the last, to the earliest start.
    For a categorical column the candidates are ordered by event rate (mean for
    regression) and every limit but the trend applies.

    Special values (``special_values``) of a numeric column stay out of the tree and
    the search; each gets a bin of its own after the tree's bins and before the
    missing-value bin, to which transform sends the values equal to it (in float32).

    Parameters
    ----------
    criterion : {"gini", "entropy", "squared_error", "absolute_error"}, default="gini"
        gini and entropy bin against class labels of any dtype (strings included);
        squared_error and absolute_error against real targets.
    max_leaf_nodes : int >= 2 or None, default=None
        Most tree bins per column (the missing-value bin not counted); when set,
        trees grow best-first. None: no limit.
    max_depth : int >= 1 or None, default=None
        Deepest tree. None: no limit.
    min_samples_leaf : int >= 1 or float in (0, 1), default=1
        Fewest training rows in a tree bin; a float is a fraction of the rows that
        enter the column's tree (rounded up).
    min_weight_fraction_leaf : float in [0, 0.5], default=0.05
        Least share of the training weight of the rows that enter the column's tree
        (weight above 0 and a finite value, or a category) that each tree bin holds,
        so that the default gives at most 20 bins per column. It counts weight, not
        rows: a row of integer weight k counts as k rows. 0: no limit.
        ``min_samples_leaf=1, min_weight_fraction_leaf=0, max_leaf_nodes=None`` grows
        the full tree, as the ``Rorevedazivu`` module does.
    min_gain : float >= 0, default=1e-7
        Least impurity decrease for a split.
    categorical_features : None, "auto", array-like of column names or indices, or boolean mask, default=None
        Columns binned by category. "auto": string, object and categorical dtypes
        (for a NumPy array: every column of an object or string array). The
        categories are the non-missing values seen in fit, sorted (a pandas
        categorical or polars enum column keeps its own order). Date, time and
        duration columns are refused (TypeError): give them as numbers.
    categorical_method : {"auto", "grouped", "chain"}, default="auto"
        How a categorical column is binned. "grouped": the categories are ranked by
        weighted event rate (the share of the event class; binary targets) or
        weighted mean (regression), equal rates in category order, and the
        one-feature tree is grown over the ranks, so each bin is a run of categories
        adjacent in that order. Categories with less training weight than 10
        average rows are pooled and ranked together at their joint rate: they share
        a bin. "chain": one category split off per bin, the others in a last rest
        bin, trained from the category codes (memory grows with rows plus
        categories). "auto": "grouped" for binary and regression targets, "chain"
        for several classes (which have no such order).
    monotonic_trend : {"ascending", "descending", "peak", "valley", "auto"} or None, default=None
        Trend of the event rate (binary targets) or the mean (regression) across a
        numeric column's bins, strictly: rising, falling, rising then falling
        ("peak"), falling then rising ("valley"; either part of these two may be
        empty); "auto" takes the better of ascending and descending (ascending on
        a tie). Refused for several classes.
    max_n_bins : int >= 1 or None, default=None
        Most bins per column, special and missing-value bins not counted.
    min_bin_size : float in (0, 0.5] or None, default=None
        Least share of a bin in the weight of the rows that entered the column's tree.
    min_bin_n_event, min_bin_n_nonevent : float >= 0 or None, default=None
        Least weight of events (the class of ``pos_label``) and of non-events (every
        other class) in each bin. Class labels only.
    special_values : array-like of numbers, dict or None, default=None
        Numbers (+-inf allowed, not NaN) whose rows get bins of their own: the same
        numbers for every numeric column, or a dict from column name to numbers.
    pos_label : a class label or None, default=None
        The event class of event rates, WoE and IV (and of ``min_bin_n_event``).
        None: the second class in sorted order; fit warns (UserWarning) naming it
        when the two classes are text, whose order says nothing of which is the event.
    output : {"index", "woe", "prediction"}, default="index"
        What transform writes for each cell: the bin number (int64); the bin's
        weight of evidence (binary targets only, float64: fit refuses "woe" for a
        real target or more classes with a ValueError); or the bin's prediction
        (a class label, or a float). The missing-value bin predicts from its own
        training rows when they carry weight (majority class with the lowest label
        on ties, weighted mean, or weighted median), else from every row.
        Weight of evidence, with event = the class of ``pos_label``, e_b and n_b the
        training weight of events and non-events in bin b, E and N their totals, K
        the number of bins including the missing-value bin and a = 0.5::

            woe_b = ln(((n_b + a) / (N + a K)) / ((e_b + a) / (E + a K)))
            iv_b = ((n_b + a) / (N + a K) - (e_b + a) / (E + a K)) * woe_b

        Positive WoE: fewer events than the column on average. A bin without
        training weight (an empty missing-value bin, say) has woe_b = iv_b = 0:
        what lands there is scored as the average risk. A column's information
        value (``iv_``) is the sum of its iv_b.
    n_jobs : int or None, default=None
        Threads over columns in fit and transform (None: 1; -1: every core). Results
        do not depend on it.
    verbose : bool, default=False
        Show a progress bar over columns during fit (needs tqdm).

    Attributes
    ----------
    n_features_in_ : int
        Number of columns of the X seen in fit.
    feature_names_in_ : ndarray of str
        Column names, when X had string column names.
    classes_ : ndarray
        Class labels (classification criteria), sorted.
    thresholds_ : dict
        Per numeric column name: float64 array of each tree bin's upper bound, +inf
        last (special-value and missing-value bins not included).
    categories_ : dict
        Per categorical column name: per bin the list of its categories (the
        missing-value bin's list is empty: it receives missing and unknown ones).
    iv_ : dict
        Per column name: information value (binary targets only).
    column_states_ : list of dict
        Per column the fitted state as plain data (see ``to_dict``).

    Notes
    -----
    Ctrl-C during fit raises KeyboardInterrupt within about a second and leaves the
    binner as it was; fit changes nothing unless every column succeeds.

    Pickles and joblib files hold plain data and a format version, never an engine
    object, but unpickling can run arbitrary code: load them from trusted sources
    only. For untrusted sources use ``to_dict`` (JSON) and ``from_dict``, which
    validates every field.

    Examples
    --------
    >>> import numpy as np
    >>> from rorevedazivu_learn import TreeBinner
    >>> rng = np.random.default_rng(0)
    >>> X = rng.normal(size=(300, 2))
    >>> y = (X[:, 0] + 0.5 * rng.normal(size=300) > 0.5).astype(int)
    >>> binner = TreeBinner(max_leaf_nodes=3).fit(X, y)
    >>> binner.thresholds_["x0"].round(3)
    array([0.613, 0.809,   inf])
    >>> binner.transform([[0.7, 2.0], [np.nan, 0.0]])
    array([[1, 2],
           [3, 0]])
    >>> {name: round(iv, 2) for name, iv in binner.iv_.items()}
    {'x0': 4.21, 'x1': 0.09}
    """

    _parameter_constraints = {
        "criterion": [StrOptions({"gini", "entropy", "squared_error", "absolute_error"})],
        "max_leaf_nodes": [Interval(Integral, 2, MAX_ENGINE_SIZE, closed="both"), None],
        "max_depth": [Interval(Integral, 1, MAX_ENGINE_SIZE, closed="both"), None],
        "min_samples_leaf": [Interval(Integral, 1, MAX_ENGINE_SIZE, closed="both"),
                             Interval(RealNotInt, 0, 1, closed="neither")],
        "min_weight_fraction_leaf": [Interval(Real, 0, 0.5, closed="both")],
        "min_gain": [Interval(Real, 0, MAX_FLOAT, closed="both")],
        "categorical_features": [None, StrOptions({"auto"}), "array-like"],
        "categorical_method": [StrOptions({"auto", "grouped", "chain"})],
        "monotonic_trend": [StrOptions({"ascending", "descending", "peak", "valley", "auto"}), None],
        "max_n_bins": [Interval(Integral, 1, MAX_ENGINE_SIZE, closed="both"), None],
        "min_bin_size": [Interval(RealNotInt, 0, 0.5, closed="right"), None],
        "min_bin_n_event": [Interval(Real, 0, MAX_FLOAT, closed="both"), None],
        "min_bin_n_nonevent": [Interval(Real, 0, MAX_FLOAT, closed="both"), None],
        "special_values": [None, "array-like", dict, Real],
        "pos_label": [Real, str, "boolean", None],
        "output": [StrOptions(set(OUTPUTS))],
        "n_jobs": [Interval(Integral, None, -1, closed="right"), Interval(Integral, 1, None, closed="left"), None],
        "verbose": ["verbose"],
    }

    def __init__(
        self,
        criterion: Literal["gini", "entropy", "squared_error", "absolute_error"] = "gini",
        max_leaf_nodes: int | None = None,
        max_depth: int | None = None,
        min_samples_leaf: int | float = 1,
        min_weight_fraction_leaf: float = 0.05,
        min_gain: float = 1e-7,
        categorical_features: Literal["auto"] | ArrayLike | None = None,
        categorical_method: Literal["auto", "grouped", "chain"] = "auto",
        monotonic_trend: Literal["ascending", "descending", "peak", "valley", "auto"] | None = None,
        max_n_bins: int | None = None,
        min_bin_size: float | None = None,
        min_bin_n_event: float | None = None,
        min_bin_n_nonevent: float | None = None,
        special_values: ArrayLike | Mapping[str, ArrayLike] | None = None,
        pos_label: Hashable | None = None,
        output: Literal["index", "woe", "prediction"] = "index",
        n_jobs: int | None = None,
        verbose: bool = False,
    ) -> None:
        self.criterion = criterion
        self.max_leaf_nodes = max_leaf_nodes
        self.max_depth = max_depth
        self.min_samples_leaf = min_samples_leaf
        self.min_weight_fraction_leaf = min_weight_fraction_leaf
        self.min_gain = min_gain
        self.categorical_features = categorical_features
        self.categorical_method = categorical_method
        self.monotonic_trend = monotonic_trend
        self.max_n_bins = max_n_bins
        self.min_bin_size = min_bin_size
        self.min_bin_n_event = min_bin_n_event
        self.min_bin_n_nonevent = min_bin_n_nonevent
        self.special_values = special_values
        self.pos_label = pos_label
        self.output = output
        self.n_jobs = n_jobs
        self.verbose = verbose

    def __sklearn_tags__(self):
        tags = super().__sklearn_tags__()
        tags.input_tags.allow_nan = True
        tags.input_tags.categorical = True
        tags.target_tags.required = True
        # Bin numbers are integers whatever the input dtype.
        tags.transformer_tags.preserves_dtype = []
        return tags

    def __sklearn_is_fitted__(self):
        return hasattr(self, "_model")

    # ------------------------------------------------------------------ fit

    @_fit_context(prefer_skip_nested_validation=True)
    def fit(self, X: Table, y: ArrayLike, sample_weight: ArrayLike | None = None) -> Self:
        """Bin every column of X against y.

        All or nothing: when anything fails (a refused X or y, a failing column,
        Ctrl-C), the binner keeps the state it had.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features), pandas or polars DataFrame
            The columns to bin. A dask DataFrame or 2-D dask Array (with y and
            sample_weight as dask collections) is fitted on the cluster, one task
            per column, to the same binner (n_jobs and verbose then have no effect;
            see the README's section on Dask).
        y : array-like of shape (n_samples,)
            Class labels (gini, entropy) or real targets (squared_error,
            absolute_error).
        sample_weight : array-like of shape (n_samples,) or None, default=None
            Finite, not negative. Rows of weight 0 take no part, as if absent.
            None: every row weighs 1.

        Returns
        -------
        self : TreeBinner
            This binner, fitted.

        Raises
        ------
        ValueError
            For a refused parameter or combination of parameters (a trend for
            several classes, a ``pos_label`` that is not a class, ...), a refused X,
            y or sample_weight, or a categorical column with no category. scikit-learn's
            InvalidParameterError, raised for a parameter of the wrong type or
            range, is a ValueError too.
        TypeError
            For a date, time or duration column.
        MemoryError
            For a column whose fit would need more memory than is available to it
            (the machine's available memory shared by the n_jobs threads; for a dask
            column, what one task may use on a worker), before anything is
            allocated for its tree.

        Warns
        -----
        UserWarning
            For a column that no binning under the scorecard limits fits: it gets
            one bin. For a numeric column with no finite value (besides its
            special values): its rows go to the missing-value bin (or their special
            values' bins), and its one tree bin is empty.

        Examples
        --------
        >>> import numpy as np
        >>> import pandas as pd
        >>> from rorevedazivu_learn import TreeBinner
        >>> rng = np.random.default_rng(0)
        >>> frame = pd.DataFrame({"income": rng.normal(50, 10, 400).round(1),
        ...                       "region": rng.choice(["north", "south", "east"], 400)})
        >>> risk = np.where(frame["region"] == "south", 0.4, 0.1) + 0.3 * (frame["income"] < 40)
        >>> default = (rng.random(400) < risk).astype(int)
        >>> binner = TreeBinner(max_leaf_nodes=3, categorical_features="auto").fit(frame, default)
        >>> binner.thresholds_["income"].round(2)
        array([37.25, 39.95,   inf])
        >>> binner.categories_["region"]
        [['north'], ['east'], ['south'], []]
        """
        # The fit runs on a shallow copy, which takes what validation writes (the
        # new n_features_in_ and feature names): this binner is not touched until
        # the fitted model is published, so a refused X or y, a failing column or
        # Ctrl-C leave it as it was, and other threads never see half a fit.
        self._adopt(self._copy()._fit_columns(X, y, sample_weight))
        return self

    def _fit_columns(self, X, y, sample_weight):
        """The checked Model of a fit of X against y."""
        fit = fit_dask if is_dask_collection(X) else fit_in_memory
        return check_fitted(fit(self, X, y, sample_weight), self.criterion)

    def _adopt(self, model):
        """Takes a checked Model as this binner's, with the fitted attributes it gives."""
        state = model.state
        names = [column["name"] for column in state["columns"]]
        published = {
            "_model": _Model(state, [ColumnRouter(column, engine) for column, engine in zip(state["columns"],
                                                                                            model.engines)]),
            "n_features_in_": state["n_features_in"],
            "column_states_": state["columns"],
            "thresholds_": {
                name: bin_thresholds(column) for name, column in zip(names, state["columns"])
                if column["categories"] is None
            },
            "categories_": {
                name: bin_categories(column) for name, column in zip(names, state["columns"])
                if column["categories"] is not None
            },
            "feature_names_in_": None if state["feature_names_in"] is None
            else np.asarray(state["feature_names_in"], dtype=object),
            "classes_": state["classes"],
            "iv_": {name: column_iv(column, state["event_class"]) for name, column in zip(names, state["columns"])}
            if state["classes"] is not None and len(state["classes"]) == 2 else None,
        }
        kept = {key: value for key, value in self.__dict__.items() if key not in published}
        # One assignment publishes every fitted attribute: a reader on another
        # thread sees all of this model or all of the one before, never a mix.
        self.__dict__ = kept | {key: value for key, value in published.items() if value is not None}

    # ------------------------------------------------------------ transform

    def transform(self, X: Table) -> Transformed:
        """Write the bin number, weight of evidence or prediction of every cell.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features_in_), pandas or polars DataFrame
            Columns as in fit (the same names, for a DataFrame fitted by name).
            NaN, None, +-inf and, in categorical columns, missing and unknown
            categories go to the missing-value bin. A dask DataFrame or 2-D dask
            Array gives a lazy result partitioned like it.

        Returns
        -------
        ndarray of shape (n_samples, n_features_in_), DataFrame or dask collection
            By ``output``: the bin number (int64), the bin's weight of evidence
            (float64) or the bin's prediction (class labels, or float64), as a
            column-major array; a pandas or polars DataFrame under
            ``set_output``; a dask Array for a dask Array, a dask DataFrame with
            the output's column names for a dask DataFrame.

        Raises
        ------
        sklearn.exceptions.NotFittedError
            Before fit.
        ValueError
            For ``output="woe"`` when the binner was not fitted on a binary target,
            and for an X whose columns do not match fit's.

        Examples
        --------
        >>> import numpy as np
        >>> from rorevedazivu_learn import TreeBinner
        >>> binner = TreeBinner(min_samples_leaf=1).fit([[1.0], [2.0], [3.0], [4.0], [5.0], [6.0]],
        ...                                             [0, 0, 0, 1, 1, 0])
        >>> binner.thresholds_["x0"]
        array([3.5, 5.5, inf])
        >>> new = [[0.5], [4.5], [6.0], [np.nan]]
        >>> binner.transform(new).ravel()  # NaN: the missing-value bin, 3
        array([0, 1, 2, 3])
        >>> binner.set_params(output="woe").transform(new).ravel().round(3)  # the empty bin 3 is neutral
        array([ 1.54 , -2.015,  0.693,  0.   ])
        """
        check_is_fitted(self)
        # X is checked against the fitted attributes of the same model that bins it,
        # whatever a fit on another thread publishes meanwhile.
        snapshot = self._copy()
        model = snapshot._model
        if snapshot.output == "woe":
            check_woe(model.state["classes"])
        if is_dask_collection(X):
            return transform_dask(snapshot, X)
        has_categories = any(column["categories"] is not None for column in model.state["columns"])
        columns, _ = read_columns(snapshot, X, reset=False, categorical=has_categories)
        classes = model.state["classes"]
        values = [bin_values(column, snapshot.output, classes, model.state["event_class"])
                  for column in model.state["columns"]]
        # Column-major: each task writes its column contiguously, where a row-major
        # array would have every column touch every cache line of the result.
        result = np.empty((columns.n_rows, len(values)), dtype=np.result_type(*values), order="F")

        def route(j):
            result[:, j] = values[j][model.routers[j].bins(columns, j)]

        run_tasks([partial(route, j) for j in range(len(values))], snapshot.n_jobs)
        return result

    def _copy(self):
        """A shallow copy of this binner, taken in one step: its attributes all
        belong to one published model, and what it writes stays its own."""
        copy = object.__new__(type(self))
        copy.__dict__.update(self.__dict__)
        return copy

    # -------------------------------------------------------- reading a model

    def _column(self, column):
        """(the model's state, the fitted state of one of its columns), the column given
        by name or index: both from the one model published when this is called."""
        check_is_fitted(self)
        state = self._model.state
        states = state["columns"]
        names = [fitted["name"] for fitted in states]
        if isinstance(column, str):
            if column not in names:
                raise KeyError(f"No column named {column!r}; the columns are {names}.")
            return state, states[names.index(column)]
        if isinstance(column, Integral) and -len(states) <= int(column) < len(states):
            return state, states[int(column)]
        raise KeyError(f"No column {column!r}: give a name from {names} or an index below {len(states)}.")

    def binning_table(self, column: str | int, totals: bool = False) -> pd.DataFrame:
        """Describe the bins of one fitted column, one row per bin.

        Rows follow the bin numbers: the tree's bins in value order (category groups
        for a categorical column), then the special values' bins, the missing-value
        bin last.

        Parameters
        ----------
        column : str or int
            The column's name, or its index among the fitted columns.
        totals : bool, default=False
            Add a last row labelled "total": the sums of ``count``, ``weight``, the
            class weights and ``iv``, and the event rate (or the mean and standard
            deviation of a regression target) of all training rows. Its ``bin`` is
            <NA> (the column becomes pandas' Int64) and its ``prediction`` and
            ``woe`` are missing (a column of integer or boolean labels becomes
            object to hold it).

        Returns
        -------
        pandas.DataFrame
            One row per bin: the tree's bins, then the special values' bins, the
            missing-value bin last. Columns: bin, interval (numeric column:
            ``"(lower, upper]"``, ``"special <value>"`` for a special value's bin,
            ``"missing"``) or categories (``"missing or unknown"`` for the
            missing-value bin), count, weight and prediction; for classification
            the weight of each class (``weight_<label>``); for a binary target
            event_rate, woe and iv (convention in the class doc); for regression
            the weighted mean and std of the target. ``attrs`` holds the column's
            name ("column"), the criterion and, for a binary target, the total
            information value ("iv").

        Raises
        ------
        sklearn.exceptions.NotFittedError
            If the binner is not fitted.
        KeyError
            If no fitted column has that name or index.
        ImportError
            If pandas is not installed.

        Examples
        --------
        >>> import numpy as np
        >>> from rorevedazivu_learn import TreeBinner
        >>> rng = np.random.default_rng(0)
        >>> X = rng.normal(size=(1000, 1))
        >>> y = np.where(X[:, 0] + rng.normal(size=1000) > 1, "bad", "good")
        >>> binner = TreeBinner(max_leaf_nodes=3, pos_label="bad").fit(X, y)
        >>> table = binner.binning_table("x0", totals=True)
        >>> table[["bin", "interval", "count", "weight_bad", "event_rate"]].round(3)
            bin              interval  count  weight_bad  event_rate
        0     0      (-inf, 0.119302]    575        32.0       0.056
        1     1  (0.119302, 0.723571]    204        58.0       0.284
        2     2       (0.723571, inf)    221       144.0       0.652
        3     3               missing      0         0.0         NaN
        4  <NA>                 total   1000       234.0       0.234
        >>> bool(np.isclose(table["iv"].iloc[-1], binner.iv_["x0"]))
        True
        """
        state, fitted = self._column(column)
        return binning_table(fitted, state["classes"], state["event_class"], self.criterion, totals)

    def plot(self, column: str | int, ax: Axes | None = None) -> Axes:
        """Draw the training rows per bin and the target per bin of a column.

        The bars are the training rows per bin; the line, on a second axis, is the
        event rate (the share of each class but the first for several classes, the
        mean for regression), with the rate over every training row as a dashed
        reference line. Special values' bins (dotted) and the missing-value bin
        (grey, hatched) stand apart after a gap. The legend sits in a band at the top
        of the axes that the axis limits keep clear of bars and lines.

        Parameters
        ----------
        column : str or int
            The column's name or index, as in ``binning_table``.
        ax : matplotlib Axes or None, default=None
            Where to draw. None: a new figure, wider with more bins up to a bound
            (the bin labels are thinned out when there are many).

        Returns
        -------
        matplotlib.axes.Axes
            The Axes of the bars; the line's axis is its twin.

        Raises
        ------
        sklearn.exceptions.NotFittedError, KeyError
            As ``binning_table``: before fit, for a column that is not one.
        ImportError
            When matplotlib is not installed.
        """
        state, fitted = self._column(column)
        return plot_column(fitted, state["classes"], state["event_class"], ax=ax)

    def summary(self) -> pd.DataFrame:
        """Summarise every fitted column in one row: its bins' shares and, by target,
        how well they separate it.

        Shares are of the column's training weight. The tree's bins are the value
        intervals (category groups) before the special-value and missing-value bins.

        Returns
        -------
        pandas.DataFrame
            One row per fitted column, in order, with

            - ``column``: its name; ``kind``: "numeric" or "categorical";
              ``n_bins``: every bin, special and missing-value bins included;
            - ``missing_share``, ``special_share``: the share of the missing-value
              bin and of the special values' bins together;
            - ``min_bin_share``: the smallest share among the tree's bins;
            - ``hhi``: the Herfindahl index of the shares of all bins (the sum of
              their squares: 1 for one bin, 1/K for K equal bins).

            For a binary target also

            - ``iv``: the information value, equal to ``iv_[column]``;
            - ``gini``: 2 AUC - 1 of the row's WoE as a score of the non-events
              against the events (positive WoE means fewer events), computed
              exactly from the bins' weights;
            - ``ks``: the largest gap between the cumulative weight shares of
              events and of non-events over the bins in ascending WoE order (for
              both, bins of equal WoE count as one score);
            - ``n_bins_no_event``, ``n_bins_no_nonevent``: bins holding training
              weight but no event (non-event) weight;
            - ``trend``: of the event rate over a numeric column's tree bins in
              value order: "ascending" or "descending" when every step rises or
              falls, else "none"; always "none" for a categorical column, whose
              bins have no value order.

            For regression also ``trend`` (of the mean, as above) and
            ``variance_explained``: the between-bin weighted variance of the target
            over its total weighted variance (NaN for a constant target). Several
            classes get the columns above the binary ones only.

        Raises
        ------
        sklearn.exceptions.NotFittedError
            If the binner is not fitted.
        ImportError
            If pandas is not installed.

        Examples
        --------
        >>> import numpy as np
        >>> import pandas as pd
        >>> from rorevedazivu_learn import TreeBinner
        >>> rng = np.random.default_rng(0)
        >>> frame = pd.DataFrame({"income": rng.normal(50, 15, 1000), "region": rng.choice(["north", "south"], 1000)})
        >>> y = np.where(frame["income"] + rng.normal(0, 15, 1000) > 60, "bad", "good")
        >>> binner = TreeBinner(max_leaf_nodes=4, categorical_features="auto", pos_label="bad").fit(frame, y)
        >>> summary = binner.summary()
        >>> list(summary.columns)  # doctest: +NORMALIZE_WHITESPACE
        ['column', 'kind', 'n_bins', 'missing_share', 'special_share', 'min_bin_share', 'hhi',
         'iv', 'gini', 'ks', 'n_bins_no_event', 'n_bins_no_nonevent', 'trend']
        >>> summary[["column", "kind", "n_bins", "trend"]]
           column         kind  n_bins      trend
        0  income      numeric       5  ascending
        1  region  categorical       3       none
        >>> bool(np.isclose(summary["iv"][0], binner.iv_["income"]))
        True
        """
        check_is_fitted(self)
        return summary_table(self._model.state)

    def to_sql(self, table: str, output: str | None = None) -> str:
        """Write one SQL SELECT that scores a table as ``transform`` scores X.

        The statement reads every fitted column, by its name in
        ``get_feature_names_out()`` (x0, x1, ... when X had no column names), from
        ``table`` and returns, under the same names and in the same order, what
        ``transform`` returns for each row: the bin number (integers), the WoE or a
        regression prediction (doubles, written exactly), or a class label. It runs
        unchanged on SQLite and DuckDB.

        A number x is binned as ``transform`` bins it after rounding it to float32:
        it goes to the first tree bin b with x <= u_b, u_b being the largest float64
        whose float32 rounding (to nearest, ties to even) is at most the largest
        float32 not above bin b's threshold. So a float64 that rounds onto a
        threshold's float32 lands where ``transform`` puts it. A value equal to a
        special value in float32 goes to that value's bin; NULL, NaN (which
        SQLite stores as NULL) and values that round to +-inf go to the
        missing-value bin. A category is matched exactly; NULL and categories
        unseen in fit go to the missing-value bin. Names are quoted identifiers and
        categories string literals, quotes doubled: nothing in them runs as SQL.

        Parameters
        ----------
        table : str
            Name of the table (or view) to read, quoted as one identifier: give
            ``"scores"``, not a schema-qualified or quoted name.
        output : {"index", "woe", "prediction"} or None, default=None
            What to return, as ``output`` in ``transform``; None: this binner's
            ``output``.

        Returns
        -------
        str
            One ``SELECT ... FROM table`` statement.

        Raises
        ------
        sklearn.exceptions.NotFittedError
            If the binner is not fitted.
        ValueError
            For an unknown output, ``output="woe"`` without a binary target, an
            empty name or one holding a NUL character, two column names that
            differ only in ASCII case (SQL does not tell them apart), or values no
            SQL column of one type can hold: class labels or categories mixing
            text with numbers, infinite ones, integers beyond 64 bits.

        Examples
        --------
        >>> import sqlite3
        >>> import numpy as np
        >>> import pandas as pd
        >>> from rorevedazivu_learn import TreeBinner
        >>> rng = np.random.default_rng(1)
        >>> frame = pd.DataFrame({"income": rng.normal(50, 15, 1000)})
        >>> y = np.where(frame["income"] + rng.normal(0, 15, 1000) > 60, "bad", "good")
        >>> binner = TreeBinner(max_leaf_nodes=3, pos_label="bad", special_values=[0]).fit(frame, y)
        >>> print(binner.to_sql("applicants"))  # doctest: +NORMALIZE_WHITESPACE
        SELECT
          CASE
            WHEN "income" <= (CAST(-33554431 AS DOUBLE) * 4611686018427387904 * 2199023255552) THEN 4
            WHEN "income" BETWEEN (CAST(-1 AS DOUBLE) / 4611686018427387904 / 4611686018427387904 / 67108864)
                 AND (CAST(1 AS DOUBLE) / 4611686018427387904 / 4611686018427387904 / 67108864) THEN 3
            WHEN "income" <= (CAST(7257944705990655 AS DOUBLE) / 140737488355328) THEN 0
            WHEN "income" <= (CAST(30829985 AS DOUBLE) / 524288) THEN 1
            WHEN "income" <= (CAST(9007198986305535 AS DOUBLE) * 4611686018427387904 * 8192) THEN 2
            ELSE 4
          END AS "income"
        FROM "applicants"
        >>> rows = [[71.5], [0.0], [None], [float("inf")]]
        >>> con = sqlite3.connect(":memory:")
        >>> _ = con.execute('CREATE TABLE applicants ("income" REAL)')
        >>> _ = con.executemany("INSERT INTO applicants VALUES (?)", rows)
        >>> woe = con.execute(binner.to_sql("applicants", output="woe")).fetchall()
        >>> con.close()
        >>> woe  # the special value 0 had no training rows: WoE 0
        [(-1.74978257881467,), (0.0,), (0.0,), (0.0,)]
        >>> expected = binner.set_params(output="woe").transform(pd.DataFrame(rows, columns=["income"], dtype=float))
        >>> bool((np.array(woe) == expected).all())
        True
        """
        check_is_fitted(self)
        model = self._model
        output = self.output if output is None else output
        if output not in OUTPUTS:
            raise ValueError(f"output must be one of {list(OUTPUTS)}, got {output!r}.")
        if output == "woe":
            check_woe(model.state["classes"])
        return select_statement(model.state, [router.layout for router in model.routers], table, output)

    # ------------------------------------------------------------ persistence

    def __getstate__(self):
        model = self._model.checked if self.__sklearn_is_fitted__() else None
        return _persistence.pickled(self.get_params(deep=False), getattr(self, "_sklearn_output_config", None), model)

    def __setstate__(self, state):
        binner, output_config, model = _persistence.unpickled(type(self), state)
        self.__dict__.update(binner.__dict__)
        if output_config is not None:
            self._sklearn_output_config = dict(output_config)
        if model is not None:
            self._adopt(model)

    def to_dict(self) -> dict[str, Any]:
        """Write the fitted binner as a JSON-serialisable dict.

        ``TreeBinner.from_dict`` reads it back, validating every field: the
        exchange format for sources that are not trusted.

        Returns
        -------
        dict
            Lists, str, int, float, bool and None only: the format version
            ("format_version"), the parameters ("params"), the fitted state
            ("fitted") and its checksum ("checksum", "sha256:" and a hex
            digest of the parameters and the fitted state), which ``from_dict``
            compares. Thresholds leave out their
            last entry, always +inf, and infinite special values are written as
            "inf" and "-inf", so ``json.dumps(d, allow_nan=False)`` works.

        Raises
        ------
        sklearn.exceptions.NotFittedError
            Before fit.
        """
        check_is_fitted(self)
        return _persistence.to_dict(self.get_params(deep=False), self._model.checked)

    @classmethod
    def from_dict(cls, data: dict[str, Any]) -> Self:
        """Read a fitted binner from the dict of ``to_dict``.

        Parameters
        ----------
        data : dict
            What ``to_dict`` returned, or its JSON text parsed (``json.loads``).
            Formats of earlier versions are read too.

        Returns
        -------
        TreeBinner
            A fitted binner equal to the one saved.

        Raises
        ------
        ValueError
            For anything malformed: a format version this version cannot read, a
            key a saved binner does not have, a missing, unknown or refused
            parameter, a state that is not fitted, a damaged field of the state
            (the message names the field), a missing checksum, or parameters and
            a state that do not match their checksum (damaged or edited since
            they were saved). Only a dict of format 2 saved before binners carried
            a checksum loads without one, on the checks of its fields.
        """
        binner, model = _persistence.from_dict(cls, data)
        binner._adopt(model)
        return binner


class _Model(NamedTuple):
    """A fitted model: its plain state and the router of each column."""

    state: dict
    routers: list

    @property
    def checked(self):
        """The checked Model this one was made of."""
        return Model(self.state, [router.engine for router in self.routers])
