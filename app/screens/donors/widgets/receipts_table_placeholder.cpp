/*
 * Sets up the empty receipts area: it keeps the given donor and takes an object name and an
 * accessible name.
 */
#include "screens/donors/widgets/receipts_table_placeholder.h"

ReceiptsTablePlaceholder::ReceiptsTablePlaceholder(KVDonor donor, QWidget* parent)
    : QWidget(parent), _donor(std::move(donor))
{
    setObjectName(QStringLiteral("receipts_table_placeholder"));
    setAccessibleName(QStringLiteral("Receipts"));
}
