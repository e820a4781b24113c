#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that makes a loopback connection look like a long link, for the benchmarks: every
byte arrives half a round trip after it was sent, each way, and a new connection's first bytes leave one round
trip after the connection was opened, which is what its TCP handshake costs on a real link."""

import argparse
import asyncio
import os
import socket
import sys
import time

ONLY_HOST = "127.0.0.1"
READ_BYTES = 64 * 1024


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


async def serve(arguments):
    rtt_s = arguments.rtt_ms / 1000
    server = await asyncio.start_server(lambda r, w: relay(r, w, arguments.target_port, rtt_s), ONLY_HOST,
                                        arguments.port)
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
    parser.add_argument("--target-port", type=int, required=True, help="the port on 127.0.0.1 to relay to")
    parser.add_argument("--rtt-ms", type=float, required=True, help="the round trip to add")
    parser.add_argument("--port", type=int, default=0, help="listening port; 0 picks a free one")
    arguments = parser.parse_args(argv)
    asyncio.run(serve(arguments))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
