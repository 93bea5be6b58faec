"""Steam copies and Linux players: the game's folder found through Steam's libraries (a Steam tree
laid out in the prefix: the registry value, libraryfolders.vdf in either format, a second library
on drive D:, the game's appmanifest), from a Steam Internet shortcut at *LinkPath or from the
script's *SteamAppId; and the folder dialog's text field under Wine, which reaches hidden folders."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from installer import (GAME_DIR, IDOK, LINK_WORD, PAYLOAD_NAME, SAMPLE_LINK, SUCCEEDED, MainWindow, expect_message,
                       install_game, not_found, open_window, sample, sample_payload, stub)
from winehost import REPO_ROOT

sys.path.insert(0, str(REPO_ROOT / "resources"))
from sample import out_files, script_bytes, script_head  # noqa: E402

APP_ID = "400"
STEAM_LINK = "Steam\\Sorvane.url"
STEAM_ROOT = "C:\\Program Files (x86)\\Steam"
LIBRARY = "D:\\SteamLibrary"
STEAM_GAME_DIR = LIBRARY + "\\steamapps\\common\\Sorvane\\"
MANIFEST = (f'"AppState"\n{{\n\t"appid"\t\t"{APP_ID}"\n\t"Universe"\t\t"1"\n\t"name"\t\t"Sorvane"\n'
            '\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"Sorvane"\n}\n')


def vdf_path(path: str) -> str:
    return path.replace("\\", "\\\\")


LIBRARY_FILES = {
    "newer": ('"libraryfolders"\n{\n'
              f'\t"0"\n\t{{\n\t\t"path"\t\t"{vdf_path(STEAM_ROOT)}"\n\t\t"label"\t\t""\n\t}}\n'
              f'\t"1"\n\t{{\n\t\t"path"\t\t"{vdf_path(LIBRARY)}"\n\t\t"apps"\n\t\t{{\n\t\t\t"{APP_ID}"\t\t"1"\n'
              '\t\t}\n\t}\n}\n'),
    "older": ('"LibraryFolders"\n{\n\t"TimeNextStatsReport"\t\t"1700000000"\n\t"ContentStatsID"\t\t"-1"\n'
              f'\t"1"\t\t"{vdf_path(LIBRARY)}"\n}}\n'),
}


def steam_patch(wine, link: str | None, app_id: str | None = None) -> Path:
    """The sample patch with this *LinkPath and *SteamAppId, made by the packer."""
    folder = wine.path / "steam-patch"
    folder.mkdir()
    lines = script_head(link=False)
    if link is not None:
        lines += ["*LinkPath", "\t" + link, ""]
    if app_id is not None:
        lines += ["*SteamAppId", "\t" + app_id, ""]
    (folder / "script.txt").write_bytes(script_bytes(lines + out_files(PAYLOAD_NAME)))
    for name in ["background.bmp", PAYLOAD_NAME]:
        (folder / name).write_bytes(wine.build.output(f"sample/{name}").read_bytes())
    exe = wine.path / "steam-patch.exe"
    packer = REPO_ROOT / "build" / "native" / "velkinpack"
    subprocess.run([str(packer), "build", str(folder), "-o", str(exe), "--stub", str(stub(wine.build)), "--quiet"],
                   check=True, capture_output=True)
    return exe


def steam_tree(wine, libraries: str = "newer", manifest: str | None = MANIFEST) -> Path:
    """Steam in Program Files (its root in the registry as Steam writes it), a second library on
    drive D: with the game's folder, and the game's manifest there; returns the game's folder."""
    drive_d = wine.path / "drive_d"
    drive_d.mkdir()
    os.symlink(drive_d, wine.path / "dosdevices" / "d:")
    wine.seed_registry({"HKEY_CURRENT_USER\\Software\\Valve\\Steam": {"SteamPath": STEAM_ROOT.lower().replace("\\", "/")}})
    steamapps = wine.make_dirs(wine.unixpath(STEAM_ROOT) / "steamapps")
    (steamapps / "libraryfolders.vdf").write_text(LIBRARY_FILES[libraries])
    game = drive_d / "SteamLibrary" / "steamapps" / "common" / "Sorvane"
    game.mkdir(parents=True)
    (game / "Sorvane.exe").write_bytes(b"MZ")
    if manifest is not None:
        (game.parent.parent / f"appmanifest_{APP_ID}.acf").write_text(manifest)
    return game


