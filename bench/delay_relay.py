#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that makes a loopback connection look like a long link, for the benchmarks: every
byte arrives half a round trip after it was sent, each way, and a new connection's first bytes leave one round
trip after the connection was opened, which is what its TCP handshake costs on a real link.

With --broker it starts relays on request, for a benchmark under Wine that cannot start this Linux program: it
prints "LISTENING 127.0.0.1 <port>", and a client that connects there and sends one line "<target port> <rtt ms>"
gets a relay of its own, answered as "LISTENING 127.0.0.1 <relay port>", which stops when the client closes that
connection. The broker serves until SIGTERM or SIGINT."""

import argparse
import asyncio
import os
import signal
import socket
import sys
import time

ONLY_HOST = "127.0.0.1"
READ_BYTES = 64 * 1024
# A request line is two numbers.
MAX_REQUEST_BYTES = 64


class Direction:
    """Delivers what one side sent to the other in order, each piece at its own time."""

    def __init__(self, writer, half_rtt_s, not_before):
        self.writer = writer
        self.half_rtt_s = half_rtt_s
        self.not_before = not_before
        self.queue = asyncio.Queue()

    def sent(self, data):
        # On a link, nothing leaves before the handshake has ended; then it travels half a round trip.
        self.queue.put_nowait((max(time.monotonic(), self.not_before) + self.half_rtt_s, data))

    async def deliver(self):
        while True:
            due, data = await self.queue.get()
            delay = due - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)
            if data is None:
                self.writer.close()
                return
            self.writer.write(data)
            await self.writer.drain()


async def pump(reader, direction):
    try:
        while True:
            data = await reader.read(READ_BYTES)
            if not data:
                break
            direction.sent(data)
    except (ConnectionError, OSError):
        pass
    direction.sent(None)


async def relay(client_reader, client_writer, target_port, rtt_s):
    opened = time.monotonic()
    try:
        server_reader, server_writer = await asyncio.open_connection(ONLY_HOST, target_port)
    except OSError:
        client_writer.close()
        return
    for writer in (client_writer, server_writer):
        writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    upstream = Direction(server_writer, rtt_s / 2, opened + rtt_s)
    downstream = Direction(client_writer, rtt_s / 2, opened)
    tasks = [asyncio.ensure_future(coroutine) for coroutine in
             (pump(client_reader, upstream), pump(server_reader, downstream), upstream.deliver(),
              downstream.deliver())]
    try:
        await asyncio.gather(*tasks)
    except (ConnectionError, OSError):
        pass
    finally:
        for task in tasks:
            task.cancel()
        client_writer.close()
        server_writer.close()


async def start_relay(target_port, rtt_ms, port=0):
    rtt_s = rtt_ms / 1000
    return await asyncio.start_server(lambda r, w: relay(r, w, target_port, rtt_s), ONLY_HOST, port)


async def serve_request(reader, writer):
    server = None
    try:
        line = await reader.readline()
        words = line[:MAX_REQUEST_BYTES].split()
        target_port, rtt_ms = int(words[0]), float(words[1])
        if not 0 < target_port < 65536 or not 0 <= rtt_ms <= 10000:
            raise ValueError("out of range")
        server = await start_relay(target_port, rtt_ms)
        writer.write(("LISTENING %s %d\n" % (ONLY_HOST, server.sockets[0].getsockname()[1])).encode("ascii"))
        await writer.drain()
        # Whatever else comes is ignored; the end of the connection ends the relay.
        while await reader.read(READ_BYTES):
            pass
    except (ValueError, IndexError):
        writer.write(b"ERROR unreadable request\n")
    except (ConnectionError, OSError):
        pass
    finally:
        if server is not None:
            server.close()
        writer.close()


async def serve_broker(arguments):
    server = await asyncio.start_server(serve_request, ONLY_HOST, arguments.port)
    os.write(1, ("LISTENING %s %d\n" % (ONLY_HOST, server.sockets[0].getsockname()[1])).encode("ascii"))
    loop = asyncio.get_running_loop()
    stopped = loop.create_future()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, lambda: stopped.done() or stopped.set_result(None))
    async with server:
        await stopped


async def serve(arguments):
    server = await start_relay(arguments.target_port, arguments.rtt_ms, arguments.port)
    port = server.sockets[0].getsockname()[1]
    os.write(1, ("LISTENING %s %d\n" % (ONLY_HOST, port)).encode("ascii"))
    # The end of stdin, when the benchmark that started us goes away, stops the relay.
    loop = asyncio.get_running_loop()
    stdin_closed = loop.create_future()
    loop.add_reader(0, lambda: (os.read(0, 4096) or stdin_closed.done() or stdin_closed.set_result(None)))
    async with server:
        await stdin_closed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--target-port", type=int, help="the port on 127.0.0.1 to relay to")
    parser.add_argument("--rtt-ms", type=float, help="the round trip to add")
    parser.add_argument("--port", type=int, default=0, help="listening port; 0 picks a free one")
    parser.add_argument("--broker", action="store_true", help="start relays on request (see above)")
    arguments = parser.parse_args(argv)
    if arguments.broker:
        asyncio.run(serve_broker(arguments))
    elif arguments.target_port is None or arguments.rtt_ms is None:
        parser.error("--target-port and --rtt-ms are needed without --broker")
    else:
        asyncio.run(serve(arguments))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
