#!/usr/bin/python3
"""One Modbus TCP request through pymodbus, for the server's tests.

Usage: modbus_client.py [--from-port] PORT UNIT OPERATION ADDRESS [COUNT | VALUE...]

Prints the values read (bits as 0/1, registers in decimal), "ok" for a
write, or "exception N" for an exception reply; exits 1 when no reply came.
With --from-port, first prints "from PORT", the local port of its
connection, for a test that looks for it where the server recorded it.
"""

import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse


def request(client, unit, operation, address, args):
    if operation == "read-coils":
        return client.read_coils(address, args[0], slave=unit)
    if operation == "read-discrete-inputs":
        return client.read_discrete_inputs(address, args[0], slave=unit)
    if operation == "read-holding":
        return client.read_holding_registers(address, args[0], slave=unit)
    if operation == "read-input":
        return client.read_input_registers(address, args[0], slave=unit)
    if operation == "write-coil":
        return client.write_coil(address, bool(args[0]), slave=unit)
    if operation == "write-coils":
        return client.write_coils(address, [bool(v) for v in args], slave=unit)
    if operation == "write-register":
        return client.write_register(address, args[0], slave=unit)
    if operation == "write-registers":
        return client.write_registers(address, args, slave=unit)
    raise SystemExit(f"unknown operation {operation}")


def main():
    argv = sys.argv[1:]
    from_port = argv[:1] == ["--from-port"]
    if from_port:
        argv = argv[1:]
    port, unit, operation, address = argv[:4]
    args = [int(v, 0) for v in argv[4:]]
    client = ModbusTcpClient("127.0.0.1", port=int(port), timeout=2, retries=0)
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 1
    if from_port:
        print(f"from {client.socket.getsockname()[1]}")
    try:
        reply = request(client, int(unit), operation, int(address, 0), args)
    finally:
        client.close()
    if isinstance(reply, ExceptionResponse):
        print(f"exception {reply.exception_code}")
    elif reply is None or reply.isError():
        print(f"no reply: {reply}", file=sys.stderr)
        return 1
    elif operation.startswith("read-coils") or operation == "read-discrete-inputs":
        print(" ".join(str(int(bit)) for bit in reply.bits[: args[0]]))
    elif operation.startswith("read-"):
        print(" ".join(str(value) for value in reply.registers))
    else:
        print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
