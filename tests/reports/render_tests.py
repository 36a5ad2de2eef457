"""Documents and workbooks built by dms-render, read back with poppler and openpyxl.

Usage: /usr/bin/python3 render_tests.py PATH/TO/dms-render [unittest arguments, e.g. a class name]
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import openpyxl

DMS_RENDER = None


# ---- records in their JSON forms ---------------------------------------------------------

def client(name="Hope Trust", logo=None):
    return {
        "clientId": 17, "clientIdHash": "h17", "clientName": name, "clientName_af": name + " (af)",
        "emailAddress": "office@hope.example", "password": "", "telephone": "021 555 0101",
        "postalAddress": "PO Box 1\nCape Town\n8000", "physicalAddress": "1 Main Road",
        "fundNumber": None, "npoNumber": "123-456 NPO", "ngoNumber": None, "pboNumber": "930000001",
        "incomeTaxNumber": "9000000001", "logoFileName": logo, "enabled": True,
    }


def donor(donor_id, number, category="naturalPerson", status="active", title="Mr", initials="J.P.",
          first="John", last="Smith", trading=None, language="english", gender="male",
          email=None, birth="1980-03-01 00:00:00"):
    return {
        "donorId": donor_id, "donorIdHash": "d%d" % donor_id, "clientId": 17, "donorNumber": number,
        "donorCategory": category, "donorStatus": status, "donorTitle": title, "donorInitials": initials,
        "donorFirstName": first, "donorLastName": last, "donorTradingName": trading,
        "donorLanguage": language, "donorGender": gender,
        "donorEmailAddress": email if email is not None else "donor%d@example.org" % number,
        "donorBirthDate": birth,
    }


def full_donor(**overrides):
    d = donor(1, 1)
    d.update({"donorIDNumber": "8003015000087", "donorIDType": "rsaID", "countryOfIssue": "South Africa",
              "donorIncomeTaxNumber": "", "donorPhysicalAddress": "2 Side Street",
              "donorPostalAddress": "PO Box 2\nCape Town", "donorTelephoneNumber": None,
              "donorMobileNumber": "082 555 0102"})
    d.update(overrides)
    return d


def receipt(receipt_id, donor_id, number, date, amount, description=None):
    return {"receiptId": receipt_id, "receiptIdHash": "r%d" % receipt_id, "donorId": donor_id,
            "receiptNumber": number, "receiptDate": date, "receiptAmount": amount,
            "receiptDescription": description}


# ---- running and reading ------------------------------------------------------------------

class RenderCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="reports-")
        self.tmp = self._tmp.name
        self.out = os.path.join(self.tmp, "out")

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, value):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(value, f)
        return path

    def render(self, kind, *args, expect_ok=True):
        proc = subprocess.run([DMS_RENDER, kind, "--out", self.out, *args], capture_output=True, text=True,
                              timeout=120)
        if expect_ok:
            self.assertEqual(proc.returncode, 0, proc.stderr)
            path = proc.stdout.strip()
            self.assertTrue(os.path.isfile(path), path)
            self.assertEqual(os.path.dirname(path), self.out)
            return path
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        return proc

    @staticmethod
    def read_bytes(path):
        with open(path, "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.out)) if os.path.isdir(self.out) else []

    @staticmethod
    def pdftext(path, page=None):
        args = ["pdftotext", "-layout"]
        if page is not None:
            args += ["-f", str(page), "-l", str(page)]
        return subprocess.run(args + [path, "-"], capture_output=True, text=True, check=True).stdout

    @staticmethod
    def pdfinfo(path):
        out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
        return dict(line.split(":", 1) for line in out.splitlines() if ":" in line)

    def pages(self, path):
        return int(self.pdfinfo(path)["Pages"].strip())

    @staticmethod
    def fonts(path):
        out = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout
        rows = out.splitlines()[2:]
        return [(r.split()[0], r.split()[-5]) for r in rows if r.strip()]  # (name, embedded yes/no)

    @staticmethod
    def squeeze(text):
        return re.sub(r"\s+", " ", text)

    @staticmethod
    def words(path):
        """Every word as (page, text, xMin, yMin, xMax, yMax) in points from the page's top left."""
        html = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
        out, page = [], 0
        for m in re.finditer(r'<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                             html):
            if m.group(0).startswith("<page"):
                page += 1
                continue
            out.append((page, m.group(5), *(float(m.group(i)) for i in range(1, 5))))
        return out


# ---- donor list ---------------------------------------------------------------------------

class DonorListTests(RenderCase):
    def donors_file(self, count):
        donors = [donor(i, i, last="Smith%d" % i) for i in range(1, count + 1)]
        return self.write("donors.json", donors)

    def test_heading_repeats_criteria_and_count(self):
        donors = [
            donor(1, 7, category="trust", status="inactive", gender="female", title=None, initials=None,
                  first=None, last=None, trading="A/B Traders", birth=None),
            donor(2, 12, category="trust", status="inactive", gender="female", first="Ann", last="Smith",
                  language="afrikaans", birth="1980-03-01 00:00:00"),
        ]
        path = self.render("donor-list", "--client", self.write("c.json", client()),
                           "--donors", self.write("d.json", donors), "--today", "2024-03-15",
                           "--category", "trust", "--status", "inactive", "--gender", "female",
                           "--language", "english", "--search", "smith", "--needs-attention")
        self.assertEqual(os.path.basename(path), "DonorExport-20240315.pdf")
        text = self.squeeze(self.pdftext(path))
        self.assertIn("Search Results For: smith", text)
        self.assertIn("Filtered By: Category: Trust / Foundation Status: Inactive Gender: Female Language: English "
                      "SARS Data: Needs attention", text)
        self.assertIn("Results Found: 2", text)
        self.assertIn("1980/03/01", text)
        self.assertIn("A/B Traders", text)
        self.assertIn("Afrikaans", text)
        info = self.pdfinfo(path)
        self.assertRegex(info["Page size"], r"^\s*842 x 595 pts")  # A4 landscape
        self.assertEqual(self.pages(path), 1)
        fonts = self.fonts(path)
        names = {name.split("+")[-1] for name, _ in fonts}
        self.assertIn("OpenSans-Bold", names)
        self.assertIn("LiberationSans", names)
        self.assertTrue(all(embedded == "yes" for _, embedded in fonts), fonts)

    def test_no_criteria_and_empty_list(self):
        path = self.render("donor-list", "--client", self.write("c.json", client()),
                           "--donors", self.write("d.json", []), "--today", "2024-12-01")
        text = self.squeeze(self.pdftext(path))
        self.assertIn("Search Results For: N/A", text)
        self.assertIn("Category: All Status: All Gender: All Language: All", text)
        self.assertIn("Results Found: 0", text)
        self.assertIn("Number Category Status Title Initials First Name Last Name Trading Name Language Gender "
                      "Email Address BIrth Date", text)
        self.assertIn("Page 1 of 1", text)
        self.assertEqual(self.pages(path), 1)

    def test_short_columns_keep_numbers_and_words_whole(self):
        # A very long trading name and e-mail must not squeeze the short columns until their
        # numbers and words break letter by letter.
        long_name = "Kingfisher Holdings and Investments (Proprietary) Limited trading as the Kingfisher Family Trust"
        donors = [donor(1, 1234567, category="company", trading=long_name, title=None, initials=None,
                        email="administration.office.of.the.parish.and.community@stellenbosch.org.za"),
                  donor(2, 7654321, category="parentGuardian", language="afrikaans", gender="notSpecified")]
        path = self.render("donor-list", "--client", self.write("c.json", client()),
                           "--donors", self.write("d.json", donors), "--today", "2024-03-15")
        texts = [w[1] for w in self.words(path)]
        for whole in ("Number", "Category", "Status", "Title", "Initials", "Language", "Gender", "1234567", "7654321",
                      "Company", "Parent", "Guardian", "Afrikaans", "Active", "Specified", "1980/03/01"):
            self.assertIn(whole, texts)
        text = self.squeeze(self.pdftext(path))
        self.assertIn("Kingfisher Family Trust", text)

    def test_long_list_repeats_header_row_and_numbers_pages(self):
        path = self.render("donor-list", "--client", self.write("c.json", client()),
                           "--donors", self.donors_file(70), "--today", "2024-03-15")
        self.assertEqual(self.pages(path), 3)
        seen = []
        for page in (1, 2, 3):
            text = self.squeeze(self.pdftext(path, page))
            self.assertIn("Number Category Status Title", text, "header row on page %d" % page)
            self.assertIn("Page %d of 3" % page, text)
            self.assertEqual("Search Results For" in text, page == 1)
            seen += re.findall(r"donor(\d+)@example\.org", text)
        self.assertEqual([int(n) for n in seen], list(range(1, 71)))  # every row once, in order


# ---- receipts report ----------------------------------------------------------------------

class ReceiptsReportTests(RenderCase):
    def setUp(self):
        super().setUp()
        self.client = self.write("c.json", client())
        self.donors = self.write("d.json", [
            donor(1, 1, title="Mr", initials="J.P.", last="Smith"),
            donor(2, 2, category="company", title=None, initials=None, first=None, last=None,
                  trading="Acme Holdings"),
        ])

    def report(self, receipts, *dates, expect_ok=True):
        return self.render("receipts-report", "--client", self.client, "--donors", self.donors,
                           "--receipts", self.write("r.json", receipts), *dates, expect_ok=expect_ok)

    def listed(self, path):
        """Receipt numbers in the table, in order."""
        numbers = []
        for line in self.pdftext(path).splitlines():
            m = re.match(r"\s*(\d+)\s+\S.*\d{4}/\d\d/\d\d\s+R ", line)
            if m:
                numbers.append(int(m.group(1)))
        return numbers

    def test_single_day_lists_every_time_of_that_day(self):
        receipts = [
            receipt(1, 1, 101, "2024-03-04 23:59:59", 5),
            receipt(2, 1, 102, "2024-03-05 00:00:00", 1234.5),
            receipt(3, 2, 103, "2024-03-05 15:30:00", 0.5),
            receipt(4, 2, 104, "2024-03-06 00:00:00", 7),
        ]
        path = self.report(receipts, "--from", "2024-03-05")
        self.assertEqual(os.path.basename(path), "ReceiptsReport_Hope Trust-20240305.pdf")
        self.assertEqual(self.listed(path), [102, 103])
        text = self.squeeze(self.pdftext(path))
        self.assertIn("Hope Trust", text)
        self.assertIn("Receipts Report", text)
        self.assertIn("2024/03/05", text)
        self.assertNotIn("2024/03/05-", text)
        self.assertIn("Receipt No. Name Date Amount", text)
        self.assertIn("Mr J.P. Smith 2024/03/05 R 1,234.50", text)
        self.assertIn("Acme Holdings 2024/03/05 R 0.50", text)
        self.assertIn("TOTAL R 1,235.00", text)
        self.assertIn("Page 1 of 1", text)
        self.assertRegex(self.pdfinfo(path)["Page size"], r"^\s*595 x 842 pts")

    def test_range_takes_the_last_day_only_at_midnight(self):
        receipts = [
            receipt(1, 1, 201, "2024-02-29 23:59:59", 1),
            receipt(2, 1, 202, "2024-03-01 10:00:00", 10),
            receipt(3, 2, 203, "2024-03-15 12:00:00", 20),
            receipt(4, 1, 204, "2024-03-31 00:00:00", 30),
            receipt(5, 1, 205, "2024-03-31 10:00:00", 40),
        ]
        path = self.report(receipts, "--from", "2024-03-01", "--to", "2024-03-31")
        self.assertEqual(os.path.basename(path), "ReceiptsReport_Hope Trust-20240301-20240331.pdf")
        self.assertEqual(self.listed(path), [202, 203, 204])
        text = self.squeeze(self.pdftext(path))
        self.assertIn("2024/03/01-2024/03/31", text)
        self.assertIn("TOTAL R 60.00", text)

    def test_same_from_and_to_keeps_only_midnight(self):
        receipts = [receipt(1, 1, 301, "2024-03-05 00:00:00", 3), receipt(2, 1, 302, "2024-03-05 09:00:00", 4)]
        path = self.report(receipts, "--from", "2024-03-05", "--to", "2024-03-05")
        self.assertEqual(self.listed(path), [301])
        self.assertIn("TOTAL R 3.00", self.squeeze(self.pdftext(path)))

    def test_refusals_write_nothing(self):
        receipts = [receipt(1, 1, 401, "2024-03-05 00:00:00", 3), receipt(2, 99, 402, "2024-03-06 00:00:00", 4)]
        cases = [
            (("--from", "2024-03-10"), "There are no receipts dated with the selected date(s)."),
            (("--from", "2024-03-10", "--to", "2024-03-09"), "The to date cannot be before the from date."),
            (("--from", "2024-03-06"), "not in the donor list"),  # receipt of an unknown donor
        ]
        for dates, message in cases:
            with self.subTest(dates=dates):
                proc = self.report(receipts, *dates, expect_ok=False)
                self.assertIn(message, proc.stderr)
                self.assertEqual(self.files(), [])

    def test_client_name_with_slash_stays_in_the_folder(self):
        self.client = self.write("c.json", client(name="Hope/Help"))
        path = self.report([receipt(1, 1, 1, "2024-03-05 00:00:00", 3)], "--from", "2024-03-05")
        self.assertEqual(os.path.basename(path), "ReceiptsReport_Hope_Help-20240305.pdf")

    def test_long_report_repeats_header_row(self):
        receipts = [receipt(i, 1 + i % 2, 1000 + i, "2024-03-05 00:00:00", 1) for i in range(1, 151)]
        path = self.report(receipts, "--from", "2024-03-05")
        pages = self.pages(path)
        self.assertGreater(pages, 1)
        for page in range(1, pages + 1):
            text = self.squeeze(self.pdftext(path, page))
            self.assertIn("Receipt No. Name Date Amount", text)
            self.assertIn("Receipts Report", text)
            self.assertIn("Page %d of %d" % (page, pages), text)
        self.assertEqual(self.listed(path), [1000 + i for i in range(1, 151)])
        self.assertIn("TOTAL R 150.00", self.squeeze(self.pdftext(path, pages)))

        # The table's header row stands 20 points under the page header on every page: the gap
        # from the period line to the header row is the same on page 1 and on the others.
        words = self.words(path)
        gaps = []
        for page in range(1, pages + 1):
            period = [w for w in words if w[0] == page and w[1] == "2024/03/05"][0]
            heading = [w for w in words if w[0] == page and w[1] == "Receipt"][0]
            gaps.append(heading[3] - period[5])
        self.assertGreater(gaps[0], 20)
        for gap in gaps[1:]:
            self.assertAlmostEqual(gap, gaps[0], delta=0.5, msg=gaps)


# ---- workbooks ----------------------------------------------------------------------------

HEADER_FILL = "FFE0E0E0"


class WorkbookTests(RenderCase):
    def open(self, path, sheet):
        book = openpyxl.load_workbook(path)
        self.assertEqual(book.sheetnames, [sheet])  # no "Sheet1"
        return book[sheet]

    def assert_header(self, ws, texts):
        self.assertEqual([c.value for c in ws[1]], texts)
        for cell in ws[1]:
            self.assertTrue(cell.font.b, cell.coordinate)
            self.assertEqual(cell.fill.fgColor.rgb, HEADER_FILL, cell.coordinate)
            self.assertIn(cell.alignment.horizontal, (None, "general"), cell.coordinate)
        for column in range(1, len(texts) + 1):
            letter = openpyxl.utils.get_column_letter(column)
            width = ws.column_dimensions[letter].width
            longest = max(len(str(c.value)) for c in ws[letter] if c.value is not None)
            self.assertGreaterEqual(width, longest, letter)

    def test_donors_workbook(self):
        donors = [
            donor(1, 7, category="parentGuardian", language="afrikaans", gender="notSpecified",
                  email="a.very.long.address.of.a.donor@example.org"),
            donor(2, 12, category="company", status="inactive", title=None, initials=None, first=None,
                  last=None, trading="Acme", gender="other", birth=None),
        ]
        path = self.render("donors-xlsx", "--donors", self.write("d.json", donors))
        self.assertEqual(os.path.basename(path), "Donors.xlsx")
        ws = self.open(path, "Donors")
        self.assert_header(ws, ["Donor Number", "Category", "Status", "Title", "Initials", "First Name",
                                "Last Name", "Trading Name", "Language", "Gender", "Email Address", "Birth Date"])
        rows = [[c.value for c in row] for row in ws.iter_rows(min_row=2)]
        self.assertEqual(rows[0], [7, "Parent / Guardian", "Active", "Mr", "J.P.", "John", "Smith", None,
                                   "Afrikaans", "Not Specified", "a.very.long.address.of.a.donor@example.org",
                                   "1980/03/01"])
        # Empty texts stay empty cells.
        self.assertEqual(rows[1], [12, "Company", "Inactive", None, None, None, None, "Acme", "English", "Other",
                                   "donor12@example.org", None])
        self.assertEqual(ws["A2"].data_type, "n")
        self.assertIsInstance(ws["A2"].value, int)
        self.assertEqual({ws.cell(2, c).data_type for c in range(2, 13) if ws.cell(2, c).value is not None}, {"s"})
        self.assertFalse(ws["A2"].font.b)
        self.assertIsNone(ws["A2"].fill.fgColor.rgb if ws["A2"].fill.fill_type else None)

    def receipts(self):
        return self.write("r.json", [
            receipt(1, 2, 5, "2024-03-05 00:00:00", 12.5, "Cash"),
            receipt(2, 1, 6, "2024-03-06 15:30:00", 0.5),
            receipt(3, 2, 7, "2025-01-01 00:00:00", 1234567.125, "Year end"),
        ])

    def donors_for_receipts(self):
        return self.write("d.json", [
            donor(1, 31, title="Dr", initials="A.", last="Brown"),
            donor(2, 32, category="trust", title=None, initials=None, first=None, last=None, trading="Fund X"),
            donor(2, 99, category="school", trading="Shadowed by the first donor with id 2"),
        ])

    def test_per_donor_receipts_workbook(self):
        path = self.render("receipts-xlsx", "--receipts", self.receipts())
        self.assertEqual(os.path.basename(path), "Receipts.xlsx")
        ws = self.open(path, "Receipts")
        self.assert_header(ws, ["Receipt No.", "Date", "Description", "Amount"])
        self.assertEqual(ws.max_column, 4)
        rows = [[c.value for c in row] for row in ws.iter_rows(min_row=2)]
        self.assertEqual(rows, [[5, "2024/03/05", "Cash", 12.5], [6, "2024/03/06", None, 0.5],
                                [7, "2025/01/01", "Year end", 1234567.13]])
        self.assert_amounts(ws, 4, [1250, 50, 123456713])
        for r in range(2, 5):
            self.assertEqual(ws.cell(r, 1).data_type, "n")
            self.assertEqual(ws.cell(r, 4).alignment.horizontal, "right")
            for c in (1, 2, 3):
                self.assertIn(ws.cell(r, c).alignment.horizontal, (None, "general"))

    def assert_amounts(self, ws, column, cents):
        """Amounts are number cells, exact to the cent, shown as "R 1,234.50"."""
        for row, expected in enumerate(cents, start=2):
            cell = ws.cell(row, column)
            self.assertEqual(cell.data_type, "n", cell.coordinate)
            self.assertIsInstance(cell.value, (int, float), cell.coordinate)
            self.assertEqual(round(cell.value * 100), expected, cell.coordinate)
            self.assertEqual(cell.value, expected / 100, cell.coordinate)
            self.assertEqual(cell.number_format, '"R "#,##0.00;"R -"#,##0.00', cell.coordinate)
        # The column is as wide as the amounts read ("R 1,234,567.13").
        letter = openpyxl.utils.get_column_letter(column)
        widest = max(len("R {:,.2f}".format(c / 100)) for c in cents)
        self.assertGreaterEqual(ws.column_dimensions[letter].width, widest)

    def test_global_receipts_workbook(self):
        path = self.render("receipts-xlsx-global", "--donors", self.donors_for_receipts(),
                           "--receipts", self.receipts())
        ws = self.open(path, "Receipts")
        self.assert_header(ws, ["Donor Number", "Donor Name", "Receipt No.", "Date", "Description", "Amount"])
        rows = [[c.value for c in row] for row in ws.iter_rows(min_row=2)]
        self.assertEqual(rows, [[32, "Fund X", 5, "2024/03/05", "Cash", 12.5],
                                [31, "Dr A. Brown", 6, "2024/03/06", None, 0.5],
                                [32, "Fund X", 7, "2025/01/01", "Year end", 1234567.13]])
        self.assert_amounts(ws, 6, [1250, 50, 123456713])
        for r in range(2, 5):
            self.assertEqual([ws.cell(r, c).data_type for c in (1, 3)], ["n", "n"])
            self.assertEqual(ws.cell(r, 4).alignment.horizontal, "right")  # the date column
            self.assertIn(ws.cell(r, 6).alignment.horizontal, (None, "general"))  # the amount keeps default

    def test_empty_lists_give_the_header_row_only(self):
        for kind, args, sheet in [("donors-xlsx", ("--donors", self.write("e.json", [])), "Donors"),
                                  ("receipts-xlsx-global", ("--donors", self.write("e.json", []),
                                                            "--receipts", self.write("e.json", [])), "Receipts")]:
            with self.subTest(kind=kind):
                ws = self.open(self.render(kind, *args), sheet)
                self.assertEqual(ws.max_row, 1)

    def test_exports_replace_only_their_own_file(self):
        receipts_path = self.render("receipts-xlsx", "--receipts", self.receipts())
        first = self.read_bytes(receipts_path)
        self.render("donors-xlsx", "--donors", self.donors_for_receipts())
        self.assertEqual(self.read_bytes(receipts_path), first)
        one = self.write("one.json", [receipt(9, 1, 42, "2024-03-05 00:00:00", 1)])
        self.render("receipts-xlsx", "--receipts", one)
        self.assertEqual(self.files(), ["Donors.xlsx", "Receipts.xlsx"])
        ws = self.open(receipts_path, "Receipts")
        self.assertEqual([[c.value for c in row] for row in ws.iter_rows(min_row=2)],
                         [[42, "2024/03/05", None, 1]])

    def test_failures_write_no_workbook(self):
        unknown_language = self.write("d.json", [donor(1, 1, language="klingon")])
        proc = self.render("donors-xlsx", "--donors", unknown_language, expect_ok=False)
        self.assertIn("klingon", proc.stderr)
        proc = self.render("receipts-xlsx-global", "--donors", self.write("d1.json", [donor(1, 1)]),
                           "--receipts", self.receipts(), expect_ok=False)
        self.assertIn("not in the donor list", proc.stderr)
        self.assertEqual(self.files(), [])


# ---- every donor's certificate of a tax year -------------------------------------------------

class CertificatesYearTests(RenderCase):
    REGISTER = "18A register 2025-2026.xlsx"
    SMITH = "18A-1-Mr J.P. Smith-2025-2026.pdf"
    JONES = "18A-2-Mr J.P. Jones-2025-2026.pdf"

    def setUp(self):
        super().setUp()
        can_certify = dict(donorTradingName="", donorTelephoneNumber="021 555 0199")
        self.donors = [
            full_donor(donorId=1, donorNumber=1, donorLastName="Smith", **can_certify),
            full_donor(donorId=2, donorNumber=2, donorLastName="Jones", donorIDNumber="7501015000080",
                       donorIncomeTaxNumber="0123456789", **can_certify),
            full_donor(donorId=3, donorNumber=3, donorCategory="company", donorTradingName=None,
                       donorTelephoneNumber="021 555 0100"),
            full_donor(donorId=4, donorNumber=4, donorLastName="Earlier", **can_certify),
        ]
        self.receipts = [
            receipt(1, 1, 101, "2025-03-01 00:00:00", 100),   # first day of 2025 / 2026
            receipt(2, 1, 102, "2026-02-28 00:00:00", 50.5),  # its last day
            receipt(3, 1, 103, "2025-02-28 00:00:00", 999),   # 2024 / 2025: not in this run
            receipt(4, 2, 104, "2025-07-14 00:00:00", 10.7),
            receipt(5, 2, 105, "2025-07-14 00:00:00", 0.1),
            receipt(6, 2, 106, "2025-08-01 00:00:00", 0.2),
            receipt(7, 3, 107, "2025-05-05 00:00:00", 5000),
            receipt(8, 4, 108, "2024-06-01 00:00:00", 75),     # gave only in an earlier year
        ]

    def run_year(self, *extra, donors=None, expect_code=1):
        proc = subprocess.run(
            [DMS_RENDER, "certificates-year", "--out", self.out, "--year", "2025",
             "--client", self.write("c.json", client()),
             "--donors-full", self.write("d.json", self.donors if donors is None else donors),
             "--receipts", self.write("r.json", self.receipts), "--today", "2026-04-01", *extra],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(proc.returncode, expect_code, proc.stderr)
        return proc

    def register(self):
        sheet = openpyxl.load_workbook(os.path.join(self.out, self.REGISTER)).active
        return [[("" if v is None else v) for v in row] for row in sheet.iter_rows(values_only=True)]

    def test_each_donor_of_the_year_gets_a_yearly_certificate_and_a_register_row(self):
        proc = self.run_year()
        lines = proc.stdout.splitlines()
        self.assertEqual(lines, [os.path.join(self.out, self.REGISTER), "Created 2, skipped 0, failed 1."])
        self.assertIn("Donor 3 (Company): the trading name is empty \u2014 add it in the donor's details",
                      proc.stderr)
        self.assertEqual(self.files(), sorted([self.SMITH, self.JONES, self.REGISTER]))

        smith = os.path.join(self.out, self.SMITH)
        self.assertEqual(self.pages(smith), 2)
        first = self.squeeze(self.pdftext(smith, 1))
        self.assertIn("2025 / 2026", first)
        self.assertIn("R 150.50", first)
        self.assertIn("2025/03/01 to 2026/02/28", first)
        schedule = self.squeeze(self.pdftext(smith, 2)).strip()
        self.assertTrue(schedule.startswith("SCHEDULE OF DONATIONS"), schedule[:80])
        self.assertIn("101", schedule)
        self.assertIn("102", schedule)
        self.assertNotIn("103", schedule)  # the earlier tax year's receipt
        self.assertIn("R 150.50", schedule)

        jones = self.squeeze(self.pdftext(os.path.join(self.out, self.JONES)))
        self.assertIn("R 11.00", jones)
        self.assertIn("Eleven Rand only", jones)
        for number in ("104", "105", "106"):
            self.assertIn(number, jones)

        rows = self.register()
        self.assertEqual(rows[0], ["Donor Number", "Donor Name", "Category", "ID / Registration Number",
                                   "Income Tax Number", "Email Address", "Receipts", "Total", "Certificate",
                                   "Status", "Issued On", "Issue"])
        self.assertEqual(rows[1], [1, "Mr J.P. Smith", "Natural Person", "8003015000087", "",
                                   "donor1@example.org", 2, "R 150.50", self.SMITH, "Created", "2026/04/01",
                                   "First issue"])
        self.assertEqual(rows[2][:10], [2, "Mr J.P. Jones", "Natural Person", "7501015000080", "0123456789",
                                        "donor1@example.org", 3, "R 11.00", self.JONES, "Created"])
        self.assertEqual(rows[3][0], 3)
        self.assertEqual(rows[3][7], "R 5,000.00")
        self.assertEqual(rows[3][9], "Failed: Donor 3 (Company): the trading name is empty \u2014 add it in the "
                                     "donor's details")
        self.assertEqual(rows[3][10], "")
        self.assertEqual(len(rows), 4)  # donor 4 gave nothing this tax year

    def test_certificates_already_there_are_skipped_unless_replaced(self):
        os.makedirs(self.out)
        with open(os.path.join(self.out, self.SMITH), "wb") as f:
            f.write(b"kept")
        self.assertIn("Created 1, skipped 1, failed 1.", self.run_year().stdout)
        self.assertEqual(self.read_bytes(os.path.join(self.out, self.SMITH)), b"kept")
        rows = self.register()
        self.assertEqual(rows[1][9], "Skipped (already there)")
        self.assertEqual(rows[1][10], "")
        self.assertEqual(rows[2][9], "Created")

        self.assertIn("Created 2, skipped 0, failed 1.", self.run_year("--replace").stdout)
        self.assertTrue(self.read_bytes(os.path.join(self.out, self.SMITH)).startswith(b"%PDF"))
        self.assertEqual(self.register()[1][9], "Created")

    def test_a_run_without_failures_exits_zero_and_bad_input_two(self):
        proc = self.run_year(donors=[d for d in self.donors if d["donorId"] != 3], expect_code=0)
        self.assertIn("Created 2, skipped 0, failed 0.", proc.stdout)
        for args, message in [(["--year", "twenty"], "--year"), (["--donors-full", "/no/such/file"], "cannot read")]:
            with self.subTest(args=args):
                proc = subprocess.run(
                    [DMS_RENDER, "certificates-year", "--out", self.out, "--client", self.write("c.json", client()),
                     "--donors-full", self.write("d.json", self.donors), "--receipts", self.write("r.json", []),
                     "--year", "2025", *args], capture_output=True, text=True, timeout=60)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr)


# ---- errors of the command itself and the single documents --------------------------------

class It3dTests(RenderCase):
    """dms-render it3d: the return written from JSON files, its bytes read back as SARS would."""

    def setUp(self):
        super().setUp()
        c = client()
        c.update({"sarsContactName": "Thandi Mokoena", "sarsContactTelephone": "021 555 0102",
                  "sarsContactEmail": "thandi@hope.example", "sarsSourceId": None})
        self.client = self.write("c.json", c)
        self.mueller = full_donor(donorId=4, donorNumber=4, donorLastName="Müller", donorFirstName="Jürgen",
                                  natureOfPerson="INDIVIDUAL", donorIDType="South African ID",
                                  donorIDNumber="8003015000082", donorIncomeTaxNumber="0001339050")
        self.receipts = [receipt(41, 4, 1, "2025-03-01 09:00:00", 100.5),
                         receipt(42, 4, 2, "2026-02-28 23:59:00", 20),
                         receipt(43, 4, 3, "2026-03-01 00:00:00", 5)]

    def it3d(self, donors, receipts, *extra, expect_ok=True):
        return self.render("it3d", "--from", "2025-03-01", "--to", "2026-02-28", "--client", self.client,
                           "--donors-full", self.write("d.json", donors),
                           "--receipts", self.write("r.json", receipts), *extra, expect_ok=expect_ok)

    def test_return_bytes_hash_and_name(self):
        path = self.it3d([self.mueller], self.receipts)
        self.assertRegex(os.path.basename(path),
                         r"^I3D_4\.0\.0D-10_9000000001_[0-9a-f-]{36}_\d{8}T\d{6}\.psv$")
        data = self.read_bytes(path)
        self.assertIn(b"|M\xfcller|J\xfcrgen|", data)  # ISO-8859-1, not UTF-8
        lines = data.split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        lines = lines[:-1]
        self.assertEqual([l.split(b"|")[0] for l in lines], [b"GH", b"SE", b"RE", b"DE", b"DR", b"DR", b"T"])
        self.assertEqual(lines[0].split(b"|")[4], b"T")
        trailer = lines[-1].split(b"|")
        before = b"".join(l + b"\r\n" for l in lines[:-1])
        self.assertEqual(trailer, [b"T", b"7", hashlib.md5(before).hexdigest().encode(), b"120.50"])
        self.assertEqual(lines[4], b"DR|N|DR41|DE4|1|CASH|2025-03-01|100.50")

    def test_live_flag(self):
        path = self.it3d([self.mueller], self.receipts, "--live")
        self.assertEqual(self.read_bytes(path).split(b"|")[4], b"L")

    def test_null_declaration(self):
        path = self.it3d([self.mueller], [])
        lines = self.read_bytes(path).split(b"\r\n")[:-1]
        self.assertEqual([l.split(b"|")[0] for l in lines], [b"GH", b"SE", b"RE", b"T"])
        self.assertTrue(lines[2].endswith(b"|Y"))
        self.assertTrue(lines[3].endswith(b"|0.00"))

    def test_blocked_return_lists_what_blocks_it_and_writes_nothing(self):
        faulty = dict(self.mueller, donorIncomeTaxNumber="", donorLastName="Smith|Jones")
        proc = self.it3d([faulty], self.receipts, expect_ok=False)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn("(donor 4): The income tax number is missing; the SARS return needs it\n", proc.stdout)
        self.assertIn("(donor 4): The last name holds \"|\", which the return cannot carry: remove it\n",
                      proc.stdout)
        self.assertFalse(os.path.exists(self.out) and os.listdir(self.out))

    def test_bad_period_is_a_usage_error(self):
        proc = self.render("it3d", "--from", "2026-02-28", "--to", "2025-03-01", "--client", self.client,
                           "--donors-full", self.write("d.json", []), "--receipts", self.write("r.json", []),
                           expect_ok=False)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("--to lies before --from", proc.stderr)

    def test_workbook_holds_readiness_and_records(self):
        path = self.render("it3d-xlsx", "--from", "2025-03-01", "--to", "2026-02-28", "--client", self.client,
                           "--donors-full", self.write("d.json", [self.mueller]),
                           "--receipts", self.write("r.json", self.receipts))
        book = openpyxl.load_workbook(path)
        self.assertEqual(book.sheetnames, ["IT3(d) return"])
        rows = [[c for c in row if c is not None] for row in book.active.iter_rows(values_only=True)]
        self.assertIn(["Nothing blocks the return"], rows)
        dr = [r for r in rows if r and r[0] == "DR"]
        self.assertEqual([r[-1] for r in dr], [100.5, 20])
        self.assertEqual(rows[-1][0], "T")

        faulty = dict(self.mueller, natureOfPerson=None)
        path = self.render("it3d-xlsx", "--from", "2025-03-01", "--to", "2026-02-28", "--client", self.client,
                           "--donors-full", self.write("d.json", [faulty]),
                           "--receipts", self.write("r.json", self.receipts))
        rows = [[c for c in row if c is not None] for row in
                openpyxl.load_workbook(path).active.iter_rows(values_only=True)]
        self.assertIn(["Donor", "Mr J.P. Müller (donor 4)", "Choose the nature of person"], rows)
        self.assertFalse(any(r and r[0] == "GH" for r in rows))


class RenderErrorTests(RenderCase):
    def test_company_without_trading_name(self):
        # The certificate cannot print the donor's name: it fails and says what to fix.
        company = full_donor(donorCategory="company", donorTradingName=None, donorNumber=7)
        args = ["--client", self.write("c.json", client()), "--donor", self.write("donor.json", company),
                "--receipts", self.write("r.json", [receipt(1, 1, 1, "2024-03-05 00:00:00", 10)])]
        proc = self.render("certificate", *args, expect_ok=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("Donor 7 (Company): the trading name is empty \u2014 add it in the donor's details", proc.stderr)
        self.assertEqual(self.files(), [])
        # A receipt prints the personal name; its file name takes the donor number instead.
        path = self.render("receipt-en", *args)
        self.assertEqual(os.path.basename(path), "1-Donor 7-20240305.pdf")

    def test_bad_input_is_told_clearly(self):
        bad_json = os.path.join(self.tmp, "bad.json")
        with open(bad_json, "w") as f:
            f.write("[{")
        cases = [
            (["donors-xlsx"], "--donors"),
            (["donors-xlsx", "--donors", bad_json], "is not JSON"),
            (["donors-xlsx", "--donors", self.write("x.json", [{"donorId": 1}])], "element 0"),
            (["receipts-report", "--client", self.write("c.json", client()), "--donors", self.write("d.json", []),
              "--receipts", self.write("r.json", []), "--from", "2024-13-01"], "yyyy-MM-dd"),
            (["donor-list", "--client", self.write("c.json", client()), "--donors", self.write("d.json", []),
              "--category", "bank"], "naturalPerson"),
            (["no-such-kind"], "KIND"),
        ]
        for args, message in cases:
            with self.subTest(args=args[0]):
                proc = self.render(*args, expect_ok=False)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr)


if __name__ == "__main__":
    DMS_RENDER = sys.argv.pop(1)
    unittest.main(verbosity=2)
