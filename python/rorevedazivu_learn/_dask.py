"""Fitting and transforming dask collections: one task per column to fit, one task
per partition to transform, on the active distributed Client or Dask's default
scheduler.

dask is imported here only once X is known to be a dask collection, which means the
caller has imported it already: the package itself never needs it.

A fit runs three computations:
1. a survey: the rows of each partition and, for each categorical column, the levels
   each partition holds, merged into the categories an in-memory fit would find (in
   the same order), so that every partition codes them alike;
2. the memory check below, then one task that gathers y and the weights, checks and
   encodes them as an in-memory fit does, and keeps them on the cluster;
3. one task per column: it gathers the column's pieces, each converted where it lies
   (float32 values, or category codes), with the encoded target, and runs
   fit_column, whose plain state it returns; the client never holds a column, and
   restores each column's engine from its state when it checks the fit.

Memory: a column's task holds every row of that column twice (its pieces and their
join) besides what fitting it in memory takes (see _memory). Before gathering
anything the fit compares that need against what one task may use: the memory limit
of a worker divided by its threads (each thread runs a task), up to the fraction at
which distributed pauses the worker; without a Client, the memory this process may
still take (see _memory) divided by its cores, up to the same fraction. A column that does not fit raises MemoryError naming it, instead of
workers dying one after another.
"""

import os
import sys
from typing import TYPE_CHECKING, Any, cast

import numpy as np

from ._columns import Columns, categorical_flags, observed_categories, read_columns
from ._fit import EveryRowPrediction, fit_column, fitted_state, training_rows
from ._memory import ADVICE, column_bytes, column_memory_limit
from ._settings import fit_settings, limit_settings
from ._targets import check_weights, encode_target, plain_labels

if TYPE_CHECKING:
    from .binner import TreeBinner

# The target's task: y in its pieces and joined, np.unique's sorted copy and codes, the weights.
TARGET_TASK_ROW_BYTES = 48
# Share of the memory a task may use when no distributed setting says otherwise.
DEFAULT_MEMORY_FRACTION = 0.8


def is_dask_collection(X):
    """Whether X is a dask collection (asked only when dask is imported: nothing else can be one)."""
    dask = sys.modules.get("dask")
    return dask is not None and dask.is_dask_collection(X)


def collection_kind(X):
    """'frame' for a dask DataFrame, 'array' for a 2-D dask Array; ValueError for any other collection."""
    for module_name, class_name, kind in (("dask.dataframe", "DataFrame", "frame"), ("dask.array", "Array", "array")):
        module = sys.modules.get(module_name)
        if module is not None and isinstance(X, getattr(module, class_name)):
            if kind == "array" and X.ndim != 2:
                raise ValueError(f"Expected a 2-D dask Array for X, got {X.ndim}-D.")
            return kind
    raise ValueError(f"TreeBinner takes a dask DataFrame or a dask Array for X, got a {type(X).__name__}.")


# ------------------------------------------------------------------------ fit


def fit_dask(binner, X, y, sample_weight):
    """The fitted state of binner on a dask X, as _fit_columns returns it for an
    in-memory X: equal to the one of the same data in memory."""
    import dask

    kind = collection_kind(X)
    columns, _ = read_columns(binner, proxy(X, kind), reset=True, categorical=binner.categorical_features is not None)
    flags = categorical_flags(binner.categorical_features, columns)
    pieces = column_pieces(X, kind)
    y_pieces = vector_pieces(y, "y")
    weight_pieces = None if sample_weight is None else vector_pieces(sample_weight, "sample_weight")

    lengths, levels = dask.compute(
        [dask.delayed(len)(block) for block, _ in pieces[0]],
        {j: [dask.delayed(piece_levels)(block, k, columns.names[j]) for block, k in pieces[j]]
         for j in range(len(flags)) if flags[j]},
    )
    n_rows = sum(lengths)
    if n_rows < 1:
        raise ValueError(f"Found a dask {kind} with 0 rows, while at least one row is required.")
    categories = {j: merged_categories(summaries, columns.names[j]) for j, summaries in levels.items()}
    check_memory(binner, columns.names, categories, n_rows, getattr(y.dtype, "itemsize", 8))

    (encoded,) = dask.persist(dask.delayed(encode_pieces)(y_pieces, weight_pieces, n_rows, binner.criterion))
    (classes,) = dask.compute(encoded[1])
    settings = fit_settings(binner, classes, columns.names, flags)
    tasks = []
    for j, name in enumerate(columns.names):
        if j in categories:
            coded = [dask.delayed(category_codes)(block, k, name, categories[j]) for block, k in pieces[j]]
        else:
            coded = [dask.delayed(numeric_values)(block, k, name) for block, k in pieces[j]]
        tasks.append(dask.delayed(fit_pieces)(coded, encoded, name, categories.get(j), settings))
    (fitted_columns,) = dask.compute(tasks)
    return fitted_state(columns.names, columns.named, classes, settings["event_class"], fitted_columns)


