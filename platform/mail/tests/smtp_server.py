#!/usr/bin/env python3
"""A loopback SMTP server for the mail tests: STARTTLS or TLS with the given
certificate, AUTH required (user and password from the environment), each
accepted message written as <n>.eml (the bytes as received) and <n>.env
(sender and recipients). Recipients starting with "refuse" get 550, "later"
get 451. Prints the port on its first line and runs until stdin closes."""
import asyncio, os, ssl, sys, threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP

mode, cert, key, outdir = sys.argv[1:5]
USER = os.environ.get("SMTP_TEST_USER", "doc").encode()
PASSWORD = os.environ.get("SMTP_TEST_PASSWORD", "secret").encode()
count = [0]

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 mailbox unavailable"
        if address.startswith("later"):
            return "451 try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(outdir, str(count[0]))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        return "250 Message accepted"

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False)

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)

import socket
probe = socket.socket(); probe.bind(("127.0.0.1", 0)); PORT = probe.getsockname()[1]; probe.close()
kwargs = dict(authenticator=authenticator, auth_required=True, auth_require_tls=True)
if mode == "starttls":
    controller = Controller(Handler(), hostname="127.0.0.1", port=PORT, tls_context=ctx, require_starttls=True,
                            server_hostname="localhost", **kwargs)
else:
    # With TLS from the start the server does not know the session is
    # encrypted, so it would hide AUTH: the whole connection is TLS anyway.
    kwargs["auth_require_tls"] = False
    controller = Controller(Handler(), hostname="127.0.0.1", port=PORT, ssl_context=ctx,
                            server_hostname="localhost", **kwargs)
controller.start()
print(PORT, flush=True)
try:
    sys.stdin.read()
finally:
    controller.stop()
