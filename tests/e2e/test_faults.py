"""The faults that a patch run meets on a player's machine, end to end. Each one ends with nothing
lost: the old bytes intact or the new ones complete, the designed message, and no temporary
file left once the next run has written the target. The faults that the checks before the first
write foresee (a read-only target, one held open by the game, a missing folder) are in
test_checks.py: they write nothing and name the file; these are the ones no check foresees."""
import hashlib
import os
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import pytest

from installer import (APP_TITLE, CANCEL, EXIT, FAILED, GAME_DIR, PAYLOAD_NAME, SUCCEEDED, MainWindow,
                       expect_message, install_game, open_window, package, sample, sample_payload)
from winehost import REPO_ROOT

TEMPORARY = ".vpnew"  # the installer writes <target>.vpnew<n> first and then moves it over the target


def _files(folder: Path) -> dict[str, bytes]:
    """Every file under a folder (relative path with "/"), with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def _run(driver, exe, work, message) -> MainWindow:
    """One run of an installer from the working directory: Start, the message, Cancel."""
    window = open_window(driver, exe, work)
    window.press_start()
    expect_message(driver, message)
    driver.sync(window.hwnd)
    cancel = window.cancel_button()
    assert (cancel["text"], cancel["enabled"]) == (EXIT if message == SUCCEEDED else CANCEL, True)
    window.expect_start_stays_disabled()
    window.expect_exit_by_cancel()
    return window


@dataclass
class Fault:
    package: str                   # the test package that the runs use
    targets: list[str]             # what a whole run of the package writes, relative to the work folder
    written: list[str] = field(default_factory=list)  # what the failed run writes before it fails
    lift: Callable[[], None] | None = None  # takes the fault away; None: the package itself is at fault


def _second_payload_missing(wine, driver, work, request):
    (work / "second.dat").write_bytes(b"old second")
    return Fault("twoitems", ["first.dat", "second.dat"], written=["first.dat"])


def _unwritable_directory(wine, driver, work, request):
    # Root is not bound by permissions, under Wine or not; the immutable flag binds it.
    (work / PAYLOAD_NAME).write_bytes(b"the game's own archive")
    subprocess.run(["chattr", "+i", str(work)], check=True)
    request.addfinalizer(lambda: subprocess.run(["chattr", "-i", str(work)], check=False))
    return Fault("nolink", [PAYLOAD_NAME], lift=lambda: subprocess.run(["chattr", "-i", str(work)], check=True))


def _disk_full_during_the_write(wine, driver, work, request):
    # A file system of two pages: the old file takes one, and the new bytes do not fit in the other.
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k,mode=0755", "tmpfs", str(work)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        if os.environ.get("CI") == "true":  # CI runs as root, where the mount must work
            pytest.fail(f"cannot mount a small file system ({mounted.stderr.strip()})")
        pytest.skip(f"cannot mount a small file system here ({mounted.stderr.strip()}); "
                    "the unit tests fill the disk of the in-memory file system instead")
    request.addfinalizer(lambda: subprocess.run(["umount", "-l", str(work)], check=False))
    (work / PAYLOAD_NAME).write_bytes(b"the game's own archive")
    assert len(sample_payload(wine.build)) > 4096

    def more_room():
        subprocess.run(["mount", "-o", "remount,size=1m", str(work)], check=True)
    return Fault("nolink", [PAYLOAD_NAME], lift=more_room)


@pytest.mark.parametrize(
    "arrange", [_second_payload_missing, _unwritable_directory, _disk_full_during_the_write],
    ids=["second-payload-missing", "unwritable-directory", "disk-full"])
def test_a_fault_keeps_the_old_files_and_the_next_run_writes_them_whole(driver, wine, arrange, request):
    """arrange lays out the working directory with a fault and names the package, what it
    writes, what its failed run writes first, and how the fault goes away."""
    work = wine.make_dirs(wine.drive_c / "work")
    fault = arrange(wine, driver, work, request)
    payload = sample_payload(wine.build)
    before = _files(work)
    _run(driver, package(wine.build, fault.package), work, FAILED)

    after = _files(work)
    assert {name: after.get(name) for name in fault.written} == {name: payload for name in fault.written}
    assert {name: data for name, data in after.items() if name not in fault.written} == before
    if fault.lift is None:
        return
    fault.lift()
    _run(driver, package(wine.build, fault.package), work, SUCCEEDED)
    after = _files(work)
    assert {name: after.get(name) for name in fault.targets} == {name: payload for name in fault.targets}
    assert [name for name in after if TEMPORARY in name] == []


@pytest.fixture(scope="session")
def big_patch(build, wine_session):
    """The nolink package with a 256 MiB payload, made by the packer from the build's stub."""
    folder = wine_session.root / f"big-{build.name}"
    folder.mkdir()
    block = hashlib.sha256(build.name.encode()).digest() * (1 << 15)  # 1 MiB that differs from block to block below
    digest = hashlib.sha256()
    with open(folder / PAYLOAD_NAME, "wb") as payload:
        for i in range(256):
            chunk = i.to_bytes(4, "little") + block[4:]
            payload.write(chunk)
            digest.update(chunk)
    subprocess.run([REPO_ROOT / "build" / "native" / "velkinpack", "build", "--quiet", "--store",
                    "--stub", build.output("velkinPatch-stub.exe"),
                    "--script", build.output("tests/e2e/packages/nolink/script.txt"),
                    "--background", build.output("sample/background.bmp"),
                    "--payload", f"0={folder / PAYLOAD_NAME}", "-o", folder / "big.exe", folder],
                   check=True, capture_output=True)
    (folder / PAYLOAD_NAME).unlink()
    return folder / "big.exe", digest.hexdigest(), 256 << 20


