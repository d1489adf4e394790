#!/usr/bin/python3
"""A digital I/O device on Modbus, through pymodbus, for zelbridge's tests.

Usage: modbus_device.py tcp PORT UNIT...     (on 127.0.0.1)
       modbus_device.py rtu DEVICE UNIT...   (19200 baud, 8N1)

Every unit has 64 discrete inputs and 64 coils from address 0. Prints
"ready" once it serves, then takes one command a line on stdin and answers
each with one line:

  inputs UNIT ADDRESS COUNT WORD   set discrete inputs from the word's bits -> ok
  coils UNIT ADDRESS COUNT         the coils as a word, in 0x hex
  coils UNIT ADDRESS COUNT WORD    set coils from the word's bits, as another
                                   master would -> ok

and switches on the misbehaviours of a faulty device or line, each -> ok:

  refuse-writes on|off         answer coil writes with exception 2
  late-replies MS              send every reply MS ms late (0: on time)
  late-writes MS               send every reply to a coil write MS ms late
  byte-at-a-time MS            send every reply a byte at a time, MS ms apart (0: at once)
  half-frame on|off            send the first half of every reply, then nothing
  wrong-transaction-id on|off  reply with another transaction id (TCP)
  wrong-unit-id on|off         reply with another unit id
  stale-transaction-id on|off  reply with the transaction id of the request
                               before (TCP)
  wrong-function on|off        reply as if to the next function code up
  wrong-byte-count on|off      reply to reads with a byte count one too high,
                               the data as it was
  drop-writes on|off           answer coil writes as done, doing nothing
  chatter on|off               send a byte of noise every 20 ms, asked or not
                               (RTU)
  wrong-echo address|count|off reply to coil writes echoing another first
                               coil or count, having written what was asked
  exception CODE|off           answer every request with that exception code,
                               doing nothing of what it asks
  only-unit UNIT|all           misbehave in the replies of that unit alone

It exits when stdin closes or after its lifetime (60 s), whichever is first,
since the test that started it may be killed without stopping it.
"""

import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import (
    ModbusConnectedRequestHandler,
    ModbusSerialServer,
    ModbusSingleRequestHandler,
    ModbusTcpServer,
)
from pymodbus.transaction import ModbusRtuFramer

LIFETIME_S = 60
READ_FUNCTIONS = (1, 2)
WRITE_FUNCTIONS = (5, 15)
CHATTER_GAP_S = 0.02


class Misbehaviour:
    """What the device does wrong on purpose; all off until a command says otherwise."""

    refuse_writes = False
    late_s = 0.0
    late_writes_s = 0.0
    byte_gap_s = 0.0
    half_frame = False
    wrong_transaction_id = False
    wrong_unit_id = False
    stale_transaction_id = False
    wrong_function = False
    wrong_byte_count = False
    wrong_echo = None
    exception_code = None
    drop_writes = False
    chatter = False
    only_unit = None

    @staticmethod
    def of(unit):
        """Whether the replies of the unit misbehave."""
        return Misbehaviour.only_unit is None or unit == Misbehaviour.only_unit


def on_off(word):
    return {"on": True, "off": False}[word]


def seconds_from_ms(word):
    return int(word) / 1000


def echo_field(word):
    return None if word == "off" else {"address": "address", "count": "count"}[word]


def exception_code(word):
    return None if word == "off" else int(word, 0)


def unit_or_all(word):
    return None if word == "all" else int(word)


# Command name -> the Misbehaviour attribute it sets and how its argument reads.
MISBEHAVIOURS = {
    "refuse-writes": ("refuse_writes", on_off),
    "late-replies": ("late_s", seconds_from_ms),
    "late-writes": ("late_writes_s", seconds_from_ms),
    "byte-at-a-time": ("byte_gap_s", seconds_from_ms),
    "half-frame": ("half_frame", on_off),
    "wrong-transaction-id": ("wrong_transaction_id", on_off),
    "wrong-unit-id": ("wrong_unit_id", on_off),
    "stale-transaction-id": ("stale_transaction_id", on_off),
    "wrong-function": ("wrong_function", on_off),
    "wrong-byte-count": ("wrong_byte_count", on_off),
    "drop-writes": ("drop_writes", on_off),
    "chatter": ("chatter", on_off),
    "only-unit": ("only_unit", unit_or_all),
    "wrong-echo": ("wrong_echo", echo_field),
    "exception": ("exception_code", exception_code),
}


class DeviceUnit(ModbusSlaveContext):
    """A unit whose coil writes can be refused as a real module's can, or
    answered without being done."""

    def validate(self, fc_as_hex, address, count=1):
        if Misbehaviour.refuse_writes and fc_as_hex in WRITE_FUNCTIONS:
            return False
        return super().validate(fc_as_hex, address, count)

    def setValues(self, fc_as_hex, address, values):
        if Misbehaviour.drop_writes and fc_as_hex in WRITE_FUNCTIONS:
            return
        super().setValues(fc_as_hex, address, values)


