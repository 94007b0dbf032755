#!/usr/bin/env python3
"""A TCP relay on loopback that limits each connection's download rate, as CDNs
and long paths do: every accepted connection gets its own connection to the
server, and the server's bytes reach the client at most RATE bytes a second on
that connection (the client's bytes pass unlimited). TLS passes through
untouched, so HTTP/2 and HTTP/1.1 are the server's own.

The count of bytes relayed to clients, all connections together, is written to
COUNT_FILE (a decimal number) about every 50 ms: the benchmark stops a client
half way with it and sums the bytes fetched twice.

    rate_relay.py LISTEN_PORT SERVER_PORT RATE COUNT_FILE
"""
import asyncio
import os
import sys
import time

PIECE = 16 * 1024


class Totals:
    def __init__(self):
        self.sent = 0


async def pipe_limited(reader, writer, rate, totals):
    # A token bucket per connection: at most `rate` bytes a second, in pieces.
    start = time.monotonic()
    sent = 0
    try:
        while True:
            data = await reader.read(PIECE)
            if not data:
                break
            sent += len(data)
            due = start + sent / rate
            delay = due - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)
            elif delay < -1.0:
                # Idle time is not saved up for a burst later.
                start = time.monotonic() - sent / rate
            writer.write(data)
            totals.sent += len(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(PIECE)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main():
    listen_port, server_port, rate, count_file = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    totals = Totals()

    async def on_client(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", server_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer),
                             pipe_limited(server_reader, client_writer, rate, totals))

    server = await asyncio.start_server(on_client, "127.0.0.1", listen_port)
    tmp = count_file + ".tmp"
    async with server:
        while True:
            with open(tmp, "w") as f:
                f.write(str(totals.sent))
            os.replace(tmp, count_file)
            await asyncio.sleep(0.05)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
