# Windows on desktops other than the harness's one large screen: a screen smaller than the main
# window's size, and two monitors of different sizes side by side. Placement and the monitor
# queries are read back with the X tools (xwininfo, xprop, xrandr).
import unittest

from harness import Harness, monitors_available, require_program
from program_case import API, ProgramCase, wait_until

MAIN = "Tolvaro"
MIN_SIZE = (1024, 680)
CURRENT = f"{API}.window.getCurrent()"


def centred_in(frame, area):
    """Whether the frame sits in the middle of the area, or at its top left corner when it is
    larger (its title bar stays in reach)."""
    ax, ay, aw, ah = area
    fx, fy, fw, fh = frame
    return (abs(fx - max(ax, ax + (aw - fw) // 2)) <= 1 and
            abs(fy - max(ay, ay + (ah - fh) // 2)) <= 1)


def within(frame, area):
    ax, ay, aw, ah = area
    fx, fy, fw, fh = frame
    return fx >= ax and fy >= ay and fx + fw <= ax + aw and fy + fh <= ay + ah


class SmallScreenTest(unittest.TestCase):
    def setUp(self):
        require_program(self)

    def opened(self, h, screen):
        """The main window's properties once it has settled on the desktop of `screen`."""
        program = h.launch()
        h.wait_page("main", timeout=20)
        window = h.find_window(title=MAIN, program=program)

        def settled():
            props = h.xprop(window)
            return props if centred_in(props.frame, (0, 0) + screen) else None
        return wait_until(settled, 5, lambda: f"the window centred on {screen}; it has "
                          f"{h.xprop(window)}")

    def test_the_first_size_fits_the_work_area_centred_and_never_below_the_minimum(self):
        # One desktop after the other: they share the fixture's ports.
        for screen in ((1280, 800), (1000, 640)):
            with self.subTest(screen=screen):
                h = Harness.for_test(self, screen=screen)
                try:
                    props = self.opened(h, screen)
                    width, height = props.geometry[2:]
                    self.assertGreaterEqual(width, MIN_SIZE[0])
                    self.assertGreaterEqual(height, MIN_SIZE[1])
                    if screen >= MIN_SIZE:
                        self.assertTrue(within(props.frame, (0, 0) + screen), props)
                    else:
                        self.assertEqual(props.geometry[2:], MIN_SIZE)
                        self.assertEqual(props.frame[:2], (0, 0))
                    self.assertEqual(h.page("main").eval(f"return await {CURRENT}.outerSize()"),
                                     {"width": props.frame[2], "height": props.frame[3],
                                      "scaleFactor": 1})
                finally:
                    h.close()


class TwoMonitorCase(ProgramCase):
    harness_options = {"monitors": [(1280, 800), (1600, 900)]}

    @classmethod
    def setUpClass(cls):
        why_not = monitors_available()
        if why_not:
            raise unittest.SkipTest(why_not)
        super().setUpClass()

    @classmethod
    def launch_env(cls, harness):
        # A window without a position of its own opens where the pointer is.
        harness.x11.run("xdotool", "mousemove", "2000", "450")
        return None

    def setUp(self):
        self.main = self.h.find_window(title=MAIN, program=self.program)

    def call(self, method):
        return self.h.page("main").eval(f"return await {CURRENT}.{method}")

    def monitor(self, index):
        name, x, y, width, height = self.h.x11.monitors()[index]
        area = {"position": {"x": x, "y": y}, "size": {"width": width, "height": height}}
        return dict(name=name, **area, workArea=area, scaleFactor=1)

    def move(self, x, y):
        self.h.x11.run("xdotool", "windowmove", str(self.main), str(x), str(y))
        return wait_until(lambda: self.h.xprop(self.main).frame[:2] == (x, y), 5,
                          f"the window moved to {x}, {y}")



class TwoMonitorTest(TwoMonitorCase):
    def test_the_monitors_are_those_of_the_x_server(self):
        names = [m[0] for m in self.h.x11.monitors()]
        self.assertEqual(names, ["DUMMY0", "DUMMY1"])
        self.assertEqual(self.call("availableMonitors()"), [self.monitor(0), self.monitor(1)])
        self.assertEqual(self.call("primaryMonitor()"), self.monitor(0))
        cases = [((10, 10), 0), ((1279, 799), 0), ((1280, 0), 1), ((2879, 899), 1),
                 ((100, 850), None), ((2880, 0), None), ((-1, 5), None)]
        for (x, y), index in cases:
            for unit in ("logical", "physical"):
                with self.subTest(point=(x, y), unit=unit):
                    self.assertEqual(self.call(f"monitorFromPoint({{x: {x}, y: {y}, "
                                               f"unit: '{unit}'}})"),
                                     None if index is None else self.monitor(index))

    def test_the_current_monitor_follows_the_window_and_centre_uses_it(self):
        self.assertIsNone(self.call("setSize({width: 1100, height: 700})"))
        wait_until(lambda: self.h.xprop(self.main).geometry[2:] == (1100, 700), 5, "the size")
        for (x, y), index in (((10, 10), 0), ((1500, 100), 1), ((700, 50), 0), ((1000, 0), 1)):
            with self.subTest(position=(x, y)):
                self.move(x, y)
                wait_until(lambda: self.call("currentMonitor()") == self.monitor(index), 5,
                           lambda: f"monitor {index}; it answers {self.call('currentMonitor()')}")
                self.assertEqual(self.call("outerPosition()"),
                                 {"x": x, "y": y, "scaleFactor": 1})
                self.assertIsNone(self.call("center()"))
                area = self.h.monitors[index]
                wait_until(lambda: centred_in(self.h.xprop(self.main).frame, area), 5,
                           lambda: f"centred on {area}: {self.h.xprop(self.main)}")
        # A position on the other monitor moves the window there.
        self.assertIsNone(self.call("setPosition({x: 100, y: 60})"))
        wait_until(lambda: self.h.xprop(self.main).frame[:2] == (100, 60), 5, "the new position")
        self.assertEqual(self.call("currentMonitor()"), self.monitor(0))


class TwoMonitorPlacementTest(TwoMonitorCase):
    def test_the_main_window_opened_on_the_pointers_monitor_fitted_and_centred(self):
        second = self.h.monitors[1]
        props = wait_until(lambda: (lambda p: p if centred_in(p.frame, second) else None)(
            self.h.xprop(self.main)), 5, lambda: f"centred on {second}: {self.h.xprop(self.main)}")
        self.assertTrue(within(props.frame, second), props)
        self.assertEqual(props.geometry[2], 1440)  # only the height had to give way
        self.assertLess(props.geometry[3], 900)


if __name__ == "__main__":
    unittest.main()
