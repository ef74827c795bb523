"""The indicator-group engines trained from one category code per sample: the model of the
one-hot matrix of the codes, without that matrix."""

import threading

import numpy as np
import pytest

from helpers import run_python
from process_memory import skip_under_sanitizer
from rorevedazivu_learn import _engine

NUM_CATEGORIES = 15  # the last five never occur
N = 800

# (engine class, criterion, classification)
KINDS = [
    (_engine.CategoricalClassification, "gini", True),
    (_engine.CategoricalClassification, "entropy", True),
    (_engine.CategoricalRegression, "squared_error", False),
    (_engine.CategoricalRegression, "absolute_error", False),
]
KIND_IDS = [criterion for _, criterion, _ in KINDS]


def coded_data(classification, weights, seed=0):
    """Codes with falling frequencies over the first ten categories, -1 (none) for about one
    row in ten; a noisy 3-class or real target that depends on the category."""
    rng = np.random.default_rng(seed)
    frequencies = 1 / np.arange(1, 11)
    codes = rng.choice(10, N, p=frequencies / frequencies.sum()).astype(np.int64)
    codes[rng.random(N) < 0.1] = -1
    if classification:
        y = ((codes + 1) * 7 % 3).astype(np.uint64)
        flip = rng.random(N) < 0.2
        y[flip] = rng.integers(0, 3, flip.sum())
    else:
        y = (np.round(2 * ((codes + 1) % 5 + rng.normal(0, 1, N))) / 2).astype(np.float32)
    sample_weight = {
        "none": None,
        "whole": rng.integers(0, 4, N).astype(np.float32),
        "fractional": rng.uniform(0.05, 2.5, N).astype(np.float32),
    }[weights]
    return codes, y, sample_weight


def one_hot(codes, num_categories=NUM_CATEGORIES):
    X = np.zeros((len(codes), num_categories), np.float32)
    coded = codes >= 0
    X[np.flatnonzero(coded), codes[coded]] = 1
    return X


def assert_same_state(state, expected):
    assert state.keys() == expected.keys()
    for key, value in expected.items():
        assert np.asarray(state[key]).dtype == np.asarray(value).dtype, key
        np.testing.assert_array_equal(state[key], value, err_msg=key)


@pytest.mark.parametrize("engine,criterion,classification", KINDS, ids=KIND_IDS)
@pytest.mark.parametrize("weights", ["none", "whole", "fractional"])
@pytest.mark.parametrize("limits", [{}, {"max_leaf_nodes": 4, "min_leaf_size": 5}, {"max_depth": 3}])
def test_codes_train_the_model_of_their_one_hot_matrix(engine, criterion, classification, weights, limits):
    codes, y, sample_weight = coded_data(classification, weights)
    extra = {"num_classes": 3} if classification else {}
    from_codes, from_one_hot = engine(criterion), engine(criterion)
    from_codes.train_codes(codes, NUM_CATEGORIES, y, sample_weight=sample_weight, **extra, **limits)
    from_one_hot.train(one_hot(codes), np.arange(NUM_CATEGORIES, dtype=np.uint64), y,
                       sample_weight=sample_weight, **extra, **limits)
    assert from_codes.num_leaves > 1
    assert_same_state(from_codes.get_state(), from_one_hot.get_state())
    # Every category, seen or not, and a row with none.
    rows = one_hot(np.arange(-1, NUM_CATEGORIES))
    np.testing.assert_array_equal(from_codes.transform(rows), from_one_hot.transform(rows))


BAD_CALLS = [
    ("code at num_categories", dict(codes=np.array([0, 1, 3, -1])), r"codes\[2\] is 3"),
    ("code below none", dict(codes=np.array([0, -2, 1, 1])), r"codes\[1\] is -2"),
    ("no categories", dict(num_categories=0), "num_categories must be >= 1"),
    ("more categories than a model can list", dict(num_categories=2**62),
     "num_categories must be <= 4294967296, got 4611686018427387904"),
    ("a negative weight", dict(sample_weight=np.array([1, 1, -2, 1], np.float32)),
     r"sample_weight must be finite and not negative, got -2 at sample_weight\[2\]"),
    ("codes in two dimensions", dict(codes=np.zeros((4, 1), np.int64)), "codes must be a 1D numpy array"),
    ("short targets", dict(codes=np.array([0, 1, 2])), r"y length must match codes.shape\[0\]"),
    ("long weights", dict(sample_weight=np.ones(5, np.float32)),
     r"sample_weights length must match codes.shape\[0\]"),
]


