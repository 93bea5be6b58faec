#!/usr/bin/env python3
"""The sample installer as a player meets it, in a throwaway Wine prefix: a demo game (its program
under C:\\Games\\Sorvane and its shortcut in the user's Start menu, as the sample script names it)
is installed first, so the window opens with the game's folder already found.

    demo.py BUILD [--display DISPLAY] [--shots FOLDER]

BUILD is a build tree under build/ (win32, the release build players get, or win64). With
--display the window opens on that display and the prefix goes when it closes. Without it the
installer runs on a virtual screen: FOLDER/screenshot.png shows the whole window, then Start is
pressed and FOLDER/screenshot-done.png shows the success message over it.
"""
import argparse
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from installer import GAME_DIR, PAYLOAD_NAME, SUCCEEDED, MainWindow, install_game, sample  # noqa: E402
from winehost import Build, WineSession  # noqa: E402


def grab(session: WineSession, rects: list[dict], path: Path):
    """The screen's picture of the smallest rectangle around the given ones."""
    left = min(r["x"] for r in rects)
    top = min(r["y"] for r in rects)
    right = max(r["x"] + r["w"] for r in rects)
    bottom = max(r["y"] + r["h"] for r in rects)
    subprocess.run(["import", "-display", session.display, "-window", "root",
                    "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(path)],
                   check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--display")
    parser.add_argument("--shots", type=Path)
    args = parser.parse_args()
    build = Build(args.build)
    installer = sample(build)

    session = WineSession(display=args.display)
    try:
        prefix = session.new_prefix("demo", build)
        game = install_game(prefix, prefix.user_programs)
        work = prefix.make_dirs(prefix.drive_c / "users" / "Public" / "Downloads")
        if args.display:
            print(f"The game is installed at {GAME_DIR} in a throwaway prefix; close the window to end.")
            prefix.run(installer, cwd=work, timeout=None)
            return 0

        args.shots.mkdir(parents=True, exist_ok=True)
        driver = prefix.driver()
        try:
            driver.start(installer, work)
            window = MainWindow(driver, driver.wait_window())
            if window.target_dir() != GAME_DIR:
                raise RuntimeError(f"the window shows {window.target_dir()!r}, not the game's folder")
            driver.sync(window.hwnd)
            grab(session, [window.window["rect"]], args.shots / "screenshot.png")
            window.press_start()
            box = driver.wait_dialog()
            if box["text"] != SUCCEEDED:
                raise RuntimeError(f"the run said {box['text']!r}")
            driver.sync(box["hwnd"])
            grab(session, [window.window["rect"], box["rect"]], args.shots / "screenshot-done.png")
            driver.dismiss(box)
            window.expect_exit_by_cancel()
        finally:
            driver.close_driver()
        written = (game / PAYLOAD_NAME).stat().st_size
        print(f"{installer.name} ({build.name}) found {GAME_DIR}, wrote {PAYLOAD_NAME} ({written} bytes) there;")
        print(f"pictures: {args.shots / 'screenshot.png'}, {args.shots / 'screenshot-done.png'}")
        return 0
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
