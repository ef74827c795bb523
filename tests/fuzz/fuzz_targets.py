"""Fuzz target over the Python entry points of both extension modules.

One input drives one round: it picks a class of `Rorevedazivu` or of the private engine,
builds arrays of any dtype, shape, memory order and strides with values that include
NaN, infinities, signed zeros and huge numbers, and calls Train/train, transform, the
getters and from_state with random arguments, criterion strings and damaged saved states
(dict subclasses, zero-stride views and memory-mapped arrays among them).

What a round must hold:
- every failure is an ordinary Python exception of the kinds the interfaces raise: for the
  engine a ValueError or TypeError (a RuntimeError only for a model not trained yet);
- a model trained beforehand answers exactly as before after every call (a failing call
  changes nothing; a successful one is checked by a fresh model instead);
- nothing reads or writes outside its memory: run the target against the sanitizer
  build for that, as the CI's sanitizer job does with the short run.

Class counts stay below 64: a count far above the labels costs memory in proportion
(each tree node keeps a class vector of that length), which is a cost, not a fault.

A function round (one_function_round) calls the engine's functions (summarise_bins,
merge_bins, float32_columns) with such arrays and arguments; they refuse as the engine does.

A dict round (one_dict_round) reads the JSON text of a saved TreeBinner with one or two
of its numbers replaced by damaged ones (past every range, past float32 or 64 bits, NaN,
infinities, written as JSON text holds them), usually without the checksum so that the
checks of the fields meet them: from_dict refuses it with a ValueError, or loads a
binner that transforms and writes itself as strict JSON again.

Run a long, coverage-guided session with atheris (pip install atheris):
    python tests/fuzz/fuzz_targets.py -max_total_time=1800 -print_final_stats=1
"""

import functools
import json
import os
import re
import sys
import tempfile
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

import Rorevedazivu as rvz
from rorevedazivu_learn import TreeBinner, _engine

# The exceptions the interfaces raise on bad input; anything else is a finding.
EXPECTED = (ValueError, TypeError, RuntimeError, IndexError, OverflowError, MemoryError)
UNTRAINED = "Cannot use discretizer outputs without first training it"

PUBLIC = [
    rvz.UnivariateClassificationDiscretizer,
    rvz.UnivariateRegressionDiscretizer,
    rvz.CategoricalClassificationDiscretizer,
    rvz.CategoricalRegressionDiscretizer,
]
ENGINES = [
    _engine.UnivariateClassification,
    _engine.UnivariateRegression,
    _engine.CategoricalClassification,
    _engine.CategoricalRegression,
]
CLASSIFIERS = (PUBLIC[0], PUBLIC[2], ENGINES[0], ENGINES[2])
CRITERIA = ["gini", "entropy", "log_loss", "squared_error", "absolute_error", "mse", "mae", " GINI\t", "", "gini\0x",
            "\xff", "absolute_error" * 40]
DTYPES = [np.float32, np.float64, np.float16, np.int8, np.int64, np.uint64, np.bool_, np.complex64, object, "<U3",
          ">f8", ">u8"]
SPECIAL = np.array([np.nan, np.inf, -np.inf, -0.0, 0.0, 0.5, 1.0, 1e38, -1e38, 3e38, 2.0**64, -1.0])


class Draws:
    """Typed draws from the fuzzer's bytes (atheris' FuzzedDataProvider, or the same calls
    over a seeded generator for the short run)."""

    def __init__(self, provider):
        self.provider = provider

    def integer(self, low, high):
        return self.provider.ConsumeIntInRange(low, high)

    def pick(self, options):
        return options[self.integer(0, len(options) - 1)]

    def chance(self):
        return self.provider.ConsumeBool()

    def number(self):
        return self.pick(list(SPECIAL)) if self.chance() else self.provider.ConsumeFloat()


class SeededProvider:
    """The part of FuzzedDataProvider the target uses, over numpy's generator."""

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)

    def ConsumeIntInRange(self, low, high):
        return int(self.rng.integers(low, high, endpoint=True))

    def ConsumeBool(self):
        return bool(self.rng.integers(0, 2))

    def ConsumeFloat(self):
        return float(self.rng.choice([self.rng.normal(0, 1e3), self.rng.random(), float(self.rng.integers(0, 4))]))


