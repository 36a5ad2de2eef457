#include "core/local_time_zone.h"

#include <QByteArray>
#include <QtGlobal>

void LocalTimeZone::readOnce()
{
    // The leading colon names a zone file; glibc reads it once and then sees TZ unchanged.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}