def _sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def test_killed_in_the_middle_of_a_large_write(driver, wine, big_patch):
    exe, new_digest, size = big_patch
    work = wine.make_dirs(wine.drive_c / "work")
    target = work / PAYLOAD_NAME
    temporary = work / (PAYLOAD_NAME + TEMPORARY + "0")
    old = b"the game's own archive, before the patch"
    # The cursor is read while the run works, then the run is killed once its temporary file is
    # seen part-written. A quick disk can end the write before both happen: that run is let finish,
    # the old file put back, and the crash tried again.
    for _ in range(4):
        target.write_bytes(old)
        window = open_window(driver, exe, work)
        window.press_start()
        deadline, seen = time.monotonic() + 30, 0
        while time.monotonic() < deadline and not temporary.exists() and target.stat().st_size == len(old):
            time.sleep(0.001)
        busy_cursor = driver.cursor(window.hwnd)
        while time.monotonic() < deadline and not 0 < seen < size and target.stat().st_size == len(old):
            try:
                seen = temporary.stat().st_size
            except FileNotFoundError:
                seen = 0
        if 0 < seen < size:
            driver.kill()  # as a crash would end it, part of the way through
            break
        expect_message(driver, SUCCEEDED)
        window.expect_exit_by_cancel()
    else:
        pytest.fail("the write was never seen under way")
    assert busy_cursor == "IDC_WAIT"  # the window showed that it works

    assert target.read_bytes() == old
    assert sorted(p.name for p in work.iterdir()) == [PAYLOAD_NAME, temporary.name]  # at most one left

    _run(driver, exe, work, SUCCEEDED)
    assert _sha256(target) == new_digest
    assert sorted(p.name for p in work.iterdir()) == [PAYLOAD_NAME]


def test_killed_before_it_starts_writing(driver, wine, big_patch):
    exe, _, _ = big_patch
    work = wine.make_dirs(wine.drive_c / "work")
    (work / PAYLOAD_NAME).write_bytes(b"the game's own archive")
    open_window(driver, exe, work)
    driver.kill()
    assert _files(work) == {PAYLOAD_NAME: b"the game's own archive"}


def test_leftovers_of_earlier_crashes_go_with_the_next_run(driver, wine):
    work = wine.make_dirs(wine.drive_c / "work")
    (work / PAYLOAD_NAME).write_bytes(b"the game's own archive")
    for n in range(120):  # more than the installer ever tries names for
        (work / f"{PAYLOAD_NAME}{TEMPORARY}{n}").write_bytes(b"half-written")
    (work / f"{PAYLOAD_NAME}{TEMPORARY}.bak").write_bytes(b"somebody else's")
    _run(driver, package(wine.build, "nolink"), work, SUCCEEDED)
    assert _files(work) == {PAYLOAD_NAME: sample_payload(wine.build),
                            f"{PAYLOAD_NAME}{TEMPORARY}.bak": b"somebody else's"}


def test_a_target_path_of_259_characters_is_written(driver, wine):
    """The longest path that the classic file calls take; the temporary file beside the target
    has a longer one, which must not make the run fail."""
    room = 259 - len(GAME_DIR) - len(PAYLOAD_NAME)
    parts = [f"{i:02d}" + "d" * 48 for i in range(room // 51)]
    parts.append("e" * (room - 51 * len(parts) - 1))
    game_dir = GAME_DIR + "\\".join(parts) + "\\"
    assert len(game_dir + PAYLOAD_NAME) == 259
    game = install_game(wine, wine.user_programs, target=game_dir + "Sorvane.exe")
    work = wine.make_dirs(wine.drive_c / "work")
    window = open_window(driver, sample(wine.build), work)
    assert window.target_dir() == game_dir
    window.press_start()
    expect_message(driver, SUCCEEDED)
    assert (game / PAYLOAD_NAME).read_bytes() == sample_payload(wine.build)
    assert sorted(p.name for p in game.iterdir()) == ["Sorvane.exe", PAYLOAD_NAME]
    window.expect_exit_by_cancel()


@pytest.mark.parametrize("fault, text", [("memory", "メモリが不足しています."),
                                         ("library", "予期しないエラーが発生しました.")])
def test_an_error_after_which_the_program_cannot_go_on_is_shown_and_ends_it(driver, wine, fault, text):
    """Memory that runs out, or an error of the C++ library, in a program built as the installer
    is (without exceptions): the error display shows it, and the program ends with 0."""
    driver.start(wine.build.output("tests/e2e/fatal_app.exe"), wine.drive_c, fault)
    box = driver.wait_dialog()
    assert (box["caption"], box["text"], box["icon"]) == (APP_TITLE, text, "error")
    driver.dismiss(box)
    assert driver.wait_exit() == 0
