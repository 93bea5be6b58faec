"""Libraries planted beside the installer. Players run it elevated, straight from a downloads
folder that any program or web page can drop files into. Marker libraries named after system
libraries that programs load late lie beside it, with Wine told to prefer such files to its
own: none of them may run while the installer starts, opens the folder dialog and writes the
patch. The control build (the same installer without the restricted library search) runs the
same way and must show markers firing, so that the test is known to see what it claims to."""
import shutil
from contextlib import contextmanager

import pytest

from installer import (GAME_DIR, IDOK, LINK_WORD, PAYLOAD_NAME, SUCCEEDED, MainWindow, expect_message, install_game,
                       sample, sample_payload)
from winehost import DLL_OVERRIDES

# Libraries that Windows programs typically load late: the common controls' and the shell's
# dependencies, theming, the window manager, security and network helpers.
PLANTED = [
    "uxtheme", "msimg32", "dwmapi", "propsys", "cryptbase", "profapi", "winmm", "textshaping", "userenv",
    "ntmarta", "oleacc", "apphelp", "sspicli", "wtsapi32", "shfolder", "dbghelp", "winhttp", "mpr", "netapi32",
    "secur32", "comctl32", "comdlg32", "oleaut32", "setupapi", "cfgmgr32", "windowscodecs", "usp10", "riched20",
    "wininet", "urlmon", "iertutil", "gdiplus", "bcrypt", "crypt32", "wintrust", "shdocvw", "ieframe", "linkinfo",
    "ntshrui", "imageres", "powrprof", "explorerframe",
]
# The window library imports version.dll, and Wine loads it before the first instruction of
# every program, the barest included (test_wine_loads_version_into_every_program): under Wine a
# file of that name beside any program runs, on Windows it does not. Left out of PLANTED.
WINE_OWN = ["version"]


def downloads(wine):
    return wine.make_dirs(wine.drive_c / "users" / "Public" / "Downloads")


def plant(wine, exe, names):
    """Copies the program into the downloads folder with a marker under each name beside it,
    and tells Wine to prefer files of those names to its own; returns the program's copy."""
    folder = downloads(wine)
    copy = folder / "Sorvane_patch.exe"
    shutil.copyfile(exe, copy)
    marker = wine.build.output("tests/e2e/planting/marker.dll")
    for name in names:
        shutil.copyfile(marker, folder / f"{name}.dll")
    wine.env["WINEDLLOVERRIDES"] = f"{DLL_OVERRIDES};{','.join(names)}=n,b"
    return copy


def fired(folder):
    return sorted(p.name[:-len(".dll.fired")] for p in folder.glob("*.dll.fired"))


@contextmanager
def planted_driver(wine):
    """A driver started after plant(): the program under test inherits its environment."""
    driver = wine.driver()
    try:
        yield driver
    finally:
        driver.close_driver()


def patch_run_with_the_folder_dialog(driver, exe):
    """Start-up, the folder dialog (OK on the preselected game folder), a successful run, exit."""
    driver.start(exe, exe.parent)
    window = MainWindow(driver, driver.wait_window())
    assert window.target_dir() == GAME_DIR
    window.click(LINK_WORD)
    dialog = driver.wait_dialog()
    assert dialog["owner"] == window.hwnd
    driver.dismiss(dialog, IDOK)
    driver.sync(window.hwnd)
    assert window.target_dir() == GAME_DIR
    window.press_start()
    expect_message(driver, SUCCEEDED)
    window.expect_exit_by_cancel()


def test_no_planted_library_runs(wine):
    game = install_game(wine, wine.user_programs)
    exe = plant(wine, sample(wine.build), PLANTED)
    with planted_driver(wine) as driver:
        patch_run_with_the_folder_dialog(driver, exe)
    assert fired(exe.parent) == []
    assert (game / PAYLOAD_NAME).read_bytes() == sample_payload(wine.build)


def test_the_control_build_shows_planted_libraries_running(wine):
    install_game(wine, wine.user_programs)
    exe = plant(wine, wine.build.output("tests/e2e/planting/unguarded.exe"), PLANTED)
    with planted_driver(wine) as driver:
        try:
            patch_run_with_the_folder_dialog(driver, exe)
        except AssertionError:
            pass  # a planted library without the real one's functions may break the run
        finally:
            if driver.exit_code_within(0) is None:
                driver.kill()
    assert "uxtheme" in fired(exe.parent)


def test_wine_loads_version_into_every_program(wine):
    exe = plant(wine, wine.build.output("tests/e2e/planting/bare.exe"), WINE_OWN)
    with planted_driver(wine) as driver:
        driver.start(exe, exe.parent)
        driver.wait_exit()
    assert fired(exe.parent) == WINE_OWN
