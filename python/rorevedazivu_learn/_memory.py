"""What fitting a column needs in memory, taken before anything is allocated for it,
so that a column that cannot fit raises MemoryError naming it instead of exhausting
the machine (or, under dask, killing workers one after another).

A column's fit holds the column converted (4 bytes a value for a numeric column, 8
for a category code; a dask task holds its pieces and their join, twice that), the
target (8 bytes a row for class labels, 4 for real values), the weights (4 bytes) and
the tree's working memory: about 70 bytes a row for a numeric column (400 under
absolute_error, whose median search keeps a wavelet tree), 140 for a categorical one,
and at most about 1300 bytes per tree bin. The need is taken with the most tree bins
the limits allow.
"""

import math
import os

from ._settings import min_leaf_count
from ._targets import CLASSIFICATION

COLUMN_ROW_BYTES = {False: 4, True: 8}  # numeric, categorical
TARGET_ROW_BYTES = {True: 8, False: 4}  # class codes, real values
WEIGHT_ROW_BYTES = 4
TREE_ROW_BYTES = 70
TREE_ROW_BYTES_ABSOLUTE_ERROR = 400
CATEGORICAL_TREE_ROW_BYTES = 140  # the chain from category codes, or the tree over ranks
BIN_BYTES = 1300
ADVICE = ("limit the tree (max_leaf_nodes, max_depth, min_samples_leaf, min_weight_fraction_leaf) or fit on fewer "
          "rows")


def column_bytes(criterion, limits, n_rows, n_categories=None, column_copies=1):
    """The memory fitting one column of n_rows rows needs. limits: the tree's limits as
    the fit's settings hold them; n_categories: None for a numeric column;
    column_copies: how many copies of the converted column the fit holds."""
    categorical = n_categories is not None
    per_row = (column_copies * COLUMN_ROW_BYTES[categorical] + TARGET_ROW_BYTES[criterion in CLASSIFICATION]
               + WEIGHT_ROW_BYTES)
    if categorical:
        per_row += CATEGORICAL_TREE_ROW_BYTES
        bins = n_categories + 1
    else:
        per_row += TREE_ROW_BYTES_ABSOLUTE_ERROR if criterion == "absolute_error" else TREE_ROW_BYTES
        max_depth = limits["max_depth"]
        bins = min(
            limits["max_leaf_nodes"] or n_rows,
            2 ** min(max_depth, 62) if max_depth else n_rows,
            max(n_rows // min_leaf_count(limits["min_leaf_size"], n_rows), 1),
            # Each bin holds at least that share of the tree's weight.
            math.floor(1 / limits["min_leaf_weight"]) if limits["min_leaf_weight"] else n_rows,
        )
    return n_rows * per_row + bins * BIN_BYTES


def column_memory_limit(threads):
    """(bytes one column's fit may use, how that was found) in this process: the memory
    the machine has available now, shared by the threads that fit columns at once;
    (None, None) where the platform does not say."""
    available = available_memory()
    if available is None:
        return None, None
    return available / threads, f"the memory this machine has available, divided by {threads} thread(s)"


def available_memory():
    """Bytes of memory available to new allocations (reclaimable caches included), or None."""
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    try:
        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return None


def check_column_memory(name, need, limit, where):
    """Raises MemoryError naming column name when its fit needs more than limit bytes."""
    if limit is not None and need > limit:
        raise MemoryError(
            f"Fitting column {name!r} needs about {need / 2**20:.0f} MiB, more than the {limit / 2**20:.0f} MiB "
            f"one column may use ({where}): {ADVICE}, or fit with fewer n_jobs."
        )