def proxy(X, kind):
    """A one-row in-memory stand-in for X with its columns and dtypes (a missing
    value in every cell of a frame, zeros in an array): what scikit-learn's checks of
    names and counts read, and what the categorical dtypes are told from."""
    if kind == "frame":
        return X._meta.reindex(range(1))
    return np.zeros((1, X.shape[1]), dtype=X.dtype)


def column_pieces(X, kind):
    """Per column of X, where it lies: for each partition (row block), in row order,
    the delayed partition and the column's position in it. Every column reads the
    same partitions, so that a source read whole (CSV, a generator) is read once."""
    blocks = X.to_delayed()
    if kind == "frame":
        return [[(block, j) for block in blocks] for j in range(len(X.columns))]
    starts = np.cumsum((0,) + X.chunks[1])
    pieces = []
    for j in range(X.shape[1]):
        b = int(np.searchsorted(starts, j, side="right")) - 1
        pieces.append([(block, j - int(starts[b])) for block in blocks[:, b]])
    return pieces


def one_column(block, k, name):
    """Column k of a partition (block) as the one column of a Columns."""
    return Columns(block.iloc[:, [k]] if hasattr(block, "iloc") else block[:, [k]], [name], True)


def vector_pieces(vector, what):
    if not is_dask_collection(vector):
        raise ValueError(
            f"With a dask X, {what} must be a dask collection too (a dask Series or Array, for example a column "
            f"of the same dask DataFrame), got a {type(vector).__name__}."
        )
    return delayed_list(vector)


def delayed_list(collection):
    """The partitions (blocks) of a collection as a flat list of delayed objects, in row order."""
    parts = collection.to_delayed()
    return list(parts.ravel()) if isinstance(parts, np.ndarray) else list(parts)


def piece_levels(block, k, name):
    """(levels, whether each occurs, whether they come in an order of their own) of column k of a partition."""
    levels, codes, ordered = one_column(block, k, name).categorical(0)
    present = np.bincount(codes[codes >= 0], minlength=len(levels)) > 0
    return levels, present, ordered


def merged_categories(summaries, name):
    """The categories of a column from the levels of its pieces: the levels of every
    piece in order of first appearance (the order in which dask joins categoricals
    whose categories differ), read by observed_categories as an in-memory fit reads
    the whole column."""
    position: dict[Any, int] = {}
    present: list[bool] = []
    ordered = False
    for levels, occurs, piece_ordered in summaries:
        ordered = ordered or piece_ordered
        for level, occurring in zip(levels, occurs.tolist()):
            k = position.setdefault(level, len(position))
            if k == len(present):
                present.append(False)
            present[k] = present[k] or occurring
    return observed_categories(list(position), np.flatnonzero(present), ordered, name)[0]


def check_memory(binner, names, categories, n_rows, y_itemsize):
    """Raises MemoryError naming the first task (y's, or a column's) that needs more
    memory than one task may use (see the module's doc). y_itemsize: bytes of a y
    value (8 for objects and strings, a pointer; their text comes on top)."""
    limit, where = task_memory_limit()
    if limit is None:
        return
    needs = [("The task of y and sample_weight", "y and the weights",
              n_rows * (2 * y_itemsize + TARGET_TASK_ROW_BYTES))]
    limits = limit_settings(binner)
    needs += [(f"The task of column {name!r}", "the column, y and the weights",
               column_bytes(binner.criterion, limits, n_rows, len(categories[j]) if j in categories else None,
                            column_copies=2))
              for j, name in enumerate(names)]
    for task, gathered, need in needs:
        if need > limit:
            raise MemoryError(
                f"{task} needs about {need / 2**20:.0f} MiB on one worker: it gathers {gathered} of all {n_rows} "
                f"rows and works on them there. One task may use {limit / 2**20:.0f} MiB ({where}). Use workers "
                f"with more memory per thread, {ADVICE}."
            )


