"""Trains the squared-error regression discretizers of two builds of the modules
on the same random cases and checks that they agree to the bit: predictions,
leaf weights, in-sample bins and (through the engine) the thresholds.

    python scripts/compare_builds.py OLD_DIR NEW_DIR [--cases N] [--large N] [--seed S]

Each directory holds an installed Rorevedazivu module and rorevedazivu_learn
package (cmake --install BUILD --prefix DIR); each build runs in its own
subprocess, which regenerates every case from its seed.
"""

import argparse
import concurrent.futures
import hashlib
import os
import pickle
import subprocess
import sys

import numpy as np

TARGET_KINDS = ("noise", "offset", "tiny", "huge", "nan", "integer", "step", "trend", "constant", "outliers")
WEIGHT_KINDS = ("none", "ones", "whole", "fraction", "zeros", "huge", "mixed")
VALUE_KINDS = ("continuous", "ties", "integer", "duplicated", "with_nan")


def case_spec(seed, large):
    rng = np.random.default_rng(seed)
    if large:
        rows = int(rng.choice([100_000, 300_000, 1_000_000]))
    else:
        rows = int(rng.choice([2, 5, 17, 64, 65, 130, 300, 1000, 3000, 5000]))
    return {
        "seed": seed,
        "rows": rows,
        "values": str(rng.choice(VALUE_KINDS)),
        "targets": str(rng.choice(TARGET_KINDS)),
        "weights": str(rng.choice(WEIGHT_KINDS)),
        "min_leaf": int(rng.choice([1, 1, 1, 2, 3, 5, 10, 50])),
        "max_leaves": int(rng.choice([0, 0, 2, 3, 8, 32, 64])),
        "max_depth": int(rng.choice([0, 0, 0, 1, 3, 6])),
        "min_gain": float(rng.choice([0.0, 0.0, 0.0, 1e-7])),
    }


