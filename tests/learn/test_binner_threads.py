"""TreeBinner and threads: results independent of n_jobs and of how many threads can
start, one fitted binner shared by several threads, Ctrl-C during a long fit, the
progress bar."""

import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from helpers import event_label, make_data
from rorevedazivu_learn import TreeBinner, _fit as fit_module


@pytest.mark.parametrize("criterion", ["entropy", "absolute_error"])
def test_every_n_jobs_fits_and_transforms_the_same(criterion):
    frame, labels, target = make_data(n=800, seed=12)
    y = labels if criterion == "entropy" else target
    fitted = [
        TreeBinner(criterion, categorical_features="auto", n_jobs=n_jobs, output="prediction",
                   pos_label=event_label(criterion)).fit(frame, y)
        for n_jobs in (None, 1, 2, -1)
    ]
    for binner in fitted[1:]:
        assert binner.to_dict()["fitted"] == fitted[0].to_dict()["fitted"]
        np.testing.assert_array_equal(binner.transform(frame), fitted[0].transform(frame))


@pytest.mark.parametrize("startable", [0, 1, 2])
def test_threads_that_cannot_start_leave_their_columns_to_the_others(monkeypatch, startable):
    frame, labels, _ = make_data(n=800, seed=15)
    expected = TreeBinner(categorical_features="auto", pos_label="good", output="woe").fit(frame, labels)
    start, started = threading.Thread.start, []

    def start_few(thread):  # as thread starts fail under an address-space limit
        if thread.name.startswith("rorevedazivu_learn"):
            if len(started) == startable:
                raise RuntimeError("can't start new thread")
            started.append(thread)
        start(thread)

    monkeypatch.setattr(threading.Thread, "start", start_few)
    binner = TreeBinner(categorical_features="auto", pos_label="good", output="woe", n_jobs=4).fit(frame, labels)
    assert binner.to_dict()["fitted"] == expected.to_dict()["fitted"]
    np.testing.assert_array_equal(binner.transform(frame), expected.transform(frame))  # on the calling thread
    assert len(started) == startable


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_a_column_that_fails_fails_the_fit_and_leaves_the_binner_as_it_was(n_jobs, monkeypatch):
    frame, labels, _ = make_data(n=400, seed=14)
    binner = TreeBinner(max_leaf_nodes=4, n_jobs=n_jobs, pos_label="good").fit(frame[["income", "age"]], labels)
    before = binner.to_dict()
    fit_column = fit_module.fit_column

    def failing_age(values, rows, *, name, **kwargs):
        if name == "age":
            raise RuntimeError("the engine failed on age")
        return fit_column(values, rows, name=name, **kwargs)

    monkeypatch.setattr(fit_module, "fit_column", failing_age)
    with pytest.raises(RuntimeError, match="failed on age"):
        binner.fit(frame[["income", "age"]], labels[::-1])
    assert binner.to_dict() == before


def test_threads_sharing_one_fitted_binner_get_what_one_thread_gets():
    frame, labels, _ = make_data(n=4000, seed=13)
    binner = TreeBinner(categorical_features="auto", output="woe", pos_label="good").fit(frame, labels)
    chunks = [frame.iloc[start:start + 500] for start in range(0, len(frame), 500)] * 4
    expected = [binner.transform(chunk) for chunk in chunks]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(binner.transform, chunks))
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


INTERRUPTED_FIT = """
import time
import numpy as np
from rorevedazivu_learn import TreeBinner

rng = np.random.default_rng(0)
X = rng.normal(size=(1_000_000, 16)).astype(np.float32)
y = (X[:, 0] + rng.normal(size=len(X)) > 0).astype(np.int64)
# Leaves of one row: trees of some 10^5 leaves, so the fit lasts several seconds.
binner = TreeBinner(n_jobs=1, min_samples_leaf=1).fit(X[:2000], y[:2000])
before = binner.to_dict()
print("fitting", flush=True)
try:
    binner.fit(X, y)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.time(), flush=True)
    print("unchanged", binner.to_dict() == before, flush=True)
"""


