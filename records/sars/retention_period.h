#pragma once

#include <QDate>
#include <optional>

// How long the records behind a receipt must be kept: five years from the end of the tax year
// the receipt fell in (Tax Administration Act, section 29). A South African tax year ends on
// the last day of February. Both the application and the service ask here.
class RetentionPeriod {
public:
    static constexpr int years = 5;

    // The last day of February that ends the tax year `day` falls in.
    static QDate taxYearEnd(QDate day);
    // The last day on which a donor's record must still be kept, given its youngest
    // non-cancelled receipt; nothing when there is none.
    static std::optional<QDate> keepUntil(std::optional<QDate> youngestReceipt);
    // True when the record may be erased on `today`: no receipt, or the period has passed.
    static bool hasEnded(std::optional<QDate> youngestReceipt, QDate today);
};
