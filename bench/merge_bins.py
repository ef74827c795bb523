"""Timing of the exact merge of candidate bins (_engine.merge_bins) on the leaves
of a tree grown on data like the users' (harness.continuous_data): every
criterion and trend, without a bin limit and with 20 bins. Each time covers the
whole call: conversion, run table and merge. Goal: a column of 256 candidates in
a few milliseconds (stated as 10 ms).

    python bench/merge_bins.py [--rows 100000] [--leaves 256] [--repeats 20]
"""

import argparse

import numpy as np

from harness import Table, Target, best_time, continuous_data
from rorevedazivu_learn import _engine

TRENDS = ["none", "ascending", "descending", "peak", "valley", "auto"]


def candidates(rows, leaves):
    """The leaves of a Gini tree on a binary label, in value order, as classification
    candidates, and the same leaves over the real target as regression candidates."""
    values, labels, targets = continuous_data(rows)
    event = (labels == 1).astype(np.uint64)
    tree = _engine.UnivariateClassification("gini")
    tree.train(values.reshape(-1, 1), np.array([0], np.uint64), event, 2, max_leaf_nodes=leaves)
    leaf = tree.transform(values.reshape(-1, 1)).astype(np.int64)
    num_bins = int(leaf.max()) + 1
    lowest = np.full(num_bins, np.inf)
    np.minimum.at(lowest, leaf, values)
    bins = np.argsort(np.argsort(lowest))[leaf]  # leaves numbered in value order
    order = np.lexsort((values, bins))  # rows candidate by candidate
    weights = np.random.default_rng(5).uniform(0.5, 2, rows).astype(np.float32)

    class_stats = np.zeros((num_bins, 2))
    np.add.at(class_stats, (bins, event.astype(np.int64)), weights.astype(np.float64))
    counts = np.bincount(bins, minlength=num_bins)
    w, y = weights.astype(np.float64), targets.astype(np.float64)
    total = np.bincount(bins, w, num_bins)
    sums = np.bincount(bins, w * y, num_bins)
    means = sums / np.where(total > 0, total, 1)
    squares = np.bincount(bins, w * (y - means[bins]) ** 2, num_bins)
    classification = ("gini", "entropy"), class_stats.sum(1), class_stats, {}
    rows_given = {"y": targets[order], "sample_weight": weights[order], "counts": counts.astype(np.uint64)}
    regression = ("squared_error", "absolute_error"), total, np.column_stack([sums, squares]), rows_given
    return num_bins, [classification, regression]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--leaves", type=int, default=256)
    parser.add_argument("--repeats", type=int, default=20)
    args = parser.parse_args()
    num_bins, groups = candidates(args.rows, args.leaves)
    table = Table(
        f"merge_bins on {num_bins} candidates (best of {args.repeats}, ms)",
        [("criterion", 16, ""), ("trend", 12, ""), ("max_bins", 10, "d"), ("ms", 10, ".2f"), ("bins", 8, "d")],
    )
    for criteria, weight, stats, rows_given in groups:
        for criterion in criteria:
            extra = rows_given if criterion == "absolute_error" else {}
            for trend in TRENDS:
                for max_bins in (0, 20):
                    def run():
                        return _engine.merge_bins(criterion, weight, stats, trend=trend, max_bins=max_bins, **extra)

                    seconds, ends = best_time(run, args.repeats, budget=2.0)
                    table.row([criterion, trend, max_bins, seconds * 1e3, len(ends)], seconds * 1e3,
                              Target(most=10), unit=" ms")
    print(f"\n{table.missed} rows missed their target")


if __name__ == "__main__":
    main()
