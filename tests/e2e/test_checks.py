"""The checks before the first write: a damaged download, a patch that is already applied, and
files that cannot be written are told apart, and nothing is touched. The patches are made by the
packer from the build's stub, as authors make them, with three payloads."""
import os
import subprocess
from pathlib import Path

import pytest

from installer import (ALREADY_APPLIED, CANNOT_WRITE, DAMAGED, EXIT, GAME_FILE_MISSING, GAME_FILE_OTHER_VERSION,
                       IN_USE, NO_FOLDER, READ_ONLY, SUCCEEDED, expect_message, open_window, signed_copy)
from winehost import REPO_ROOT

PAYLOADS = {"a.dat": b"first payload " * 100, "b.dat": b"second payload " * 50_000, "data\\c.dat": b"third " * 300}
SCRIPT = ("*Caption\r\n\tChecks\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n"
          + "".join(f"\t{name}\r\n" for name in PAYLOADS) + "%%\r\n").encode("cp932")


def _unix(name: str) -> str:
    return name.replace("\\", "/")


@pytest.fixture(scope="session")
def patches(build, wine_session):
    """The patch, a copy with one byte of its last payload flipped, and a signed copy."""
    folder = wine_session.root / f"checks-{build.name}"
    (folder / "data").mkdir(parents=True)
    (folder / "script.txt").write_bytes(SCRIPT)
    for name, data in PAYLOADS.items():
        (folder / _unix(name)).write_bytes(data)
    patch = folder / "checks.exe"
    subprocess.run([REPO_ROOT / "build" / "native" / "velkinpack", "build", "--quiet", "--store",
                    "--stub", build.output("velkinPatch-stub.exe"),
                    "--background", build.output("sample/background.bmp"), "-o", patch, folder],
                   check=True, capture_output=True)
    image = bytearray(patch.read_bytes())
    at = image.find(PAYLOADS["data\\c.dat"])
    assert at > 0
    image[at + 7] ^= 0x01
    damaged = folder / "damaged.exe"
    damaged.write_bytes(bytes(image))

    signed = signed_copy(patch, folder)
    # Two editions of the game, each recorded from an unpatched copy: the archive the patch
    # replaces (a.dat), the files it adds (absent from the copy) and the program the author names.
    packer = REPO_ROOT / "build" / "native" / "velkinpack"
    for edition, program in EDITIONS.items():
        copy = folder / "editions" / edition
        copy.mkdir(parents=True)
        (copy / "a.dat").write_bytes(f"{edition} archive".encode())
        (copy / "game.exe").write_bytes(program)
        subprocess.run([packer, "edition", folder, copy, "--name", edition, "--file", "game.exe",
                        "--absent", "b.dat", "--absent", "data/c.dat"], check=True, capture_output=True)
    editions = folder / "editions.exe"
    subprocess.run([packer, "build", "--quiet", "--store", "--stub", build.output("velkinPatch-stub.exe"),
                    "--background", build.output("sample/background.bmp"), "-o", editions, folder],
                   check=True, capture_output=True)
    (folder / "editions.txt").unlink()
    return {"patch": patch, "damaged": damaged, "signed": signed, "editions": editions}


EDITIONS = {"download": b"download program", "disc": b"disc program 1.0"}


def _game(wine, old: bool = True) -> Path:
    game = wine.make_dirs(wine.drive_c / "game")
    wine.make_dirs(game / "data")
    if old:
        for name in PAYLOADS:
            (game / _unix(name)).write_bytes(b"old " + name.encode())
    return game


def _contents(game: Path) -> dict[str, bytes]:
    return {str(p.relative_to(game)): p.read_bytes() for p in sorted(game.rglob("*")) if p.is_file()}


def _run(driver, exe, cwd, message, caption=None):
    window = open_window(driver, exe, cwd)
    window.press_start()
    expect_message(driver, message)
    driver.sync(window.hwnd)
    if caption:
        assert window.cancel_button()["text"] == caption
    return window


def test_a_damaged_download_writes_nothing(driver, wine, patches):
    game = _game(wine)
    before = _contents(game)
    window = _run(driver, patches["damaged"], game, DAMAGED)
    window.expect_start_stays_disabled()
    window.expect_exit_by_cancel()
    assert _contents(game) == before


def test_an_applied_patch_is_recognised_and_a_damaged_file_written_again(driver, wine, patches):
    """With the signed patch: the signature does not touch the payloads or their digests."""
    game = _game(wine)
    _run(driver, patches["signed"], game, SUCCEEDED, EXIT).expect_exit_by_cancel()
    assert _contents(game) == {_unix(name): data for name, data in PAYLOADS.items()}
    times = {p: os.stat(game / p).st_mtime_ns for p in _contents(game)}

    _run(driver, patches["signed"], game, ALREADY_APPLIED, EXIT).expect_exit_by_cancel()
    assert {p: os.stat(game / p).st_mtime_ns for p in _contents(game)} == times

    (game / "b.dat").write_bytes(b"a player's mistake")
    _run(driver, patches["signed"], game, SUCCEEDED, EXIT).expect_exit_by_cancel()
    assert _contents(game) == {_unix(name): data for name, data in PAYLOADS.items()}
    assert {p: os.stat(game / p).st_mtime_ns for p in ["a.dat", "data/c.dat"]} == \
        {p: times[p] for p in ["a.dat", "data/c.dat"]}


