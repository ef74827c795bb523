"""A short, deterministic run of the fuzz target: the CI's share of fuzzing. Under the
sanitizer job the same rounds run against the instrumented modules."""

import warnings

import pytest

from fuzz_targets import SeededProvider, one_dict_round, one_function_round, one_round

ROUNDS = 4500
FUNCTION_ROUNDS = 3000
DICT_ROUNDS = 1500


@pytest.mark.slow
@pytest.mark.parametrize("block", range(3))
def test_fuzz_rounds_keep_every_model_whole(block):
    for seed in range(block * ROUNDS // 3, (block + 1) * ROUNDS // 3):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            one_round(SeededProvider(seed))


def test_engine_functions_refuse_by_name():
    for seed in range(FUNCTION_ROUNDS):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            one_function_round(SeededProvider(seed))


@pytest.mark.slow
def test_damaged_json_numbers_are_refused_or_load_a_working_binner():
    for seed in range(DICT_ROUNDS):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            one_dict_round(SeededProvider(seed))
