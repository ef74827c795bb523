"""The examples in the binner's docstrings run and show what they say."""

import doctest

import pytest

from rorevedazivu_learn import binner as binner_module

EXAMPLES = [test for test in doctest.DocTestFinder().find(binner_module) if test.examples]


@pytest.mark.parametrize("example", EXAMPLES, ids=[test.name for test in EXAMPLES])
def test_docstring_examples_run_as_shown(example):
    report = []
    result = doctest.DocTestRunner().run(example, out=report.append)
    assert result.failed == 0, "".join(report)
