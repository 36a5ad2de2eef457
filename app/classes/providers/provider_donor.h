#pragma once

#include "classes/donor_list_index.h"
#include "core/nv_network.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

// The client's donor list, and single donors fetched, added and updated. Emits changed()
// when the list is replaced. Every failure is raised to the caller.
class DonorProvider : public QObject {
    Q_OBJECT
public:
    explicit DonorProvider(QObject* parent = nullptr);
    DonorProvider(const QString& baseAddress, QObject* parent);

    const QList<KVDonorRedacted>& donors() const { return _donors; }
    // The list with its sort orders and search keys worked out once per refresh; built on
    // first use after each change of donors(). Use it for the per-keystroke rebuild.
    std::shared_ptr<const DonorListIndex> donorIndex() const;
    NVNetwork& network() { return *_network; }

    // Replaces donors() with the reply's array and notifies; true. Raises on any failure,
    // leaving donors() as it was.
    QCoro::Task<bool> refreshDonors(QString clientIdHash);
    QCoro::Task<KVDonor> getSpecificDonor(QString clientIdHash, qint64 donorId);
    // Every donor of the client with all members, by donor number; donors() is not changed.
    // Raises on any failure.
    QCoro::Task<QList<KVDonor>> getAllDonors(QString clientIdHash);
    // Yields the stored donor as the backend returns it; donors() is not changed.
    QCoro::Task<KVDonor> addDonor(QString clientIdHash, KVDonor donor);
    // True when the reply is exactly "SUCCESS".
    QCoro::Task<bool> updateDonor(QString clientIdHash, KVDonor donor);
    // Replaces the donor's personal fields with "Anonymised" (administrators only); true when the
    // reply is exactly "SUCCESS". A refusal while the records must still be kept (409) is raised
    // with the service's message, which names the date.
    QCoro::Task<bool> anonymiseDonor(QString clientIdHash, qint64 donorId);

    // One above the highest donor number of donors() (1 for none): the add form's suggestion.
    qint64 suggestDonorNumber() const;
    // The donor of donors() that holds `donorNumber`, other than the donor `exceptDonorId`.
    std::optional<KVDonorRedacted> donorWithNumber(qint64 donorNumber, std::optional<qint64> exceptDonorId) const;

    // Decodes a reply holding a JSON array of redacted donors; throws on any failure.
    static QList<KVDonorRedacted> decodeDonorList(const QString& reply);
    // The same for an array of full donors.
    static QList<KVDonor> decodeFullDonorList(const QString& reply);

Q_SIGNALS:
    void changed();

private:
    NVNetwork* _network;
    QList<KVDonorRedacted> _donors;
    mutable std::shared_ptr<const DonorListIndex> _index;
};
