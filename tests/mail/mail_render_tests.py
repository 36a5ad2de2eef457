"""The year-end run by e-mail: dms-render certificates-year --send-mail against a real SMTP server
on loopback (aiosmtpd, STARTTLS with a throwaway certificate, a test user), the messages read back
with Python's email package.

Usage: /usr/bin/python3 mail_render_tests.py PATH/TO/dms-render [unittest arguments]
"""

import collections
import email.utils
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reports"))
from render_tests import client, full_donor, receipt  # noqa: E402  the records' JSON forms
from smtp_fixture import SmtpServer  # noqa: E402

DMS_RENDER = None
USER, PASSWORD = "office", "s3cret-Passw0rd"


def donor(number, **overrides):
    d = full_donor(donorId=number, donorNumber=number, donorLastName="Donor%d" % number, donorTradingName="",
                   donorTelephoneNumber="021 555 0199", donorEmailAddress="donor%d@example.org" % number)
    d.update(overrides)
    return d


class MailRunCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="mail-")
        self.tmp = self._tmp.name
        self.out = os.path.join(self.tmp, "out")
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.close()
        self._tmp.cleanup()

    def server(self, *args, name="smtp"):
        s = SmtpServer(os.path.join(self.tmp, name), "--make-cert", "--user", USER, "--password", PASSWORD, *args)
        self.servers.append(s)
        return s

    def write(self, name, value):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(value, f)
        return path

    def settings(self, server, **overrides):
        s = {"host": "127.0.0.1", "port": server.port, "security": "starttls", "user": USER, "password": PASSWORD,
             "fromName": "Hope Trust", "fromAddress": "office@hope.example", "replyTo": "replies@hope.example",
             "caFile": server.ca, "perMinute": 0,
             "subjectEn": "Your section 18A certificate {taxYear}",
             "bodyEn": "Dear {donorName}\n\nThank you. {organisation} attaches certificate {receiptNumber}.\n",
             "subjectAf": "U artikel 18A-sertifikaat {taxYear}",
             "bodyAf": "Beste {donorName}\n\nBaie dankie. {organisation} heg sertifikaat {receiptNumber} aan.\n"}
        s.update(overrides)
        path = self.write("settings.json", s)
        os.chmod(path, 0o600)
        return path

    def run_year(self, donors, settings, *extra, receipts=None):
        if receipts is None:
            receipts = [receipt(d["donorId"], d["donorId"], 1000 + d["donorNumber"], "2025-06-01 00:00:00", 100)
                        for d in donors]
        return subprocess.run(
            [DMS_RENDER, "certificates-year", "--out", self.out, "--year", "2025",
             "--client", self.write("c.json", client()), "--donors-full", self.write("d.json", donors),
             "--receipts", self.write("r.json", receipts), "--today", "2026-04-01",
             "--send-mail", settings, *extra],
            capture_output=True, text=True, timeout=300)

    def sent_log(self):
        path = os.path.join(self.out, "sent-mail.json")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def summary(self, proc):
        return proc.stdout.splitlines()[1]


