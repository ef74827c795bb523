"""Measures the peak memory of TreeBinner.fit on one column, each case in a fresh
process, beside what the fit's memory check estimates for it (_memory.column_bytes).

The peak is VmHWM of /proc/self/status, restarted through /proc/self/clear_refs
just before the fit, less the resident size at that moment: what the fit adds on
top of X and y as the caller holds them (C++ allocations included, which
tracemalloc does not see), after a fit of 1000 rows has loaded what a fit imports.
X is a float64 NumPy column (copied to float32 by the fit), a pandas categorical
column or strings in an object column (1000 categories); y class labels as int64
or real values as float64. The trees are limited to 20 bins (the default
min_samples_leaf=0.05), so the figures are per row; "full" cases grow the whole
tree (min_samples_leaf=1), whose bins the estimate counts at one per row. A row
whose estimate is below the peak is marked CHECK FAILED.

    python bench/column_memory.py                     # 10^6 and 10^7 rows
    python bench/column_memory.py --rows 1000000      # one size
"""

import argparse
import subprocess
import sys

# kind ("numeric"; "categorical": a pandas categorical column; "text": strings in an
# object column), criterion, classes (0 for a real target), tree: "limited" or "full".
CASES = [
    ("numeric", "gini", 2, "limited"),
    ("numeric", "gini", 10, "limited"),
    ("numeric", "entropy", 2, "limited"),
    ("numeric", "squared_error", 0, "limited"),
    ("numeric", "absolute_error", 0, "limited"),
    ("numeric", "gini", 2, "full"),
    ("numeric", "squared_error", 0, "full"),
    ("categorical", "gini", 2, "limited"),
    ("categorical", "gini", 10, "limited"),
    ("categorical", "squared_error", 0, "limited"),
    ("text", "gini", 2, "limited"),
    ("text", "squared_error", 0, "limited"),
]
CATEGORIES = 1000

CHILD = """
import sys
import numpy as np
sys.path.insert(0, sys.argv[6])
from harness import peak_added_bytes
from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._memory import column_bytes
from rorevedazivu_learn._settings import limit_settings

kind, criterion, classes, tree, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
rng = np.random.default_rng(0)
signal = rng.standard_normal(rows)
if kind == "numeric":
    X = (signal * 10).reshape(-1, 1)
else:
    import pandas as pd
    codes = np.clip(((signal + 4) / 8 * {categories}).astype(np.int64), 0, {categories} - 1)
    levels = np.array([f"level{{k}}" for k in range({categories})], dtype=object)
    X = pd.DataFrame({{"c": pd.Categorical.from_codes(codes, levels) if kind == "categorical" else levels[codes]}})
noisy = signal + rng.standard_normal(rows)
if classes:
    y = np.clip(((noisy + 3) / 6 * classes).astype(np.int64), 0, classes - 1)
else:
    y = noisy
del signal, noisy
binner = TreeBinner(criterion, min_samples_leaf=1 if tree == "full" else 0.05,
                    categorical_features=None if kind == "numeric" else "auto")
binner.fit(X[:1000], y[:1000])  # what the first fit imports is not the column's
added = peak_added_bytes(lambda: binner.fit(X, y))
estimate = column_bytes(criterion, limit_settings(binner), rows, None if kind == "numeric" else {categories})
bins = sum(len(t) for t in getattr(binner, "thresholds_", {{}}).values()) or len(binner.categories_["c"])
print(added, estimate, bins)
""".format(categories=CATEGORIES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, nargs="+", default=[10**6, 10**7])
    parser.add_argument("--cases", type=int, nargs="+", help="numbers of the cases to run (default: all)")
    arguments = parser.parse_args()
    cases = [CASES[k] for k in arguments.cases] if arguments.cases else CASES
    from pathlib import Path

    from harness import Table

    here = str(Path(__file__).resolve().parent)
    table = Table("Peak memory of one column's fit (bytes per row)",
                  [("kind", 12, ""), ("criterion", 15, ""), ("classes", 8, ""), ("tree", 8, ""), ("rows", 10, ""),
                   ("bins", 8, ""), ("measured", 10, ".1f"), ("estimate", 10, ".1f"), ("ratio", 7, ".2f")])
    for rows in arguments.rows:
        for kind, criterion, classes, tree in cases:
            out = subprocess.run([sys.executable, "-c", CHILD, kind, criterion, str(classes), tree, str(rows), here],
                                 check=True, capture_output=True, text=True).stdout.split()
            added, estimate, bins = int(out[0]), int(out[1]), int(out[2])
            table.row([kind, criterion, classes or "real", tree, rows, bins, added / rows, estimate / rows,
                       estimate / added], check=estimate >= added)


if __name__ == "__main__":
    main()
