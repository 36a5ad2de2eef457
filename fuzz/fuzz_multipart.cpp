// The multipart decoder and the field scanner that reads an upload's fields while its body
// arrives. Input: the boundary, a line feed, the body. The scanner is fed the body in pieces
// and must agree with the decoder on every body the decoder accepts.
#include "http/form.h"
#include "http/multipart_field_scanner.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using dms::http::MultipartFieldScanner;
using Stop = MultipartFieldScanner::Stop;

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 1 || lineEnd > 70) {
        return 0;
    }
    const QByteArray boundary = input.left(lineEnd);
    const QByteArray body = input.mid(lineEnd + 1);
    const auto parts = dms::http::decodeMultipart(body, boundary);

    MultipartFieldScanner scanner(boundary);
    Stop stop = Stop::needMore;
    qsizetype fed = 0;
    for (;;) {
        // Pieces of 1 to 8 bytes, chosen by the body itself.
        fed = fed >= body.size() ? body.size() : std::min(body.size(), fed + 1 + (static_cast<uint8_t>(body[fed]) & 7));
        const QByteArrayView prefix = QByteArrayView(body).first(fed);
        do {
            stop = scanner.next(prefix);
        } while (stop == Stop::field);
        if (stop != Stop::needMore || fed == body.size()) {
            break;
        }
    }
    if (scanner.consumed() > body.size()) {
        fail("the scanner went past the body");
    }
    if (stop == Stop::end && !parts) {
        fail("the scanner reached the end of a body the decoder refuses");
    }
    if (!parts) {
        return 0;
    }
    if (stop == Stop::malformed || stop == Stop::needMore) {
        fail("the scanner refused or did not finish a body the decoder accepts");
    }
    dms::http::FormFields expected;
    bool file = false;
    for (const auto& part : *parts) {
        if (part.fileName) {
            file = true;
            break;
        }
        if (!expected.contains(part.name)) {
            expected.insert(part.name, QString::fromUtf8(part.data));
        }
    }
    if ((stop == Stop::file) != file) {
        fail("the scanner and the decoder disagree on where the file begins");
    }
    if (scanner.fields() != expected) {
        fail("the scanner read other fields than the decoder");
    }
    return 0;
}
