"""What fitting a column needs in memory, taken before anything is allocated for it,
so that a column that cannot fit raises MemoryError naming it instead of exhausting
the machine (or, under dask, killing workers one after another).

A column's fit holds the column converted (4 bytes a value for a numeric column, 8
for a category code; a dask task holds its pieces and their join, twice that), the
target (8 bytes a row for class labels, 4 for real values), the weights (4 bytes) and
the tree's working memory: about 90 bytes a row for a numeric column against class
labels, 74 against real values (340 under absolute_error, whose median search keeps
a wavelet tree), 110 for a categorical one, and at most about 1300 bytes per tree
bin. The need is taken with the most tree bins the limits allow. The figures are
the peak resident memory a fit of one column of 10^6 rows adds (C++ allocations
included; bench/column_memory.py measures it), rounded up: at that size the
allocator keeps freed blocks for reuse. At 10^7 rows, whose blocks are mapped and
unmapped whole, a fit takes about two thirds of the estimate.

What a fit may use is the least of the limits that hold for the process: the memory
the machine has available, what its address-space limit leaves (RLIMIT_AS, which
counts every mapping, reserved or touched) and what the memory limit of its control
group (a container's, say) leaves.
"""

import math
import os

from ._settings import min_leaf_count
from ._targets import CLASSIFICATION

COLUMN_ROW_BYTES = {False: 4, True: 8}  # numeric, categorical
TARGET_ROW_BYTES = {True: 8, False: 4}  # class codes, real values
WEIGHT_ROW_BYTES = 4
TREE_ROW_BYTES = {"gini": 90, "entropy": 90, "squared_error": 74, "absolute_error": 340}
CATEGORICAL_TREE_ROW_BYTES = 110  # the chain from category codes, or the tree over ranks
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
        per_row += TREE_ROW_BYTES[criterion]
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
    """(bytes one column's fit may use, how that was found) in this process: the least
    of what the machine has available, what the process's address-space limit leaves
    and what its control group's memory limit leaves, shared by the threads that fit
    columns at once; (None, None) where none of them is known."""
    found = [(available_memory(), "the memory this machine has available"), address_space_left(),
             cgroup_memory_left()]
    known = [limit for limit in found if limit is not None and limit[0] is not None]
    if not known:
        return None, None
    amount, where = min(known, key=lambda limit: limit[0])
    return max(amount, 0) / threads, f"{where}, divided by {threads} thread(s)"


def available_memory():
    """Bytes of memory available to new allocations (reclaimable caches included), or None."""
    available = _proc_bytes("/proc/meminfo", "MemAvailable")
    if available is not None:
        return available
    try:
        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return None


def address_space_left():
    """(bytes, description) this process may still map under its address-space limit
    (RLIMIT_AS, as `ulimit -v` sets it): the limit less what it has mapped already
    (VmSize); None without such a limit."""
    try:
        import resource

        limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    except (ImportError, OSError, ValueError):
        return None
    if limit == resource.RLIM_INFINITY:
        return None
    mapped = _proc_bytes("/proc/self/status", "VmSize") or 0
    return limit - mapped, (f"what this process's address-space limit (RLIMIT_AS, {limit / 2**20:.0f} MiB) leaves "
                            f"besides the {mapped / 2**20:.0f} MiB it has mapped")


def _proc_bytes(path, field):
    """The size a /proc file gives for field (in kB there), in bytes, or None."""
    try:
        with open(path, encoding="ascii") as lines:
            for line in lines:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


# This process's control groups, where their hierarchies are mounted, and per
# version (v2's unified hierarchy, v1's memory controller) the directory of the
# memory hierarchy under the mount, the files of its limit and usage, and the
# entry of memory.stat that counts file cache the kernel can reclaim first.
CGROUP_LIST = "/proc/self/cgroup"
CGROUP_MOUNT = "/sys/fs/cgroup"
CGROUP_MEMORY_FILES = {2: ("", "memory.max", "memory.current", "inactive_file"),
                       1: ("memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file")}


def cgroup_memory_left():
    """(bytes, description) the memory limits of this process's control group leave:
    the least, over its group and the groups above it (each limit holds for all below
    it), of the limit less the usage (without inactive file cache, which the kernel
    reclaims before it fails an allocation); cgroup v2 or v1. None where no limit is
    set."""
    try:
        with open(CGROUP_LIST, encoding="utf-8") as groups:
            lines = groups.read().splitlines()
    except OSError:
        return None
    found = []
    for line in lines:  # hierarchy id:controllers:path
        fields = line.split(":", 2)
        if len(fields) != 3:
            continue
        _, controllers, path = fields
        version = 2 if controllers == "" else 1 if "memory" in controllers.split(",") else None
        if version is None:
            continue
        directory, limit_file, usage_file, cache_entry = CGROUP_MEMORY_FILES[version]
        mount = os.path.join(CGROUP_MOUNT, directory)
        # A container may mount its own group at the root: the path then does not
        # exist below the mount, and the groups that do are still read.
        group = os.path.normpath(os.path.join(mount, path.lstrip("/")))
        while True:
            limit, usage = _file_int(os.path.join(group, limit_file)), _file_int(os.path.join(group, usage_file))
            if limit is not None and usage is not None:
                usage = max(usage - _stat_entry(os.path.join(group, "memory.stat"), cache_entry), 0)
                found.append((limit - usage, f"what the memory limit of control group {group} ({limit / 2**20:.0f} "
                                             f"MiB, {usage / 2**20:.0f} MiB of it in use) leaves"))
            if group == os.path.normpath(mount) or os.path.dirname(group) == group:
                break
            group = os.path.dirname(group)
    return min(found, key=lambda left: left[0]) if found else None


def _stat_entry(path, entry):
    """The value of entry in a memory.stat file ("name value" lines), 0 when absent."""
    try:
        with open(path, encoding="ascii") as stat:
            for line in stat:
                name, _, value = line.partition(" ")
                if name == entry:
                    return int(value)
    except (OSError, ValueError):
        pass
    return 0


def _file_int(path):
    """The integer a control-group file holds, or None (no file, or "max": no limit)."""
    try:
        with open(path, encoding="ascii") as file:
            return int(file.read().strip())
    except (OSError, ValueError):
        return None


def check_column_memory(name, need, limit, where):
    """Raises MemoryError naming column name when its fit needs more than limit bytes."""
    if limit is not None and need > limit:
        raise MemoryError(
            f"Fitting column {name!r} needs about {need / 2**20:.0f} MiB, more than the {limit / 2**20:.0f} MiB "
            f"one column may use ({where}): {ADVICE}, or fit with fewer n_jobs."
        )
