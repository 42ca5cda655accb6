#!/usr/bin/python3
"""WebSocket peer for the tests, on a plain and a TLS port, and a small CONNECT proxy.

  ws_server.py --port-file F --cert C --key K

Writes "ws=PORT", "wss=PORT" and "proxy=PORT" lines to F once all three accept (without --cert
and --key there is no TLS port and no "wss" line). Paths:
  /echo         echoes text and binary; the text "__handshake__" is answered with a JSON report
                of the request's headers, the negotiated extensions and the subprotocol
  /close1001    closes at once with 1001 "bye"
  /close4000    closes at once with 4000 and no reason
  /close?code=N&reason=R  writes a close frame with that code and reason (percent-encoded bytes,
                which need not be UTF-8) as given, valid or not, then waits; without code the
                frame has no payload
  /refuse       refuses the upgrade: 401, "X-Refused: yes" and a Set-Cookie
  /big?n=N      sends one binary message of N bytes, then waits
  /ping         pings every 200 ms, payload "hi" (a ping whose pong is still awaited is skipped);
                drops what it is sent
  /slow         answers the handshake after 3 seconds
  /flood?n=N&s=S  sends N text messages of S bytes as fast as it can, then waits
  anything else 404
Subprotocols offered "chat" and "superchat" are accepted (the client's first known one wins).
Set-Cookie "ws=1" comes with every accepted handshake on /echo.
The proxy tunnels CONNECT to any host on 127.0.0.1 (the name is not resolved), so a name that
only the proxy can reach proves the tunnel was used.
"""

import argparse
import asyncio
import http
import json
import os
import ssl
import struct
import sys
import urllib.parse

import websockets
import websockets.server


async def process_request(path, headers):
    route = urllib.parse.urlsplit(path).path
    if route == "/refuse":
        return (http.HTTPStatus.UNAUTHORIZED,
                [("X-Refused", "yes"), ("Set-Cookie", "refused=1; Path=/")],
                b"no entry\n")
    if route == "/slow":
        await asyncio.sleep(3)
        return None
    if route not in ("/echo", "/close1001", "/close4000", "/close", "/big", "/ping", "/flood"):
        return (http.HTTPStatus.NOT_FOUND, [("X-Missing", route)], b"not found\n")
    return None


async def handler(ws, path):
    parts = urllib.parse.urlsplit(path)
    route = parts.path
    if route == "/close1001":
        await ws.close(1001, "bye")
        return
    if route == "/close4000":
        await ws.close(4000, "")
        return
    if route == "/close":
        # The library checks the codes it sends; the frame is written past it.
        fields = dict(p.partition("=")[::2] for p in parts.query.split("&") if p)
        payload = b""
        if "code" in fields:
            payload = struct.pack("!H", int(fields["code"]))
            payload += urllib.parse.unquote_to_bytes(fields.get("reason", ""))
        try:
            await ws.write_frame(True, 0x8, payload)
            await ws.wait_closed()
        except websockets.ConnectionClosed:
            pass
        return
    if route == "/big":
        n = int(urllib.parse.parse_qs(parts.query).get("n", ["0"])[0])
        try:
            await ws.send(b"x" * n)
            await ws.wait_closed()
        except websockets.ConnectionClosed:
            pass
        return
    if route == "/flood":
        query = urllib.parse.parse_qs(parts.query)
        n = int(query.get("n", ["0"])[0])
        size = int(query.get("s", ["0"])[0])
        try:
            payload = "x" * size
            for _ in range(n):
                await ws.send(payload)
            await ws.wait_closed()
        except websockets.ConnectionClosed:
            pass
        return
    if route == "/ping":
        async def pings():
            try:
                while True:
                    try:
                        await ws.ping(b"hi")
                    except RuntimeError:
                        pass  # the last one's pong has not come yet (a loaded client): skip one
                    await asyncio.sleep(0.2)
            except websockets.ConnectionClosed:
                pass

        pinging = asyncio.ensure_future(pings())
        try:
            # What the client sends is read and dropped: unread, it would fill the library's
            # queue, and the pongs behind it would never be read.
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass
        finally:
            pinging.cancel()
        return
    try:
        async for message in ws:
            if message == "__handshake__":
                report = {
                    "headers": [[k, v] for k, v in ws.request_headers.raw_items()],
                    "extensions": [e.name for e in ws.extensions],
                    "subprotocol": ws.subprotocol,
                }
                await ws.send(json.dumps(report))
            else:
                await ws.send(message)
    except websockets.ConnectionClosed:
        pass


def extra_headers(path, request_headers):
    if urllib.parse.urlsplit(path).path == "/echo":
        return [("Set-Cookie", "ws=1; Path=/")]
    return []


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def proxy_client(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        writer.close()
        return
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    method, _, rest = line.partition(" ")
    authority = rest.split(" ", 1)[0]
    if method != "CONNECT":
        writer.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        await writer.drain()
        writer.close()
        return
    _, _, port = authority.rpartition(":")
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", int(port))
    except (OSError, ValueError):
        writer.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        await writer.drain()
        writer.close()
        return
    writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
    await writer.drain()
    await asyncio.gather(pipe(reader, up_writer), pipe(up_reader, writer))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    options = dict(process_request=process_request, extra_headers=extra_headers,
                   subprotocols=["chat", "superchat"], max_size=None, ping_interval=None)
    plain = await websockets.serve(handler, "127.0.0.1", 0, **options)
    secure = None
    if args.cert and args.key:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        secure = await websockets.serve(handler, "127.0.0.1", 0, ssl=context, **options)
    proxy = await asyncio.start_server(proxy_client, "127.0.0.1", 0)
    ports = {"ws": plain.sockets[0].getsockname()[1]}
    if secure is not None:
        ports["wss"] = secure.sockets[0].getsockname()[1]
    ports["proxy"] = proxy.sockets[0].getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join("%s=%d\n" % kv for kv in ports.items()))
    os.replace(tmp, args.port_file)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
