#!/usr/bin/env python3
"""The HTTP server the transport tests talk to, on 127.0.0.1 and a free port.

Prints its port on the first line of its output and serves until its input closes (the
test that started it is done) or it is stopped. Paths script the answers:

  /echo...                   200; the body is what arrived: the request line, the header
                             lines in order, an empty line, the body
  /status/<code>             that status, header "X-Status: <code>", body "status <code>"
  /redirect/<code>?to=<url>  that status with "Location: <url>"
  /auth                      200 "welcome" with "Authorization: Basic" of user:secret,
                             else 401 with a Basic challenge and "X-Challenge: 1"
  /chunked?n=&size=&pause=   n chunks of size bytes, pausing pause ms between them
  /nolength?size=            size bytes, no length, the connection closed at the end
  /bytes?size=               size bytes with their length
  /slow?ms=                  200 "late" after ms milliseconds
  /continue?ms=              an interim 100 (Continue), then after ms milliseconds 201
                             "created"
  /file?type=&meta=&body=    200 with the body, "Content-Type: <type>" when type is given
                             and "X-Permitted-Cross-Domain-Policies: <meta>" when meta is;
                             hex= gives the body as hexadecimal digits, nolength= sends no
                             length and closes the connection at the end
  /disk?path=&length=&chunk=&pause=
                             200 with the bytes of the file at path, in chunks of chunk
                             bytes (all at once without) pausing pause ms between them;
                             length=0 sends no length and closes the connection
  /count/<key>?peek=         200, the body the number of requests /count/<key> has had
                             (this one included, unless peek is given)
  /cookie?set=<name=value>   200 "set" with "Set-Cookie: <name=value>; Path=/"
  /crossdomain.xml           200, a policy file that lets "b.example" in, its meta-policy
                             "all"
  /gateway?status=&version=&must=&truncate=
                             a remoting packet (Content-Type "application/x-amf", else
                             415) answered message by message from the request's length
                             fields: target "echo" sends the argument bytes back to
                             "/N/onResult" (N from the call's response "/N"), "fail" an
                             object of level "error" and code "Gateway.Fail" to
                             "/N/onStatus", any other target nothing; the request's
                             headers come back as headers of the answer. status= answers
                             that status instead, version= the answer's version (0 by
                             default), must=NAME adds a must-understand header NAME first,
                             truncate=K cuts K bytes off the end
  /gateway/count             200, the number of packets /gateway has answered

--proxy answers every request itself with 200 "proxied <request target>"; --tls CERT KEY
serves HTTPS.

--rtmpt PORT relays the RTMP tunnel paths (/vcs/ident2, /open/1, /send/ID/N, /idle/ID/N,
/close/ID/N) to 127.0.0.1:PORT, answering each with a first byte and the bytes the
server sent meanwhile; PORT 0 relays to nobody and a send's answer is its own body.
/rtmpt/log answers the paths taken so far, one a line (an idle's with its body in
hexadecimal). Fault switches: --rtmpt-first HEX (the first byte, 01 by default),
--rtmpt-ident TEXT (the identification line; none: 404), --rtmpt-id TEXT (the tunnel
id line), --rtmpt-pipelined N (the header of the open answer), --rtmpt-hold MS (a
send's answer body waits that long after its first byte).
"""

import base64
import select
import socket
import http.server
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

