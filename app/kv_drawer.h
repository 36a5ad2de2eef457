#pragma once

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QWidget>
#include <functional>

class ClientProvider;
class DonorProvider;
class ReceiptProvider;
class QPushButton;
class QLabel;
class QVBoxLayout;

// A group in the drawer's list that opens and closes its entries.
class KVExpandableGroup : public QWidget {
    Q_OBJECT
public:
    KVExpandableGroup(const QString& identifier, const QString& title, QWidget* parent = nullptr);
    QPushButton* header() const { return _header; }
    QWidget* body() const { return _body; }
    QVBoxLayout* bodyLayout() const { return _bodyLayout; }
    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QPushButton* _header;
    QWidget* _body;
    QVBoxLayout* _bodyLayout;
    bool _expanded = false;
};

// The application's menu, a fixed panel at the left of the home, donors and profile screens:
// navigation (replacing the whole stack), the receipts report, the workbook exports, the
// password change, "Mail settings", "About" (version, server, log), the version and logout. Each screen
// creates its own.
class KVDrawer : public QWidget {
    Q_OBJECT
public:
    explicit KVDrawer(QWidget* parent = nullptr);

    // Asks "Logout?" and, on "Yes", logs out.
    QCoro::Task<> confirmLogout();

    KVExpandableGroup* receiptsReportGroup() const { return _reportGroup; }
    KVExpandableGroup* exportGroup() const { return _exportGroup; }
    // The receipts report panel while its group is open, else nullptr.
    QWidget* receiptsReportPanel() const { return _reportPanel; }

    // How the application ends (QCoreApplication::exit by default); tests record the status.
    static void setExitHandler(std::function<void(int status)> handler);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The logo's height for the drawer's: smaller on a short window, so that the entries fit.
    void _fitLogo();
    // Reloads the client's donor list when a client is signed in.
    QCoro::Task<> _refresh();
    // Clears the client store and ends the application with exit status 0.
    void _logout();
    QPushButton* addEntry(QVBoxLayout* layout, const QString& identifier, const QString& text, int iconKind);
    void navigateTo(const QString& route);
    void openReportPanel(bool open);
    QCoro::Task<> changePassword();
    QCoro::Task<> openTaxCertificates();
    QCoro::Task<> openReceiptNumbers();
    QCoro::Task<> openRetention();
    QCoro::Task<> openIt3dReturn();
    QCoro::Task<> openMailSettings();
    QCoro::Task<> openAbout();

    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    ReceiptProvider* _receiptStore;
    KVExpandableGroup* _reportGroup;
    KVExpandableGroup* _exportGroup;
    QWidget* _reportPanel = nullptr;
    QLabel* _logo;
    QPixmap _logoPixmap;
};
