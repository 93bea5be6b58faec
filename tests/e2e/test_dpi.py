"""The installer's window on screens of more than 96 DPI: the window, its controls, their fonts, the
labels and the picture scale from the layout's 96 DPI to the screen's, and follow the window to a
screen of another DPI. At 96 DPI test_window.py holds, unchanged."""
import subprocess
import xml.etree.ElementTree as ElementTree
from types import SimpleNamespace

import pytest

from installer import (IDCANCEL, LINK_WORD, SENTENCE_END, SENTENCE_START, TARGET_LABEL, install_game, open_window,
                       sample, stub)
from test_window import picture_pixels, screen_pixels
from winehost import start_xvfb

LAYOUT_DPI = 96
CLIENT = (600, 300)
START, CANCEL, EDIT = (488, 240, 107, 25), (488, 272, 107, 25), (8, 256, 473, 20)
FONT_HEIGHT = -12
TARGET_LABEL_RECT = (8, 240, 105, 12)  # "修正対象ディレクトリ"
PICTURE_BOTTOM = 230  # the picture shows alone above the labels and controls
# A screen of the size that such DPIs come with: the window at 192 DPI is wider than 1024 pixels.
SCREEN_W, SCREEN_H = 2560, 1600


def scaled(value: int, dpi: int) -> int:
    """value * dpi / 96, rounded as MulDiv rounds: halves away from zero."""
    magnitude = (abs(value) * dpi + LAYOUT_DPI // 2) // LAYOUT_DPI
    return -magnitude if value < 0 else magnitude


def scaled_rect(rect: tuple[int, int, int, int], dpi: int) -> dict:
    x, y, w, h = (scaled(v, dpi) for v in rect)
    return {"x": x, "y": y, "w": w, "h": h}


def scaled_point(point: tuple[int, int], dpi: int) -> tuple[int, int]:
    return scaled(point[0], dpi), scaled(point[1], dpi)


@pytest.fixture(params=[120, 144, 192])
def dpi(request):
    return request.param


@pytest.fixture(scope="module")
def screen():
    """A large screen of its own (Xvfb starts in a fraction of a second): {"display"}."""
    xvfb, display = start_xvfb(f"{SCREEN_W}x{SCREEN_H}")
    try:
        yield SimpleNamespace(display=display)
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


@pytest.fixture
def wine(request, wine_session, build, dpi, screen):
    """A fresh prefix whose screen is the large one, with the test's DPI."""
    prefix = wine_session.new_prefix(request.node.name, build, log_pixels=dpi)
    prefix.env["DISPLAY"] = screen.display
    try:
        yield prefix
    finally:
        prefix.stop()


def top_window(driver, hwnd: int) -> dict:
    return next(w for w in driver.windows() if w["hwnd"] == hwnd)


def expect_layout_at(driver, window, dpi: int):
    """The controls, their fonts and the link's place, all at the window's DPI."""
    assert driver.dpi(window.hwnd) == dpi
    controls = {c["id"]: c for c in driver.controls(window.hwnd)["controls"]}
    for control_id, layout in [(window.start_id, START), (window.cancel_id, CANCEL), (window.edit_id, EDIT)]:
        assert controls[control_id]["rect"] == scaled_rect(layout, dpi), (control_id, dpi)
        font = driver.font(window.hwnd, control_id)
        assert font is not None, control_id
        assert (font["height"], font["charset"], font["underline"]) == (scaled(FONT_HEIGHT, dpi), 128, False)
    # The link word's label is hit where it is drawn; the sentence around it is not.
    assert driver.cursor(window.hwnd, *scaled_point(LINK_WORD, dpi)) == "IDC_HAND"
    for point in [SENTENCE_START, SENTENCE_END, TARGET_LABEL]:
        assert driver.cursor(window.hwnd, *scaled_point(point, dpi)) == "IDC_ARROW", point


def smoothed_pixels(shown, picture, dpi: int) -> int:
    """How many pixels of the scaled picture (every second one) have a colour that none of the
    four source pixels around them has: none when the picture is merely stretched."""
    count = 0
    bottom = scaled(PICTURE_BOTTOM, dpi)
    for y in range(0, bottom, 2):
        source_y = max(0.0, (y + 0.5) * LAYOUT_DPI / dpi - 0.5)
        rows = {min(int(source_y), CLIENT[1] - 1), min(int(source_y) + 1, CLIENT[1] - 1)}
        for x in range(0, scaled(CLIENT[0], dpi), 2):
            source_x = max(0.0, (x + 0.5) * LAYOUT_DPI / dpi - 0.5)
            columns = {min(int(source_x), CLIENT[0] - 1), min(int(source_x) + 1, CLIENT[0] - 1)}
            if shown(x, y) not in {picture(c, r) for c in columns for r in rows}:
                count += 1
    return count


def test_window_scales_with_the_screen(driver, wine, screen, dpi):
    install_game(wine, wine.user_programs)
    window = open_window(driver, sample(wine.build), wine.drive_c)
    top = window.window
    client = top["client"]
    assert (client["w"], client["h"]) == (scaled(CLIENT[0], dpi), scaled(CLIENT[1], dpi))
    frame = top["rect"]
    assert abs(frame["x"] - (SCREEN_W - frame["w"]) // 2) <= 1
    assert abs(frame["y"] - (SCREEN_H - frame["h"]) // 2) <= 1
    expect_layout_at(driver, window, dpi)

    # The picture fills the scaled client area, smoothed; the labels' text lies in their scaled
    # places, in their scaled font.
    driver.sync(window.hwnd)
    pixels = screen_pixels(screen)
    shown = lambda x, y: pixels(client["x"] + x, client["y"] + y)
    picture = picture_pixels(wine.build)
    for x, y in [(40, 4), (430, 150), (100, 215), (560, 236), (595, 295)]:
        want, got = picture(x, y), shown(*scaled_point((x, y), dpi))
        assert all(abs(a - b) <= 24 for a, b in zip(want, got)), ((x, y), want, got)
    assert smoothed_pixels(shown, picture, dpi) >= 100
    label = scaled_rect(TARGET_LABEL_RECT, dpi)
    dark = [(x, y) for x in range(label["x"], label["x"] + label["w"])
            for y in range(label["y"], label["y"] + label["h"]) if max(shown(x, y)) < 100]
    assert len(dark) >= 40 * dpi * dpi // (LAYOUT_DPI * LAYOUT_DPI), len(dark)

    # A click on the link word where it is drawn opens the folder dialog.
    window.click(scaled_point(LINK_WORD, dpi))
    dialog = driver.wait_dialog()
    assert dialog["owner"] == window.hwnd
    driver.dismiss(dialog, IDCANCEL)
    driver.sync(window.hwnd)

    # Moved to a screen of another DPI, the window takes the place that the system suggests and
    # lays itself out anew for that DPI.
    other = 96 if dpi != 96 else 144
    suggested = {"x": 20, "y": 30, "w": frame["w"] * other // dpi, "h": frame["h"] * other // dpi}
    driver.dpi_changed(window.hwnd, other, suggested)
    driver.sync(window.hwnd)
    assert top_window(driver, window.hwnd)["rect"] == suggested
    controls = {c["id"]: c for c in driver.controls(window.hwnd)["controls"]}
    assert controls[window.start_id]["rect"] == scaled_rect(START, other)
    assert driver.font(window.hwnd, window.edit_id)["height"] == scaled(FONT_HEIGHT, other)
    assert driver.cursor(window.hwnd, *scaled_point(LINK_WORD, other)) == "IDC_HAND"

    window.expect_exit_by_cancel()


@pytest.mark.parametrize("exe", [sample, stub], ids=["sample", "stub"])
def test_manifest_declares_dpi_awareness(build, exe):
    # Wine treats every program as DPI-aware whatever its manifest says, so the declaration
    # that Windows reads is checked as text: per-monitor (v2) where the system knows it, system
    # awareness before.
    manifest = subprocess.run(["wrestool", "-x", "--raw", "--type=24", str(exe(build))], check=True,
                              capture_output=True, timeout=30).stdout
    settings = {element.tag.split("}")[1]: element.text.strip()
                for element in ElementTree.fromstring(manifest).iter()
                if element.tag.endswith(("}dpiAware", "}dpiAwareness"))}
    assert settings == {"dpiAware": "true", "dpiAwareness": "PerMonitorV2, System"}
