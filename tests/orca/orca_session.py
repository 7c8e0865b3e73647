# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Orca as a blind user runs it, headless: openbox on the session's display, speech-dispatcher
# with espeak-ng writing to libao's null driver, and Orca's debug log read line by line, each
# line stamped as it arrives, for what Orca speaks and when.
import os
import re
import shutil
import subprocess
import threading
import time

# "SPEECH OUTPUT: 'text'", with the voice after it on some lines.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?:\s*\{.*\}|\s*voice=.*)?\s*$")


class Session:
    def __init__(self, work):
        self.work = work
        home = os.path.join(work, "home")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_RUNTIME_DIR=os.path.join(work, "run"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME"):
            self.env.pop(name, None)
        # espeak-ng's module hangs on the default audio output; libao's null driver takes it all.
        config = os.path.join(home, ".config", "speech-dispatcher")
        shutil.copytree("/etc/speech-dispatcher", config, dirs_exist_ok=True)
        with open(os.path.join(config, "speechd.conf"), "a") as f:
            f.write('\nAudioOutputMethod "libao"\nDefaultModule espeak-ng\nDefaultLanguage "ru"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n')
        with open(os.path.join(home, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        self.lines = []
        self.lock = threading.Lock()
        self.processes = []

    def start(self, *command, **kwargs):
        log = open(os.path.join(self.work, os.path.basename(command[0]) + ".log"), "w")
        kwargs.setdefault("env", self.env)
        process = subprocess.Popen(list(command), stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def start_desktop(self):
        self.start("openbox", "--sm-disable")
        self.start("speech-dispatcher", "--run-single", "--timeout", "0")
        # Orca's debug log is buffered except on a terminal, so it gets one of its own. Orca
        # refuses to start beside another Orca of the same user; its own process namespace
        # keeps it from seeing any other on the machine.
        self.orca = subprocess.Popen(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "script", "--quiet", "--flush",
                                      "--return", "--command", "orca --debug-file=/dev/tty", "/dev/null"],
                                     env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.processes.append(self.orca)
        self.raw = open(os.path.join(self.work, "orca-debug.log"), "w")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.orca.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, line))
            self.raw.write(f"{now:.3f} {line}\n")
            self.raw.flush()

    def mark(self):
        with self.lock:
            return len(self.lines)

    def spoken(self, since=0):
        """(time, text) for each utterance after mark `since`."""
        with self.lock:
            lines = self.lines[since:]
        return [(t, m.group(1)) for t, line in lines if (m := SPOKEN.search(line))]

    def logged(self, text, since=0):
        with self.lock:
            return any(text in line for _, line in self.lines[since:])

    def first_logged(self, predicate, since=0):
        """When the first line after mark `since` for which `predicate` holds came, or None."""
        with self.lock:
            return next((t for t, line in self.lines[since:] if predicate(line)), None)

    def settle(self, quiet=1.0, seconds=120):
        """Waits until Orca has logged nothing for `quiet` seconds: what it still had to do is done."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                last = self.lines[-1][0] if self.lines else 0
            if time.monotonic() - last >= quiet:
                return True
            time.sleep(0.05)
        return False

    def wait_spoken(self, predicate, seconds, since=0):
        """The first utterance after `since` for which `predicate` holds, waiting at most `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            for t, text in self.spoken(since):
                if predicate(text):
                    return t, text
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
