#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class ClientProvider;
class CompanyLogoMainWidget;
class ProfileListTile;
class QLabel;
class QPushButton;

// "/ProfileScreen": the drawer at the left; at the right the title bar "Profile", the header
// panel with the organisation's name and its logo panel, nine tiles with its details and
// "Edit details". Rebuilt on every notification of the client store.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(QWidget* parent = nullptr);

    CompanyLogoMainWidget* logoPanel() const { return _logoPanel; }
    QList<ProfileListTile*> tiles() const { return _tiles; }

private:
    // Opens the details form for the held client and refreshes when it closes.
    QCoro::Task<> _editDetails();
    // Fetches the client again (the page follows through the store's notification).
    QCoro::Task<> _refresh();
    void _rebuild();

    ClientProvider* _clientStore;
    QWidget* _details;
    QLabel* _missing;
    QLabel* _name;
    CompanyLogoMainWidget* _logoPanel;
    QList<ProfileListTile*> _tiles;
    QPushButton* _edit;
};