def make_values(kind, n, rng):
    if kind == "continuous":
        return (rng.standard_normal(n) * 10).astype(np.float32)
    if kind == "ties":
        return np.round(rng.standard_normal(n) * 3, 1).astype(np.float32)
    if kind == "integer":
        return rng.integers(0, max(2, n // 10), n).astype(np.float32)
    if kind == "duplicated":
        return np.repeat(rng.random(n // 4 + 1).astype(np.float32), 4)[:n].copy()
    values = (rng.random(n) * 100).astype(np.float32)
    values[rng.random(n) < 0.1] = np.nan
    return values


def make_targets(kind, values, rng):
    n = len(values)
    order = np.argsort(np.argsort(np.nan_to_num(values), kind="stable"), kind="stable") / max(1, n - 1)
    noise = rng.standard_normal(n)
    if kind == "noise":
        y = noise
    elif kind == "offset":
        y = 1e6 + 0.01 * noise + (order > 0.5) * 0.05
    elif kind == "tiny":
        y = 1e-5 * (noise + 3 * (order > 0.3))
    elif kind == "huge":
        y = 1e30 * (noise + 3 * (order > 0.6))
    elif kind == "nan":
        y = noise + 5 * (order > 0.5)
        y[rng.random(n) < 0.05] = np.nan
    elif kind == "integer":
        y = rng.integers(-3, 4, n) + 2 * np.floor(order * 3)
    elif kind == "step":
        y = np.array([0.0, 10.0, 30.0])[np.minimum((order * 3).astype(int), 2)] + 3 * noise
    elif kind == "trend":
        y = 50 * np.sin(3 * order) + noise
    elif kind == "constant":
        y = np.full(n, 0.1 + 1e6 * (rng.random() < 0.5))
    else:
        y = noise
        y[rng.random(n) < 0.01] = 1e4
    return y.astype(np.float32)


def make_weights(kind, n, rng):
    if kind == "none":
        return None
    if kind == "ones":
        return np.ones(n, np.float32)
    if kind == "whole":
        return rng.integers(0, 5, n).astype(np.float32)
    if kind == "fraction":
        return (rng.random(n) * 3).astype(np.float32)
    if kind == "zeros":
        return np.where(rng.random(n) < 0.5, 0, 1 + rng.random(n)).astype(np.float32)
    if kind == "huge":
        return (rng.random(n) * 1e30).astype(np.float32)
    return np.exp(rng.uniform(-30, 30, n)).astype(np.float32)


def make_case(spec):
    rng = np.random.default_rng(spec["seed"] + 1_000_003)
    values = make_values(spec["values"], spec["rows"], rng)
    if spec["rows"] >= 100_000 and spec["values"] == "continuous" and spec["seed"] % 2 == 0:
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
        from harness import continuous_data

        values, _, targets = continuous_data(spec["rows"], seed=spec["seed"])
    else:
        targets = make_targets(spec["targets"], values, rng)
    return values.reshape(-1, 1), targets, make_weights(spec["weights"], spec["rows"], rng)


def canonical(obj):
    if isinstance(obj, np.ndarray):
        return ("array", obj.dtype.str, obj.shape, obj.tobytes())
    if isinstance(obj, dict):
        return tuple((k, canonical(v)) for k, v in sorted(obj.items()))
    if isinstance(obj, (list, tuple)):
        return tuple(canonical(v) for v in obj)
    return obj


def run_case(spec, Rorevedazivu, engine):
    X, y, w = make_case(spec)
    out = []
    try:
        model = Rorevedazivu.UnivariateRegressionDiscretizer("squared_error")
        model.Train(X, [0], y, spec["min_leaf"], spec["min_gain"], spec["max_depth"], spec["max_leaves"],
                    sample_weight=w)
        out.append((model.getBinPredictions(), model.getLeafNodeWeights(), model.getInSampleDiscretizations()))
    except Exception as error:  # both builds must fail alike
        out.append(repr(error))
    try:
        eng = engine.UnivariateRegression("squared_error")
        trained = eng.train(X, np.array([0], np.uint64), y, spec["min_leaf"], spec["min_gain"], spec["max_depth"],
                            spec["max_leaves"], sample_weight=w)
        out.append((trained, eng.get_state() if eng.trained else None))
    except Exception as error:
        out.append(repr(error))
    return pickle.dumps(canonical(out), protocol=5)


def worker(directory):
    directory = os.path.abspath(directory)
    sys.path.insert(0, directory)
    import Rorevedazivu
    from rorevedazivu_learn import _engine

    assert Rorevedazivu.__file__.startswith(directory), Rorevedazivu.__file__
    specs = pickle.load(sys.stdin.buffer)
    digests = [hashlib.sha256(run_case(spec, Rorevedazivu, _engine)).hexdigest() for spec in specs]
    pickle.dump(digests, sys.stdout.buffer)


def run_build(directory, specs):
    done = subprocess.run([sys.executable, __file__, "--worker", directory], input=pickle.dumps(specs),
                          capture_output=True)
    if done.returncode:
        raise RuntimeError(f"the build in {directory} failed:\n{done.stderr.decode()}")
    return pickle.loads(done.stdout)


def compare(old, new, specs):
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        a, b = pool.map(lambda d: run_build(d, specs), [old, new])
    return [spec for spec, x, y in zip(specs, a, b) if x != y]


def main():
    if sys.argv[1:2] == ["--worker"]:
        return worker(sys.argv[2])
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", type=int, default=2000)
    parser.add_argument("--large", type=int, default=0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    specs = [case_spec(args.seed + i, False) for i in range(args.cases)]
    specs += [case_spec(args.seed + args.cases + i, True) for i in range(args.large)]
    chunks = [specs[i::args.jobs * 4] for i in range(args.jobs * 4)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        differing = [spec for found in pool.map(lambda c: compare(args.old, args.new, c), chunks) for spec in found]
    for spec in differing:
        print("differs:", spec)
    print(f"{len(specs) - len(differing)} agree, {len(differing)} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
