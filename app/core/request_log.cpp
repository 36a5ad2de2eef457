/*
 * Writes the two kinds of failure line and turns a caught exception into a loggable cause.
 * describe rethrows the exception_ptr and matches it against each known type in turn; causeOf and
 * loggedWhereItArose each run it and keep one of its two fields, so both agree for the same error.
 */
#include "core/request_log.h"

#include "core/log_categories.h"
#include "core/nv_json.h"
#include "core/nv_network.h"
#include "decode_error.h"

#include <QMetaEnum>

void RequestLog::requestFailed(const QString& endpoint, const QString& cause)
{
    qCWarning(lcNetwork).noquote() << "request to" << endpoint << "failed:" << cause;
}

void RequestLog::replyUnusable(const QString& endpoint, const QString& cause)
{
    qCWarning(lcStore).noquote() << "reply of" << endpoint << "not usable:" << cause;
}

bool RequestLog::confirmed(const QString& endpoint, const QString& reply)
{
    // Only the exact text counts; a reply with surrounding blanks or in another case is logged as
    // unusable and yields false.
    if (reply == QLatin1String("SUCCESS")) {
        return true;
    }
    // The reply's length only: a refusal's words may repeat what was sent.
    replyUnusable(endpoint, QStringLiteral("the reply is not SUCCESS (%1 characters)").arg(reply.size()));
    return false;
}

namespace {

// A failure's loggable cause, and whether NVNetwork or a store logs it where it arises.
struct Cause {
    QString text;
    bool loggedWhereItArose;
};

// The order of the handlers matters: NVNetworkException, NVTransportException,
// NVDecodeCharsetException, NVAddressFormatException and NVFileException all derive from
// std::exception, so placed after its handler they would be described as plain errors and marked
// as not logged.
Cause describe(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
        // A null pointer has nothing to rethrow: it is described as unknown and left for the
        // caller to log.
        return {QStringLiteral("unknown"), false};
    } catch (const NVNetworkException& e) {
        return {QStringLiteral("HTTP status %1").arg(e.statusCode()), true};
    } catch (const NVNetworkExceptionStreamedResponse& e) {
        return {QStringLiteral("HTTP status %1").arg(e.statusCode()), true};
    } catch (const NVTransportException& e) {
        // valueToKey yields null for a code the enum does not name; the code's number is printed
        // in its place.
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e.error);
        return {QStringLiteral("network error %1 (%2)")
                    .arg(name ? QString::fromLatin1(name) : QString::number(int(e.error)),
                         QString::fromStdString(e.what())),
                true};
    } catch (const NVDecodeCharsetException& e) {
        return {QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what())), true};
    } catch (const NVJsonFormatException& e) {
        return {QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what())), true};
    } catch (const KVDecodeError& e) {
        return {QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what())), true};
    } catch (const NVAddressFormatException& e) {
        return {QStringLiteral("address error: %1").arg(QString::fromStdString(e.what())), true};
    } catch (const NVFileException&) {
        // Its message names the user's file; the path stays out of the log.
        return {QStringLiteral("the file to upload cannot be read"), true};
    } catch (const std::exception& e) {
        // Any other exception is described but marked as not logged, so the caller logs it.
        return {QStringLiteral("error: %1").arg(QString::fromStdString(e.what())), false};
    } catch (...) {
        return {QStringLiteral("unknown error"), false};
    }
}

} // namespace

QString RequestLog::causeOf(std::exception_ptr error)
{
    return describe(error).text;
}

bool RequestLog::loggedWhereItArose(std::exception_ptr error)
{
    return describe(error).loggedWhereItArose;
}
