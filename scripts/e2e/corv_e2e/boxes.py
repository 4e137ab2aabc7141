"""The program's message boxes: found as shown windows titled like the program, answered by
keyboard, and what they said, from the log that box_log.cpp writes when preloaded."""

import re
import subprocess
import time

from .errors import HarnessError


class Boxes:
    """The harness's view of message boxes (a part of Harness)."""

    # -- what message boxes say --

    def box_said(self):
        """Every message box the program made so far, in order, as (title, text): written by
        box_log.cpp when the harness preloads it (CORV_E2E_BOX_LOG_LIB names the library)."""
        if not self.box_log_lib:
            raise HarnessError("a box's text cannot be read: CORV_E2E_BOX_LOG_LIB names no library")
        try:
            with open(self.log_path("boxes.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        said = []
        for line in lines:
            title, _, text = line.partition("\t")
            said.append((title, re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)))
        return said

    def wait_box_saying(self, words, since=0, timeout=30):
        """Until a message box made after the first `since` ones says every one of `words` (a
        string or a list) and a box shows; returns (window, title, text): the newest box shown,
        as boxes come one at a time."""
        words = [words] if isinstance(words, str) else list(words)

        def find():
            boxes = self.message_boxes()
            for title, text in self.box_said()[since:]:
                if boxes and all(word in text for word in words):
                    return max(boxes), title, text
            return None

        return self.wait_for(find, timeout, "no message box saying %s within %s s (boxes said: %s)"
                             % (" and ".join(repr(w) for w in words), timeout, self.box_said()[since:]),
                             interval=0.1)

    def message_boxes(self):
        """Shown windows titled like the program that are no running copy's main dialog: the
        message boxes of all copies. A copy started without waiting for its main dialog (a
        question may come first) has its main dialog known only by what the desktop is told:
        a window of its own, where a box belongs to the dialog it was shown over."""
        running = [app for app in self.launched if app.proc.poll() is None]
        mains = [app.wid for app in running]
        boxes = [w for w in self.windows("Corvantis") if w not in mains]
        if any(wid is None for wid in mains):
            boxes = [w for w in boxes if self._belongs_to_a_window(w)]
        return boxes

    def _belongs_to_a_window(self, wid):
        out = subprocess.run(["xprop", "-id", str(wid), "WM_TRANSIENT_FOR"], env=self.env, capture_output=True,
                             text=True, timeout=30)
        return out.returncode == 0 and "window id" in out.stdout

    def expect_beside(self, dialog, box, what, others=()):
        """A notice `box` lies beside the main dialog `dialog` (window ids), clear of it and of
        the windows in `others`, and on the screen: the user can still reach every control of
        the dialog. Prints both frames (left, top, right, bottom); returns the notice's."""
        frame = self.frame

        def overlap(a, b):
            return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]

        main, notice = frame(dialog), frame(box)
        print("%s notice %s, dialog %s" % (what, notice, main), flush=True)
        if overlap(main, notice):
            raise HarnessError("the %s notice %s covers the dialog %s" % (what, notice, main))
        width, height = (int(v) for v in self.screen.split("x")[:2])
        if notice[0] < 0 or notice[1] < 0 or notice[2] > width or notice[3] > height:
            raise HarnessError("the %s notice %s lies off the %d x %d screen" % (what, notice, width, height))
        for other in others:
            if overlap(notice, frame(other)):
                raise HarnessError("the %s notice %s covers another notice %s" % (what, notice, frame(other)))
        return notice

    def wait_box(self, timeout=30):
        """Until a message box shows; returns it."""
        return self.wait_for(self.message_boxes, timeout, "no message box within %s s" % timeout)[0]

    def wait_box_taking_keys(self, timeout=30):
        """Until a message box shows; returns it once it holds the X input focus, given here as
        a window manager gives it to a window that comes up, so that the keys typed next follow
        the focus change in the program's queue. Without a manager, Wine asks for the focus
        itself after showing the box, with a timestamp the X server may refuse; a key typed
        before Wine reads that change can close the box first, and Wine, reading it then, takes
        the dialog for a window that lost the keyboard to another program: it makes the desktop
        the foreground window, and the dialog takes no key again. The box is the active window
        before and after."""
        box = self.wait_box(timeout)
        self.xdo("windowfocus", "--sync", str(box), check=False)
        return box

    def answer_box(self, box, timeout=30):
        """Presses Enter in a message box and waits for it to go."""
        self.press_in_box(box, "Return", timeout)

    def press_in_box(self, box, keys, timeout=30, again_after=10):
        """Gives a message box the focus, types `keys` (xdotool's names, space-separated) and
        waits for the box to go. A box made while the program starts can lose the focus to the
        main dialog shown after it, and on a busy machine the focus can come after the keys:
        while the same box still shows after `again_after` seconds, it is focused and the keys
        typed again after a click on its background, as a user would click into it (a key that
        did arrive closes it within that time, so none is typed twice)."""
        end = time.monotonic() + timeout
        again = False
        while True:
            self.xdo("mousemove", "--window", str(box), "5", "5")
            if again:
                self.xdo("click", "1", check=False)
            self.xdo("windowfocus", "--sync", str(box), check=False)
            self.xdo("key", "--delay", "60", *keys.split())
            left = end - time.monotonic()
            try:
                self.wait_no_window("Corvantis", timeout=max(1.0, min(again_after, left)), only=(box,))
                return
            except HarnessError:
                if time.monotonic() >= end:
                    raise
                again = True