class MisbehavingHandler:
    """Sits between pymodbus's handling of a request and the wire, where a
    faulty device goes wrong: it answers with an exception instead of doing
    the request, alters the reply's header or byte count, sends the reply's
    bytes late, slowly or only half of them, and chatters on the line."""

    # The transaction id of the request before, on any connection.
    last_transaction_id = None

    def connection_made(self, transport):
        super().connection_made(transport)
        self.chatter()

    def chatter(self):
        if Misbehaviour.chatter:
            self.write_if_open(b"\xff")
        if self.transport is not None and not self.transport.is_closing():
            asyncio.get_running_loop().call_later(CHATTER_GAP_S, self.chatter)

    def execute(self, request, *addr):
        if Misbehaviour.exception_code is None or not Misbehaviour.of(request.unit_id):
            super().execute(request, *addr)
            return
        reply = request.doException(Misbehaviour.exception_code)
        reply.transaction_id = request.transaction_id
        reply.unit_id = request.unit_id
        self.send(reply, *addr)

    def send(self, message, *addr, **kwargs):
        previous_transaction_id = MisbehavingHandler.last_transaction_id
        MisbehavingHandler.last_transaction_id = message.transaction_id
        self.misbehaving = Misbehaviour.of(message.unit_id)
        if not self.misbehaving:
            self.reply_late_s = 0
            super().send(message, *addr, **kwargs)
            return
        if Misbehaviour.wrong_transaction_id:
            message.transaction_id = (message.transaction_id + 1) & 0xFFFF
        if Misbehaviour.stale_transaction_id and previous_transaction_id is not None:
            message.transaction_id = previous_transaction_id
        if Misbehaviour.wrong_unit_id:
            message.unit_id = (message.unit_id + 1) & 0xFF
        function = getattr(message, "function_code", None)
        is_write = function in WRITE_FUNCTIONS
        if Misbehaviour.wrong_byte_count and function in READ_FUNCTIONS:
            encode = message.encode
            message.encode = lambda: bytes([encode()[0] + 1]) + encode()[1:]
        if Misbehaviour.wrong_function and function is not None:
            message.function_code = function + 1
        if Misbehaviour.wrong_echo and is_write:
            setattr(message, Misbehaviour.wrong_echo, getattr(message, Misbehaviour.wrong_echo) + 1)
        self.reply_late_s = Misbehaviour.late_s + (Misbehaviour.late_writes_s if is_write else 0)
        super().send(message, *addr, **kwargs)

    def _send_(self, data):
        if self.misbehaving and Misbehaviour.half_frame:
            data = data[: len(data) // 2]
        if self.misbehaving and Misbehaviour.byte_gap_s > 0:
            pieces = [data[at : at + 1] for at in range(len(data))]
        else:
            pieces = [data]
        loop = asyncio.get_running_loop()
        for number, piece in enumerate(pieces):
            loop.call_later(self.reply_late_s + number * Misbehaviour.byte_gap_s, self.write_if_open, piece)

    def write_if_open(self, piece):
        # A late reply may outlive the connection it was meant for.
        if self.transport is not None and not self.transport.is_closing():
            self.transport.write(piece)


class MisbehavingTcpHandler(MisbehavingHandler, ModbusConnectedRequestHandler):
    pass


class MisbehavingSerialHandler(MisbehavingHandler, ModbusSingleRequestHandler):
    pass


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
    if words[0] == "coils" and len(words) == 5:
        unit, address, count, word = (int(w, 0) for w in words[1:5])
        context[unit].setValues(1, address, [(word >> bit) & 1 for bit in range(count)])
        return "ok"
    if words[0] == "coils":
        unit, address, count = (int(w, 0) for w in words[1:4])
        bits = context[unit].getValues(1, address, count)
        return hex(sum(1 << bit for bit, on in enumerate(bits) if on))
    if words[0] in MISBEHAVIOURS:
        attribute, parse = MISBEHAVIOURS[words[0]]
        setattr(Misbehaviour, attribute, parse(words[1]))
        return "ok"
    return f"unknown command {words[0]}"


async def take_commands(context):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while line := await reader.readline():
        try:
            reply = answer(context, line.decode().split())
        except (IndexError, KeyError, ValueError):
            reply = f"bad command: {line.decode().strip()}"
        print(reply, flush=True)


async def serve(transport, where, units):
    context = ModbusServerContext(slaves={unit: make_unit() for unit in units}, single=False)
    if transport == "tcp":
        server = ModbusTcpServer(
            context, address=("127.0.0.1", int(where)), allow_reuse_address=True, handler=MisbehavingTcpHandler
        )
        serving = asyncio.create_task(server.serve_forever())
        await server.serving
    else:
        server = ModbusSerialServer(
            context,
            framer=ModbusRtuFramer,
            port=where,
            baudrate=19200,
            timeout=0.005,
            handler=MisbehavingSerialHandler,
        )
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
