"""Patches that carry only what changed: a delta against the edition's original, compressed files
the game lacks, and the way back. The patches are made by the packer from the build's stub and an
unpatched copy of the game, as authors make them; each test walks one game folder through the
runs a player makes, so that the cases share a prefix."""
import json
import os
import random
import shutil
import subprocess
from pathlib import Path

import pytest

from installer import (ALREADY_APPLIED, APP_TITLE, DAMAGED, EXIT, GAME_FILE_OTHER_VERSION, SUCCEEDED,
                       expect_message, open_window, signed_copy)
from winehost import REPO_ROOT

ASK_UNDO = ALREADY_APPLIED + "\n元に戻しますか？"
UNDONE = "元に戻しました。"
CHANGED_AFTER_PATCH = "{path} はパッチの適用後に変更されています。\n元に戻せません。"
IDYES, IDNO = 6, 7

PACKER = REPO_ROOT / "build" / "native" / "velkinpack"


def _archive(seed: int, size: int) -> bytes:
    """A game archive: text and binary blocks, the kind a translation rewrites in places."""
    rng = random.Random(seed)
    words = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.5:
            out += b" ".join(rng.choices(words, k=2000)) + b"\n"
        else:
            out += rng.randbytes(rng.randint(4096, 65536))
    return bytes(out[:size])


def _translated(original: bytes) -> bytes:
    """The new version: a few passages rewritten with other lengths, and a block appended."""
    rng = random.Random(7)
    out = bytearray(original)
    for _ in range(12):
        at = rng.randrange(len(out) - 5000)
        out[at:at + rng.randint(100, 2000)] = "翻訳された台詞。".encode("cp932") * rng.randint(5, 60)
    return bytes(out) + rng.randbytes(20_000)


ORIGINAL = {
    "game.exe": b"the game's program 1.0",
    "data/scn.xp3": _archive(1, 3 << 20),
    "bgm.dat": b"music the patch does not touch " * 1000,
}
# The script writes the archive with "/" as many authors do, and adds two files in folders that
# the game lacks (the patch creates them, and the way back removes them).
PATCHED_FILES = {
    "data/scn.xp3": _translated(ORIGINAL["data/scn.xp3"]),
    "mods\\readme.txt": "日本語化パッチの説明。\r\n".encode("cp932") * 400,
    "mods\\voice\\v001.dat": _archive(2, 200_000),
}
SCRIPT = ("*Caption\r\n\tSmall patch\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n"
          + "".join(f"\t{name}\r\n" for name in PATCHED_FILES) + "%%\r\n").encode("cp932")


def _unix(name: str) -> str:
    return name.replace("\\", "/")


PATCHED = {**ORIGINAL, **{_unix(name): data for name, data in PATCHED_FILES.items()}}


def _write_tree(folder: Path, files: dict[str, bytes]):
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)