@pytest.mark.parametrize("engine,criterion,classification", KINDS, ids=KIND_IDS)
@pytest.mark.parametrize("case,change,message", BAD_CALLS, ids=[case for case, _, _ in BAD_CALLS])
def test_bad_codes_are_refused_and_the_model_stays(engine, criterion, classification, case, change, message):
    codes, y, _ = coded_data(classification, "none")
    extra = {"num_classes": 3} if classification else {}
    model = engine(criterion)
    model.train_codes(codes, NUM_CATEGORIES, y, **extra)
    before = model.get_state()
    call = {"codes": np.array([0, 1, 2, -1]), "num_categories": 3, "y": y[:4], "sample_weight": None} | change
    with pytest.raises(ValueError, match=message):
        model.train_codes(call.pop("codes"), call.pop("num_categories"), call.pop("y"), **call, **extra)
    assert_same_state(model.get_state(), before)


def test_threads_training_from_codes_publish_whole_models():
    datasets = [coded_data(True, "fractional", seed) for seed in (1, 2)]
    probe = one_hot(np.arange(-1, NUM_CATEGORIES))
    expected = []
    for codes, y, weights in datasets:
        reference = _engine.CategoricalClassification("gini")
        reference.train(one_hot(codes), np.arange(NUM_CATEGORIES, dtype=np.uint64), y, 3, sample_weight=weights)
        expected.append(reference.transform(probe))
    assert not np.array_equal(*expected)
    model = _engine.CategoricalClassification("gini")
    codes, y, weights = datasets[0]
    model.train_codes(codes, NUM_CATEGORIES, y, 3, sample_weight=weights)
    failures = []

    def refit(seed):
        for round_ in range(30):
            codes, y, weights = datasets[(seed + round_) % 2]
            model.train_codes(codes, NUM_CATEGORIES, y, 3, sample_weight=weights)

    def route():
        for _ in range(200):
            bins = model.transform(probe)
            if not any(np.array_equal(bins, e) for e in expected):
                failures.append(bins)

    threads = [threading.Thread(target=refit, args=(s,)) for s in range(3)]
    threads += [threading.Thread(target=route) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures


# Trains 50 rows claiming num_categories categories in a fresh process and prints the
# resident memory the training adds at its peak.
CLAIM_FAR_ABOVE_THE_ROWS = """
import sys
import numpy as np
from rorevedazivu_learn import _engine

def kib(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))

num_categories = int(sys.argv[1])
rng = np.random.default_rng(3)
codes = rng.integers(0, num_categories, 50)
y = rng.integers(0, 2, 50).astype(np.uint64)
model = _engine.CategoricalClassification("gini")
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak restarts from here
before = kib("VmRSS")
model.train_codes(codes, num_categories, y, 2)
print((kib("VmHWM") - before) * 1024)
"""


@skip_under_sanitizer
def test_a_claim_far_above_the_rows_costs_the_list_of_its_categories_and_nothing_more():
    # The model lists every category claimed, 8 bytes each, as its state does; training
    # on 50 rows claiming 10^7 categories used to add about 1.2 GiB besides, and a minute.
    num_categories = 10_000_000
    added = int(run_python(CLAIM_FAR_ABOVE_THE_ROWS, num_categories))
    assert added < 1.5 * 8 * num_categories, f"{added / 2**20:.0f} MiB"


@pytest.mark.parametrize("engine,criterion,classification", KINDS, ids=KIND_IDS)
def test_codes_no_row_has_change_nothing_but_the_listed_features(engine, criterion, classification):
    codes, y, sample_weight = coded_data(classification, "whole")
    extra = {"num_classes": 3} if classification else {}
    claimed, compact = engine(criterion), engine(criterion)
    # The same categories, scattered over a far larger claim.
    claimed.train_codes(np.where(codes >= 0, codes * 99_991, -1), 10**6, y, sample_weight=sample_weight, **extra)
    compact.train_codes(codes, NUM_CATEGORIES, y, sample_weight=sample_weight, **extra)
    state, expected = claimed.get_state(), compact.get_state()
    np.testing.assert_array_equal(state.pop("features"), np.arange(10**6, dtype=np.uint64))
    expected.pop("features")
    expected["split_features"] = expected["split_features"] * np.uint64(99_991)
    assert_same_state(state, expected)
