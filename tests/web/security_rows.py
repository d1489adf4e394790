#!/usr/bin/python3
"""zelweb's security over HTTP, against the real zelweb on a temporary
backplane: who may write, from where, with which request; what reaches the
file system; the bounds of size and number; and a client that never reads.
Each row checks the answer and what zelsim says of the rack after it."""

import os
import resource
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelweb_harness import PushReader, Rack, Zelweb, slot_of, wait_for  # noqa: E402

EXPOSED = 'listen = "0.0.0.0:8080"\nallow_plaintext = true\nusers_file = "USERS"\n'
USERS = [("ann", "ann's long password", False), ("viewer", "viewer's long password", True)]
DO_ON = {"slot": 1, "channel": 1, "level": 1}


class Served(unittest.TestCase):
    """One zelweb for the class's rows, on a rack reset before each row."""

    CONFIG = None
    LISTEN = "127.0.0.1:0"

    @classmethod
    def setUpClass(cls):
        cls.rack = Rack()
        cls.web = Zelweb(cls.rack, cls.CONFIG, USERS if cls.CONFIG else (), listen=cls.LISTEN)

    @classmethod
    def tearDownClass(cls):
        cls.web.stop()
        cls.rack.close()

    def setUp(self):
        self.rack.zelsim("reset")


class Exposed(Served):
    """Beyond loopback (0.0.0.0, reached here through 127.0.0.1) with users."""

    CONFIG = EXPOSED
    LISTEN = "0.0.0.0:0"

    def test_no_login_no_write(self):
        for path, body in [("/api/output", DO_ON), ("/api/clear", {"slot": 1}),
                           ("/api/panel", {"button": 1017, "fields": {"1018": "1", "1000": "16", "1008": "ff"}})]:
            status, _, _ = self.web.request("POST", path, body)
            self.assertEqual(status, 401, path)
        self.assertEqual(self.rack.get(1)["do"], "0x0")
        # Looking needs no login.
        status, _, body = self.web.request("POST", "/api/panel",
                                           {"button": 1015, "fields": {"1018": "1", "1000": "16", "1001": "16"}})
        self.assertEqual(status, 200, body)

    def test_wrong_password_is_refused_and_slowed(self):
        self.assertIsNone(self.web.login("ann", "not ann's password"))
        status, headers, _ = self.web.request("POST", "/api/login", {"user": "ann", "password": "ann's long password"})
        self.assertEqual(status, 429)
        self.assertIn("Retry-After", headers)
        self.assertTrue(wait_for(lambda: self.web.login("ann", "ann's long password"), timeout=10, step=0.25))
        self.assertIn("failed: wrong user or password", self.web.log_text())

    def test_read_only_user_looks_but_does_not_write(self):
        token = wait_for(lambda: self.web.login("viewer", "viewer's long password"), timeout=10, step=0.25)
        self.assertTrue(token)
        status, _, body = self.web.request("POST", "/api/output", DO_ON, cookie=token)
        self.assertEqual(status, 403, body)
        self.assertEqual(self.rack.get(1)["do"], "0x0")
        status, _, body = self.web.request("GET", "/api/session", cookie=token)
        self.assertIn(b'"can_write":false', body)

    def test_login_writes_until_logout(self):
        token = wait_for(lambda: self.web.login("ann", "ann's long password"), timeout=10, step=0.25)
        self.assertTrue(token)
        status, _, body = self.web.request("POST", "/api/output", DO_ON, cookie=token)
        self.assertEqual((status, body), (200, b'{"done":true}'))
        self.assertEqual(self.rack.get(1)["do"], "0x1")
        self.assertEqual(self.web.request("POST", "/api/logout", {}, cookie=token)[0], 200)
        status, _, _ = self.web.request("POST", "/api/clear", {"slot": 1}, cookie=token)
        self.assertEqual(status, 401)
        self.assertEqual(self.rack.get(1)["do_high"], "0x1")
        log = self.web.log_text()
        self.assertIn("ann from 127.0.0.1:", log)
        self.assertIn("slot 1 DO 1 set to 1: done", log)
        self.assertNotIn("long password", log)
        self.assertNotIn(token, log)

    def test_login_cookie_is_kept_from_scripts_and_other_sites(self):
        status, headers, _ = wait_for(lambda: (lambda answer: answer if answer[0] == 200 else None)(
            self.web.request("POST", "/api/login", {"user": "ann", "password": "ann's long password"})),
            timeout=10, step=0.25)
        for attribute in ("HttpOnly", "Secure", "SameSite=Strict", "Path=/", "Max-Age="):
            self.assertIn(attribute, headers["Set-Cookie"])


