/*
 * Fetches a record's history through the receipt provider and shows it in a dialog, one describe()
 * line per entry. valueText turns each JSON value into short text. describe joins the time, actor,
 * action and the changed keys. show needs a signed-in client with a client id hash. It awaits the
 * entries, then builds a caption, the list and a Close button, and hands them to Dialogs::content.
 */
#include "screens/donors/widgets/record_history.h"

#include "classes/providers/provider_client.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace RecordHistory {

namespace {

QString valueText(const QJsonValue& value)
{
    // A missing value and a JSON null both read "(none)", so a key that was added or removed still
    // shows a value.
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("(none)");
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger(qint64(value.toDouble())));
    // Arrays are joined item by item with the same rules, so [1, "a"] reads "1, a".
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue item : value.toArray())
            items << valueText(item);
        return items.join(QStringLiteral(", "));
    }
    // Any other kind, such as a bool, goes through QVariant's text conversion.
    return value.toVariant().toString();
}

} // namespace

QString describe(const ReceiptProvider::HistoryEntry& entry)
{
    QStringList changes;
    // Keys of `after` come first, then keys found only in `before`, so removed fields are listed
    // too and no key appears twice.
    QStringList keys = entry.after.keys();
    for (const QString& key : entry.before.keys()) {
        if (!keys.contains(key))
            keys << key;
    }
    for (const QString& key : std::as_const(keys)) {
        // Every key is listed, changed or not. For example, before {a:1} and after {a:2, b:"x"}
        // give "a 1 → 2; b x"; a key only in `before` reads "key was old".
        if (entry.before.contains(key) && entry.after.contains(key))
            changes << key + QStringLiteral(" ") + valueText(entry.before.value(key)) + QStringLiteral(" → ") +
                           valueText(entry.after.value(key));
        else if (entry.after.contains(key))
            changes << key + QStringLiteral(" ") + valueText(entry.after.value(key));
        else
            changes << key + QStringLiteral(" was ") + valueText(entry.before.value(key));
    }
    QString line = entry.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" · ") + entry.actor +
                   QStringLiteral(" · ") + entry.action;
    // An entry with no keys ends at its action, with no colon.
    if (!changes.isEmpty())
        line += QStringLiteral(": ") + changes.join(QStringLiteral("; "));
    return line;
}

QCoro::Task<> show(QWidget* parent, QString title, QString recordKind, qint64 recordId)
{
    const auto& client = Providers::client().client();
    // Without a signed-in client or its hash no request is made and nothing is shown.
    if (!client || !client->clientIdHash)
        co_return;
    // The parent may be closed while the request is awaited; the guard turns null then, and no
    // message or dialog is opened on it.
    QPointer<QWidget> guard(parent);
    QList<ReceiptProvider::HistoryEntry> entries;
    try {
        entries = co_await Providers::receipt().history(*client->clientIdHash, recordKind, recordId);
    } catch (...) {
        if (guard)
            FloatingMessage::show(guard, RequestFailure::message(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // The list keeps the order the service returned the entries in; only the caption depends on
    // whether there are any.
    auto* caption = new QLabel(entries.isEmpty() ? QStringLiteral("Nothing was recorded for this record yet.")
                                                 : QStringLiteral("Newest first:"),
                               body);
    auto* list = new QListWidget(body);
    list->setObjectName(QStringLiteral("record_history_list"));
    list->setAccessibleName(title);
    list->setMinimumSize(560, 260);
    list->setWordWrap(true);
    for (const auto& entry : std::as_const(entries))
        list->addItem(describe(entry));
    caption->setBuddy(list);
    auto* close = new QPushButton(QStringLiteral("Close"), body);
    close->setObjectName(QStringLiteral("record_history_close"));
    close->setDefault(true);
    // Close works only once the body sits inside a QDialog, which it finds through window(); until
    // then a click does nothing.
    QObject::connect(close, &QPushButton::clicked, body, [body] {
        if (auto* dialog = qobject_cast<QDialog*>(body->window()))
            dialog->accept();
    });
    column->addWidget(caption);
    column->addWidget(list, 1);
    column->addWidget(close, 0, Qt::AlignRight);
    list->setFocus();
    // The coroutine ends when the dialog does.
    co_await Dialogs::content(guard, title, body);
}

} // namespace RecordHistory