@pytest.mark.slow
def test_ctrl_c_stops_a_long_fit_within_a_second_and_keeps_the_old_model():
    with subprocess.Popen([sys.executable, "-c", INTERRUPTED_FIT], stdout=subprocess.PIPE, text=True) as child:
        assert child.stdout.readline().strip() == "fitting"
        time.sleep(1.5)  # well inside the fit of 16 columns of 10^6 rows
        sent = time.time()
        child.send_signal(signal.SIGINT)
        lines = child.stdout.read().split("\n")
    word, caught = lines[0].split()
    assert word == "interrupted", lines
    # About a second; the margin is for a busy machine (the fit needs far longer).
    assert float(caught) - sent < 3.0
    assert lines[1] == "unchanged True"


def test_verbose_shows_a_progress_bar_over_columns(capsys):
    frame, labels, _ = make_data(n=200, seed=14)
    TreeBinner(categorical_features="auto", verbose=True, pos_label="good").fit(frame, labels)
    progress = capsys.readouterr().err
    assert "TreeBinner fit" in progress and "4/4" in progress
    TreeBinner(categorical_features="auto", pos_label="good").fit(frame, labels)
    assert capsys.readouterr().err == ""


@pytest.mark.slow
def test_refits_transforms_and_reads_on_eight_threads_never_mix_two_models():
    frame, labels, _ = make_data(n=3000, seed=21)
    halves = [(frame.iloc[:1500], labels[:1500]), (frame.iloc[1500:], labels[1500:])]
    probe = frame.iloc[::7]
    binner = TreeBinner(categorical_features="auto", output="woe", max_leaf_nodes=6, pos_label="good")
    expected = [binner.fit(X, y).transform(probe) for X, y in halves]
    assert not np.array_equal(*expected)
    mixed, stop = [], time.monotonic() + 5

    def refit(start):
        for round_ in range(12):
            binner.fit(*halves[(start + round_) % 2])

    def route():
        while time.monotonic() < stop:
            got = binner.transform(probe)
            if not any(np.array_equal(got, want) for want in expected):
                mixed.append(got)

    def read():
        while time.monotonic() < stop:
            binner.to_dict()
            binner.binning_table(0)

    with ThreadPoolExecutor(8) as pool:
        futures = [pool.submit(refit, s) for s in range(2)]
        futures += [pool.submit(route) for _ in range(4)] + [pool.submit(read) for _ in range(2)]
        for future in futures:
            future.result()
    assert not mixed


@pytest.mark.slow
def test_a_fit_publishes_every_fitted_attribute_in_one_step():
    rng = np.random.default_rng(5)
    X = rng.normal(size=(2000, 3))
    fits = [(X, np.where(X[:, 0] > 0, "a", "b")),  # two classes: iv_ exists
            (X[:, :2], np.array(["a", "b", "c"])[rng.integers(0, 3, 2000)])]  # three classes, two columns
    binner = TreeBinner(max_leaf_nodes=4, pos_label="b").fit(*fits[0])
    binner.summary()  # pandas imported before the threads start
    errors, stop = [], time.monotonic() + 3

    def refit():
        while time.monotonic() < stop:
            for data in fits:
                binner.fit(*data)

    def read():
        while time.monotonic() < stop:
            seen = vars(binner).copy()  # one step: the attributes of one moment
            model = seen["_model"].state
            if (list(seen["classes_"]) != list(model["classes"]) or seen["n_features_in_"] != len(model["columns"])
                    or len(seen["thresholds_"]) != len(model["columns"])
                    or ("iv_" in seen) != (len(model["classes"]) == 2)):
                errors.append(sorted(seen))
            try:
                for column in range(2):
                    binner.binning_table(column)
                binner.summary()
                binner.to_sql("t")
            except Exception as error:  # noqa: BLE001 - any error here is the fault
                errors.append(repr(error))

    with ThreadPoolExecutor(3) as pool:
        futures = [pool.submit(refit)] + [pool.submit(read) for _ in range(2)]
        for future in futures:
            future.result()
    assert not errors[:5]
