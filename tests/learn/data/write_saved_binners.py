"""Writes the frozen saved binners beside this script: binner_format<N>.json (to_dict)
and binner_format<N>.pkl (pickle) of the installed package's format N, each with rows
and what the binners transformed them to. Later versions must load every one of them
and transform the rows the same (tests/learn/test_saved_formats.py).

Run once per new format, with the package of that format installed:

    .venv/bin/python tests/learn/data/write_saved_binners.py

The files of format 2 were written by this script at the commit before format 3
(bf86392); binner_format1.json came before this script. The binners limit their
leaves in rows alone (min_weight_fraction_leaf=0, which formats 1 and 2 read back
with), so that every format holds the same trees.
"""

import json
import pickle
from pathlib import Path

import numpy as np
import pandas as pd

from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._persistence import FORMAT_VERSION  # format 3 on; format 2 kept it in _state

HERE = Path(__file__).parent
OUTPUTS = {"classification": ("index", "woe", "prediction"), "regression": ("index", "prediction")}


def data(n=3000, seed=7):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "income": rng.lognormal(3.5, 0.5, n).round(2),
        "months": rng.integers(0, 120, n).astype(float),
        "region": rng.choice(["north", "south", "east", "west", "isle"], n, p=[0.3, 0.3, 0.2, 0.15, 0.05]),
    })
    frame.loc[rng.random(n) < 0.05, "months"] = -1.0
    frame.loc[rng.random(n) < 0.03, "income"] = np.nan
    risk = 0.05 + 0.2 / (1 + frame["income"].fillna(30) / 20) + 0.1 * (frame["region"] == "south")
    labels = np.where(rng.random(n) < risk, "bad", "good")
    amount = (frame["income"].fillna(30) * 3 + rng.normal(0, 10, n)).astype(np.float32)
    return frame, labels, amount


def binners(frame, labels, amount):
    weights = np.random.default_rng(3).integers(1, 4, len(frame)).astype(float)
    classification = TreeBinner(
        criterion="entropy", max_leaf_nodes=12, min_samples_leaf=0.02, min_weight_fraction_leaf=0.0,
        categorical_features=["region"],
        monotonic_trend="auto", max_n_bins=5, special_values={"months": [-1]}, pos_label="bad",
    ).fit(frame, labels, sample_weight=weights)
    regression = TreeBinner(
        criterion="absolute_error", max_leaf_nodes=6, min_samples_leaf=20, min_weight_fraction_leaf=0.0,
        categorical_features=["region"],
        categorical_method="chain",
    ).fit(frame, amount)
    return {"classification": classification, "regression": regression}


def rows():
    # 3.5e38 rounds to +inf in float32: the missing-value bin, in a file that JSON can hold.
    return pd.DataFrame({"income": [1.0, 25.5, 33.0, 60.0, np.nan, 3.5e38, 1e6],
                         "months": [-1.0, 0.0, 12.0, 60.0, np.nan, 119.0, -5.0],
                         "region": ["north", "south", "east", "west", "isle", None, "unseen"]})


def expected(binner, kind):
    return {output: binner.set_params(output=output).transform(rows()).tolist() for output in OUTPUTS[kind]}


def main():
    fitted = binners(*data())
    saved = {"about": f"TreeBinners saved in format {FORMAT_VERSION} and what they transformed these rows to; "
                      "later versions must load them and transform the same.",
             "rows": rows().astype(object).where(rows().notna(), None).to_dict(orient="list"),
             "binners": {}, "expected": {}}
    for kind, binner in fitted.items():
        saved["expected"][kind] = expected(binner, kind)
        binner.set_params(output="index")
        saved["binners"][kind] = binner.to_dict()
    (HERE / f"binner_format{FORMAT_VERSION}.json").write_text(json.dumps(saved, indent=1, allow_nan=False) + "\n")
    with open(HERE / f"binner_format{FORMAT_VERSION}.pkl", "wb") as file:
        pickle.dump(fitted, file)


if __name__ == "__main__":
    main()