@pytest.fixture(scope="session")
def patches(build, wine_session):
    """The patch built against the unpatched copy (carrying the way back), a signed copy of it,
    one with a byte of its stored data flipped, and one built with --no-restore."""
    folder = wine_session.root / f"small-{build.name}"
    source = folder / "source"
    source.mkdir(parents=True)
    (source / "script.txt").write_bytes(SCRIPT)
    _write_tree(source, {_unix(name): data for name, data in PATCHED_FILES.items()})
    copy = folder / "unpatched"
    _write_tree(copy, ORIGINAL)
    subprocess.run([PACKER, "edition", source, copy, "--name", "Download", "--file", "game.exe",
                    "--absent", "mods/readme.txt", "--absent", "mods/voice/v001.dat"], check=True, capture_output=True)

    def build_patch(name: str, *options) -> Path:
        patch = folder / name
        subprocess.run([PACKER, "build", "--quiet", "--strict", "--stub", build.output("velkinPatch-stub.exe"),
                        "--background", build.output("sample/background.bmp"), "-o", patch,
                        "--original", f"Download={copy}", *options, source], check=True, capture_output=True)
        return patch

    patch = build_patch("small.exe")
    norestore = build_patch("norestore.exe", "--no-restore")
    # The patch holds what the tests are about: a delta with its way back, a compressed file, and
    # a file stored as it is (random bytes do not compress).
    shown = json.loads(subprocess.run([PACKER, "inspect", "--json", patch], check=True,
                                      capture_output=True).stdout)
    kinds = [[v["kind"] for v in p["encoding"]["variants"]] if p["encoding"] else ["stored"]
             for p in shown["payloads"]]
    assert kinds == [["delta", "restore"], ["compressed"], ["stored"]], kinds
    delta = shown["payloads"][0]["encoding"]["variants"][0]
    assert delta["storedSize"] < len(PATCHED_FILES["data/scn.xp3"]) // 50

    # One byte of the delta flipped.
    stored = subprocess.run(["wrestool", "-x", "--type=BIN", "--name=RESOURCE_FILE0", "-R", patch],
                            check=True, capture_output=True).stdout
    image = bytearray(patch.read_bytes())
    at = image.find(stored[:256])
    assert at > 0
    image[at + delta["storedSize"] // 2] ^= 0x01
    damaged = folder / "damaged.exe"
    damaged.write_bytes(bytes(image))

    signed = signed_copy(patch, folder)
    return {"signed": signed, "damaged": damaged, "norestore": norestore}


def _game(wine, files: dict[str, bytes]) -> Path:
    game = wine.drive_c / "game"
    if game.exists():
        shutil.rmtree(game)
    wine.make_dirs(game)
    _write_tree(game, files)
    # A player's own file, which no run may touch.
    _write_tree(game, {"save/slot1.sav": b"a player's save"})
    return game


def _contents(game: Path) -> dict[str, bytes]:
    return {str(p.relative_to(game)): p.read_bytes() for p in sorted(game.rglob("*")) if p.is_file()}


def _folders(game: Path) -> list[str]:
    return sorted(str(p.relative_to(game)) for p in game.rglob("*") if p.is_dir())


def _with_save(files: dict[str, bytes]) -> dict[str, bytes]:
    return {**files, "save/slot1.sav": b"a player's save"}


def _run(driver, exe, game, message, finished=True):
    """Start, the message, and the window closed by Cancel (which reads Exit once the game is
    patched or put back)."""
    window = open_window(driver, exe, game)
    window.press_start()
    expect_message(driver, message)
    driver.sync(window.hwnd)
    assert (window.cancel_button()["text"] == EXIT) == finished
    window.expect_exit_by_cancel()


def _asked(driver, exe, game):
    """Start on an applied patch that can be undone: the question, Yes or No."""
    window = open_window(driver, exe, game)
    window.press_start()
    box = driver.wait_dialog()
    assert (box["caption"], box["text"]) == (APP_TITLE, ASK_UNDO)
    assert [b["id"] for b in box["buttons"]] == [IDYES, IDNO]
    return window, box


def test_a_delta_patch_installs_and_its_way_back_puts_the_game_back(driver, wine, patches):
    game = _game(wine, ORIGINAL)
    _run(driver, patches["signed"], game, SUCCEEDED)
    assert _contents(game) == _with_save(PATCHED)
    times = {p: os.stat(game / p).st_mtime_ns for p in _contents(game)}

    # No: nothing changes, and the window ends as after an applied patch.
    window, box = _asked(driver, patches["signed"], game)
    driver.dismiss(box, IDNO)
    driver.sync(window.hwnd)
    assert driver.dialog_within(300) is None
    assert window.cancel_button()["text"] == EXIT
    window.expect_exit_by_cancel()
    assert {p: os.stat(game / p).st_mtime_ns for p in _contents(game)} == times

    # Yes: every original back byte for byte, the added files and the folders they needed gone,
    # the player's own file and the files the patch does not touch left alone.
    window, box = _asked(driver, patches["signed"], game)
    driver.dismiss(box, IDYES)
    expect_message(driver, UNDONE)
    driver.sync(window.hwnd)
    assert window.cancel_button()["text"] == EXIT
    window.expect_exit_by_cancel()
    assert _contents(game) == _with_save(ORIGINAL)
    assert _folders(game) == ["data", "save"]
    assert os.stat(game / "bgm.dat").st_mtime_ns == times["bgm.dat"]

    # Run again, the patch applies again.
    _run(driver, patches["signed"], game, SUCCEEDED)
    assert _contents(game) == _with_save(PATCHED)

    # A file changed while the question waits stops the way back before anything is written.
    window, box = _asked(driver, patches["signed"], game)
    (game / "data" / "scn.xp3").write_bytes(b"a player's own edit")
    driver.dismiss(box, IDYES)
    expect_message(driver, CHANGED_AFTER_PATCH.format(path="data/scn.xp3"))
    driver.sync(window.hwnd)
    window.expect_exit_by_cancel()
    assert _contents(game) == _with_save({**PATCHED, "data/scn.xp3": b"a player's own edit"})


def test_a_delta_patch_refuses_damage_and_another_version_and_finishes_a_half_applied_folder(
        driver, wine, patches):
    # One flipped byte of the patch's data: nothing written.
    game = _game(wine, ORIGINAL)
    _run(driver, patches["damaged"], game, DAMAGED, finished=False)
    assert _contents(game) == _with_save(ORIGINAL)
    assert _folders(game) == ["data", "save"]

    # Another version of the archive the delta is made against: named, nothing written.
    other = {**ORIGINAL, "data/scn.xp3": _archive(3, 3 << 20)}
    game = _game(wine, other)
    _run(driver, patches["norestore"], game, GAME_FILE_OTHER_VERSION.format(path="data\\scn.xp3"),
         finished=False)
    assert _contents(game) == _with_save(other)

    # The archive patched, the added files not yet there: the run finishes the patch.
    half = {**ORIGINAL, "data/scn.xp3": PATCHED["data/scn.xp3"]}
    game = _game(wine, half)
    _run(driver, patches["norestore"], game, SUCCEEDED)
    assert _contents(game) == _with_save(PATCHED)

    # Without the way back an applied patch only says so.
    _run(driver, patches["norestore"], game, ALREADY_APPLIED)
    assert _contents(game) == _with_save(PATCHED)