def array(draws, ndim=None, rows=None, values=None):
    """An array of a random dtype, shape, order and strides."""
    ndim = draws.integer(0, 3) if ndim is None or draws.integer(0, 9) == 0 else ndim
    shape = [draws.integer(0, 6) for _ in range(ndim)]
    if rows is not None and ndim >= 1 and draws.integer(0, 4) > 0:
        shape[0] = rows
    size = int(np.prod(shape)) if shape else 1
    if values is None:
        data = np.array([draws.number() for _ in range(min(size, 64))] or [0.0])
        data = np.resize(data, size)
    else:
        data = np.resize(np.asarray(values, dtype=np.float64), size)
    dtype = np.float32 if draws.integer(0, 2) else draws.pick(DTYPES)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        out = data.reshape(shape).astype(dtype)
    if ndim == 2 and draws.chance():
        out = np.asfortranarray(out)
    if ndim >= 1 and draws.integer(0, 4) == 0:
        out = np.repeat(out, 2, axis=0)[::2]  # same values, every other row of a larger buffer
    return out


def argument(draws):
    """A value for a limit or count: usually valid, sometimes not."""
    return draws.pick([0, 1, 2, 3, 5, -1, 2**63, 2**64, 1.5, None, "1", np.uint64(2), np.int8(-3)])


def check_refusal(error, engine):
    """The engine names what is wrong with a ValueError or TypeError; a RuntimeError says only
    that a model is not trained yet. The public module raises any of EXPECTED."""
    if engine and not (isinstance(error, (ValueError, TypeError)) or
                       (isinstance(error, RuntimeError) and str(error) == UNTRAINED)):
        raise AssertionError(f"the engine refused with {type(error).__name__}: {error}") from error


def train(draws, model, X, y):
    cls = type(model)
    features = array(draws, ndim=1, values=[draws.integer(0, 3) for _ in range(4)])
    weights = None if draws.chance() else array(draws, ndim=1, rows=len(y) if np.ndim(y) else None)
    limits = [argument(draws) if draws.integer(0, 3) == 0 else default for default in (1, 1e-7, 0, 0)]
    if draws.integer(0, 5) == 0:
        limits[1] = draws.number()
    if cls in ENGINES:
        extra = [draws.integer(0, 63)] if cls in CLASSIFIERS else []
        if cls in ENGINES[2:] and draws.integer(0, 3) == 0:
            codes = array(draws, ndim=1, rows=len(y) if np.ndim(y) else None,
                          values=[draws.integer(-2, 4) for _ in range(8)])
            model.train_codes(codes, argument(draws), y, *extra, *limits, sample_weight=weights)
        else:
            model.train(X, features, y, *extra, *limits, sample_weight=weights)
    else:
        extra = [draws.integer(0, 63)] if cls in CLASSIFIERS else []
        model.Train(X, features, y, *extra, *limits, sample_weight=weights)


def outputs(model):
    """Everything a model answers, as text (so that NaN equals NaN); an exception counts as
    an answer."""
    probe = np.array([[0, 1, 0, 0], [1, 0, 0, 1], [np.nan, 0, 1, 0], [2.5, 1, 1, 1]], np.float32)
    answers = []
    calls = [lambda: model.transform(probe).tolist()]
    if isinstance(model, tuple(ENGINES)):
        calls += [lambda: model.trained, lambda: model.num_leaves, lambda: repr(model.get_state())]
    else:
        calls += [lambda: model.getBinPredictions().tolist(), model.getLeafNodeWeights,
                  lambda: [a.tolist() for a in model.getInSampleDiscretizations()], lambda: model.numLeaves]
    for call in calls:
        try:
            answers.append(call())
        except EXPECTED as error:
            check_refusal(error, isinstance(model, tuple(ENGINES)))
            answers.append((type(error), str(error)))
    return repr(answers)


class FreshOnLookup(dict):
    """A state whose every lookup returns a new view of the field: a reader holding a
    borrowed handle to one would read freed memory."""

    def __getitem__(self, key):
        value = super().__getitem__(key)
        return value.view() if isinstance(value, np.ndarray) else value


