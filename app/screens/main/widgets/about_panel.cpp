/*
 * Builds the About page: three selectable rows (version, server address, log path), a status line
 * and two buttons. Version and server are read from ConstantsNetwork's settings at construction,
 * with a fallback text when they are not loaded yet. "Copy diagnostics" puts the text of the
 * static diagnostics on the system clipboard and confirms it in the status line. "Close" rejects
 * the enclosing QDialog, and each show moves the focus to the copy button once the event loop
 * turns.
 */
#include "screens/main/widgets/about_panel.h"

#include "constants_network.h"
#include "core/log_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

const QString AboutPanel::copiedText = QStringLiteral("Diagnostics copied to the clipboard.");

namespace {

QString versionText()
{
    const auto& envVars = ConstantsNetwork::instance().envVars;
    // Without loaded settings this and backendText both return the same fallback, so the panel and
    // the diagnostics can be built before the settings arrive.
    return envVars ? envVars->version : QStringLiteral("unknown (the settings are not loaded)");
}

QString backendText()
{
    const auto& envVars = ConstantsNetwork::instance().envVars;
    return envVars ? ConstantsNetwork::instance().apiWithVersion()
                   : QStringLiteral("unknown (the settings are not loaded)");
}

// A title and its read-only value in one row: the value keeps its own text as its accessible
// name, the title names it through the label relation; keyboard users can select it.
QLabel* addValue(QGridLayout* grid, const QString& title, const QString& value, const QString& identifier,
                 QWidget* parent)
{
    // Each call appends below the rows already in the grid, so the order of the calls is the order
    // on screen.
    const int row = grid->rowCount();
    auto* titleLabel = new QLabel(title, parent);
    titleLabel->setObjectName(identifier + QStringLiteral("_title"));
    auto* valueLabel = new QLabel(value, parent);
    valueLabel->setObjectName(identifier + QStringLiteral("_text"));
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // StrongFocus lets Tab reach the value so it can be selected with the keyboard; the
    // constructor chains these values into its tab order.
    valueLabel->setFocusPolicy(Qt::StrongFocus);
    valueLabel->setWordWrap(true);
    titleLabel->setBuddy(valueLabel);
    grid->addWidget(titleLabel, row, 0, Qt::AlignTop);
    grid->addWidget(valueLabel, row, 1);
    return valueLabel;
}

} // namespace

AboutPanel::AboutPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("about_panel"));
    setMinimumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setColumnStretch(1, 1);
    QLabel* version = addValue(grid, QStringLiteral("Version"), versionText(), QStringLiteral("about_version"), this);
    QLabel* backend = addValue(grid, QStringLiteral("Server"), backendText(), QStringLiteral("about_backend"), this);
    QLabel* log = addValue(grid, QStringLiteral("Log file"), QDir::toNativeSeparators(LogFile::path()),
                           QStringLiteral("about_log_file"), this);
    column->addLayout(grid);

    _copied = new QLabel(this);
    _copied->setObjectName(QStringLiteral("about_copied_text"));
    column->addWidget(_copied);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _copy = new QPushButton(QStringLiteral("Copy diagnostics"), this);
    _copy->setObjectName(QStringLiteral("about_copy_button"));
    _copy->setProperty("role", "text");
    buttons->addWidget(_copy);
    _close = new QPushButton(QStringLiteral("Close"), this);
    _close->setObjectName(QStringLiteral("about_close_button"));
    _close->setProperty("role", "raised");
    buttons->addWidget(_close);
    column->addLayout(buttons);

    // Tab runs through the three values, then Copy, then Close.
    setTabOrder(version, backend);
    setTabOrder(backend, log);
    setTabOrder(log, _copy);
    setTabOrder(_copy, _close);

    connect(_copy, &QPushButton::clicked, this, &AboutPanel::copyDiagnostics);
    // When the panel is not inside a QDialog, Close does nothing.
    connect(_close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
}

void AboutPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first action, not the first value, has the focus: Enter copies at once.
    QPointer<QPushButton> copy(_copy);
    // The zero-delay timer runs after the show has finished, so it wins over any focus change made
    // while showing; the QPointer skips it when the button is gone before the timer fires.
    QTimer::singleShot(0, this, [copy] {
        if (copy)
            copy->setFocus(Qt::OtherFocusReason);
    });
}

QString AboutPanel::diagnostics()
{
    QStringList lines;
    lines << QStringLiteral("Donor Management System") << QStringLiteral("Version: ") + versionText()
          << QStringLiteral("Server: ") + backendText() << QStringLiteral("Qt: ") + QString::fromLatin1(qVersion())
          << QStringLiteral("Operating system: ") + QSysInfo::prettyProductName()
          << QStringLiteral("Log file: ") + QDir::toNativeSeparators(LogFile::path());
    const QStringList logLines = LogFile::lastLines(logLinesCopied);
    lines << QString() << QStringLiteral("Last lines of the log:");
    // An empty log still gets an explicit line, so the report shows the log was read and not cut
    // off.
    if (logLines.isEmpty())
        lines << QStringLiteral("(the log is empty)");
    lines << logLines;
    // The result is six header lines, a blank line, the heading and the log lines, each ended by a
    // newline, the last one included.
    return lines.join(u'\n') + u'\n';
}

void AboutPanel::copyDiagnostics()
{
    QGuiApplication::clipboard()->setText(diagnostics());
    // The confirmation stays on after the copy; copying again sets the same text.
    _copied->setText(copiedText);
}
