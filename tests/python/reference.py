"""A plain reference of the four discretizers, to check the module against.

Written for clarity, not speed: the statistics of every node are summed afresh from
its samples, every threshold or indicator of a node is tried, and the tree is grown
by the rules of the tree builder (score floor 2^-52, minimum gain, depth limit, leaf
budget with best-first growth).

Precision follows the module's definitions: feature values, targets and weights are
float32 (weights not negative), every sum, score, gain and threshold a Python float
(a double), the tolerance between neighbouring values is added in float32, and
scores and gains use the module's formulas in the same order, because a last-bit
difference can decide between two equally good thresholds. The module keeps running
sums where this reference sums afresh, so the two agree to the last bit where every
sum is exact; the property tests draw weights and targets on a coarse binary grid so
that they are.

Best-first growth pops a candidate of largest gain; which of several equal ones
comes first is not defined, so the one-feature reference answers with every tree
that some order of equal gains can grow.
"""

import bisect
import math
from dataclasses import dataclass
from typing import Callable, List, NamedTuple, Optional

import numpy as np

SCORE_FLOOR = 2.0**-52
VALUE_TOLERANCE = np.float32(1e-7)
INDICATOR_THRESHOLD = np.float32(0.5)
HALF_SPLIT_TOLERANCE = 1e-12
CLASSIFICATION = ("gini", "entropy")


@dataclass
class Model:
    """What a trained discretizer answers. Bins are the tree bins in order, then the
    NaN routing bin; thresholds (one feature only) are the upper bounds of the tree bins."""

    bins: List[List[int]]
    predictions: list
    weights: List[float]
    route: Callable[[np.ndarray], int]  # one row of a samples-by-features matrix -> its bin
    thresholds: Optional[List[float]] = None


class Refused(NamedTuple):
    """Train raises this exception type with this message and keeps the earlier model."""

    error: type
    message: str


@dataclass
class Limits:
    min_leaf_size: int = 1
    min_gain_split: float = 1e-7
    max_depth: int = 0
    max_leaf_nodes: int = 0

    def too_deep(self, depth):
        return self.max_depth != 0 and depth >= self.max_depth


# Impurities, as the module computes them.


def gini(counts, total):
    if total <= 0:
        return 0.0
    if not counts:
        return 1.0
    return 1.0 - sum((c / total) * (c / total) for c in counts)


def entropy(counts, total):
    if total <= 0 or not counts:
        return 0.0
    result = 0.0
    for c in counts:
        if c > 0:
            p = c / total
            result -= p * math.log2(p)
    return result


def variance(sum_wy, sum_wyy, total):
    """Weighted variance from the moments sum w*y and sum w*y*y."""
    if total <= 0:
        return 0.0
    mean = sum_wy / total
    return (sum_wyy - 2 * mean * sum_wy + mean * (total * mean)) / total


def weighted_median(ys, ws):
    """The smallest value whose cumulative weight exceeds half of the total, or its
    midpoint with the next smaller value present when the weight below it is half."""
    total = sum(ws)
    if not total > 0:
        return 0.0
    half = 0.5 * total
    for v in sorted(set(ys)):
        below = sum(w for y, w in zip(ys, ws) if y < v)
        if below + sum(w for y, w in zip(ys, ws) if y == v) > half:
            smaller = [y for y in ys if y < v]
            if smaller and abs(below - half) <= HALF_SPLIT_TOLERANCE:
                return (max(smaller) + v) / 2
            return v
    raise AssertionError("the weights of the values do not add up to their total")


def mean_abs_error(ys, ws, m):
    total = sum(ws)
    if not total > 0:
        return 0.0
    return sum(w * abs(y - m) for y, w in zip(ys, ws)) / total


class Target:
    """Weight, impurity and prediction of a list of samples under one criterion."""

    def __init__(self, criterion, y, weights, num_classes):
        self.criterion = criterion
        self.y = y
        self.w = weights
        self.num_classes = num_classes

    def weight(self, samples):
        return sum(self.w[s] for s in samples)

    def class_weights(self, samples):
        counts = [0.0] * self.num_classes
        for s in samples:
            counts[self.y[s]] += self.w[s]
        return counts

    def moments(self, samples):
        sum_wy = sum_wyy = 0.0
        for s in samples:
            wy = self.w[s] * self.y[s]
            sum_wy += wy
            sum_wyy += wy * self.y[s]
        return sum_wy, sum_wyy

    def median_and_error(self, samples):
        ys = [self.y[s] for s in samples]
        ws = [self.w[s] for s in samples]
        m = weighted_median(ys, ws)
        return m, mean_abs_error(ys, ws, m)

    def score(self, samples, total):
        """Impurity of the samples, whose weight is total."""
        if self.criterion == "gini":
            return gini(self.class_weights(samples), total)
        if self.criterion == "entropy":
            return entropy(self.class_weights(samples), total)
        if self.criterion == "squared_error":
            return variance(*self.moments(samples), total)
        return self.median_and_error(samples)[1]

    def predict(self, samples):
        if self.criterion in CLASSIFICATION:
            counts = self.class_weights(samples)
            best = 0
            for k in range(1, len(counts)):
                if counts[k] > counts[best]:  # the smallest label wins a tie
                    best = k
            return best
        if self.criterion == "squared_error":
            total = self.weight(samples)
            return float(np.float32(self.moments(samples)[0] / total)) if total > 0 else 0.0
        return float(np.float32(self.median_and_error(samples)[0]))


