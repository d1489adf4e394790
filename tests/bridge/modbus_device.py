#!/usr/bin/python3
"""A digital I/O device on Modbus, through pymodbus, for zelbridge's tests.

Usage: modbus_device.py tcp PORT UNIT...     (on 127.0.0.1)
       modbus_device.py rtu DEVICE UNIT...   (19200 baud, 8N1)

Every unit has 64 discrete inputs and 64 coils from address 0. Prints
"ready" once it serves, then takes one command a line on stdin and answers
each with one line:

  inputs UNIT ADDRESS COUNT WORD   set discrete inputs from the word's bits -> ok
  coils UNIT ADDRESS COUNT         the coils as a word, in 0x hex
  refuse-writes on|off             answer coil writes with exception 2 -> ok

It exits when stdin closes or after its lifetime (60 s), whichever is first,
since the test that started it may be killed without stopping it.
"""

import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer

LIFETIME_S = 60
WRITE_FUNCTIONS = (5, 15)


class DeviceUnit(ModbusSlaveContext):
    """A unit whose coil writes can be refused as a real module's can."""

    refuse_writes = False

    def validate(self, fc_as_hex, address, count=1):
        if DeviceUnit.refuse_writes and fc_as_hex in WRITE_FUNCTIONS:
            return False
        return super().validate(fc_as_hex, address, count)


def make_unit():
    return DeviceUnit(
        di=ModbusSequentialDataBlock(0, [0] * 64),
        co=ModbusSequentialDataBlock(0, [0] * 64),
        hr=ModbusSequentialDataBlock(0, [0] * 8),
        ir=ModbusSequentialDataBlock(0, [0] * 8),
        zero_mode=True,
    )


def answer(context, words):
    if words[0] == "inputs":
        unit, address, count, word = (int(w, 0) for w in words[1:5])
        context[unit].setValues(2, address, [(word >> bit) & 1 for bit in range(count)])
        return "ok"
    if words[0] == "coils":
        unit, address, count = (int(w, 0) for w in words[1:4])
        bits = context[unit].getValues(1, address, count)
        return hex(sum(1 << bit for bit, on in enumerate(bits) if on))
    if words[0] == "refuse-writes":
        DeviceUnit.refuse_writes = words[1] == "on"
        return "ok"
    return f"unknown command {words[0]}"


async def take_commands(context):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while line := await reader.readline():
        print(answer(context, line.decode().split()), flush=True)


async def serve(transport, where, units):
    context = ModbusServerContext(slaves={unit: make_unit() for unit in units}, single=False)
    if transport == "tcp":
        server = ModbusTcpServer(context, address=("127.0.0.1", int(where)), allow_reuse_address=True)
        serving = asyncio.create_task(server.serve_forever())
        await server.serving
    else:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=where, baudrate=19200, timeout=0.005)
        await server.start()
        serving = asyncio.create_task(server.serve_forever())
    print("ready", flush=True)
    try:
        await asyncio.wait_for(take_commands(context), LIFETIME_S)
    except asyncio.TimeoutError:
        pass
    serving.cancel()
    await server.shutdown()


def main():
    logging.disable(logging.CRITICAL)
    transport, where = sys.argv[1:3]
    asyncio.run(serve(transport, where, [int(unit) for unit in sys.argv[3:]]))


if __name__ == "__main__":
    main()