def steam_shortcut(wine, url: str = f"steam://rungameid/{APP_ID}"):
    """Steam's Start-menu entry: an Internet shortcut, not a shell link."""
    path = wine.user_programs.joinpath(*STEAM_LINK.split("\\"))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(f"[InternetShortcut]\r\nIDList=\r\nIconIndex=0\r\nURL={url}\r\n".encode())


@pytest.mark.parametrize("libraries", ["newer", "older"])
def test_found_through_a_steam_shortcut(driver, wine, libraries):
    game = steam_tree(wine, libraries)
    steam_shortcut(wine)
    window = open_window(driver, steam_patch(wine, STEAM_LINK), wine.drive_c)
    assert window.target_dir() == STEAM_GAME_DIR

    window.press_start()
    expect_message(driver, SUCCEEDED)
    assert (game / PAYLOAD_NAME).read_bytes() == sample_payload(wine.build)
    window.expect_exit_by_cancel()


def test_found_through_the_app_id_after_both_programs_folders(driver, wine):
    steam_tree(wine)
    # No Start-menu entry at all: the app id is tried once both Programs folders have failed.
    window = open_window(driver, steam_patch(wine, SAMPLE_LINK, APP_ID), wine.drive_c)
    assert window.target_dir() == STEAM_GAME_DIR
    window.expect_exit_by_cancel()


def test_the_games_own_shortcut_comes_first(driver, wine):
    steam_tree(wine)
    install_game(wine, wine.user_programs)
    window = open_window(driver, steam_patch(wine, SAMPLE_LINK, APP_ID), wine.drive_c)
    assert window.target_dir() == GAME_DIR
    window.expect_exit_by_cancel()


def _manifest_missing(wine):
    steam_tree(wine, manifest=None)
    steam_shortcut(wine)


def _manifest_malformed(wine):
    steam_tree(wine, manifest=MANIFEST[:40])
    steam_shortcut(wine)


def _another_internet_shortcut(wine):
    steam_tree(wine)
    steam_shortcut(wine, "https://example.com/sorvane")


@pytest.mark.parametrize("arrange", [_manifest_missing, _manifest_malformed, _another_internet_shortcut],
                         ids=["manifest-missing", "manifest-malformed", "another-internet-shortcut"])
def test_not_found(driver, wine, arrange):
    arrange(wine)
    driver.start(steam_patch(wine, STEAM_LINK), wine.drive_c)
    expect_message(driver, not_found(STEAM_LINK))
    window = MainWindow(driver, driver.wait_window())
    assert window.target_dir() == ""
    window.expect_exit_by_cancel()


