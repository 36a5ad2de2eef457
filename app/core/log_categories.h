#pragma once

#include <QLoggingCategory>

// One logging category per layer, so that QT_LOGGING_RULES can widen or quieten one of them
// ("dms.network.debug=true"). A line never holds a field value, a token or a password.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)   // "dms.network": requests that got no usable reply
Q_DECLARE_LOGGING_CATEGORY(lcStore)     // "dms.store": replies a store could not use
Q_DECLARE_LOGGING_CATEGORY(lcDocuments) // "dms.documents": documents that could not be built
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // "dms.ui": start-up and what the screens could not do
