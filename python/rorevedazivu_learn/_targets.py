"""The target and the sample weights, checked and converted to what the engine trains on."""

import numpy as np
from sklearn.utils import assert_all_finite, check_consistent_length, column_or_1d
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import _check_sample_weight

CLASSIFICATION = ("gini", "entropy")
INTEGER_KINDS = "biu"
# Integer labels spanning at most this many values are coded by counting.
COUNTED_SPAN = 1 << 20


def encode_target(y, criterion, n_rows):
    """(target, classes): class codes as uint64 and the sorted class labels for a
    classification criterion, float32 values and None for a regression one."""
    y = column_or_1d(plain_labels(y), warn=True)
    check_consistent_length(np.empty(n_rows), y)
    if criterion in CLASSIFICATION:
        if y.dtype.kind == "f":
            assert_all_finite(y, input_name="y")
        if y.dtype.kind not in INTEGER_KINDS:  # 1-D integers are always class labels
            check_classification_targets(y)
        classes, codes = class_codes(y)
        if len(classes) < 2:
            raise ValueError(
                f"The target has 1 class ({classes[0]!r}); binning against class labels needs at least 2 classes."
            )
        return codes, classes
    refusal = (
        f"criterion={criterion!r} needs a real-valued target; got y of dtype {y.dtype}. "
        "Use criterion='gini' or 'entropy' for class labels."
    )
    if y.dtype.kind in "USV" or (y.dtype.kind == "O" and any(isinstance(value, (str, bytes)) for value in y)):
        raise ValueError(refusal)
    try:
        values = y.astype(np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(refusal) from error
    assert_all_finite(values, input_name="y")
    target = values.astype(np.float32)
    if not np.isfinite(target).all():
        raise ValueError("Input y holds values outside the float32 range the engine trains in.")
    return target, None


def class_codes(y):
    """(classes, codes): the sorted distinct labels of a 1-D y, as np.unique gives
    them, and each row's index among them as uint64. Integers of a narrow span are
    counted, in linear time, rather than sorted."""
    if y.dtype.kind in INTEGER_KINDS and len(y):
        low, high = int(y.min()), int(y.max())
        if high - low < COUNTED_SPAN and -(1 << 63) <= low and high < 1 << 63:
            offsets = np.subtract(y, low, dtype=np.int64)
            present = np.flatnonzero(np.bincount(offsets, minlength=high - low + 1))
            index = np.zeros(high - low + 1, dtype=np.uint64)
            index[present] = np.arange(len(present), dtype=np.uint64)
            return (present + low).astype(y.dtype), index[offsets]
    classes, codes = np.unique(y, return_inverse=True)
    return classes, codes.astype(np.uint64)


def plain_labels(y):
    """A pandas Series of a nullable dtype (boolean, Int64, ...) as a NumPy array
    of its own values (bool, int64, ...), which would otherwise become floats;
    ValueError when it holds missing values. Anything else as it is."""
    dtype = getattr(y, "dtype", None)
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if numpy_dtype is None or not hasattr(y, "isna") or isinstance(dtype, np.dtype):
        return y
    if y.isna().any():
        raise ValueError(f"Input y holds missing values ({int(y.isna().sum())} of {len(y)}); a target needs a value "
                         "in every row.")
    return y.to_numpy(dtype=numpy_dtype)


def check_weights(sample_weight, n_rows):
    """float32 weights of the rows (ones when None): finite, not negative, not all zero
    (scikit-learn's checks and wording)."""
    weights = _check_sample_weight(sample_weight, np.empty((n_rows, 0)), dtype=np.float64, ensure_non_negative=True)
    single = weights.astype(np.float32)
    if not np.isfinite(single).all():
        raise ValueError("sample_weight holds values outside the float32 range the engine trains in.")
    return single
