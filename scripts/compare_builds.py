"""Trains every model kind of two builds of the modules on the same random cases and checks
that they agree to the bit, criterion by criterion (gini, entropy, squared_error,
absolute_error). Each case trains the criterion's one-feature and indicator-group classes of
the public module and the engine (on the indicator matrix and from category codes), and
compares their predictions, leaf weights, in-sample bins, the engine's training output and
saved state, and the routing of new rows.

    python scripts/compare_builds.py OLD_DIR NEW_DIR [--criteria gini,entropy,...]
        [--cases N] [--large N] [--seed S] [--jobs J]

--cases and --large count the cases per criterion (the large ones hold 10^5 to 10^6 rows).
Each directory holds an installed Rorevedazivu module and rorevedazivu_learn package
(cmake --install BUILD --prefix DIR); each build runs in subprocesses of its own, which
regenerate every case from its seed. Prints one line per criterion and the first disagreeing
cases with the outputs that differ and how to rerun one; the exit status is 1 on any
disagreement.
"""

import argparse
import concurrent.futures
import os
import pickle
import subprocess
import sys
import types

from comparison_cases import CRITERIA, case_spec

SHOWN_PER_CRITERION = 5


def worker(directory):
    directory = os.path.abspath(directory)
    sys.path.insert(0, directory)
    # The engine alone: the package around it imports scikit-learn, most of a second per process.
    package = types.ModuleType("rorevedazivu_learn")
    package.__path__ = [os.path.join(directory, "rorevedazivu_learn")]
    sys.modules["rorevedazivu_learn"] = package
    import Rorevedazivu
    from rorevedazivu_learn import _engine

    from comparison_runs import run_case

    for module in (Rorevedazivu, _engine):
        assert module.__file__.startswith(directory), module.__file__
    specs = pickle.load(sys.stdin.buffer)
    pickle.dump([run_case(spec, Rorevedazivu, _engine) for spec in specs], sys.stdout.buffer)


def run_build(directory, specs):
    done = subprocess.run([sys.executable, __file__, "--worker", directory], input=pickle.dumps(specs),
                          capture_output=True)
    if done.returncode:
        raise RuntimeError(f"the build in {directory} failed:\n{done.stderr.decode()}")
    return pickle.loads(done.stdout)


def compare(old, new, specs):
    """(spec, names of the outputs that differ) for every spec."""
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        a, b = pool.map(lambda d: run_build(d, specs), [old, new])
    return [(spec, sorted(name for name in x.keys() | y.keys() if x.get(name) != y.get(name)))
            for spec, x, y in zip(specs, a, b)]


def rerun_command(args, spec):
    cases, large = (0, 1) if spec["large"] else (1, 0)
    return (f"{sys.executable} {sys.argv[0]} {args.old} {args.new} --criteria {spec['criterion']} "
            f"--seed {spec['seed']} --cases {cases} --large {large}")


def report(args, results):
    """Prints the summary of every criterion and its first disagreements; whether all agree."""
    for criterion in args.criteria:
        mine = [(spec, differing) for spec, differing in results if spec["criterion"] == criterion]
        bad = sorted(((spec, differing) for spec, differing in mine if differing),
                     key=lambda found: (found[0]["large"], found[0]["seed"]))
        print(f"{criterion}: {len(mine)} cases, {len(mine) - len(bad)} agree, {len(bad)} disagree")
        for spec, differing in bad[:SHOWN_PER_CRITERION]:
            print(f"  seed {spec['seed']}{' (large)' if spec['large'] else ''}: {', '.join(differing)}")
            print(f"    case {spec}")
            print(f"    rerun {rerun_command(args, spec)}")
    return all(not differing for _, differing in results)


def criteria_list(text):
    names = text.split(",")
    unknown = [name for name in names if name not in CRITERIA]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown criteria {unknown}; choose among {', '.join(CRITERIA)}")
    return names


def main():
    if sys.argv[1:2] == ["--worker"]:
        return worker(sys.argv[2])
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--criteria", type=criteria_list, default=list(CRITERIA),
                        help="comma-separated, default all: " + ",".join(CRITERIA))
    parser.add_argument("--cases", type=int, default=3000, help="small cases per criterion")
    parser.add_argument("--large", type=int, default=10, help="large cases per criterion")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    specs = [case_spec(args.seed + i, criterion, False) for criterion in args.criteria for i in range(args.cases)]
    specs += [case_spec(args.seed + args.cases + i, criterion, True)
              for criterion in args.criteria for i in range(args.large)]
    chunks = [chunk for chunk in (specs[i::args.jobs * 4] for i in range(args.jobs * 4)) if chunk]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        found = pool.map(lambda chunk: compare(args.old, args.new, chunk), chunks)
        results = [result for chunk_results in found for result in chunk_results]
    return 0 if report(args, results) else 1


if __name__ == "__main__":
    sys.exit(main())
