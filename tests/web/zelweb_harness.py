"""What the tests of the real zelweb share: a temporary backplane, zelsim
on it, zelweb started on a free loopback port with a configuration and
users of the test's own, HTTP requests as a browser makes them, and a
small WebSocket reader for the push channel.

The programs come from the environment: ZELWEB, ZELSIM, ZELBRIDGE (paths),
MODBUS_DEVICE (the pymodbus test device's script). Every wait is bounded,
and every process a test starts is stopped when it ends.
"""

import base64
import http.client
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

ZELWEB = os.environ["ZELWEB"]
ZELSIM = os.environ["ZELSIM"]


def wait_for(condition, timeout=5.0, step=0.02):
    """Whether the condition became true within the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


class Rack:
    """A fresh backplane in a folder of its own, and zelsim on it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zelweb-test-")
        os.chmod(self.folder, 0o700)
        self.env = dict(os.environ, ZELSDK_BACKPLANE=os.path.join(self.folder, "backplane"))
        self.zelsim("reset")

    def zelsim(self, *args):
        done = subprocess.run([ZELSIM, *map(str, args)], env=self.env, capture_output=True, text=True, timeout=10)
        if done.returncode != 0:
            raise AssertionError(f"zelsim {' '.join(map(str, args))}: {done.stderr}")
        return done.stdout

    def get(self, slot):
        """zelsim get SLOT as a dict: {"di": "0x5", ...}."""
        return dict(pair.split("=", 1) for pair in self.zelsim("get", slot).split() if "=" in pair)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class Zelweb:
    """The real zelweb on the rack, listening where the configuration says
    (a free port on loopback unless the test names one)."""

    def __init__(self, rack, config=None, users=(), listen="127.0.0.1:0"):
        self.rack = rack
        self.config_path = None
        args = [ZELWEB, "--listen", listen]
        if config is not None:
            self.config_path = os.path.join(rack.folder, "web.toml")
            with open(self.config_path, "w") as file:
                file.write(config.replace("USERS", os.path.join(rack.folder, "web.users")))
            os.chmod(self.config_path, 0o600)
            args += ["--config", self.config_path]
            for name, password, read_only in users:
                self.passwd(name, password, read_only)
        self.log_path = os.path.join(rack.folder, "zelweb.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(args, env=rack.env, stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        self.first_line = self.process.stdout.readline() if ready else ""
        if "serving backplane" not in self.first_line:
            self.stop()
            raise AssertionError(f"zelweb did not start: {self.first_line!r} {self.log_text()}")
        self.url = self.first_line.split(" at ")[1].split()[0]
        self.host = self.url.split("//")[1].rstrip("/")
        self.port = int(self.host.rsplit(":", 1)[1])

    def passwd(self, name, password, read_only=False):
        args = [ZELWEB, "passwd", "--config", self.config_path] + (["--read-only"] if read_only else []) + [name]
        done = subprocess.run(args, env=self.rack.env, input=f"{password}\n{password}\n", capture_output=True,
                              text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"zelweb passwd {name}: {done.stderr}")

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path) as file:
            return file.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        self.process.stdout.close()
        return self.process.returncode

    def request(self, method, path, body=None, headers=None, origin=True, cookie=None):
        """(status, headers, body) of one request on a connection of its own;
        JSON bodies are sent as the page sends them, with the page's Origin."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        sent = dict(headers or {})
        sent.setdefault("Host", self.host)
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            sent.setdefault("Content-Type", "application/json")
        if origin is True:
            sent.setdefault("Origin", f"http://{self.host}")
        elif origin:
            sent["Origin"] = origin
        if cookie:
            sent["Cookie"] = f"zelweb_session={cookie}"
        try:
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def login(self, name, password):
        """The session token of a good login, else None."""
        status, headers, _ = self.request("POST", "/api/login", {"user": name, "password": password})
        if status != 200:
            return None
        cookie = headers["Set-Cookie"]
        return cookie.split(";")[0].split("=", 1)[1]


class PushReader:
    """The push channel as a page opens it, read frame by frame. rcvbuf
    makes a small receive buffer, for a reader that stalls."""

    def __init__(self, zelweb, origin=None, rcvbuf=None):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.socket.settimeout(10)
        self.socket.connect(("127.0.0.1", zelweb.port))
        key = base64.b64encode(os.urandom(16)).decode()
        origin = origin or f"http://{zelweb.host}"
        self.socket.sendall((f"GET /ws HTTP/1.1\r\nHost: {zelweb.host}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                             f"Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.socket.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.status = int(head.split(b" ")[1]) if head else 0

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ConnectionError("the push channel was closed")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def _frame(self):
        """(fin, opcode, payload) of the next frame."""
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = int.from_bytes(self._take(2), "big")
        elif length == 127:
            length = int.from_bytes(self._take(8), "big")
        return first & 0x80, first & 0x0F, self._take(length)

    def message(self):
        """The next text message as JSON, its fragments joined (pings are
        skipped)."""
        text = b""
        while True:
            fin, opcode, payload = self._frame()
            if opcode == 0x8:
                raise ConnectionError("the push channel was closed")
            if opcode in (0x0, 0x1):
                text += payload
                if fin:
                    return json.loads(text)

    def until(self, condition, timeout=5.0):
        """The first message the condition holds for, within the timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.socket.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                message = self.message()
            except socket.timeout:
                break
            if condition(message):
                return message
        return None

    def close(self):
        self.socket.close()


def slot_of(message, slot):
    """The slot in the message; {} when the message does not name it."""
    return next((entry for entry in message["slots"] if entry["slot"] == slot), {})
