"""Start-up as the middleware sees it: arguments that look like Qt's options, and a display that cannot be
opened."""
import os
import resource
import shutil
import tempfile
import unittest

from harness import DisplayTestCase, Program, centred, qt_fallback_runtime_dir, xdotool


def environment_without_display(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


def end_and_read_stderr(program, timeout=15):
    """Waits for the program (or kills it when timeout is None) and returns its status and stderr."""
    if timeout is None:
        program.process.kill()
    status = program.wait(timeout=timeout or 10)
    return status, program.process.stderr.read().decode(errors="replace")


class ArgumentsLikeQtOptions(DisplayTestCase):
    def test_they_are_read_as_the_middleware_gave_them(self):
        # Request id "-style", mode code "fusion" (no digits: 0, notice 2007); the third is ignored.
        for args in (("-style", "fusion", "9"), ("-platform", "offscreen", "9"), ("-display", ":0", "10"),
                     ("-reverse", "-style", "14")):
            with self.subTest(args=args):
                program = Program(*args)
                self.addCleanup(program.kill)
                self.assertEqual(xdotool("getwindowname", program.window()), "U Key")
                self.assertEqual(program.geometry(), (*centred(317, 183), 317, 183))
                program.key("Return")
                self.assertEqual(program.wait(), 0)


class NoDisplay(unittest.TestCase):
    def setUp(self):
        # Cores allowed, so that an abort would leave one in the working directory.
        limits = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (limits[1], limits[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, limits)
        self.cwd = tempfile.mkdtemp(prefix="tokenprompt-e2e-")
        self.addCleanup(shutil.rmtree, self.cwd, ignore_errors=True)

    def start(self, *args, **env):
        program = Program(*args, env=environment_without_display(**env), cwd=self.cwd)
        self.addCleanup(program.kill)
        return program

    def test_one_line_and_status_1_when_no_display_can_be_opened(self):
        for name, env in (("DISPLAY unset", {}), ("DISPLAY unreachable", {"DISPLAY": ":999"})):
            for mode in (0, 9, 11):
                with self.subTest(name, mode=mode):
                    status, stderr = end_and_read_stderr(self.start(1, mode, "x", **env))
                    self.assertEqual(stderr, "tokenprompt: cannot open the display\n")
                    self.assertEqual(status, 1)
                    self.assertEqual(os.listdir(self.cwd), [], "no core file")

    def test_the_argument_count_is_still_checked_first(self):
        self.assertEqual(end_and_read_stderr(self.start(1, 0)), (255, ""))

    def test_another_platform_chosen_starts_without_a_display(self):
        # Nothing is judged from DISPLAY: the platform is Qt's choice. What Qt says while it starts
        # (here that the runtime directory given is open to others) is passed on.
        os.chmod(self.cwd, 0o755)
        # Qt then falls back to a runtime directory of its own naming, which stays: the test removes it.
        fallback = qt_fallback_runtime_dir()
        if not os.path.exists(fallback):
            self.addCleanup(shutil.rmtree, fallback, ignore_errors=True)
        program = self.start(1, 0, "x", QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.cwd)
        self.assertTrue(program.stays_alive(2.0))
        _, stderr = end_and_read_stderr(program, timeout=None)
        self.assertIn("wrong permissions on runtime directory", stderr)


if __name__ == "__main__":
    unittest.main()
