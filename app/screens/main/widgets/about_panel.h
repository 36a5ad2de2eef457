#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The drawer's "About" dialog: the version, the backend address and where the log is, with
// "Copy diagnostics" for a report to whoever looks after the installation, and "Close".
class AboutPanel : public QWidget {
    Q_OBJECT
public:
    static const QString copiedText; // "Diagnostics copied to the clipboard."
    // Log lines that "Copy diagnostics" takes along.
    static constexpr int logLinesCopied = 50;

    explicit AboutPanel(QWidget* parent = nullptr);

    // What "Copy diagnostics" puts on the clipboard: version, backend address, Qt version,
    // operating system, the log's place and its last lines. Nothing else of the user's: the
    // log holds endpoints and causes only.
    static QString diagnostics();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void copyDiagnostics();

    QPushButton* _copy;
    QPushButton* _close;
    QLabel* _copied;
};
