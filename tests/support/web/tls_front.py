#!/usr/bin/env python3
"""TLS in front of a plain HTTP test server on 127.0.0.1.

Wine's TLS layer cannot serve, so the tests' servers (Winsock, inside the
Windows test program) speak plain HTTP and this helper, a native program the
test starts, terminates TLS for them with the test authority's server
certificate. It only relays bytes: timing, endless bodies and early ends pass
through; a reset from the server becomes a reset to the client.

    tls_front.py --backend PORT --control PORT --cert server.pem --key server.key

It listens on a free port of 127.0.0.1, connects to the control port, writes
"PORT <n>\\n" there and serves until the control connection ends (the test's
server went away or its process died), or at the latest after 30 minutes.
"""
import argparse
import asyncio
import socket
import ssl
import struct
import sys

LIFETIME_S = 1800
HANDSHAKE_S = 10
# After the last byte and the close_notify, how long to wait for the client's
# close_notify before closing the connection: Wine's client never sends one
# and reads on until the connection ends.
SHUTDOWN_S = 0.1


def abort(writer):
    """Ends a connection with a reset, not an orderly close."""
    try:
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    writer.transport.abort()


async def relay(client_reader, client_writer, backend_port):
    try:
        backend_reader, backend_writer = await asyncio.open_connection("127.0.0.1", backend_port)
    except OSError:
        abort(client_writer)
        return

    async def client_to_backend():
        try:
            while True:
                data = await client_reader.read(65536)
                if not data:
                    break
                backend_writer.write(data)
                await backend_writer.drain()
            if backend_writer.can_write_eof():
                backend_writer.write_eof()
        except OSError:
            abort(backend_writer)

    async def backend_to_client():
        try:
            while True:
                data = await backend_reader.read(65536)
                if not data:
                    break
                client_writer.write(data)
                await client_writer.drain()
            client_writer.close()
        except OSError:  # a reset from the server included: the client sees one too
            abort(client_writer)

    await asyncio.gather(client_to_backend(), backend_to_client(), return_exceptions=True)
    for w in (client_writer, backend_writer):
        if not w.is_closing():
            w.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--backend", type=int, required=True)
    parser.add_argument("--control", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    loop = asyncio.get_running_loop()
    loop.set_exception_handler(lambda _loop, _context: None)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, args.backend), "127.0.0.1", 0, ssl=context,
        ssl_handshake_timeout=HANDSHAKE_S, ssl_shutdown_timeout=SHUTDOWN_S)
    port = server.sockets[0].getsockname()[1]

    control_reader, control_writer = await asyncio.wait_for(
        asyncio.open_connection("127.0.0.1", args.control), HANDSHAKE_S)
    control_writer.write(b"PORT %d\n" % port)
    await control_writer.drain()
    try:
        # Anything the test sends is ignored; its end is the signal to stop.
        async def until_closed():
            while await control_reader.read(4096):
                pass
        await asyncio.wait_for(until_closed(), LIFETIME_S)
    except (asyncio.TimeoutError, OSError):
        pass
    server.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except Exception as error:  # pylint: disable=broad-except
        print("tls_front: %s" % error, file=sys.stderr)
        sys.exit(1)
