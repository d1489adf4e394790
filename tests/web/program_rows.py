#!/usr/bin/python3
"""zelweb as a program: its configuration checked and refused, passwd, one
zelweb per backplane, how it stops, and TLS with a certificate made here
by openssl."""

import http.client
import os
import ssl
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelweb_harness import ZELWEB, Rack, Zelweb, wait_for  # noqa: E402


def run(rack, *args, stdin=""):
    return subprocess.run([ZELWEB, *args], env=rack.env, input=stdin, capture_output=True, text=True, timeout=30)


def write_private(path, text, mode=0o600):
    with open(path, "w") as file:
        file.write(text)
    os.chmod(path, mode)


class Program(unittest.TestCase):
    def setUp(self):
        self.rack = Rack()
        self.config = os.path.join(self.rack.folder, "web.toml")
        self.users = os.path.join(self.rack.folder, "web.users")

    def tearDown(self):
        self.rack.close()

    def test_check_names_the_line_of_a_refused_key(self):
        write_private(self.config, '\nlisten = "0.0.0.0:8080"\n')
        done = run(self.rack, "--check", self.config)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, f"zelweb: {self.config}:2: listening on 0.0.0.0:8080, beyond loopback, needs "
                                      "TLS (tls_cert and tls_key), or allow_plaintext = true\n")
        write_private(self.config, 'listen = "127.0.0.1:8081"\n', mode=0o622)
        self.assertIn("is writable by others", run(self.rack, "--check", self.config).stderr)
        write_private(self.config, 'listen = "127.0.0.1:8081"\n')
        done = run(self.rack, "--check", self.config)
        self.assertEqual((done.returncode, done.stdout),
                         (0, f"{self.config}: listen 127.0.0.1:8081, read-write without login, loopback only, "
                             "no errors\n"))

    def test_passwd_asks_twice_and_keeps_only_a_hash(self):
        write_private(self.config, f'users_file = "{self.users}"\n')
        for stdin, problem in (("long enough one\nlong enough two\n", "the two passwords differ"),
                               ("short\nshort\n", "at least 8 characters"), ("", "no password was given")):
            done = run(self.rack, "passwd", "--config", self.config, "ann", stdin=stdin)
            self.assertEqual(done.returncode, 2, stdin)
            self.assertIn(problem, done.stderr)
        self.assertFalse(os.path.exists(self.users))
        done = run(self.rack, "passwd", "--config", self.config, "--read-only", "ann",
                   stdin="long enough one\nlong enough one\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(os.stat(self.users).st_mode & 0o777, 0o600)
        with open(self.users) as file:
            text = file.read()
        self.assertIn("ann:ro:$argon2id$", text)
        self.assertNotIn("long enough", text)
        os.chmod(self.users, 0o644)
        done = run(self.rack, "--check", self.config)
        self.assertEqual(done.returncode, 2)
        self.assertIn(f"{self.config}:1: users_file {self.users} is readable by others", done.stderr)

    def test_one_zelweb_per_backplane_and_how_it_stops(self):
        first = Zelweb(self.rack)
        second = run(self.rack, "--listen", "127.0.0.1:0")
        self.assertEqual(second.returncode, 1)
        self.assertIn(f"is already shown by zelweb pid {first.process.pid}", second.stderr)
        self.assertEqual(first.stop(), 0)

        again = Zelweb(self.rack)
        os.remove(self.rack.env["ZELSDK_BACKPLANE"])
        self.assertTrue(wait_for(lambda: again.process.poll() is not None, timeout=10))
        self.assertEqual(again.stop(), 1)
        self.assertIn("was removed; stopping", again.log_text())


class Tls(unittest.TestCase):
    """Beyond loopback over TLS, with a self-signed certificate for 127.0.0.1."""

    @classmethod
    def setUpClass(cls):
        cls.rack = Rack()
        cert = os.path.join(cls.rack.folder, "web.crt")
        key = os.path.join(cls.rack.folder, "web.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        os.chmod(key, 0o600)
        cls.web = Zelweb(cls.rack, f'tls_cert = "{cert}"\ntls_key = "{key}"\nusers_file = "USERS"\n',
                         [("ann", "ann's long password", False)], listen="0.0.0.0:0")
        cls.context = ssl.create_default_context(cafile=cert)

    @classmethod
    def tearDownClass(cls):
        cls.web.stop()
        cls.rack.close()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPSConnection("127.0.0.1", self.web.port, context=self.context, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_serves_over_tls_only(self):
        self.assertTrue(self.web.url.startswith("https://"))
        status, headers, body = self.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn("max-age=", headers["Strict-Transport-Security"])
        with self.assertRaises(Exception):
            self.web.request("GET", "/")

    def test_login_and_write_over_tls_need_the_https_origin(self):
        origin = f"https://127.0.0.1:{self.web.port}"
        login = '{"user":"ann","password":"ann\'s long password"}'
        plain = {"Content-Type": "application/json", "Origin": f"http://127.0.0.1:{self.web.port}"}
        self.assertEqual(self.request("POST", "/api/login", login, plain)[0], 403)
        status, headers, _ = self.request("POST", "/api/login", login, {**plain, "Origin": origin})
        self.assertEqual(status, 200)
        cookie = headers["Set-Cookie"].split(";")[0]
        status, _, _ = self.request("POST", "/api/output", '{"slot":1,"channel":2,"level":1}',
                                    {**plain, "Origin": origin, "Cookie": cookie})
        self.assertEqual(status, 200)
        self.assertEqual(self.rack.get(1)["do"], "0x2")


if __name__ == "__main__":
    unittest.main(verbosity=2)
