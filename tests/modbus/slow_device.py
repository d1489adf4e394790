#!/usr/bin/python3
"""A Modbus TCP device, through pymodbus, that carries out coil writes slowly,
for the tests of a server whose bridged slot waits on its device.

Usage: slow_device.py PORT DELAY_MS   (on 127.0.0.1, unit 1)

The unit has 64 discrete inputs and 64 coils from address 0. Reads are
answered at once; every write of coils is carried out and answered DELAY_MS
late. Prints "ready" once it serves and "writing" as each write of coils
begins, and exits when stdin closes or after
its lifetime (60 s), since the test that started it may be killed without
stopping it.
"""

import asyncio
import logging
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

LIFETIME_S = 60
COIL_WRITES = (5, 15)


class SlowUnit(ModbusSlaveContext):
    """A unit that takes its time over each write of coils."""

    delay_s = 0.0

    def setValues(self, fc_as_hex, address, values):
        if fc_as_hex in COIL_WRITES:
            print("writing", flush=True)
            # Holds up the whole device, as a real one busy with the write.
            time.sleep(SlowUnit.delay_s)
        super().setValues(fc_as_hex, address, values)


async def wait_for_stdin_to_close():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while await reader.readline():
        pass


async def serve(port):
    unit = SlowUnit(
        di=ModbusSequentialDataBlock(0, [0] * 64),
        co=ModbusSequentialDataBlock(0, [0] * 64),
        hr=ModbusSequentialDataBlock(0, [0] * 8),
        ir=ModbusSequentialDataBlock(0, [0] * 8),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: unit}, single=False)
    server = ModbusTcpServer(context, address=("127.0.0.1", port), allow_reuse_address=True)
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print("ready", flush=True)
    try:
        await asyncio.wait_for(wait_for_stdin_to_close(), LIFETIME_S)
    except asyncio.TimeoutError:
        pass
    serving.cancel()
    await server.shutdown()


def main():
    logging.disable(logging.CRITICAL)
    port, delay_ms = (int(arg) for arg in sys.argv[1:3])
    SlowUnit.delay_s = delay_ms / 1000
    asyncio.run(serve(port))


if __name__ == "__main__":
    main()
