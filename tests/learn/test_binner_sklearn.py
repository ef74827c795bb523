"""TreeBinner as a scikit-learn estimator: the library's own checks, and use inside
Pipeline, ColumnTransformer and GridSearchCV."""

import numpy as np
import pytest
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder
from sklearn.utils.estimator_checks import parametrize_with_checks

from helpers import make_data
from rorevedazivu_learn import TreeBinner


# The default leaf limit counts training weight, so a row of integer weight k is
# binned as k repeats of it would be (a limit in rows, min_samples_leaf > 1, would
# count it once); rows of weight 0 are left out as if absent.
@parametrize_with_checks(
    [TreeBinner(), TreeBinner(min_weight_fraction_leaf=0),
     TreeBinner(criterion="squared_error", max_leaf_nodes=8, min_weight_fraction_leaf=0.1)],
)
def test_scikit_learn_checks(estimator, check):
    check(estimator)


def test_woe_bins_feed_a_logistic_regression_tuned_by_grid_search():
    frame, labels, _ = make_data(n=800)
    X = frame[["income", "age", "children"]]
    pipeline = make_pipeline(TreeBinner(output="woe", pos_label="good"), LogisticRegression())
    search = GridSearchCV(pipeline, {"treebinner__max_leaf_nodes": [2, 4, 8]}, cv=3).fit(X, labels)
    assert search.best_params_["treebinner__max_leaf_nodes"] in (2, 4, 8)
    binner = search.best_estimator_.named_steps["treebinner"]
    assert binner.max_leaf_nodes == search.best_params_["treebinner__max_leaf_nodes"]
    assert all(len(t) <= binner.max_leaf_nodes for t in binner.thresholds_.values())
    assert search.score(X, labels) > 0.6


def test_column_transformer_bins_numeric_columns_and_encodes_the_others():
    frame, _, target = make_data(n=500)
    transformer = ColumnTransformer(
        [
            ("bins", TreeBinner("squared_error", max_leaf_nodes=6, output="prediction"), ["income", "age"]),
            ("region", OneHotEncoder(handle_unknown="ignore"), ["region"]),
        ],
        verbose_feature_names_out=True,
    )
    model = make_pipeline(transformer, LinearRegression()).fit(frame, target)
    names = model[0].get_feature_names_out()
    assert list(names[:2]) == ["bins__income", "bins__age"]
    predictions = model.predict(frame)
    assert np.corrcoef(predictions, target)[0, 1] > 0.5
    binned = model[0].transform(frame)[:, :2]
    assert len(np.unique(binned[:, 0])) <= 7  # six tree bins and the missing-value bin


@pytest.mark.parametrize("output", ["index", "prediction"])
def test_get_feature_names_out_names_one_output_per_input(output):
    frame, labels, _ = make_data(n=200)
    binner = TreeBinner(output=output, categorical_features=["region"], pos_label="good").fit(frame, labels)
    assert list(binner.get_feature_names_out()) == list(frame.columns)
    plain = TreeBinner(output=output, pos_label="good").fit(frame[["income", "age"]].to_numpy(), labels)
    assert list(plain.get_feature_names_out()) == ["x0", "x1"]
