"""Every format a TreeBinner was ever saved in still loads and transforms as it did:
the frozen files of tests/learn/data (written by write_saved_binners.py there), as
dicts and as pickles, and a saved binner of the current format is written as the
frozen one of its format was."""

import json
import pickle
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from rorevedazivu_learn import TreeBinner
from rorevedazivu_learn._persistence import FORMAT_VERSION

DATA = Path(__file__).parent / "data"


def frozen(version):
    return json.loads((DATA / f"binner_format{version}.json").read_text())


def assert_transforms_as_saved(binner, rows, expected):
    for output, values in expected.items():
        got = binner.set_params(output=output).transform(rows)
        if output == "woe":
            np.testing.assert_allclose(got, values, rtol=1e-12)
        else:
            assert got.tolist() == values, output


def test_format_1_loads_and_transforms_as_it_did():
    saved = frozen(1)
    assert_transforms_as_saved(TreeBinner.from_dict(saved["binner"]), pd.DataFrame(saved["rows"]), saved["expected"])


@pytest.mark.parametrize("version", range(2, FORMAT_VERSION + 1))
def test_every_later_format_loads_from_its_dict_and_its_pickle_and_transforms_as_it_did(version):
    saved = frozen(version)
    rows = pd.DataFrame(saved["rows"])
    with open(DATA / f"binner_format{version}.pkl", "rb") as file:
        pickled = pickle.load(file)
    for kind, data in saved["binners"].items():
        for binner in (TreeBinner.from_dict(data), pickled[kind]):
            assert_transforms_as_saved(binner, rows, saved["expected"][kind])


@pytest.mark.parametrize("version", range(2, FORMAT_VERSION + 1))
def test_an_older_saved_binner_is_saved_again_in_the_current_format(version):
    saved, current = frozen(version), frozen(FORMAT_VERSION)
    for kind, data in saved["binners"].items():
        again = TreeBinner.from_dict(data).to_dict()
        assert again == current["binners"][kind]


def test_a_format_2_binner_saved_before_binners_carried_a_checksum_loads_on_the_checks_of_its_fields():
    saved = frozen(2)
    data = saved["binners"]["classification"]
    del data["checksum"]
    assert_transforms_as_saved(TreeBinner.from_dict(data), pd.DataFrame(saved["rows"]),
                               saved["expected"]["classification"])
    data["fitted"]["columns"][0]["weight"][0] = -1.0
    with pytest.raises(ValueError, match=r"columns\[0\]\.weight"):
        TreeBinner.from_dict(data)
