#include "core/log_categories.h"

// Debug lines only when QT_LOGGING_RULES asks for them; failures are logged as warnings.
Q_LOGGING_CATEGORY(lcNetwork, "dms.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "dms.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDocuments, "dms.documents", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "dms.ui", QtInfoMsg)
