"""Grouping the categories of a column by target order.

For a binary target (and for squared error) the best split of a set of categories
into two groups is one of the splits of the categories sorted by event rate (mean
target). The "grouped" method therefore ranks the categories in that order and grows
the one-feature tree over the ranks: each bin is a run of categories adjacent in
target order, found with the same exact split search as a numeric column.

A category seen in a handful of rows gets an extreme rate by chance (one row, one
event): the categories whose training weight is below RARE_ROWS average rows are
pooled and ranked together by their joint rate, so they always share a bin.
"""

import numpy as np

from ._rates import target_rate
from ._targets import CLASSIFICATION

# Categories with less weight than this many average rows are pooled.
RARE_ROWS = 10


def category_ranks(codes, target, weights, n_categories, criterion, event_class):
    """The rank (int64) of each category code in the order of the categories' event
    rate (binary targets: the weighted share of event_class) or weighted mean;
    equal rates in category order; the rare categories pooled into one rank at
    their joint rate, placed as their first category. codes: int64, -1 missing."""
    present = codes >= 0
    codes, weights = codes[present], weights[present].astype(np.float64)
    if criterion in CLASSIFICATION:
        outcome = (target[present] == event_class).astype(np.float64)
    else:
        outcome = target[present].astype(np.float64)
    weight = np.bincount(codes, weights, minlength=n_categories)
    numerator = np.bincount(codes, weights * outcome, minlength=n_categories)
    overall = target_rate(numerator.sum(), weight.sum())
    rare = weight < RARE_ROWS * weight.sum() / len(codes)
    rate = target_rate(numerator, weight)
    unit = np.arange(n_categories)
    if rare.any():
        pooled = weight[rare].sum()
        rate[rare] = target_rate(numerator[rare].sum(), pooled) if pooled > 0 else overall
        unit[rare] = np.flatnonzero(rare)[0]
    order = np.lexsort((unit, rate))
    starts = np.r_[True, unit[order][1:] != unit[order][:-1]]
    ranks = np.empty(n_categories, dtype=np.int64)
    ranks[order] = np.cumsum(starts) - 1
    return ranks


def ranked_values(codes, ranks):
    """The float32 (n, 1) rank of each row's category, NaN for a missing one: what
    the one-feature tree of a grouped column trains on."""
    values = np.full(len(codes), np.nan, dtype=np.float32)
    present = codes >= 0
    values[present] = ranks[codes[present]]
    return values.reshape(-1, 1)
