import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))

# A skip means a corpus, a tool or an oracle was missing: under CI (CI=true) it fails the
# run, as in the C++ tests; elsewhere each skip goes to $TARNWICK_SKIP_DIR/pytest.txt, which
# `make test` lists at the end, so a skip is never mistaken for a pass.
UNDER_CI = os.environ.get("CI") == "true"
_skips = []


def _skip_reason(report):
    longrepr = report.longrepr
    return longrepr[2] if isinstance(longrepr, tuple) else str(longrepr)


def _on_skip(report, name):
    reason = _skip_reason(report)
    if UNDER_CI:
        report.outcome = "failed"
        report.longrepr = f"skipped, which fails under CI: {reason}"
    else:
        _skips.append(f"{name}: {reason}")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    if report.skipped and not hasattr(report, "wasxfail"):
        _on_skip(report, item.nodeid)


@pytest.hookimpl(hookwrapper=True)
def pytest_make_collect_report(collector):
    report = (yield).get_result()
    if report.skipped:
        _on_skip(report, collector.nodeid)


def pytest_sessionfinish(session):
    folder = os.environ.get("TARNWICK_SKIP_DIR")
    if not folder:
        return
    out = pathlib.Path(folder) / "pytest.txt"
    if _skips:
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text("".join(f"pytest: {s}\n" for s in _skips))
    elif out.exists():
        out.unlink()


@pytest.fixture
def corpus():
    if not CORPUS.is_dir():
        pytest.skip(f"shared corpus not found at {CORPUS}")
    return CORPUS