def _targets(criterion, y, weights, num_classes):
    n = len(y)
    w = [1.0] * n if weights is None else [float(np.float32(v)) for v in weights]
    if criterion in CLASSIFICATION:
        labels = [int(v) for v in y]
    else:
        labels = [float(np.float32(v)) for v in y]
    return Target(criterion, labels, w, num_classes)


# One feature.


class _Node(NamedTuple):
    begin: int  # first and last position in ascending value order
    end: int
    depth: int
    upper: float  # upper edge of the node's value interval


class _Split(NamedTuple):
    left_end: int
    threshold: float
    gain: float


class _OneFeatureTree:
    def __init__(self, values, order, target, limits):
        self.values = values  # finite feature values in ascending order, as float32
        self.order = order  # sample index of each position
        self.target = target
        self.limits = limits
        self.total_weight = target.weight(order)
        self.splits = {}

    def samples(self, begin, end):
        return self.order[begin : end + 1]

    def weight(self, begin, end):
        return self.target.weight(self.samples(begin, end))

    def score(self, begin, end):
        samples = self.samples(begin, end)
        if self.target.criterion in CLASSIFICATION:
            total = sum(self.target.class_weights(samples))
        else:
            total = self.target.weight(samples)
        return self.target.score(samples, total)

    def split(self, node):
        """The best threshold of the node, or None when no threshold is admissible."""
        key = (node.begin, node.end)
        if key not in self.splits:
            self.splits[key] = self._search(node.begin, node.end)
        return self.splits[key]

    def _search(self, begin, end):
        min_leaf = self.limits.min_leaf_size
        weight = self.weight(begin, end)
        if end + 1 - begin < 2 * min_leaf or weight <= 0 or end < begin + 1:
            return None
        best, best_g = None, -math.inf
        for j in range(begin + 1, end + 1):  # j: first position on the right
            if j - begin < min_leaf or end + 1 - j < min_leaf:
                continue
            previous, following = self.values[j - 1], self.values[j]
            if previous + VALUE_TOLERANCE >= following:
                continue
            w_left, w_right = self.weight(begin, j - 1), self.weight(j, end)
            s_left, s_right = self.score(begin, j - 1), self.score(j, end)
            g = (-w_right) * s_right - s_left * w_left
            if g > best_g:
                threshold = 0.5 * float(previous) + 0.5 * float(following)
                if threshold == float(following):
                    threshold = float(previous)
                decrease = self.score(begin, end) - ((w_left / weight) * s_left + (w_right / weight) * s_right)
                if self.total_weight > 0:
                    gain = (weight / self.total_weight) * decrease
                else:
                    gain = ((end + 1 - begin) / len(self.order)) * decrease
                best, best_g = _Split(j - 1, threshold, gain), g
        return best

    def children(self, node):
        s = self.split(node)
        left = _Node(node.begin, s.left_end, node.depth + 1, s.threshold)
        right = _Node(s.left_end + 1, node.end, node.depth + 1, node.upper)
        return left, right

    def may_grow(self, node):
        """Whether the builder searches this node and keeps it for splitting."""
        return (
            self.score(node.begin, node.end) > SCORE_FLOOR
            and not self.limits.too_deep(node.depth)
            and self.split(node) is not None
        )

    def splits_when_popped(self, node):
        return not (self.limits.min_gain_split > SCORE_FLOOR + self.split(node).gain)

    def leaf_sets(self):
        """Every set of leaves the builder may end with."""
        root = _Node(0, len(self.order) - 1, 0, math.inf)
        score = self.score(root.begin, root.end)
        if not (score > SCORE_FLOOR and self.split(root) is not None):
            return [frozenset([root])]
        if self.limits.max_leaf_nodes == 0:
            return [frozenset(self._depth_first(root))]
        return self._best_first(root)

    def _depth_first(self, node):
        if not self.splits_when_popped(node) or self.limits.too_deep(node.depth):
            return [node]
        leaves = []
        for child in self.children(node):
            leaves += self._depth_first(child) if self.may_grow(child) else [child]
        return leaves

    def _best_first(self, root):
        budget = self.limits.max_leaf_nodes
        outcomes, seen = set(), set()

        def explore(leaves, frontier):
            if (leaves, frontier) in seen:
                return
            seen.add((leaves, frontier))
            if not frontier or len(leaves) >= budget:
                outcomes.add(leaves)
                return
            top = max(self.split(n).gain for n in frontier)
            for node in (n for n in frontier if self.split(n).gain == top):
                rest = frontier - {node}
                if not self.splits_when_popped(node) or self.limits.too_deep(node.depth):
                    explore(leaves, rest)
                    continue
                left, right = self.children(node)
                grown = frozenset(c for c in (left, right) if self.may_grow(c))
                explore(leaves - {node} | {left, right}, rest | grown)

        explore(frozenset([root]), frozenset([root]))
        return list(outcomes)


