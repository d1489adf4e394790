#!/usr/bin/python3
"""zelweb in a real browser: Debian's chromium, headless, driven through
chromium-driver by selenium, on the real zelweb, zelsim, zelbridge and the
pymodbus test device. The operator's steps are typed and clicked as an
operator does them; what the page shows is checked against zelsim.

Exits 77 (skipped), saying why, only when chromium, chromium-driver or
selenium is not installed (scripts/install-deps installs them)."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelweb_harness import Rack, Zelweb  # noqa: E402

CHROMEDRIVER = "/usr/bin/chromedriver"
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed (scripts/install-deps installs it)")
    sys.exit(77)
if not shutil.which("chromium") or not os.path.exists(CHROMEDRIVER):
    print("chromium or chromium-driver is not installed (scripts/install-deps installs them)")
    sys.exit(77)

AXE_CORE = os.environ.get("AXE_CORE", "")
WAIT_S = 10
PHONE = (390, 844)
DESKTOP = (1280, 1000)


def start_browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     f"--window-size={DESKTOP[0]},{DESKTOP[1]}"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def check_accessibility(test, browser):
    """No violation axe-core finds in the page as it is, at desktop and
    phone widths."""
    if not os.path.exists(AXE_CORE):
        test.skipTest(f"axe-core is not at {AXE_CORE!r} (scripts/install-axe-core installs it)")
    with open(AXE_CORE) as file:
        axe = file.read()
    for size in (DESKTOP, PHONE):
        browser.set_window_size(*size)
        browser.execute_script(axe)
        result = browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations));")
        described = [f"{v['id']}: {v['help']} ({len(v['nodes'])}: {v['nodes'][0]['target']})" for v in result]
        test.assertEqual(described, [], f"at {size}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def setUp(self):
        self.rack = Rack()
        self.web = Zelweb(self.rack)
        self.browser.set_window_size(*DESKTOP)
        self.browser.get(self.web.url)
        self.until(lambda _: self.attribute("[data-connection]", "data-connection") == "live", "the page never went live")
        self.until(lambda _: self.browser.find_elements(By.CSS_SELECTOR, '.ch[data-slot="1"][data-level]'),
                   "the rack never showed")

    def tearDown(self):
        self.web.stop()
        self.rack.close()

    # What an operator does and sees.
    def until(self, condition, message, timeout=WAIT_S):
        return WebDriverWait(self.browser, timeout).until(condition, message)

    def attribute(self, selector, name):
        found = self.browser.find_elements(By.CSS_SELECTOR, selector)
        return found[0].get_attribute(name) if found else None

    def control(self, control_id):
        return self.browser.find_element(By.CSS_SELECTOR, f'[data-control="{control_id}"]')

    def type_into(self, control_id, text):
        field = self.control(control_id)
        field.clear()
        field.send_keys(text)

    def field(self, control_id):
        return self.control(control_id).get_attribute("value")

    def dismiss_boxes(self):
        """The texts of the boxes shown, one after another, each dismissed with OK."""
        texts = []
        while True:
            try:
                self.until(lambda _: self.browser.find_element(By.ID, "message").get_attribute("open") is not None,
                           "no box", timeout=1 if texts else WAIT_S)
            except Exception:
                return texts
            box = self.browser.find_element(By.CSS_SELECTOR, '[role="alertdialog"]')
            self.assertEqual(box.find_element(By.TAG_NAME, "h2").text, "Ostrel")
            texts.append(box.find_element(By.ID, "message-text").text)
            shown = box.get_attribute("data-shown")
            box.find_element(By.ID, "message-ok").click()
            self.until(lambda _: box.get_attribute("open") is None or box.get_attribute("data-shown") != shown,
                       "the box stayed")

    def channel(self, slot, kind, channel):
        return f'[data-slot="{slot}"][data-kind="{kind}"][data-channel="{channel}"]'

    # The panel.
    def test_panel_reads_and_writes_as_the_desktop_does(self):
        self.rack.zelsim("set-di", 1, "0x5")
        self.type_into(1018, "1")
        self.type_into(1000, "16")
        self.type_into(1001, "16")
        self.control(1015).click()
        self.until(lambda _: self.field(1002) == "5", "DI Value never showed 5")
        self.assertEqual([self.field(i) for i in (1013, 1003, 1009, 1005, 1014)], ["0x5", "5", "0x5", "0", "0x0"])

        self.type_into(1008, "ff")
        self.control(1017).click()
        self.until(lambda _: self.rack.get(1)["do"] == "0xff", "the write never reached the module")
        self.assertEqual(self.dismiss_boxes(), [])

        self.control(1016).click()
        self.until(lambda _: self.field(1003) == "0", "the clear never reset the latch fields")
        self.assertEqual(self.field(1009), "0x5")
        self.assertEqual(self.rack.get(1)["di_high"], "0x0")

    def test_panel_shows_each_error_box_in_turn(self):
        self.type_into(1018, "3")
        self.type_into(1000, "16")
        self.type_into(1001, "16")
        self.control(1015).click()
        self.assertEqual(self.dismiss_boxes(),
                         ["Read DIO error", "Read DIO Hight Latcherror", "Read DIO Low Latch error"])
        self.assertEqual(self.field(1002), "")
        self.type_into(1008, "123456789")
        self.control(1017).click()
        self.assertEqual(self.dismiss_boxes(), ["DO value out of range"])

    def test_panel_works_from_the_keyboard_with_visible_focus(self):
        self.rack.zelsim("set-di", 1, "0x6")
        active = lambda: self.browser.switch_to.active_element  # noqa: E731
        self.assertEqual(active().get_attribute("data-control"), "1000", "the cursor is not in Total DO Channel")
        active().send_keys("16")
        self.type_into(1001, "16")
        self.type_into(1018, "1")
        for _ in range(40):
            if active().get_attribute("data-control") == "1015":
                break
            active().send_keys(Keys.TAB)
        self.assertEqual(active().get_attribute("data-control"), "1015", "Tab never reached Read DIO and Latch Value")
        outline = self.browser.execute_script("return getComputedStyle(document.activeElement).outlineStyle")
        self.assertNotEqual(outline, "none", "the focused button shows no focus")
        active().send_keys(Keys.ENTER)
        self.until(lambda _: self.field(1002) == "6", "Enter on the button never read")
        self.type_into(1018, "3")
        self.control(1017).send_keys(Keys.SPACE)
        self.until(lambda _: self.browser.find_element(By.ID, "message").get_attribute("open") is not None, "no box")
        self.assertEqual(active().get_attribute("id"), "message-ok")
        active().send_keys(Keys.ENTER)
        self.until(lambda _: self.browser.find_element(By.ID, "message").get_attribute("open") is None, "box stayed")

    # The rack, live.
    def test_inputs_set_outside_show_with_their_latches(self):
        self.rack.zelsim("set-di", 1, "0x4")
        rose = self.channel(1, "di", 3)
        self.until(lambda _: self.attribute(rose, "data-level") == "1", "DI 3 never showed on")
        self.assertEqual((self.attribute(rose, "data-high"), self.attribute(rose, "data-low")), ("1", "0"))
        self.rack.zelsim("set-di", 1, "0x0")
        self.until(lambda _: self.attribute(rose, "data-low") == "1", "DI 3's fall never latched")
        self.assertEqual(self.attribute(rose, "data-level"), "0")
        self.browser.find_element(By.CSS_SELECTOR, '.slot[data-slot="1"] button.clear').click()
        self.until(lambda _: self.rack.get(1)["di_low"] == "0x0", "Clear latches never cleared")
        self.until(lambda _: self.attribute(rose, "data-high") == "0", "the cleared latch still shows")

    def test_a_click_on_an_output_writes_it(self):
        output = self.channel(1, "do", 4)
        self.browser.find_element(By.CSS_SELECTOR, output).click()
        self.until(lambda _: self.rack.get(1)["do"] == "0x8", "the click never reached the module")
        self.until(lambda _: self.attribute(output, "data-level") == "1", "DO 4 never showed on")
        self.browser.find_element(By.CSS_SELECTOR, output).click()
        self.until(lambda _: self.rack.get(1)["do"] == "0x0", "the second click never turned it off")

    def test_lost_connection_shows_and_recovers_with_the_rack_as_it_is(self):
        port = self.web.port
        self.web.stop()
        self.until(lambda _: self.attribute("[data-connection]", "data-connection") == "lost", "the loss never showed")
        self.rack.zelsim("set-di", 1, "0x1")
        self.web = Zelweb(self.rack, listen=f"127.0.0.1:{port}")
        self.until(lambda _: self.attribute("[data-connection]", "data-connection") == "live", "it never came back",
                   timeout=10)
        self.until(lambda _: self.attribute(self.channel(1, "di", 1), "data-level") == "1",
                   "the change made meanwhile never showed")

    def test_timing_view_draws_a_pulse(self):
        self.rack.zelsim("pulse-di", 1, "0x2")
        pulse = 'svg g[data-kind="di"][data-channel="2"] .edge[data-pulse="1"]'
        self.until(lambda _: self.browser.find_elements(By.CSS_SELECTOR, pulse), "the pulse was never drawn")
        self.assertEqual(self.attribute(self.channel(1, "di", 2), "data-level"), "0")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, 'svg g[data-kind="di"][data-channel="1"] .edge'),
                         [])
        span = lambda: self.browser.find_element(By.ID, "timing-span").text  # noqa: E731
        self.assertEqual(span(), "30 s shown, live")
        self.browser.find_element(By.ID, "timing-zoom-in").click()
        self.assertEqual(span(), "10 s shown, live")
        self.browser.find_element(By.ID, "timing-earlier").click()
        self.assertEqual(span(), "10 s shown")
        self.assertEqual(self.attribute("#timing-live", "aria-pressed"), "false")
        self.browser.find_element(By.ID, "timing-live").click()
        self.assertEqual(self.attribute("#timing-live", "aria-pressed"), "true")

    # Accessibility, at both widths.
    def test_no_accessibility_violations(self):
        self.rack.zelsim("set-di", 1, "0x3")
        self.until(lambda _: self.attribute(self.channel(1, "di", 1), "data-level") == "1", "the rack never showed")
        check_accessibility(self, self.browser)


class Login(unittest.TestCase):
    """Users on loopback: the login form, the session cookie, the rights."""

    def setUp(self):
        self.rack = Rack()
        self.web = Zelweb(self.rack, 'users_file = "USERS"\n',
                          [("ann", "ann's long password", False), ("guard", "guard's long password", True)])
        self.browser = start_browser()
        self.browser.get(self.web.url)

    def tearDown(self):
        self.browser.quit()
        self.web.stop()
        self.rack.close()

    def log_in(self, name, password):
        self.browser.find_element(By.ID, "login-user").send_keys(name)
        self.browser.find_element(By.ID, "login-password").send_keys(password)
        self.browser.find_element(By.CSS_SELECTOR, "#login-form button").click()
        WebDriverWait(self.browser, 10).until(
            lambda _: self.browser.find_element(By.ID, "login-state").text.startswith("Logged in as"),
            "the login never took")

    def output(self, channel):
        return self.browser.find_element(By.CSS_SELECTOR, f'[data-slot="1"][data-kind="do"][data-channel="{channel}"]')

    def test_writes_after_login_until_logout(self):
        WebDriverWait(self.browser, WAIT_S).until(lambda _: self.output(1).get_attribute("data-level"), "no rack")
        self.assertFalse(self.output(1).is_enabled())
        self.log_in("ann", "ann's long password")
        WebDriverWait(self.browser, WAIT_S).until(lambda _: self.output(1).is_enabled(), "DO 1 stayed disabled")
        self.output(1).click()
        WebDriverWait(self.browser, WAIT_S).until(lambda _: self.rack.get(1)["do"] == "0x1", "the write never came")
        self.browser.find_element(By.ID, "logout").click()
        WebDriverWait(self.browser, WAIT_S).until(lambda _: not self.output(1).is_enabled(), "DO 1 stayed enabled")
        self.assertIn("login of ann from 127.0.0.1:", self.web.log_text())

    def test_a_read_only_user_may_only_look(self):
        WebDriverWait(self.browser, WAIT_S).until(lambda _: self.output(1).get_attribute("data-level"), "no rack")
        check_accessibility(self, self.browser)
        self.browser.set_window_size(*DESKTOP)
        self.log_in("guard", "guard's long password")
        self.assertIn("may only look", self.browser.find_element(By.ID, "login-state").text)
        self.assertFalse(self.output(1).is_enabled())


class Bridged(unittest.TestCase):
    """A slot bridged through the real zelbridge to the pymodbus test device."""

    def setUp(self):
        self.rack = Rack()
        port = free_port()
        self.device = subprocess.Popen(["/usr/bin/python3", os.environ["MODBUS_DEVICE"], "tcp", str(port), "1"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.device.stdout.readline().strip(), "ready")
        rack_file = os.path.join(self.rack.folder, "rack.toml")
        with open(rack_file, "w") as file:
            file.write(f'[slot.4]\ntransport = "tcp"\nhost = "127.0.0.1"\nport = {port}\nunit = 1\n'
                       "di_channels = 8\ndo_channels = 8\npoll_ms = 50\ntimeout_ms = 200\n")
        os.chmod(rack_file, 0o600)
        self.bridge = subprocess.Popen([os.environ["ZELBRIDGE"], "--rack", rack_file], env=self.rack.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.web = Zelweb(self.rack)
        self.browser = start_browser()

    def tearDown(self):
        self.browser.quit()
        self.web.stop()
        for process in (self.bridge, self.device):
            if process.poll() is None:
                process.kill()
            process.wait()
        self.device.stdin.close()
        self.device.stdout.close()
        self.rack.close()

    def test_a_device_that_stops_shows_down(self):
        self.browser.get(self.web.url)
        box = '.slot[data-slot="4"]'
        link = lambda: (self.browser.find_elements(By.CSS_SELECTOR, box) or [None])[0]  # noqa: E731
        WebDriverWait(self.browser, 10).until(lambda _: link() and link().get_attribute("data-link") == "up",
                                              "the bridged slot never showed up")
        self.browser.find_element(By.CSS_SELECTOR, '[data-slot="4"][data-kind="do"][data-channel="2"]').click()
        WebDriverWait(self.browser, WAIT_S).until(lambda _: self.rack.get(4).get("do") == "0x2",
                                                  "the confirmed write never reached the slot")
        self.device.stdin.write("refuse-writes on\n")
        self.device.stdin.flush()
        self.assertEqual(self.device.stdout.readline().strip(), "ok")
        self.browser.find_element(By.CSS_SELECTOR, '[data-slot="4"][data-kind="do"][data-channel="3"]').click()
        WebDriverWait(self.browser, 10).until(
            lambda _: link().find_element(By.CSS_SELECTOR, ".status").text == "not confirmed",
            "the refused write never showed not confirmed")
        self.assertEqual(self.rack.get(4).get("do"), "0x2")
        self.device.kill()
        WebDriverWait(self.browser, 10).until(lambda _: link().get_attribute("data-link") == "down",
                                              "the stopped device never showed down")
        self.assertIn("link down", link().text)
        self.browser.find_element(By.CSS_SELECTOR, '[data-slot="4"][data-kind="do"][data-channel="1"]').click()
        WebDriverWait(self.browser, 10).until(
            lambda _: link().find_element(By.CSS_SELECTOR, ".status").text != "", "the refused write said nothing")


if __name__ == "__main__":
    unittest.main(verbosity=2)
