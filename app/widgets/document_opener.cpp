/*
 * Opens a saved file through FileOpener and reports what happened in alert dialogs, awaited one
 * after another. openFile first decides, without awaiting anything, either to skip opening because
 * the logo is known to be missing or to try the desktop. Any exception during that step becomes a
 * failure flag. It then shows the dialog that matches the outcome, and an error alert last if
 * something threw. The two public entries differ only in the logo flag: std::nullopt never skips
 * opening.
 */
#include "widgets/document_opener.h"

#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QDir>
#include <QPointer>
#include <QWidget>

namespace {

QCoro::Task<> openFile(QWidget* context, QString file, std::optional<bool> hasLogo)
{
    // Each co_await can outlive the screen; the QPointer lets the later alerts check that the
    // screen still exists.
    QPointer<QWidget> screen(context);
    bool failed = false;
    bool noLogo = false;
    bool noViewer = false;
    try {
        // Only an explicit false skips opening; true or nullopt both try the desktop.
        if (hasLogo && !*hasLogo)
            noLogo = true;
        else
            noViewer = !FileOpener::open(file);
    } catch (...) {
        failed = true;
    }
    if (noViewer && screen) {
        // The desktop has no application for the file: say where it was saved instead.
        co_await Dialogs::alert(screen, QStringLiteral("Could not open the file"),
                                QStringLiteral("No application on this computer could open the file. It was saved "
                                               "as:\n%1")
                                    .arg(QDir::toNativeSeparators(file)),
                                QStringLiteral("OK"));
    }
    if (noLogo) {
        // The document stays saved; the user is told why it does not open.
        try {
            co_await Dialogs::alert(screen, QStringLiteral("No logo found"),
                                    QStringLiteral("No logo has been uploaded yet. Please ensure to upload your "
                                                   "logo to view PDF's."),
                                    QStringLiteral("OK"));
        } catch (...) {
            // A throwing "No logo" alert falls through to the error alert below.
            failed = true;
        }
    }
    // The error alert is shown only while the screen still exists and is visible.
    if (failed && screen && screen->isVisible())
        co_await Dialogs::alert(screen, QStringLiteral("Error"),
                                QStringLiteral("An error occurred while trying to open the file. Please try again."),
                                QStringLiteral("OK"));
}

} // namespace

QCoro::Task<> DocumentOpener::openFileWithLogo(QWidget* context, QString file, bool hasLogo)
{
    co_await openFile(context, std::move(file), hasLogo);
}

QCoro::Task<> DocumentOpener::openFileNoLogo(QWidget* context, QString file)
{
    co_await openFile(context, std::move(file), std::nullopt);
}
