"""What every desktop test needs: polling with a deadline, a private X server and a
tray host. Shared by the Linux and the Wine end-to-end tests."""

import os
import subprocess
import time


def poll(fn, what, timeout, interval=0.02, max_interval=0.3):
    """Calls fn until it returns something truthy; fails the test after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, max_interval)


def start_xvfb(stderr, screen="1280x1024x24"):
    """Starts Xvfb with one screen of `screen` (WIDTHxHEIGHTxDEPTH) on a display it picks
    itself; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=stderr)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                xvfb.kill()
                raise RuntimeError("Xvfb ended before it named its display")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def start_trayer(env, stderr, reserve_edge=False):
    """Starts trayer as the notification-area host at the top right of the screen; with
    `reserve_edge` it reserves its strip of the top edge, as a panel does, so that the
    work area ends below it."""
    return subprocess.Popen(
        ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
         "--SetDockType", "true", "--SetPartialStrut", "true" if reserve_edge else "false"],
        env=env, stdout=subprocess.DEVNULL, stderr=stderr)


class XInput:
    """Pointer and keyboard input through xdotool, for a class that provides env()."""

    key_delay = 40  # milliseconds between keys

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env(), check=True, capture_output=True)

    def click_icon(self, icon, button):
        self.xdotool("mousemove", "--window", icon, 8, 8, "click", button)

    def press_icon(self, icon, button):
        self.xdotool("mousemove", "--window", icon, 8, 8, "mousedown", button)

    def release(self, button):
        self.xdotool("mouseup", button)

    def key(self, *keys):
        self.xdotool("key", "--delay", self.key_delay, *keys)
