/*
 * Sends one e-mail per certificate on a single worker thread while the coroutine run() waits on
 * the result. The worker owns the whole loop: it reads the sent-mail record, creates the
 * MailSender and paces messages by the settings' per-minute rate. It also skips donors with no
 * address or already recorded, and appends each success to the record before the next send. State
 * shared with the window's thread is limited to the Shared block: cancel() sets its flag, stops
 * the sender and wakes any pause. Progress and sent notices go back through queued calls, and the
 * final counts are tallied from the per-donor rows once the loop ends.
 */
#include "mail/certificate_mail_run.h"

#include "mail/mail_error.h"
#include "mail/mail_message.h"
#include "mail/mail_sender.h"
#include "mail/sent_mail_log.h"

#include <QFileInfo>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <qcoro/qcorofuture.h>

// What the window's thread and the worker share: the cancel flag, with a condition to wake the
// worker from a pause between messages.
struct CertificateMailRun::Shared {
    // Guards cancelled and sender together, so cancel() and the worker's creation and release of
    // the sender cannot interleave.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    // Kept here rather than in a local variable so cancel() can reach the sender that is currently
    // in use. It is null before the worker creates it and again after the worker takes it back.
    std::unique_ptr<MailSender> sender;
};

QString CertificateMailRun::summaryText(const Result& result)
{
    // The arguments fill %1 to %5 in order, so this order must match the order of the words in the
    // text.
    return QStringLiteral("Mailed %1, mail failed %2, already mailed %3, without an address %4, not sent %5.")
        .arg(result.sent)
        .arg(result.failed)
        .arg(result.alreadySent)
        .arg(result.noAddress)
        .arg(result.notDone);
}

CertificateMailRun::CertificateMailRun(MailSettings settings, KVClient client, QList<Item> items, int taxYear,
                                       QString folder, bool sendAgain, QObject* parent)
    : QObject(parent), _settings(std::move(settings)), _client(std::move(client)), _items(std::move(items)),
      _taxYear(taxYear), _folder(std::move(folder)), _sendAgain(sendAgain), _shared(std::make_shared<Shared>())
{
}

CertificateMailRun::~CertificateMailRun() = default;

void CertificateMailRun::cancel()
{
    std::lock_guard lock(_shared->mutex);
    _shared->cancelled = true;
    if (_shared->sender)
        _shared->sender->cancel();
    // notify_all makes a wait_until that is pausing between messages return at once; its predicate
    // then sees cancelled set.
    _shared->wake.notify_all();
}

