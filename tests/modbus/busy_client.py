#!/usr/bin/python3
"""A client that keeps the server busy, for the test of clients at once.

Usage: busy_client.py PORT UNIT ROUNDS

Each round writes a new DO word to holding registers 0-1 of the unit and
reads it back as coils and as input registers; exits 1 at the first reply
that is missing or does not show what was written.
"""

import sys

from pymodbus.client import ModbusTcpClient


def main():
    port, unit, rounds = (int(v) for v in sys.argv[1:4])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0)
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 1
    for round_number in range(rounds):
        word = (round_number * 2654435761) & 0xFFFF
        written = client.write_registers(0, [0, word], slave=unit)
        coils = client.read_coils(0, 16, slave=unit)
        registers = client.read_input_registers(0, 4, slave=unit)
        if written.isError() or coils.isError() or registers.isError():
            print(f"round {round_number}: error reply", file=sys.stderr)
            return 1
        read_back = sum(int(bit) << n for n, bit in enumerate(coils.bits[:16]))
        if read_back != word or registers.registers[3] != word:
            print(f"round {round_number}: wrote {word:#x}, read {read_back:#x}", file=sys.stderr)
            return 1
    client.close()
    print(f"{rounds} rounds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
