"""Generates benchmark records in their JSON forms, and the receipts' cells as a TSV for the
plain libxlsxwriter baseline.

Usage: gen_data.py OUTDIR DONORS RECEIPTS
"""
import datetime
import json
import os
import random
import sys

out, n_donors, n_receipts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out, exist_ok=True)
rnd = random.Random(18)

client = {
    "clientId": 17, "clientIdHash": "h17", "clientName": "Hope Trust", "clientName_af": "Hoop Trust",
    "emailAddress": "office@hope.example", "password": "", "telephone": "021 555 0101",
    "postalAddress": "PO Box 1\nCape Town\n8000", "physicalAddress": "1 Main Road", "fundNumber": None,
    "npoNumber": "123-456 NPO", "ngoNumber": None, "pboNumber": "930000001", "incomeTaxNumber": "9000000001",
    "logoFileName": "logo.png", "enabled": True,
}
categories = ["church", "company", "naturalPerson", "school", "trust", "parentGuardian"]
last_names = ["Smith", "Naidoo", "van der Merwe", "Dlamini", "Botha", "Mokoena", "Pillay", "Nel"]
donors = []
for i in range(1, n_donors + 1):
    category = rnd.choice(categories)
    person = category in ("naturalPerson", "parentGuardian")
    donors.append({
        "donorId": i, "donorIdHash": "d%d" % i, "clientId": 17, "donorNumber": i, "donorCategory": category,
        "donorStatus": rnd.choice(["active", "active", "inactive"]),
        "donorTitle": rnd.choice(["Mr", "Ms", "Dr"]) if person else None,
        "donorInitials": "A.B." if person else None, "donorFirstName": "Name%d" % i if person else None,
        "donorLastName": rnd.choice(last_names) if person else None,
        "donorTradingName": None if person else "Trading Company %d (Pty) Ltd" % i,
        "donorLanguage": rnd.choice(["english", "afrikaans"]),
        "donorGender": rnd.choice(["male", "female", "other", "notSpecified"]),
        "donorEmailAddress": "donor%d@example.org" % i,
        "donorBirthDate": "19%02d-%02d-%02d 00:00:00" % (rnd.randint(30, 99), rnd.randint(1, 12), rnd.randint(1, 28))
        if person else None,
    })
full_donor = dict(donors[0])
full_donor.update({"donorCategory": "naturalPerson", "donorTitle": "Mr", "donorInitials": "A.B.",
                   "donorLastName": "Smith", "donorTradingName": "Smith Family", "donorIDNumber": "8003015000087",
                   "donorIDType": "rsaID", "countryOfIssue": "South Africa", "donorIncomeTaxNumber": "",
                   "donorPhysicalAddress": "2 Side Street", "donorPostalAddress": "PO Box 2\nCape Town",
                   "donorTelephoneNumber": "021 555 0103", "donorMobileNumber": "082 555 0102"})

start = datetime.datetime(2023, 3, 1)
span = 365 * 24 * 3600
times = sorted(rnd.randrange(span) // 86400 * 86400 for _ in range(n_receipts))
receipts = []
with open(os.path.join(out, "receipts.tsv"), "w", encoding="utf-8") as tsv:
    for i, t in enumerate(times, start=1):
        when = start + datetime.timedelta(seconds=t)
        amount = round(rnd.uniform(10, 50000), 2)
        description = rnd.choice([None, "Monthly debit order", "Cash", "Year-end gift"])
        receipts.append({
            "receiptId": i, "receiptIdHash": "r%d" % i, "donorId": rnd.randint(1, n_donors), "receiptNumber": i,
            "receiptDate": when.strftime("%Y-%m-%d %H:%M:%S"), "receiptAmount": amount,
            "receiptDescription": description,
        })
        tsv.write("%d\t%s\t%s\tR %s\n" % (i, when.strftime("%Y/%m/%d"), description or "", "{:,.2f}".format(amount)))

for name, value in [("client.json", client), ("donors.json", donors), ("donor.json", full_donor),
                    ("receipts.json", receipts), ("receipts_year.json", [r for r in receipts if r["donorId"] == 1]
                                                  or receipts[:1])]:
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        json.dump(value, f)
