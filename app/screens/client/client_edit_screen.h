#pragma once

#include "kv_client.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class ClientProvider;
class KVTextAreaField;
class KVTextField;
class QCheckBox;
class QPushButton;

// "/ClientEditScreen": the organisation's details form for the given client. "Save" sends the
// fields exactly as typed and closes the form after the "Success" dialog; a changed
// e-mail address (the sign-in) is confirmed first; a refused update shows the service's reason
// and keeps the entries. "Cancel" and the back button close it unsent.
class ClientEditScreen : public QWidget {
    Q_OBJECT
public:
    static const QString refusedText; // "Your details could not be saved. Please try again."
    // Asked before a changed e-mail address is saved: the address is also the sign-in.
    static const QString signInChangeTitle;
    static const QString signInChangeText; // %1 the old address, %2 the new one

    explicit ClientEditScreen(const KVClient& client, QWidget* parent = nullptr);

    // Validates the form and, when every field passes, runs _updateClient.
    QCoro::Task<> save();

    bool sameAsPhysicalAddress() const { return _sameAsPhysical; }

private:
    QCoro::Task<> _updateClient();
    void close();

    KVClient _client;
    ClientProvider* _clientStore;
    KVTextField* _clientName;
    KVTextField* _clientNameAf;
    KVTextField* _emailAddress;
    KVTextField* _telephone;
    KVTextAreaField* _physicalAddress;
    KVTextAreaField* _postalAddress;
    QCheckBox* _sameCheckBox;
    KVTextField* _fundNumber;
    KVTextField* _npoNumber;
    KVTextField* _ngoNumber;
    KVTextField* _pboNumber;
    KVTextField* _incomeTaxNumber;
    KVTextField* _sarsContactName;
    KVTextField* _sarsContactTelephone;
    KVTextField* _sarsContactEmail;
    KVTextField* _sarsSourceId;
    QPushButton* _save;
    QPushButton* _cancel;
    bool _sameAsPhysical;
    bool _saving = false;
};