class Loopback(Served):
    """Without configuration: loopback, read-write, without login."""

    def test_first_line_says_how_it_serves(self):
        self.assertIn("no configuration: loopback only, read-write, without login", self.web.first_line)

    def test_cross_site_requests_cannot_write(self):
        rows = [("other site", {"Origin": "http://evil.example"}), ("no origin", {}),
                ("rebinding host", {"Origin": "http://evil.example:80", "Host": "evil.example:80"}),
                ("form post", {"Content-Type": "application/x-www-form-urlencoded"})]
        for name, headers in rows:
            sent = {"Content-Type": "application/json", **headers}
            status, _, _ = self.web.request("POST", "/api/output", '{"slot":1,"channel":1,"level":1}',
                                            headers=sent, origin=headers.get("Origin", False) or None)
            self.assertIn(status, (403, 415), name)
        self.assertEqual(self.rack.get(1)["do"], "0x0")
        self.assertEqual(self.web.request("POST", "/api/output", DO_ON)[0], 200)
        self.assertEqual(self.rack.get(1)["do"], "0x1")

    def test_cross_site_push_channel_is_refused(self):
        other = PushReader(self.web, origin="http://evil.example")
        self.assertEqual(other.status, 403)
        other.close()
        same = PushReader(self.web)
        self.assertEqual(same.status, 101)
        self.assertEqual(same.message()["type"], "hello")
        same.close()

    def test_no_write_by_get(self):
        for path in ("/api/output?slot=1&channel=1&level=1", "/api/clear?slot=1", "/api/login"):
            self.assertIn(self.web.request("GET", path)[0], (404, 405), path)
        self.assertEqual(self.rack.get(1)["do"], "0x0")

    def test_paths_never_reach_the_file_system(self):
        for path in ("/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
                     "/%252e%252e/etc/passwd", "//etc/passwd", "/.%00./etc/passwd", "/etc/passwd",
                     "/index.html/../../../etc/passwd"):
            with socket.create_connection(("127.0.0.1", self.web.port), timeout=5) as raw:
                raw.sendall(f"GET {path} HTTP/1.1\r\nHost: {self.web.host}\r\nConnection: close\r\n\r\n".encode())
                answer = b""
                while chunk := raw.recv(65536):
                    answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.1 404") or answer.startswith(b"HTTP/1.1 400"), (path, answer))
            self.assertNotIn(b"root:", answer)

    def test_every_answer_carries_the_security_headers(self):
        for method, path in (("GET", "/"), ("GET", "/api/rack"), ("GET", "/nothing"), ("POST", "/api/nothing")):
            _, headers, _ = self.web.request(method, path, {} if method == "POST" else None)
            self.assertIn("default-src 'none'", headers.get("Content-Security-Policy", ""), path)
            self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"])
            self.assertEqual(headers.get("X-Content-Type-Options"), "nosniff")
            self.assertEqual(headers.get("X-Frame-Options"), "DENY")

    def test_oversized_headers_and_bodies(self):
        status, _, _ = self.web.request("GET", "/", headers={"X-Filler": "x" * 9000})
        self.assertEqual(status, 431)
        status, _, _ = self.web.request("POST", "/api/output", '{"slot":1,' + " " * 20000 + '"channel":1,"level":1}',
                                        headers={"Content-Type": "application/json"})
        self.assertEqual(status, 413)
        self.assertEqual(self.rack.get(1)["do"], "0x0")
        self.assertEqual(self.web.request("GET", "/api/rack")[0], 200)


class Crowds(unittest.TestCase):
    """A thousand connections at once, and a client that never reads."""

    def setUp(self):
        self.rack = Rack()
        self.web = Zelweb(self.rack, "max_clients = 64\n")

    def tearDown(self):
        self.web.stop()
        self.rack.close()

    def test_a_thousand_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        sockets = []
        try:
            for _ in range(1000):
                sockets.append(socket.create_connection(("127.0.0.1", self.web.port), timeout=5))
            refused = 0
            for each in sockets[100:]:
                each.settimeout(5)
                try:
                    refused += each.recv(64).startswith(b"HTTP/1.1 503")
                except OSError:
                    refused += 1
            self.assertEqual(refused, 900)
        finally:
            for each in sockets:
                each.close()
        self.assertTrue(wait_for(lambda: self.web.request("GET", "/api/rack")[0] == 200, timeout=10))
        self.assertIsNone(self.web.process.poll())

    def test_a_client_that_never_reads_holds_up_nobody(self):
        stalled = PushReader(self.web, rcvbuf=4096)
        self.assertEqual(stalled.status, 101)
        watcher = PushReader(self.web)
        seen = []
        reading = threading.Thread(target=lambda: watcher.until(
            lambda message: seen.append(slot_of(message, 1).get("di")) or seen[-1] == 0xffff, timeout=60))
        reading.start()
        # Changes of every input and output, the latches cleared so that
        # each shows as edges, until the stalled reader is let go (its
        # messages wait 10 s at most): every write is answered meanwhile,
        # and the watcher sees the last change.
        deadline = time.monotonic() + 40
        round = 0
        while not self._closed(stalled):
            self.assertLess(time.monotonic(), deadline, "the stalled reader was kept")
            for channel in range(1, 17):
                self.assertEqual(self.web.request("POST", "/api/output", {"slot": 1, "channel": channel,
                                                                           "level": round % 2})[0], 200)
            self.rack.zelsim("set-di", 1, 0xffff if round % 2 else 0)
            self.assertEqual(self.web.request("POST", "/api/clear", {"slot": 1})[0], 200)
            round += 1
        self.rack.zelsim("set-di", 1, 0xffff)
        reading.join()
        self.assertEqual(seen[-1], 0xffff)
        stalled.close()
        watcher.close()

    @staticmethod
    def _closed(reader):
        """Whether zelweb closed the connection, told by its TCP state
        without reading anything of it."""
        established = 1
        return reader.socket.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != established

if __name__ == "__main__":
    unittest.main(verbosity=2)