def test_a_typed_hidden_folder_under_wine(driver, wine):
    """Wine hides names that begin with a dot from the dialog's tree; the text field reaches them."""
    install_game(wine, wine.user_programs)
    hidden = wine.make_dirs(wine.drive_c / "Games" / ".steam" / "steamapps" / "common" / "Sorvane")
    window = open_window(driver, sample(wine.build), wine.drive_c)
    assert window.target_dir() == GAME_DIR

    window.click(LINK_WORD)
    dialog = driver.wait_dialog()
    edits = [c for c in dialog["controls"] if c["class"] == "Edit" and c["visible"]]
    assert len(edits) == 1, dialog["controls"]
    field = edits[0]["id"]

    # A typed path that names no folder keeps the dialog open, and the box as it was.
    assert driver.set_text(dialog["hwnd"], field, "C:\\Games\\.steam\\nothing")
    driver.press(dialog["hwnd"], IDOK)
    driver.sync(dialog["hwnd"])
    assert driver.dialog_within(300)["hwnd"] == dialog["hwnd"]
    assert window.target_dir() == GAME_DIR

    assert driver.set_text(dialog["hwnd"], field, "C:\\Games\\.steam\\steamapps\\common\\Sorvane")
    driver.dismiss(dialog, IDOK)
    driver.sync(window.hwnd)
    assert window.target_dir() == "C:\\Games\\.steam\\steamapps\\common\\Sorvane\\"

    window.press_start()
    expect_message(driver, SUCCEEDED)
    assert (hidden / PAYLOAD_NAME).read_bytes() == sample_payload(wine.build)
    window.expect_exit_by_cancel()


def test_a_typed_hidden_folder_when_the_game_was_not_found(driver, wine):
    """No shortcut: the dialog opens with nothing selected and OK unavailable, exactly for the
    player who needs the field; a typed folder that exists makes OK available."""
    hidden = wine.make_dirs(wine.drive_c / "users" / ".local" / "share" / "Steam" / "steamapps" / "common" / "Sorvane")
    typed = "C:\\users\\.local\\share\\Steam\\steamapps\\common\\Sorvane"
    driver.start(sample(wine.build), wine.drive_c)
    expect_message(driver, not_found(SAMPLE_LINK))
    window = MainWindow(driver, driver.wait_window())
    assert window.target_dir() == ""

    window.click(LINK_WORD)
    dialog = driver.wait_dialog()
    field = next(c["id"] for c in dialog["controls"] if c["class"] == "Edit" and c["visible"])

    def ok_enabled() -> bool:
        driver.sync(dialog["hwnd"])
        return next(b for b in driver.dialog_within(300)["buttons"] if b["id"] == IDOK)["enabled"]

    assert not ok_enabled()
    assert driver.set_text(dialog["hwnd"], field, typed + "\\nothing")
    assert not ok_enabled()  # a folder that does not exist leaves OK as the tree has it
    assert driver.set_text(dialog["hwnd"], field, typed)
    assert ok_enabled()
    driver.dismiss(dialog, IDOK)
    driver.sync(window.hwnd)
    assert window.target_dir() == typed + "\\"

    window.press_start()
    expect_message(driver, SUCCEEDED)
    assert (hidden / PAYLOAD_NAME).read_bytes() == sample_payload(wine.build)
    window.expect_exit_by_cancel()


def test_found_in_the_linux_home_under_wine(wine):
    """Steam for Linux keeps its libraries in ~/.local/share/Steam (library paths written as Linux
    paths); under Wine the lookup reaches them through Z:, with no Steam in the registry."""
    home = wine.path / "home"
    steam = home / ".local" / "share" / "Steam" / "steamapps"
    steam.mkdir(parents=True)
    card = wine.path / "sdcard"
    (steam / "libraryfolders.vdf").write_text(
        '"libraryfolders"\n{\n'
        f'\t"0"\n\t{{\n\t\t"path"\t\t"{home}/.local/share/Steam"\n\t}}\n'
        f'\t"1"\n\t{{\n\t\t"path"\t\t"{card}"\n\t}}\n}}\n')
    game = card / "steamapps" / "common" / "Sorvane"
    game.mkdir(parents=True)
    (card / "steamapps" / f"appmanifest_{APP_ID}.acf").write_text(MANIFEST)
    exe = steam_patch(wine, SAMPLE_LINK, APP_ID)

    wine.env["HOME"] = str(home)  # the programs started from here on see it as their home
    driver = wine.driver()
    try:
        window = open_window(driver, exe, wine.drive_c)
        assert window.target_dir() == wine.winpath(game) + "\\"
        window.expect_exit_by_cancel()
    finally:
        driver.close_driver()
