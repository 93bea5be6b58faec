"""The patch run behind Start: what lands on disk, what the user is told, and the buttons after.
What goes wrong on the way is in test_faults.py."""
from installer import EXIT, PAYLOAD_NAME, SUCCEEDED, open_window, package, sample_payload


def test_run_writes_the_payload_into_the_working_directory(driver, wine):
    work = wine.make_dirs(wine.drive_c / "work")
    target = work / PAYLOAD_NAME
    target.write_bytes(b"an older and much longer archive " * 1000)
    window = open_window(driver, package(wine.build, "nolink"), work)
    assert window.target_dir() == ""

    window.press_start()
    box = driver.wait_dialog()
    # While the message is up the run is not over: both buttons are disabled.
    assert not window.start_button()["enabled"] and not window.cancel_button()["enabled"]
    assert (box["owner"], box["text"], box["has_icon"]) == (window.hwnd, SUCCEEDED, False)
    driver.dismiss(box)
    driver.sync(window.hwnd)

    assert target.read_bytes() == sample_payload(wine.build)
    assert sorted(p.name for p in work.iterdir()) == [PAYLOAD_NAME]
    cancel = window.cancel_button()
    assert (cancel["text"], cancel["enabled"]) == (EXIT, True)
    window.expect_start_stays_disabled()
    window.expect_exit_by_cancel()