def stored_elsewhere(draws, value):
    """The same array with other memory behind it: a zero-stride view claiming any
    length, or a read-only memory map of a file holding its bytes."""
    if draws.chance():
        first = value.flat[0] if value.size else value.dtype.type(0)
        return np.broadcast_to(first, (draws.pick([len(value) if value.ndim else 1, 2**20, 2**26]),) + value.shape[1:])
    with tempfile.NamedTemporaryFile(suffix=".npy", delete=False) as file:
        path = file.name
    try:
        np.save(path, value)
        return np.load(path, mmap_mode="r")
    finally:
        os.unlink(path)  # the map keeps the file's pages until it is dropped


def damaged_state(draws, state):
    """A saved state with a few fields replaced, dropped, added or stored elsewhere,
    sometimes in a dict subclass."""
    state = dict(state)
    for _ in range(draws.integer(1, 3)):
        key = draws.pick(sorted(state) + ["extra"])
        choice = draws.integer(0, 4)
        if choice == 4 and isinstance(state.get(key), np.ndarray) and state[key].ndim:
            state[key] = stored_elsewhere(draws, state[key])
        elif choice == 0:
            state.pop(key, None)
        elif choice == 1 and isinstance(state.get(key), np.ndarray):
            state[key] = array(draws, ndim=state[key].ndim, rows=len(state[key]) if state[key].ndim else None,
                               values=state[key].astype(np.float64) if state[key].size else None)
            if draws.chance():
                state[key] = state[key].astype(state.get(key).dtype if draws.chance() else np.float64)
        else:
            state[key] = draws.pick([draws.integer(0, 2**40), -draws.integer(1, 9), draws.number(), "gini",
                                     "univariate_classification", None, [1, 2], np.uint64(draws.integer(0, 9))])
    return FreshOnLookup(state) if draws.integer(0, 3) == 0 else state


def one_round(provider):
    draws = Draws(provider)
    cls = draws.pick(PUBLIC + ENGINES)
    engine = cls in ENGINES
    try:
        model = cls(draws.pick(CRITERIA))
    except EXPECTED as error:
        check_refusal(error, engine)
        return
    n = draws.integer(0, 12)
    X = array(draws, ndim=2, rows=n)
    y = array(draws, ndim=1, rows=n, values=[draws.integer(0, 3) for _ in range(8)])
    try:
        train(draws, model, X, y)
    except EXPECTED as error:
        check_refusal(error, engine)
    for _ in range(draws.integer(1, 4)):
        before = outputs(model)
        action = draws.integer(0, 3)
        try:
            if action == 0:
                train(draws, model, array(draws, ndim=2, rows=n), array(draws, ndim=1, rows=n))
            elif action == 1:
                model.transform(array(draws, ndim=2))
            elif action == 2 and cls in ENGINES:
                state = model.get_state()
                restored = cls.from_state(damaged_state(draws, state) if draws.integer(0, 3) else state)
                outputs(restored)
            elif action == 3 and cls in PUBLIC:
                model.numLeaves = argument(draws)
            continue  # a successful call may change the model
        except EXPECTED as error:
            check_refusal(error, engine)
        after = outputs(model)
        if after != before:
            raise AssertionError(f"a failing call changed the model:\n{before}\n{after}")


MERGE_CRITERIA = ["gini", "entropy", "squared_error", "absolute_error", "GINI", ""]
TRENDS = ["none", "ascending", "descending", "peak", "valley", "auto", "up", None, 1]


def one_function_round(provider):
    draws = Draws(provider)
    n = draws.integer(0, 8)
    choice = draws.integer(0, 2)
    try:
        if choice == 0:
            bins = array(draws, ndim=1, rows=n, values=[draws.integer(-1, 4) for _ in range(8)])
            weights = None if draws.chance() else array(draws, ndim=1, rows=n)
            _engine.summarise_bins(bins, argument(draws), array(draws, ndim=1, rows=n), weights, argument(draws))
        elif choice == 1:
            m = draws.integer(0, 5)
            options = {"trend": draws.pick(TRENDS), "max_bins": argument(draws), "min_bin_weight": draws.number(),
                       "min_events": draws.number(), "event_class": argument(draws),
                       "y": array(draws, ndim=1, rows=n), "sample_weight": array(draws, ndim=1, rows=n),
                       "counts": array(draws, ndim=1, rows=m, values=[draws.integer(0, 3) for _ in range(8)])}
            chosen = {key: value for key, value in options.items() if draws.integer(0, 2) == 0}
            _engine.merge_bins(draws.pick(MERGE_CRITERIA), array(draws, ndim=1, rows=m),
                               array(draws, ndim=2, rows=m), **chosen)
        else:
            _engine.float32_columns(array(draws, ndim=2), argument(draws), argument(draws))
    except EXPECTED as error:
        check_refusal(error, engine=True)


