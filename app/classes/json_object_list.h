#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

// The quick road for a reply holding a JSON array of objects, the form of the service's long
// lists: simdjson checks the UTF-8 and finds the structure, and each member's value is read from
// its own text by the JSON document reader's rules. It accepts only what the document road
// (NVJson::decode, then the record's fromJson) accepts with the same result, and gives up on
// anything else, errors included, so that the document road decides and raises.
class JsonObjectList {
public:
    // What a list reader does with each element.
    class Sink {
    public:
        virtual ~Sink() = default;
        // A member's number for member(), or -1 for a member not read (checked, then skipped).
        virtual int memberOf(std::string_view key) const = 0;
        virtual bool begin() = 0;
        // `token` is the member's value as written (a scalar; trailing blanks may follow).
        virtual bool member(int id, std::string_view token) = 0;
        virtual bool end() = 0;
    };

    // Reads `json` (UTF-8). False: give up. Without room for padding() past its end it is
    // copied first. A sink must not call read() itself: the thread's reader is in use.
    static bool read(const QByteArray& json, Sink& sink);
    // Makes room past the end of `json` for the reader's padding (in place where it can).
    static void pad(QByteArray& json);
    // The bytes of room past the end that read() needs to read a text without copying it.
    static qsizetype padding();

    // The position of `key` in a sink's member names, or -1: what memberOf() answers.
    template <std::size_t N> static int indexOf(std::string_view key, const std::string_view (&names)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == names[i])
                return int(i);
        }
        return -1;
    }

    // Token readers: false on anything the document reader might read differently.
    static bool isNull(std::string_view token);
    static bool boolean(std::string_view token, bool& out);
    // A JSON string (escapes decoded; no surrogate escapes, no raw control characters).
    static bool text(std::string_view token, QString& out);
    // The same as UTF-8: a view into the token, or into `buffer` when it held escapes.
    static bool utf8(std::string_view token, std::string_view& out, std::string& buffer);
    // A JSON integer of at most 15 digits, no fraction or exponent.
    static bool integer(std::string_view token, qint64& out);
    // Any JSON number without an exponent, as the double it denotes.
    static bool number(std::string_view token, double& out);

    // Date-times of the backend's form "yyyy-MM-dd HH:mm:ss", each distinct value built once.
    class DateTimes {
    public:
        bool read(std::string_view token, QDateTime& out);

    private:
        QHash<qint64, QDateTime> _seen;
    };
};
