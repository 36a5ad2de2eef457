"""A real SMTP server on 127.0.0.1 for the mail tests and the mail benchmark (aiosmtpd).

Listens on a free port and prints "CA <file>" (with --make-cert) and then "PORT <n>" on standard
output once it accepts connections. Each received message is written whole to DIR as NNNN.eml,
with NNNN.json beside it holding the envelope and the connection it came on.

Usage: /usr/bin/python3 smtp_server.py --dir DIR [--make-cert] [--implicit-tls]
           [--user U --password P] [--stop-after N [--stop-mode hang|close]] [--refuse ADDRESS]...
           [--per-connection K]   (after K messages a connection's next MAIL gets 421 and is closed)
"""

import argparse
import asyncio
import json
import os
import signal
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class State:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.connections = 0
        self.stop_pending = False
        self.stopped = False
        self.refused = {a.lower() for a in args.refuse}


def write_whole(path, data):
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Handler:
    def __init__(self, state):
        self.state = state

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.state.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown in local recipient table" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        state = self.state
        state.count += 1
        n = state.count
        server.messages_here += 1
        base = os.path.join(state.args.dir, "%04d" % n)
        write_whole(base + ".json", json.dumps({
            "mailFrom": envelope.mail_from, "rcptTos": envelope.rcpt_tos,
            "connection": server.connection_number, "authenticated": bool(session.authenticated)}).encode())
        write_whole(base + ".eml", envelope.original_content)
        if state.args.stop_after is not None and n >= state.args.stop_after:
            state.stop_pending = True
        return "250 2.0.0 Ok: queued as Q%04d" % n


def make_server_class(state):
    class StoppableSMTP(SMTP):
        def connection_made(self, transport):
            if not hasattr(self, "connection_number"):
                state.connections += 1
                self.connection_number = state.connections
                self.messages_here = 0
            super().connection_made(transport)

        async def smtp_MAIL(self, arg):
            limit = state.args.per_connection
            if limit is not None and self.messages_here >= limit:
                await super().push("421 4.7.0 Too many messages on this connection, closing")
                self.transport.close()
                return
            await super().smtp_MAIL(arg)

        async def push(self, status):
            if state.stopped:
                if state.args.stop_mode == "hang":
                    await asyncio.Event().wait()  # never answers again
                await super().push("421 4.3.2 Service not available, closing transmission channel")
                if self.transport is not None:
                    self.transport.close()
                return
            await super().push(status)
            if state.stop_pending:
                state.stopped = True

    return StoppableSMTP


def make_certificate(folder):
    cert = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--make-cert", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--stop-after", type=int)
    parser.add_argument("--stop-mode", choices=("hang", "close"), default="hang")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--per-connection", type=int)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    state = State(args)

    context = None
    if args.make_cert or args.implicit_tls:
        cert, key = make_certificate(args.dir)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        print("CA", cert, flush=True)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == args.user and auth_data.password.decode() == args.password
        # handled=False: the server itself answers 535 to a refused login.
        return AuthResult(success=ok, handled=False)

    server_class = make_server_class(state)
    handler = Handler(state)

    def factory():
        options = dict(hostname="mail.test", data_size_limit=64 * 1024 * 1024)
        if args.user is not None:
            options.update(authenticator=authenticator, auth_required=True,
                           auth_require_tls=not args.implicit_tls)
        if context is not None and not args.implicit_tls:
            options.update(tls_context=context, require_starttls=True)
        return server_class(handler, **options)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=context if args.implicit_tls else None)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