PATTERN = bytes(range(256)) * 4096


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    proxy = False
    counts = {}
    counts_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def do_PUT(self):
        self.answer()

    def do_HEAD(self):
        self.answer()

    def body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer(self):
        received = self.body()
        if Relay.port is not None and Relay.answer(self, received):
            return
        if self.proxy:
            self.send(200, b"proxied " + self.path.encode("latin-1"))
            return
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        if parts[0] == "echo":
            lines = [f"{self.command} {self.path}"]
            lines += [f"{name}: {value}" for name, value in self.headers.items()]
            text = ("\n".join(lines) + "\n\n").encode("latin-1") + received
            self.send(200, text, [("Content-Type", "text/plain")])
        elif parts[0] == "status":
            code = int(parts[1])
            self.send(code, f"status {code}".encode(), [("X-Status", str(code))])
        elif parts[0] == "redirect":
            self.send(int(parts[1]), b"moved", [("Location", query.get("to", "/echo"))])
        elif parts[0] == "auth":
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == expected:
                self.send(200, b"welcome")
            else:
                self.send(401, b"denied", [("WWW-Authenticate", 'Basic realm="tests"'), ("X-Challenge", "1")])
        elif parts[0] == "chunked":
            count, size, pause = int(query.get("n", "3")), int(query.get("size", "10")), int(query.get("pause", "0"))
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for index in range(count):
                chunk = bytes([65 + index % 26]) * size
                self.wfile.write(f"{size:x}\r\n".encode() + chunk + b"\r\n")
                self.wfile.flush()
                time.sleep(pause / 1000)
            self.wfile.write(b"0\r\n\r\n")
        elif parts[0] == "nolength":
            size = int(query.get("size", "100"))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(PATTERN[:size])
            self.close_connection = True
        elif parts[0] == "bytes":
            size = int(query.get("size", "100"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            while sent < size:
                piece = PATTERN[: min(len(PATTERN), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        elif parts[0] == "file":
            headers = [(name, query[key]) for key, name in (("type", "Content-Type"),
                       ("meta", "X-Permitted-Cross-Domain-Policies")) if key in query]
            body = bytes.fromhex(query["hex"]) if "hex" in query else query.get("body", "").encode()
            if "nolength" in query:
                headers.append(("Connection", "close"))
                self.close_connection = True
            self.send(200, body, headers, length="nolength" not in query)
        elif parts[0] == "disk":
            with open(query["path"], "rb") as source:
                data = source.read()
            chunk, pause = int(query.get("chunk", "0")) or len(data) or 1, int(query.get("pause", "0"))
            self.send_response(200)
            if query.get("length", "1") == "0":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for start in range(0, len(data), chunk):
                self.wfile.write(data[start:start + chunk])
                self.wfile.flush()
                time.sleep(pause / 1000)
        elif parts[0] == "count":
            key = parts[1] if len(parts) > 1 else ""
            with Handler.counts_lock:
                if "peek" not in query:
                    Handler.counts[key] = Handler.counts.get(key, 0) + 1
                count = Handler.counts.get(key, 0)
            self.send(200, str(count).encode())
        elif parts[0] == "cookie":
            self.send(200, b"set", [("Set-Cookie", query.get("set", "a=1") + "; Path=/")])
        elif parts[0] == "crossdomain.xml":
            policy = (b'<cross-domain-policy><site-control permitted-cross-domain-policies="all"/>'
                      b'<allow-access-from domain="b.example"/></cross-domain-policy>')
            self.send(200, policy, [("Content-Type", "text/x-cross-domain-policy")])
        elif parts[0] == "gateway":
            if len(parts) > 1 and parts[1] == "count":
                with Handler.counts_lock:
                    self.send(200, str(Handler.counts.get("/gateway", 0)).encode())
                return
            self.gateway(received, query)
        elif parts[0] == "continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
            time.sleep(int(query.get("ms", "200")) / 1000)
            self.send(201, b"created")
        elif parts[0] == "slow":
            time.sleep(int(query.get("ms", "1000")) / 1000)
            self.send(200, b"late")
        else:
            self.send(404, b"no such path")

    def gateway(self, received, query):
        if self.headers.get("Content-Type") != "application/x-amf":
            self.send(415, b"not a remoting packet")
            return
        with Handler.counts_lock:
            Handler.counts["/gateway"] = Handler.counts.get("/gateway", 0) + 1
        if "status" in query:
            code = int(query["status"])
            self.send(code, f"status {code}".encode())
            return
        headers, messages = Gateway.read(received)
        if headers is None:
            self.send(400, b"bad packet")
            return
        answer = Gateway.answer(headers, messages, int(query.get("version", "0")), query.get("must"))
        cut = int(query.get("truncate", "0"))
        if cut > 0:
            answer = answer[:max(0, len(answer) - cut)]
        self.send(200, answer, [("Content-Type", "application/x-amf")])


class Gateway:
    """Remoting packets by their length fields alone; the values stay bytes."""

    @staticmethod
    def short_string(data, at):
        if at + 2 > len(data):
            raise ValueError("short")
        size = int.from_bytes(data[at:at + 2], "big")
        if at + 2 + size > len(data):
            raise ValueError("short")
        return data[at + 2:at + 2 + size], at + 2 + size

    @staticmethod
    def read(data):
        """(headers, messages): headers as (name, flag, value), messages as
        (target, response, value); (None, None) for a packet that is cut short."""
        try:
            at = 2
            count = int.from_bytes(data[at:at + 2], "big")
            at += 2
            headers = []
            for _ in range(count):
                name, at = Gateway.short_string(data, at)
                flag = data[at]
                size = int.from_bytes(data[at + 1:at + 5], "big")
                at += 5
                headers.append((name, flag, data[at:at + size]))
                at += size
            count = int.from_bytes(data[at:at + 2], "big")
            at += 2
            messages = []
            for _ in range(count):
                target, at = Gateway.short_string(data, at)
                response, at = Gateway.short_string(data, at)
                size = int.from_bytes(data[at:at + 4], "big")
                at += 4
                if at + size > len(data):
                    raise ValueError("short")
                messages.append((target, response, data[at:at + size]))
                at += size
            return headers, messages
        except (ValueError, IndexError):
            return None, None

    @staticmethod
    def amf_string(text):
        return b"\x02" + len(text).to_bytes(2, "big") + text

    @staticmethod
    def amf_status(code):
        body = b"\x03"
        for name, value in ((b"level", b"error"), (b"code", code)):
            body += len(name).to_bytes(2, "big") + name + Gateway.amf_string(value)
        return body + b"\x00\x00\x09"

    @staticmethod
    def record(name, middle, value):
        return len(name).to_bytes(2, "big") + name + middle + len(value).to_bytes(4, "big") + value

    @staticmethod
    def answer(headers, messages, version, must):
        out_headers = []
        if must:
            out_headers.append(Gateway.record(must.encode("latin-1"), b"\x01", Gateway.amf_string(b"must")))
        out_headers += [Gateway.record(name, b"\x00", value) for name, flag, value in headers]
        out_messages = []
        for target, response, value in messages:
            if target == b"echo":
                reply = (response + b"/onResult", value)
            elif target == b"fail":
                reply = (response + b"/onStatus", Gateway.amf_status(b"Gateway.Fail"))
            else:
                continue
            out_messages.append(Gateway.record(reply[0], len(b"null").to_bytes(2, "big") + b"null", reply[1]))
        return (version.to_bytes(2, "big") + len(out_headers).to_bytes(2, "big") + b"".join(out_headers)
                + len(out_messages).to_bytes(2, "big") + b"".join(out_messages))


class Relay:
    """The RTMP tunnel paths, relayed to the RTMP server in order of their numbers."""

    port = None
    first = b"\x01"
    ident = None
    tunnel_id = None
    pipelined = None
    hold = 0
    lock = threading.Condition()
    log = []
    tunnels = {}
    opened = 0

    @classmethod
    def gather(cls, upstream, wait):
        data = b""
        if upstream is None:
            return data
        ready = select.select([upstream], [], [], wait)[0]
        while ready:
            piece = upstream.recv(65536)
            if not piece:
                break
            data += piece
            ready = select.select([upstream], [], [], 0.01)[0]
        return data

    @classmethod
    def answer(cls, handler, received):
        path = urllib.parse.urlsplit(handler.path).path
        parts = path.strip("/").split("/")
        if path == "/rtmpt/log":
            with cls.lock:
                handler.send(200, ("\n".join(cls.log) + "\n").encode())
            return True
        if path == "/vcs/ident2":
            with cls.lock:
                cls.log.append(path)
            if cls.ident is None:
                handler.send(404, b"none")
            else:
                handler.send(200, cls.ident.encode("latin-1"))
            return True
        if path == "/open/1":
            upstream = None
            if cls.port:
                upstream = socket.create_connection(("127.0.0.1", cls.port))
            with cls.lock:
                cls.log.append(path)
                cls.opened += 1
                line = cls.tunnel_id if cls.tunnel_id is not None else f"T{cls.opened}\n"
                cls.tunnels[line.strip("\r\n")] = {"socket": upstream, "next": 0}
            headers = [("X-RTMPT-Max-Pipelined-Requests", cls.pipelined)] if cls.pipelined else []
            handler.send(200, line.encode("latin-1"), headers)
            return True
        if len(parts) != 3 or parts[0] not in ("send", "idle", "close"):
            return False
        kind, name, number = parts[0], parts[1], int(parts[2])
        with cls.lock:
            cls.log.append(path + (" " + received.hex() if kind == "idle" else ""))
            tunnel = cls.tunnels.get(name)
            # The requests of a tunnel take their turns by number.
            while tunnel is not None and tunnel["next"] < number:
                cls.lock.wait(1)
        if tunnel is None:
            handler.send(404, b"no such tunnel")
            return True
        upstream = tunnel["socket"]
        try:
            if kind == "send" and upstream is not None:
                upstream.sendall(received)
            if kind == "close":
                body = b""
                if upstream is not None:
                    upstream.close()
                    tunnel["socket"] = None
            elif upstream is None:
                body = received if kind == "send" else b""
            else:
                body = cls.gather(upstream, 0.05)
        finally:
            with cls.lock:
                tunnel["next"] = max(tunnel["next"], number + 1)
                cls.lock.notify_all()
        if cls.hold and kind == "send":
            handler.send_response(200)
            handler.send_header("Content-Length", str(len(cls.first) + len(body)))
            handler.end_headers()
            handler.wfile.write(cls.first)
            handler.wfile.flush()
            time.sleep(cls.hold / 1000)
            handler.wfile.write(body)
        else:
            handler.send(200, cls.first + body)
        return True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that goes mid-answer (a cancelled transfer) is no fault of the server.
        pass


def main():
    args = sys.argv[1:]
    Handler.proxy = "--proxy" in args
    options = {name: args[args.index(name) + 1] for name in ("--rtmpt", "--rtmpt-first", "--rtmpt-ident",
                                                             "--rtmpt-id", "--rtmpt-pipelined", "--rtmpt-hold")
               if name in args}
    if "--rtmpt" in options:
        Relay.port = int(options["--rtmpt"])
        Relay.first = bytes.fromhex(options.get("--rtmpt-first", "01"))
        Relay.ident = options.get("--rtmpt-ident")
        Relay.tunnel_id = options.get("--rtmpt-id")
        Relay.pipelined = options.get("--rtmpt-pipelined")
        Relay.hold = int(options.get("--rtmpt-hold", "0"))
    server = Server(("127.0.0.1", 0), Handler)
    if "--tls" in args:
        at = args.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[at + 1], args[at + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends with the test: its end of the pipe closes.
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