def _read_only(wine, game, driver):
    (game / "data" / "c.dat").chmod(0o444)
    # Under Wine the read-only attribute follows the Unix write bits.
    return READ_ONLY, lambda: (game / "data" / "c.dat").chmod(0o644)


def _missing_folder(wine, game, driver):
    (game / "data" / "c.dat").unlink()
    (game / "data").rmdir()
    return NO_FOLDER, lambda: (game / "data").mkdir()


def _held_open(wine, game, driver):
    driver.hold(game / "data" / "c.dat")
    return IN_USE, lambda: driver.release(game / "data" / "c.dat")


@pytest.mark.parametrize("obstacle", [_read_only, _missing_folder, _held_open],
                         ids=["read-only", "missing-folder", "held-open"])
def test_a_file_that_cannot_be_written_is_named_and_nothing_is_written(driver, wine, patches, obstacle):
    game = _game(wine)
    reason, lift = obstacle(wine, game, driver)
    before = _contents(game)
    # The script names no shortcut, so the box is empty and the files go into the folder the
    # installer was started from: the message names the file as the list does.
    window = _run(driver, patches["patch"], game, CANNOT_WRITE.format(path="data\\c.dat", reason=reason))
    assert _contents(game) == before
    # Nothing was written: once the player has dealt with the file, Start is offered again.
    assert window.start_button()["enabled"]
    lift()
    window.press_start()
    expect_message(driver, SUCCEEDED)
    driver.sync(window.hwnd)
    window.expect_exit_by_cancel()
    assert _contents(game) == {_unix(name): data for name, data in PAYLOADS.items()}


def test_each_accepted_edition_installs_and_another_is_refused(driver, wine, patches):
    def game_of(edition: str | None, program: bytes | None) -> Path:
        game = wine.drive_c / "game"
        if game.exists():
            subprocess.run(["rm", "-rf", game], check=True)
        game = _game(wine, old=False)
        (game / "a.dat").write_bytes(f"{edition} archive".encode())
        if program is not None:
            (game / "game.exe").write_bytes(program)
        return game

    for edition, program in EDITIONS.items():
        game = game_of(edition, program)
        _run(driver, patches["editions"], game, SUCCEEDED, EXIT).expect_exit_by_cancel()
        assert (game / "data" / "c.dat").read_bytes() == PAYLOADS["data\\c.dat"]

    for program, message in [(b"a modded program", GAME_FILE_OTHER_VERSION), (None, GAME_FILE_MISSING)]:
        game = game_of("disc", program)
        before = _contents(game)
        window = _run(driver, patches["editions"], game, message.format(path="game.exe"))
        assert _contents(game) == before  # nothing written
        window.expect_exit_by_cancel()


def test_an_applied_patch_with_editions_and_a_slash_in_a_name_is_recognised(driver, wine):
    """Many authors write a name in a subfolder with "/"; the edition records it with "\\". Both
    spell one file: the second run finds the patch applied instead of another version."""
    folder = wine.path / "slash-patch"
    (folder / "data").mkdir(parents=True)
    (folder / "script.txt").write_bytes(
        "*Caption\r\n\tChecks\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\tdata/scn.xp3\r\n%%\r\n".encode("cp932"))
    (folder / "data" / "scn.xp3").write_bytes(b"translated scenario")
    copy = folder / "unpatched"
    (copy / "data").mkdir(parents=True)
    (copy / "data" / "scn.xp3").write_bytes(b"original scenario")
    (copy / "game.exe").write_bytes(b"the game's program")
    packer = REPO_ROOT / "build" / "native" / "velkinpack"
    subprocess.run([packer, "edition", folder, copy, "--name", "Download", "--file", "game.exe"],
                   check=True, capture_output=True)
    patch = folder / "slash.exe"
    subprocess.run([packer, "build", "--quiet", "--stub", wine.build.output("velkinPatch-stub.exe"),
                    "--background", wine.build.output("sample/background.bmp"), "-o", patch, folder],
                   check=True, capture_output=True)
    game = wine.make_dirs(wine.drive_c / "game")
    wine.make_dirs(game / "data")
    (game / "data" / "scn.xp3").write_bytes(b"original scenario")
    (game / "game.exe").write_bytes(b"the game's program")

    _run(driver, patch, game, SUCCEEDED, EXIT).expect_exit_by_cancel()
    assert (game / "data" / "scn.xp3").read_bytes() == b"translated scenario"
    _run(driver, patch, game, ALREADY_APPLIED, EXIT).expect_exit_by_cancel()
