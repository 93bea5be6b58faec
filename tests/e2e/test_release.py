"""The patches that the packers of the release archives build from the archives' sample, run as a
player runs them: the window opens with the game's directory found, Start writes the payload
byte for byte and says so.

tests/release/release_test.sh builds the patches and runs this file with VP_RELEASE_PATCHES
naming their folder: every *.exe there is a patch, and sov_patch.xp3 there is the payload that
they carry. Without VP_RELEASE_PATCHES the test is skipped (tests/e2e/run.sh leaves it out), and
under CI=true it fails.
"""
import os
from pathlib import Path

import pytest

from installer import PAYLOAD_NAME, installs_the_sample

PATCH_FOLDER = os.environ.get("VP_RELEASE_PATCHES", "")
HOW_TO_RUN = ("VP_RELEASE_PATCHES is not set: tests/release/release_test.sh builds patches with the release "
              "archives and runs this test on them")


def _patches():
    if not PATCH_FOLDER:
        if os.environ.get("CI") == "true":
            raise RuntimeError(HOW_TO_RUN)
        return [pytest.param(None, marks=pytest.mark.skip(reason=HOW_TO_RUN), id="no-patches")]
    found = sorted(Path(PATCH_FOLDER).glob("*.exe"))
    if not found:
        raise RuntimeError(f"VP_RELEASE_PATCHES={PATCH_FOLDER} holds no patch (*.exe)")
    return [pytest.param(path, id=path.name) for path in found]


@pytest.mark.parametrize("patch", _patches())
def test_the_patch_installs_the_payload(driver, wine, patch):
    installs_the_sample(driver, wine, patch, (Path(PATCH_FOLDER) / PAYLOAD_NAME).read_bytes())
