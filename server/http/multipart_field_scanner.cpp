#include "multipart_field_scanner.h"

#include <algorithm>

namespace dms::http {

MultipartFieldScanner::MultipartFieldScanner(const QByteArray& boundary)
    : _dash("--" + boundary), _delimiter("\r\n--" + boundary)
{
    if (boundary.isEmpty()) {
        _done = true;
        _last = Stop::malformed;
    }
}

qsizetype MultipartFieldScanner::find(QByteArrayView body, QByteArrayView pattern, qsizetype from)
{
    const qsizetype start = std::max(from, _searchFrom);
    const qsizetype at = body.indexOf(pattern, start);
    // Not there yet: the next search need only look at the last few bytes again.
    _searchFrom = at >= 0 ? 0 : std::max(start, body.size() - pattern.size() + 1);
    return at;
}

MultipartFieldScanner::Stop MultipartFieldScanner::next(QByteArrayView body)
{
    if (_done) {
        return _last;
    }
    const auto finish = [this](Stop stop) {
        _done = true;
        _last = stop;
        return stop;
    };
    if (_pos < 0) {
        if (body.size() < _dash.size()) {
            return body == QByteArrayView(_dash).first(body.size()) ? Stop::needMore : finish(Stop::malformed);
        }
        if (!body.startsWith(_dash)) {
            return finish(Stop::malformed);
        }
        _pos = _dash.size();
    }
    if (_dataStart < 0) {
        // After a delimiter: "--" closes, CRLF opens the next part's headers.
        if (body.size() < _pos + 2) {
            if (body.size() == _pos + 1 && body[_pos] != '-' && body[_pos] != '\r') {
                return finish(Stop::malformed);
            }
            return Stop::needMore;
        }
        const QByteArrayView tail = body.sliced(_pos, 2);
        if (tail == "--") {
            return finish(Stop::end);
        }
        if (tail != "\r\n") {
            return finish(Stop::malformed);
        }
        const qsizetype headersEnd = find(body, "\r\n\r\n", _pos + 2);
        if (headersEnd < 0) {
            return Stop::needMore;
        }
        auto part = readPartHeaders(body.sliced(_pos + 2, headersEnd - _pos - 2));
        if (!part) {
            return finish(Stop::malformed);
        }
        if (part->fileName) {
            return finish(Stop::file);
        }
        _part = std::move(*part);
        _dataStart = headersEnd + 4;
    }
    const qsizetype dataEnd = find(body, _delimiter, _dataStart);
    if (dataEnd < 0) {
        return Stop::needMore;
    }
    if (!_fields.contains(_part.name)) {
        _fields.insert(_part.name, QString::fromUtf8(body.sliced(_dataStart, dataEnd - _dataStart)));
    }
    _pos = dataEnd + _delimiter.size();
    _dataStart = -1;
    return Stop::field;
}

} // namespace dms::http
