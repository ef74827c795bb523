"""The float32 columns of a float NumPy X whose columns are not contiguous (a
C-ordered X, say), copied out several at a time.

Copying one column of a C-ordered X reads every cache line of X, however few of
its bytes the column holds, so copying the columns one by one reads X once per
column. A block of columns is copied in one pass over X instead (by the engine,
without the interpreter lock), and each of its columns is then a contiguous view.
Block b holds the columns j with j % n_blocks == b, so that threads taking the
columns in order start on different blocks and copy them at the same time. A
block is dropped once all its columns have been handed out; the columns keep it
alive while they are used.
"""

import math
import threading

import numpy as np

from . import _engine

# A block holds at most this many bytes (and one column at least): all of a
# narrow X at 10^6 rows, a few columns of it at 10^7.
BLOCK_BYTES = 64 * 2**20


def copies_in_blocks(X):
    """Whether X's columns are best copied in blocks: a float32 or float64 X in
    native byte order (what the engine's copy reads) whose columns are not already
    contiguous float32."""
    if X.dtype not in (np.float32, np.float64) or not X.dtype.isnative:
        return False
    in_place = X.dtype == np.float32 and (X.shape[0] <= 1 or X.strides[0] == X.itemsize)
    return not in_place


class ColumnBlocks:
    """The columns of a 2-D float X, as contiguous float32 arrays copied a block at
    a time, for `readers` threads taking them in order."""

    def __init__(self, X, readers):
        n_columns = X.shape[1]
        widest = max(1, BLOCK_BYTES // max(4 * X.shape[0], 1))
        self.X = X
        self.n_blocks = min(n_columns, max(readers, math.ceil(n_columns / widest)))
        self._locks = [threading.Lock() for _ in range(self.n_blocks)]
        # Per block: its columns once copied, and how many of them are still to hand out.
        self._blocks = [None] * self.n_blocks
        self._left = [0] * self.n_blocks

    def column(self, j):
        """Column j as a contiguous float32 array of shape (n_rows,)."""
        b, k = j % self.n_blocks, j // self.n_blocks
        # Threads asking for columns of one block wait for one copy of it.
        with self._locks[b]:
            block = self._blocks[b]
            if block is None:
                members = self.X[:, b::self.n_blocks]
                block = self._blocks[b] = _engine.float32_columns(members, 0, members.shape[1])
                self._left[b] = members.shape[1]
            self._left[b] -= 1
            if self._left[b] == 0:
                self._blocks[b] = None
            return block[k]
