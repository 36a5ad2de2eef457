#pragma once

#include "form.h"

#include <QByteArray>
#include <QByteArrayView>

namespace dms::http {

// Reads the text fields at the head of a multipart/form-data body while the body is still
// arriving, so that an upload can be judged by its fields before its file is read. Agrees with
// decodeMultipart on every body that one accepts.
class MultipartFieldScanner {
public:
    enum class Stop {
        needMore,  // the body so far ends inside a part
        field,     // a text field was read (fields() has it unless its name came before)
        file,      // a part with a file name begins; scanning ends here
        end,       // the closing delimiter; scanning ends here
        malformed, // not multipart/form-data with this boundary; scanning ends here
    };

    explicit MultipartFieldScanner(const QByteArray& boundary);

    // `body` is everything received so far; it only ever grows between calls. Work already
    // done is not repeated: each byte is looked at a bounded number of times.
    Stop next(QByteArrayView body);

    const FormFields& fields() const { return _fields; }
    // Bytes of the body taken up by the parts read so far.
    qsizetype consumed() const { return _pos; }

private:
    qsizetype find(QByteArrayView body, QByteArrayView pattern, qsizetype from);

    QByteArray _dash;      // "--" boundary
    QByteArray _delimiter; // CRLF "--" boundary
    FormFields _fields;
    qsizetype _pos = -1;       // start of the next part's delimiter tail; -1 before the first delimiter
    qsizetype _searchFrom = 0; // where the pending search may resume
    qsizetype _dataStart = -1; // inside a text part: where its data starts
    MultipartPart _part;
    bool _done = false;
    Stop _last = Stop::needMore;
};

} // namespace dms::http
