#pragma once

#include "classes/donor_list_index.h"
#include "core/nv_network.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

// The client's donor list, and single donors fetched, added and updated. Emits changed() after
// each successful refresh (the list replaced, or kept as current). Every failure is raised.
//
// The list is kept lean (DonorList) inside its index; both are made on a worker thread and
// swapped in whole, so a reader on the window's thread never sees a half-built index. The
// list and its index stay across screens: while the service answers that the list is
// unchanged (its ETag), a refresh decodes nothing.
class DonorProvider : public QObject {
    Q_OBJECT
public:
    explicit DonorProvider(QObject* parent = nullptr);
    DonorProvider(const QString& baseAddress, QObject* parent);

    // The donors as records (made on each call: for exports and checks, not per keystroke).
    QList<KVDonorRedacted> donors() const { return _index->donors().toList(); }
    // The list with its sort orders and search keys, worked out once per refresh on a worker
    // thread. Use it for the per-keystroke rebuild.
    std::shared_ptr<const DonorListIndex> donorIndex() const { return _index; }
    NVNetwork& network() { return *_network; }

    // Replaces donors() with the reply's array and notifies; true. Raises on any failure,
    // leaving donors() as it was. A refresh asked for while one for the same client is on its
    // way joins it (one fetch, one decode) and yields what it yields.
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
    struct Refresh;
    QCoro::Task<> _fetchDonors(QString clientIdHash);

    NVNetwork* _network;
    std::shared_ptr<const DonorListIndex> _index;
    // The service's tag for the list held, and the client it is of.
    QByteArray _listTag;
    QString _listFor;
    std::shared_ptr<Refresh> _running;
};