class MailRunTests(MailRunCase):
    def test_mueller_gets_afrikaans_text_with_encoded_headers_and_the_certificate_attached(self):
        smtp = self.server()
        donors = [donor(1, donorLastName="Müller", donorLanguage="afrikaans"), donor(2, donorLanguage="english")]
        proc = self.run_year(donors, self.settings(smtp))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(self.summary(proc), "Created 2, skipped 0, failed 0, mailed 2, mail failed 0.")

        af, en = smtp.messages()
        self.assertEqual(af["envelope"]["rcptTos"], ["donor1@example.org"])
        self.assertEqual(af["envelope"]["mailFrom"], "office@hope.example")
        self.assertTrue(af["envelope"]["authenticated"])
        self.assertEqual(email.utils.parseaddr(af["to"]), ("Mr J.P. Müller", "donor1@example.org"))
        self.assertEqual(email.utils.parseaddr(af["from"]), ("Hope Trust", "office@hope.example"))
        self.assertEqual(af["replyTo"], "replies@hope.example")
        self.assertEqual(af["subject"], "U artikel 18A-sertifikaat 2025 / 2026")
        self.assertEqual(af["body"], "Beste Mr J.P. Müller\n\nBaie dankie. Hope Trust (af) heg sertifikaat "
                                     "1 / 2025 - 2026 aan.\n")
        self.assertEqual(af["bodyCharset"], "utf-8")
        self.assertIsNotNone(email.utils.parsedate_to_datetime(af["date"]))
        self.assertRegex(af["messageId"], r"^<[0-9a-z.]+@hope\.example>$")
        # Non-ASCII went out encoded, never raw, in the headers.
        raw_headers = af["raw"].as_bytes().split(b"\r\n\r\n", 1)[0] if b"\r\n\r\n" in af["raw"].as_bytes() \
            else af["raw"].as_bytes().split(b"\n\n", 1)[0]
        self.assertTrue(all(b < 0x80 for b in raw_headers), raw_headers)

        self.assertEqual(len(af["attachments"]), 1)
        attachment = af["attachments"][0]
        name = "18A-1-Mr J.P. Müller-2025-2026.pdf"
        self.assertEqual(attachment["name"], name)
        self.assertEqual(attachment["type"], "application/pdf")
        with open(os.path.join(self.out, name), "rb") as f:
            self.assertEqual(attachment["bytes"], f.read())

        self.assertEqual(en["subject"], "Your section 18A certificate 2025 / 2026")
        self.assertEqual(en["body"], "Dear Mr J.P. Donor2\n\nThank you. Hope Trust attaches certificate "
                                     "2 / 2025 - 2026.\n")
        self.assertNotEqual(af["messageId"], en["messageId"])

        log = self.sent_log()
        self.assertEqual([(e["donorNumber"], e["taxYear"], e["address"], e["certificate"]) for e in log],
                         [(1, 2025, "donor1@example.org", name),
                          (2, 2025, "donor2@example.org", "18A-2-Mr J.P. Donor2-2025-2026.pdf")])
        self.assertEqual(log[0]["reply"], "250 2.0.0 Ok: queued as Q0001")
        # One connection for the whole run.
        self.assertEqual({m["envelope"]["connection"] for m in (af, en)}, {1})

    def test_a_run_interrupted_after_ten_resumes_and_every_donor_gets_exactly_one_message(self):
        donors = [donor(n) for n in range(1, 31)]
        first = self.server("--stop-after", "10", "--stop-mode", "hang", name="first")
        proc = self.run_year(donors, self.settings(first, timeoutSeconds=3))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("mailed 10, mail failed 1.", self.summary(proc))
        self.assertIn("stopped answering", proc.stderr)
        self.assertIn("19 not sent", proc.stderr)
        self.assertEqual([e["donorNumber"] for e in self.sent_log()], list(range(1, 11)))
        first.close()

        second = self.server(name="second")
        proc = self.run_year(donors, self.settings(second))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(self.summary(proc), "Created 0, skipped 30, failed 0, mailed 20, mail failed 0.")

        received = collections.Counter(r for s in (first, second) for m in s.messages()
                                       for r in m["envelope"]["rcptTos"])
        self.assertEqual(received, collections.Counter("donor%d@example.org" % n for n in range(1, 31)))
        self.assertEqual(sorted(e["donorNumber"] for e in self.sent_log()), list(range(1, 31)))

        # A third run sends nothing; "send again" sends to everyone once more.
        proc = self.run_year(donors, self.settings(second))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("mailed 0, mail failed 0.", self.summary(proc))
        self.assertEqual(len(second.messages()), 20)
        proc = self.run_year(donors, self.settings(second), "--send-again")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("mailed 30, mail failed 0.", self.summary(proc))
        self.assertEqual(len(second.messages()), 50)

    def test_a_refused_recipient_fails_with_the_servers_answer_and_the_others_are_sent(self):
        smtp = self.server("--refuse", "donor2@example.org")
        donors = [donor(1), donor(2), donor(3), donor(4, donorEmailAddress="  ")]
        proc = self.run_year(donors, self.settings(smtp))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertEqual(self.summary(proc), "Created 4, skipped 0, failed 0, mailed 2, mail failed 1.")
        self.assertIn("donor 2: mail to donor2@example.org failed", proc.stderr)
        self.assertIn("550 5.1.1 <donor2@example.org>: Recipient address rejected", proc.stderr)
        self.assertIn("No e-mail address, to print: " + os.path.join(self.out, "18A-4-Mr J.P. Donor4-2025-2026.pdf"),
                      proc.stdout.splitlines())
        self.assertEqual([m["envelope"]["rcptTos"] for m in smtp.messages()],
                         [["donor1@example.org"], ["donor3@example.org"]])
        self.assertEqual([e["donorNumber"] for e in self.sent_log()], [1, 3])

    def test_a_wrong_password_is_told_plainly_and_nothing_is_recorded_as_sent(self):
        smtp = self.server()
        proc = self.run_year([donor(1), donor(2)], self.settings(smtp, password="not-the-password"))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("mailed 0, mail failed 1.", self.summary(proc))
        self.assertIn("refused the user name or password", proc.stderr)
        self.assertIn("535", proc.stderr)
        self.assertNotIn("not-the-password", proc.stderr + proc.stdout)
        self.assertEqual(smtp.messages(), [])
        self.assertEqual(self.sent_log(), [])

    def test_settings_that_cannot_work_stop_the_run_before_any_certificate_is_made(self):
        smtp = self.server()
        cases = [
            ({"security": "none", "host": "mail.example.org"}, "only for a mail server on this machine"),
            ({"security": "ssl"}, "\"starttls\", \"tls\" or \"none\""),
            ({"bodyEn": "Dear {name}"}, "unknown placeholder {name}"),
            ({"fromAddress": "office"}, "not an e-mail address"),
            ({"caFile": "/no/such/ca.pem"}, "cannot be read"),
        ]
        for overrides, message in cases:
            with self.subTest(overrides=overrides):
                proc = self.run_year([donor(1)], self.settings(smtp, **overrides))
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertFalse(os.path.exists(self.out) and os.listdir(self.out), os.listdir(self.out))
        # A password in a file other users can read is not used.
        path = self.settings(smtp)
        os.chmod(path, 0o644)
        proc = self.run_year([donor(1)], path)
        self.assertEqual(proc.returncode, 2, proc.stderr)
        self.assertIn("can be read by other users: make the file readable by its owner only (chmod 600", proc.stderr)
        self.assertNotIn(PASSWORD, proc.stderr)
        self.assertEqual(smtp.messages(), [])

    def test_a_damaged_record_of_sent_mail_sends_nothing(self):
        smtp = self.server()
        os.makedirs(self.out)
        with open(os.path.join(self.out, "sent-mail.json"), "w") as f:
            f.write("[{\"donorNumber\": 1,")
        proc = self.run_year([donor(1)], self.settings(smtp))
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("sent-mail.json is not a JSON list", proc.stderr)
        self.assertIn("move it away to send to every donor again", proc.stderr)
        self.assertEqual(smtp.messages(), [])


if __name__ == "__main__":
    DMS_RENDER = sys.argv.pop(1)
    unittest.main(verbosity=2)
