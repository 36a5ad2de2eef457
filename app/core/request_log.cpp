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
    if (reply == QLatin1String("SUCCESS")) {
        return true;
    }
    // The reply's length only: a refusal's words may repeat what was sent.
    replyUnusable(endpoint, QStringLiteral("the reply is not SUCCESS (%1 characters)").arg(reply.size()));
    return false;
}

QString RequestLog::causeOf(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
        return QStringLiteral("unknown");
    } catch (const NVNetworkException& e) {
        return QStringLiteral("HTTP status %1").arg(e.statusCode());
    } catch (const NVNetworkExceptionStreamedResponse& e) {
        return QStringLiteral("HTTP status %1").arg(e.statusCode());
    } catch (const NVTransportException& e) {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e.error);
        return QStringLiteral("network error %1 (%2)")
            .arg(name ? QString::fromLatin1(name) : QString::number(int(e.error)), QString::fromStdString(e.what()));
    } catch (const NVDecodeCharsetException& e) {
        return QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what()));
    } catch (const NVJsonFormatException& e) {
        return QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what()));
    } catch (const KVDecodeError& e) {
        return QStringLiteral("decode error: %1").arg(QString::fromStdString(e.what()));
    } catch (const NVAddressFormatException& e) {
        return QStringLiteral("address error: %1").arg(QString::fromStdString(e.what()));
    } catch (const NVFileException&) {
        // Its message names the user's file; the path stays out of the log.
        return QStringLiteral("the file to upload cannot be read");
    } catch (const std::exception& e) {
        return QStringLiteral("error: %1").arg(QString::fromStdString(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool RequestLog::loggedWhereItArose(std::exception_ptr error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const NVNetworkException&) {
        return true;
    } catch (const NVNetworkExceptionStreamedResponse&) {
        return true;
    } catch (const NVTransportException&) {
        return true;
    } catch (const NVDecodeCharsetException&) {
        return true;
    } catch (const NVJsonFormatException&) {
        return true;
    } catch (const KVDecodeError&) {
        return true;
    } catch (const NVAddressFormatException&) {
        return true;
    } catch (const NVFileException&) {
        return true;
    } catch (...) {
    }
    return false;
}