def one_feature(X, features, y, criterion, num_classes=0, weights=None, limits=Limits()):
    """Every outcome Train of a one-feature discretizer may have: a Model, a Refused,
    or None when no value is finite (the object keeps what it had)."""
    f = int(features[0])
    column = np.asarray(X, dtype=np.float32)[:, f]
    target = _targets(criterion, y, weights, num_classes)
    finite = [i for i in range(len(column)) if math.isfinite(column[i])]
    missing = [i for i in range(len(column)) if not math.isfinite(column[i])]
    if not finite:
        return [None]
    order = sorted(finite, key=lambda i: column[i])
    tree = _OneFeatureTree([column[i] for i in order], order, target, limits)
    return [_one_feature_model(tree, sorted(leaves), missing, f) for leaves in tree.leaf_sets()]


def _one_feature_model(tree, leaves, missing, f):
    target = tree.target
    if target.criterion == "squared_error" and any(tree.weight(n.begin, n.end) <= 0 for n in leaves):
        return Refused(RuntimeError, "Not possible to have a partition of weight 0 for a decision tree")
    thresholds = [n.upper for n in leaves]

    def route(row):
        x = float(np.float32(row[f]))
        return bisect.bisect_left(thresholds, x) if math.isfinite(x) else len(thresholds)

    bins = [list(tree.samples(n.begin, n.end)) for n in leaves] + [missing]
    return Model(
        bins=bins,
        predictions=[target.predict(b) for b in bins[:-1]],
        weights=[target.weight(b) for b in bins],
        route=route,
        thresholds=thresholds,
    )


# Several indicator features.


def several_features(X, features, y, criterion, num_classes=0, weights=None, limits=Limits()):
    """The Model that Train of a multi-feature discretizer grows: a chain of indicator
    tests that peels off one category per split, then the rest."""
    X = np.asarray(X, dtype=np.float32)
    target = _targets(criterion, y, weights, num_classes)
    features = [int(f) for f in features]

    def has(row, f):
        return row[f] >= INDICATOR_THRESHOLD  # NaN has no category

    def score(samples):
        total = target.weight(samples)
        return target.score(samples, total) if samples and total > 0 else 0.0

    def best_split(samples, allowed):
        """(feature, samples with it, samples without it, gain) of the best indicator, or None."""
        total = target.weight(samples)
        if not total > 0 or not allowed:
            return None
        parent = score(samples)
        best = None
        for f in allowed:
            present = [s for s in samples if has(X[s], f)]
            absent = [s for s in samples if not has(X[s], f)]
            if len(present) < limits.min_leaf_size or len(absent) < limits.min_leaf_size:
                continue
            weighted = score(present) * target.weight(present) + score(absent) * target.weight(absent)
            gain = parent - weighted / total
            if best is None or gain > best[3]:
                best = (f, present, absent, gain)
        return best

    bins, chain = [], []  # chain: (split feature, its category bin) in split order
    samples, allowed, depth = list(range(X.shape[0])), list(features), 0
    split = best_split(samples, allowed) if score(samples) > SCORE_FLOOR else None
    while split is not None:
        f, present, absent, gain = split
        budget_spent = limits.max_leaf_nodes != 0 and len(bins) + 1 >= limits.max_leaf_nodes
        if budget_spent or limits.min_gain_split > SCORE_FLOOR + gain or limits.too_deep(depth):
            break
        chain.append((f, len(bins)))
        bins.append(present)
        samples, allowed, depth = absent, [g for g in allowed if g != f], depth + 1
        grows = score(samples) > SCORE_FLOOR and not limits.too_deep(depth)
        split = best_split(samples, allowed) if grows else None
    bins.append(samples)  # the rest

    def route(row):
        if not any(has(row, f) for f in features):
            return len(bins)
        return next((category_bin for f, category_bin in chain if has(row, f)), len(bins) - 1)

    return Model(
        bins=bins + [[]],
        predictions=[target.predict(b) for b in bins] + [0],
        weights=[target.weight(b) for b in bins] + [0.0],
        route=route,
    )
