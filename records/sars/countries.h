#pragma once

#include <QString>
#include <vector>

struct Country {
    QString alpha2; // "ZA"
    QString alpha3; // "ZAF"
    QString name;   // the English short name a record keeps in countryOfIssue ("South Africa")
};

// The countries of issue of identity documents, in drop-down order: South Africa first, then
// the others alphabetically.
class Countries {
public:
    static const std::vector<Country>& all();
    // The country whose English short name is exactly `name`, or null.
    static const Country* byName(const QString& name);
    static QString southAfrica();
};