# Numbers as JSON text may write them where a saved binner holds one.
DAMAGED_NUMBERS = ["1e400", "-1e400", "1" + "0" * 400, "-" + "9" * 30, "NaN", "Infinity", "-Infinity", "1e39",
                   "-3.5e38", "18446744073709551616", "9223372036854775808", "-1", "1e-400", "0", "2.5", "1e300"]
# A number of json.dumps' text: after a colon, comma or bracket, before a comma or bracket.
JSON_NUMBER = re.compile(r"(?<=[:,\[ ])-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?(?=[,\]}])")
FORMAT_1 = Path(__file__).parent.parent / "learn" / "data" / "binner_format1.json"


@functools.cache
def saved_binners():
    """(a saved binner's dict, a frame it transforms): to_dict() of a binner of each
    criterion (numeric columns with missing values and a special value, a categorical
    column with missing values, grouped for two classes and a real target, chained for
    three classes, merged bins for two classes), and a binner saved in format 1."""
    rng = np.random.default_rng(0)
    n = 200
    frame = pd.DataFrame({"x": rng.normal(size=n), "z": rng.integers(0, 5, n).astype(float),
                          "c": rng.choice(["a", "b", "c", "d"], n).astype(object)})
    frame.loc[::9, "x"] = np.nan
    frame.loc[::7, "c"] = None
    score = frame["x"].fillna(0).to_numpy() + rng.normal(size=n)
    targets = {"gini": np.where(score > 0, "yes", "no"), "entropy": np.digitize(score, [-0.5, 0.5]),
               "squared_error": score, "absolute_error": score}
    limits = {"gini": {"max_leaf_nodes": 6, "max_n_bins": 3}}
    saved = [(TreeBinner(criterion, categorical_features=["c"], special_values={"z": [0.0]},
                         **limits.get(criterion, {"max_leaf_nodes": 4})).fit(frame, y).to_dict(), frame)
             for criterion, y in targets.items()]
    format_1 = json.loads(FORMAT_1.read_text())
    return saved + [(format_1["binner"], pd.DataFrame(format_1["rows"]))]


def one_dict_round(provider):
    draws = Draws(provider)
    data, frame = draws.pick(saved_binners())
    if draws.integer(0, 3):
        data = {key: value for key, value in data.items() if key != "checksum"}
    text = json.dumps(data)
    spans = [match.span() for match in JSON_NUMBER.finditer(text)]
    for start, end in sorted({draws.pick(spans) for _ in range(draws.integer(1, 2))}, reverse=True):
        text = text[:start] + draws.pick(DAMAGED_NUMBERS) + text[end:]
    try:
        binner = TreeBinner.from_dict(json.loads(text))
    except ValueError:
        return
    binner.transform(frame)
    again = json.dumps(binner.to_dict(), allow_nan=False)
    TreeBinner.from_dict(json.loads(again)).transform(frame)


def main():
    import atheris

    # A second, instrumented copy of this module: its branches are the coverage the
    # fuzzer steers by (the native code is not instrumented).
    with atheris.instrument_imports(include=["fuzz_targets"]):
        import fuzz_targets

    def target(data):
        # The first byte chooses the round: the classes of the extension modules, the engine's
        # functions, or a saved binner's JSON.
        rounds = (fuzz_targets.one_round, fuzz_targets.one_function_round, fuzz_targets.one_dict_round)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            rounds[data[0] % 3 if data else 0](atheris.FuzzedDataProvider(data[1:]))

    atheris.Setup(sys.argv, target)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