QCoro::Task<CertificateMailRun::Result> CertificateMailRun::run()
{
    auto log = std::make_shared<SentMailLog>(_folder);
    // total is taken before the worker starts, so the first progress(0, total) goes out on the
    // caller's thread before anything is sent.
    const int total = int(_items.size());
    Q_EMIT progress(0, total);

    // The whole conversation with the server happens on one worker thread, so the window only
    // hears of progress.
    const auto report = [this](int done, int all) {
        // The queued call runs the emit in this object's thread, so progress listeners never run
        // on the worker.
        QMetaObject::invokeMethod(
            this, [this, done, all] { Q_EMIT progress(done, all); }, Qt::QueuedConnection);
    };
    const auto announce = [this](int item, const SentMailLog::Entry& entry) {
        QMetaObject::invokeMethod(
            this, [this, item, entry] { Q_EMIT sent(item, entry); }, Qt::QueuedConnection);
    };
    // A local pool with one thread keeps the run off the global pool. Its destructor blocks until
    // the task is done, which has already happened once co_await work returns.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // The record is read and the mail library started on the worker too: a long record of sent
    // mail took the window's thread tens of milliseconds to read.
    QFuture<std::pair<Result, QString>> work = QtConcurrent::run(
        &pool,
        [settings = _settings, client = _client, items = _items, taxYear = _taxYear, sendAgain = _sendAgain,
         alreadySent = _alreadySent, shared = _shared, log, report, announce]() -> std::pair<Result, QString> {
            try {
                log->load();
            } catch (const MailError& e) {
                // A failed load ends the run before any sender exists. The message returns as text
                // and run() throws it again after co_await.
                return {Result{}, e.message()};
            }
            {
                std::lock_guard lock(shared->mutex);
                shared->sender = std::make_unique<MailSender>(settings);
                // Covers a cancel() that arrived before the sender existed, since that cancel()
                // had no sender to stop.
                if (shared->cancelled)
                    shared->sender->cancel();
            }
            using Clock = std::chrono::steady_clock;
            // For example, 20 per minute gives 60000 / 20 = 3000 ms between sends, and 0 or less
            // disables the pause.
            const auto interval = settings.perMinute > 0 ? std::chrono::milliseconds(60000 / settings.perMinute)
                                                         : std::chrono::milliseconds(0);
            // Empty until the first send, so the first message never waits.
            std::optional<Clock::time_point> lastSend;
            Result result;
            result.rows.reserve(items.size());
            // Donors without an address are listed for printing even when the run stops early.
            for (const Item& item : items)
                result.rows.append(
                    Row{item.donor,
                        item.certificatePath,
                        item.donor.donorEmailAddress.trimmed().isEmpty() ? Status::noAddress : Status::notDone,
                        {},
                        {}});

            // Each exit through break leaves the rows not yet reached at the noAddress or notDone
            // status set above, so the later tally still counts them.
            for (qsizetype i = 0; i < items.size(); ++i) {
                const Item& item = items[i];
                Row& row = result.rows[i];
                const QString address = item.donor.donorEmailAddress.trimmed();
                if (address.isEmpty()) {
                    row.status = Status::noAddress;
                } else if (!sendAgain && (log->contains(item.donor.donorNumber, taxYear) ||
                                          alreadySent.contains(item.donor.donorNumber))) {
                    row.status = Status::alreadySent;
                } else {
                    {
                        // The pause between messages ends early on Cancel.
                        std::unique_lock lock(shared->mutex);
                        if (lastSend && interval.count() > 0)
                            shared->wake.wait_until(lock, *lastSend + interval, [&] { return shared->cancelled; });
                        if (shared->cancelled)
                            break;
                    }
                    // The pace is measured from the start of each send, not its end.
                    lastSend = Clock::now();
                    const MailMessage::Values values =
                        MailMessage::donorValues(settings, client, item.donor, taxYear, item.receiptNumber);
                    const MailMessage message = MailMessage::compose(
                        settings, values.donorName, address, item.donor.donorLanguage, values, item.certificatePath);
                    const MailSender::Outcome outcome = shared->sender->send(message);
                    row.reply = outcome.reply;
                    if (outcome.kind == MailSender::Outcome::Kind::notSent)
                        break;
                    if (!outcome.ok()) {
                        row.status = Status::failed;
                        row.reason = outcome.message;
                        if (outcome.stopsRun()) {
                            result.stopReason = outcome.message;
                            report(int(i) + 1, int(items.size()));
                            break;
                        }
                    } else {
                        row.status = Status::sent;
                        const SentMailLog::Entry entry{item.donor.donorNumber,
                                                       taxYear,
                                                       address,
                                                       QFileInfo(item.certificatePath).fileName(),
                                                       QDateTime::currentDateTime(),
                                                       outcome.reply,
                                                       message.messageId};
                        try {
                            // The entry is written to the record before sent() is announced, so
                            // every announced message is already on file.
                            log->append(entry);
                            announce(int(i), entry);
                        } catch (const MailError& e) {
                            // Going on would send messages the next run cannot know about.
                            result.stopReason = e.message();
                            // The message has already gone out, so this row stays sent even though
                            // its record failed.
                            report(int(i) + 1, int(items.size()));
                            break;
                        }
                    }
                }
                report(int(i) + 1, int(items.size()));
            }
            std::unique_ptr<MailSender> sender;
            {
                std::lock_guard lock(shared->mutex);
                result.cancelled = shared->cancelled;
                sender = std::move(shared->sender);
            }
            // Saying goodbye to the server waits for its answer: here, not on the window's thread.
            sender.reset();
            for (const Row& row : result.rows) {
                // Each bool adds 0 or 1, so the five counts always add up to the number of rows.
                result.sent += row.status == Status::sent;
                result.alreadySent += row.status == Status::alreadySent;
                result.noAddress += row.status == Status::noAddress;
                result.failed += row.status == Status::failed;
                result.notDone += row.status == Status::notDone;
            }
            return {result, QString()};
        });
    auto [result, failure] = co_await work;
    if (!failure.isEmpty())
        throw MailError(failure);
    co_return result;
}
