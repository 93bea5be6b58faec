"""A patch with the author's own identity: Windows' version query and icon extraction report what
the author gave, and the patch still finds the game and installs its payload."""
import struct
import subprocess

from installer import installs_the_sample, sample_payload
from winehost import REPO_ROOT

ICON_RGB = (0x33, 0x66, 0xCC)


def _icon(path):
    """One 32 x 32 image of 32 bits in a single colour."""
    n = 32
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixel = bytes((ICON_RGB[2], ICON_RGB[1], ICON_RGB[0], 255))
    image = header + pixel * (n * n) + b"\0" * (4 * n)
    path.write_bytes(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image), 22) + image)


def test_the_version_query_shows_the_authors_identity_and_the_patch_installs(driver, wine):
    build = wine.build
    folder = wine.make_dirs(wine.drive_c / "identity")
    _icon(folder / "patch.ico")
    patch = folder / "Patch.exe"
    subprocess.run([REPO_ROOT / "build" / "native" / "velkinpack", "build", "--quiet",
                    "--stub", build.output("velkinPatch-stub.exe"), "-o", patch,
                    "--file-version", "2.0.1", "--product-name", "Sorvane 修正", "--company", "Miraldo",
                    "--description", "Sorvane patch 2.0.1", "--icon", folder / "patch.ico",
                    build.output("sample/script.txt").parent], check=True, capture_output=True)

    shown = wine.run(build.helper("verquery.exe"), wine.winpath(patch), check=True).stdout.decode()
    values = dict(line.split("=", 1) for line in shown.splitlines())
    assert values == {"fixed": "2.0.1.0", "FileVersion": "2.0.1.0", "ProductVersion": "2.0.1.0",
                      "ProductName": "Sorvane 修正", "CompanyName": "Miraldo",
                      "FileDescription": "Sorvane patch 2.0.1", "icon": "32x32 #%02x%02x%02x" % ICON_RGB}

    installs_the_sample(driver, wine, patch, sample_payload(build))
