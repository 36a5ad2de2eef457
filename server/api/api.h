#pragma once

#include "auth/sessions.h"
#include "http/http_types.h"
#include "store/database.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dms::api {

struct ApiSettings {
    auth::SessionSettings sessions;
    int maxFailedSignIns = 10; // per address within the window, then locked
    qint64 failedSignInWindowSeconds = 900;
    int maxPendingSignIns = 32; // sign-ins waiting for a hashing slot, then 503
    QString version = QStringLiteral("1.0.0");
    QString mailKeyPath; // the key that seals mail passwords, outside the database
};

class ReplyCache;
} // namespace dms::api

namespace dms::auth {
class SecretBox;
}

namespace dms::api {

// The endpoints under /api/<version>/ and the logos under /uploads/.
class Api {
public:
    Api(store::Database& db, ApiSettings settings);
    ~Api();

    http::Response handle(const http::Request& request);

    // The path whose body may be as large as a logo upload.
    std::string uploadPath() const;
    // The paths whose form body may be as large as a batch of imported rows.
    std::vector<std::string> bulkPaths() const;
    // An upload's session, judged from the fields sent before its file: a refusal or nothing.
    std::optional<http::Response> checkUpload(const http::Request& request, const http::FormFields& fields);

private:
    store::Database& _db;
    ApiSettings _settings;
    std::unique_ptr<ReplyCache> _cache;
    std::unique_ptr<auth::SecretBox> _secrets;
};

} // namespace dms::api