def task_memory_limit():
    """(bytes one task may use, how that was found), or (None, None) when no limit is known."""
    import dask

    fraction = dask.config.get("distributed.worker.memory.pause", None)
    if not fraction:
        fraction = dask.config.get("distributed.worker.memory.terminate", None) or DEFAULT_MEMORY_FRACTION
    scheduler = dask.base.get_scheduler()
    client = getattr(scheduler, "__self__", scheduler)  # a Client, or its bound get
    if hasattr(client, "scheduler_info"):
        # Every worker (some releases list a few by default: clusters are mostly alike).
        workers = client.scheduler_info()["workers"].values()
        if not workers or not all(worker.get("memory_limit") for worker in workers):
            return None, None  # a worker without a limit can take any task
        share = max(worker["memory_limit"] / max(worker["nthreads"], 1) for worker in workers)
        return share * fraction, f"a worker's memory limit divided by its threads, times {fraction:g}"
    # Without a Client the tasks run in this process, under its limits.
    threads = dask.config.get("num_workers", None) or os.cpu_count() or 1
    limit, where = column_memory_limit(threads)
    if limit is None:
        return None, None
    return limit * fraction, f"{where}, times {fraction:g}"


def encode_pieces(y_pieces, weight_pieces, n_rows, criterion):
    """(the TrainingRows, the classes) of the joined y and weights, checked and encoded as in memory."""
    target, classes = encode_target(joined([plain_labels(piece) for piece in y_pieces]), criterion, n_rows)
    weights = check_weights(None if weight_pieces is None else joined(weight_pieces), n_rows)
    return training_rows(target, weights), classes


def joined(pieces):
    return np.concatenate([np.asarray(piece) for piece in pieces])


def numeric_values(block, k, name):
    """The float32 (n, 1) values of column k of a partition, converted where it lies."""
    return one_column(block, k, name).numeric(0)


def category_codes(block, k, name, categories):
    """The int64 code of each row of column k of a partition among the column's
    categories, -1 when missing."""
    levels, codes, _ = one_column(block, k, name).categorical(0)
    position = {category: code for code, category in enumerate(categories)}
    return np.array([position.get(level, -1) for level in levels] + [-1], dtype=np.int64)[codes]


def fit_pieces(pieces, encoded, name, categories, settings):
    """One column's task: the joined pieces fitted against the encoded target; its
    state, of which the client restores the column's engine."""
    rows, _ = encoded
    settings = {**settings, "every_row": EveryRowPrediction(rows, settings["criterion"], settings["num_classes"])}
    return fit_column(np.concatenate(pieces), rows, name=name, categories=categories, settings=settings).state


# ------------------------------------------------------------------ transform


def transform_dask(binner, X):
    """A lazy dask collection of the transform of X, partitioned like X: a dask
    DataFrame with the output's column names for a dask DataFrame, a dask Array
    for a dask Array. Nothing is computed here."""
    import dask

    kind = collection_kind(X)
    check_default_output(binner)
    shipped = worker_copy(binner)
    # Checks names and counts and gives the output dtype: an array, as the output is the default.
    sample = cast(np.ndarray, shipped.transform(proxy(X, kind)))
    binner_task = dask.delayed(shipped, pure=True)
    if kind == "frame":
        names = list(binner.get_feature_names_out())
        meta = transform_block(proxy(X, kind).iloc[:0], shipped, sample.dtype, names)
        return X.map_partitions(transform_block, binner_task, sample.dtype, names, meta=meta)
    X = X.rechunk({1: -1})
    return X.map_blocks(
        transform_block, binner_task, sample.dtype, None,
        dtype=sample.dtype, chunks=(X.chunks[0], (binner.n_features_in_,)), meta=np.empty((0, 0), sample.dtype),
    )


def transform_block(block, binner, dtype, names):
    """The in-memory transform of one partition (block): an array, or a pandas
    DataFrame with the output's column names and the block's index."""
    rows = binner.transform(block) if len(block) else np.empty((0, binner.n_features_in_), dtype)
    if names is None:
        return rows
    import pandas as pd

    return pd.DataFrame(rows, columns=names, index=block.index)


def worker_copy(binner: "TreeBinner") -> "TreeBinner":
    """A copy of the fitted binner for the workers, shipped as its plain state (what
    pickling saves): one thread per partition, since the cluster runs partitions in
    parallel, and the default output, since partitions are wrapped here."""
    copy = binner._copy()
    copy.n_jobs = None
    copy.__dict__.pop("_sklearn_output_config", None)
    return copy


def check_default_output(binner):
    from sklearn.utils._set_output import _get_output_config

    container = _get_output_config("transform", binner)["dense"]
    if container != "default":
        raise ValueError(
            f"set_output(transform={container!r}) makes in-memory frames, while the transform of a dask collection "
            "is a lazy dask collection (a dask DataFrame for a dask DataFrame). Use set_output(transform='default') "
            "for dask input."
        )
