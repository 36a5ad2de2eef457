"""Starts tests/mail/smtp_server.py for a test and reads what it received, with Python's own email
package as the independent reader of the messages."""

import email
import email.policy
import email.utils
import glob
import hashlib
import json
import os
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class SmtpServer:
    """A running server; waits for its port (never a fixed pause) and stops on close()."""

    def __init__(self, folder, *args):
        self.folder = folder
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "smtp_server.py"), "--dir", folder,
                                      *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.ca = None
        self.port = None
        # Read straight from the pipe: a buffered reader could hold the line select() waits for.
        fd = self.proc.stdout.fileno()
        pending = b""
        deadline = time.monotonic() + 30
        while self.port is None:
            if b"\n" not in pending:
                ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(fd, 4096) if ready else b""
                if not chunk:
                    self.close()
                    raise RuntimeError("the SMTP server did not start")
                pending += chunk
                continue
            line, _, pending = pending.partition(b"\n")
            key, _, value = line.decode().strip().partition(" ")
            if key == "CA":
                self.ca = value
            elif key == "PORT":
                self.port = int(value)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def messages(self):
        """Every message received, in order, decoded."""
        out = []
        for path in sorted(glob.glob(os.path.join(self.folder, "*.eml"))):
            with open(path[:-4] + ".json", encoding="utf-8") as f:
                envelope = json.load(f)
            out.append(read_message(path, envelope))
        return out


def read_message(path, envelope=None):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain",))
    attachments = []
    for part in msg.iter_attachments():
        data = part.get_content()
        attachments.append({"name": part.get_filename(), "type": part.get_content_type(), "bytes": data,
                            "sha256": hashlib.sha256(data).hexdigest()})
    return {
        "envelope": envelope or {},
        "from": str(msg["From"]), "to": str(msg["To"]), "replyTo": str(msg["Reply-To"] or ""),
        "subject": str(msg["Subject"]), "date": str(msg["Date"]), "messageId": str(msg["Message-ID"]),
        "body": body.get_content().replace("\r\n", "\n") if body is not None else None,
        "bodyCharset": body.get_content_charset() if body is not None else None,
        "attachments": attachments, "raw": msg,
    }


if __name__ == "__main__":
    # For the C++ tests: one message as JSON, the attachment by its digest.
    m = read_message(sys.argv[1])
    m.pop("raw")
    for a in m["attachments"]:
        a.pop("bytes")
    print(json.dumps(m))
