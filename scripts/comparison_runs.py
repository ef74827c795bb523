"""Trains one case of comparison_cases.py on the build this process imported, through every
entry point of its criterion, and reduces each output to a digest of its exact bits."""

import hashlib
import struct

import numpy as np

from comparison_cases import CLASSIFICATION, make_case


def feed(sha, obj):
    """Adds obj's exact contents to sha: arrays by dtype, shape and bytes, dicts in key order,
    floats by their bits (NaN payloads and signed zeros included), each tagged by its type."""
    if isinstance(obj, np.ndarray):
        sha.update(f"array {obj.dtype.str} {obj.shape}:".encode())
        sha.update(np.ascontiguousarray(obj).tobytes())
    elif isinstance(obj, dict):
        sha.update(f"dict {len(obj)}:".encode())
        for key in sorted(obj):
            feed(sha, key)
            feed(sha, obj[key])
    elif isinstance(obj, (list, tuple)):
        feed_sequence(sha, obj)
    elif isinstance(obj, float):
        sha.update(b"float:" + struct.pack("<d", obj))
    else:
        sha.update(f"{type(obj).__name__} {obj!r}:".encode())


def feed_sequence(sha, items):
    # A model of 10^6 bins answers lists of 10^6 floats or arrays: those are fed in one piece.
    if items and all(type(item) is float for item in items):
        sha.update(f"floats {len(items)}:".encode())
        sha.update(np.array(items, np.float64).tobytes())
    elif items and all(isinstance(item, np.ndarray) and item.ndim == 1 for item in items) \
            and len({item.dtype.str for item in items}) == 1:
        sha.update(f"arrays {items[0].dtype.str} {len(items)}:".encode())
        sha.update(np.array([len(item) for item in items], np.int64).tobytes())
        sha.update(np.concatenate(items).tobytes())
    else:
        sha.update(f"sequence {len(items)}:".encode())
        for item in items:
            feed(sha, item)


def digest(call):
    """The digest of what call returns, or of the error it raises: both builds must fail alike."""
    try:
        result = call()
    except Exception as error:
        result = repr(error)
    sha = hashlib.sha256()
    feed(sha, result)
    return sha.hexdigest()


def public_outputs(model, train, probe):
    """A public class's model: its training (errors), every answer, and the routing of probe."""
    return {
        "train": digest(train),
        "answers": digest(lambda: (model.getBinPredictions(), model.getLeafNodeWeights(),
                                   model.getInSampleDiscretizations(), model.numLeaves)),
        "transform": digest(lambda: model.transform(probe)),
    }


def engine_outputs(engine, train, probe):
    """An engine's model: what training returns (row bins and bin summary), its saved state,
    and the routing of probe."""
    return {
        "train": digest(train),
        "state": digest(lambda: engine.get_state() if engine.trained else None),
        "transform": digest(lambda: engine.transform(probe)),
    }


def run_case(spec, Rorevedazivu, engine_module):
    """Digests of every output of the case, keyed by entry point and output."""
    case = make_case(spec)
    criterion = spec["criterion"]
    kind = "Classification" if criterion in CLASSIFICATION else "Regression"
    targets = (case["y"], case["num_classes"]) if kind == "Classification" else (case["y"],)
    limits = (spec["min_leaf"], spec["min_gain"], spec["max_depth"], spec["max_leaves"])
    weights = {"sample_weight": case["weights"]}
    one_feature = (case["X"], np.array([0], np.uint64), case["X_probe"])
    indicator_group = (case["indicators"], case["features"], case["indicator_probe"])

    def public(name, X, features, probe):
        model = getattr(Rorevedazivu, name + "Discretizer")(criterion)
        return public_outputs(model, lambda: model.Train(X, features, *targets, *limits, **weights), probe)

    def engine(name, X, features, probe):
        model = getattr(engine_module, name)(criterion)
        return engine_outputs(model, lambda: model.train(X, features, *targets, *limits, **weights), probe)

    codes = getattr(engine_module, "Categorical" + kind)(criterion)
    runs = {
        "univariate public": public("Univariate" + kind, *one_feature),
        "univariate engine": engine("Univariate" + kind, *one_feature),
        "categorical public": public("Categorical" + kind, *indicator_group),
        "categorical engine": engine("Categorical" + kind, *indicator_group),
        "categorical codes": engine_outputs(
            codes, lambda: codes.train_codes(case["codes"], case["categories"], *targets, *limits, **weights),
            case["indicator_probe"]),
    }
    return {f"{run} {output}": value for run, outputs in runs.items() for output, value in outputs.items()}
