#!/usr/bin/python3
"""Back-to-back coil writes through a Modbus TCP server, for zelbridge's tests.

Usage: coil_writes.py PORT UNIT COUNT

Writes coil 0 of the unit on and off in turn, COUNT times, each write sent
as soon as the one before is answered, and prints how many were answered
with an error ("N failed").
"""

import sys

from pymodbus.client import ModbusTcpClient


def main():
    port, unit, count = (int(v) for v in sys.argv[1:4])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=5, retries=0)
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 1
    failed = sum(client.write_coil(0, write % 2 == 0, slave=unit).isError() for write in range(count))
    client.close()
    print(f"{failed} failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
