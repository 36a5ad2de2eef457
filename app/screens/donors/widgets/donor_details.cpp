#include "screens/donors/widgets/donor_details.h"

#include "sars/donor_checks.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/donors/widgets/record_history.h"
#include "screens/screen_request.h"
#include "widgets/floating_message.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

DonorDetailsListTile::DonorDetailsListTile(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 6, 16, 6);
    column->setSpacing(2);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("tile_label"));
    _label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: black;"));
    _value = new QLabel(this);
    _value->setObjectName(QStringLiteral("tile_value"));
    _value->setWordWrap(true);
    _value->setTextFormat(Qt::PlainText);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _value->setStyleSheet(QStringLiteral("color: #424242;"));
    _problem = new QLabel(this);
    _problem->setObjectName(QStringLiteral("tile_problem"));
    _problem->setWordWrap(true);
    _problem->setTextFormat(Qt::PlainText);
    _problem->setStyleSheet(QStringLiteral("color: #B00020;"));
    _problem->setVisible(false);
    column->addWidget(_label);
    column->addWidget(_value);
    column->addWidget(_problem);
    // The value is named by its own text and labelled by the title, so a screen reader says
    // "Donor Number, 9001".
    _label->setBuddy(_value);
    setValue(value);
}

QString DonorDetailsListTile::label() const
{
    return _label->text();
}

QString DonorDetailsListTile::value() const
{
    return _value->text();
}

void DonorDetailsListTile::setValue(const QString& value)
{
    _value->setText(value);
}

void DonorDetailsListTile::setProblem(const QString& problem)
{
    _problem->setText(problem);
    _problem->setVisible(!problem.isEmpty());
    // A screen reader hears the problem with the value it concerns.
    _value->setAccessibleDescription(problem);
}

QString DonorDetailsListTile::problem() const
{
    return _problem->text();
}

DonorDetails::DonorDetails(KVDonor donor, QWidget* parent)
    : QWidget(parent), _donorId(donor.donorId.value_or(0)), _donor(std::move(donor)), _donorStore(&Providers::donor())
{
    setObjectName(QStringLiteral("donor_details"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("donor_details_list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    auto* edit = new QPushButton(QStringLiteral("Edit Donor Details"), list);
    edit->setObjectName(QStringLiteral("edit_donor_details_button"));
    edit->setProperty("role", "raised");
    edit->setCursor(Qt::PointingHandCursor);
    // Beside the edit button: the donor's record of changes.
    auto* history = new QPushButton(QStringLiteral("History"), list);
    history->setObjectName(QStringLiteral("donor_history_button"));
    history->setProperty("role", "raised");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(edit);
    buttons->addWidget(history);
    buttons->addStretch(1);
    column->addLayout(buttons);
    edit->setVisible(Providers::client().mayChangeRecords());
    column->addSpacing(8);
    _tileColumn = new QVBoxLayout;
    _tileColumn->setContentsMargins(0, 0, 0, 0);
    _tileColumn->setSpacing(0);
    column->addLayout(_tileColumn);
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll);
    _show();
    connect(edit, &QPushButton::clicked, this, [this] { _editDonor(); });
    connect(history, &QPushButton::clicked, this, [this] {
        RecordHistory::show(this, QStringLiteral("History of donor %1").arg(_donor.donorNumber),
                            QStringLiteral("donor"), _donor.donorId.value_or(0));
    });
}

bool DonorDetails::isOrganisation(DonorCategory category)
{
    return category == DonorCategory::church || category == DonorCategory::company ||
           category == DonorCategory::school || category == DonorCategory::trust;
}

QList<std::pair<QString, QString>> DonorDetails::lines(const KVDonor& d)
{
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    // An organisation has a registration number and none of a person's lines (identity document,
    // title, names, gender, birth date): those lines are left out.
    const bool organisation = isOrganisation(d.donorCategory);
    QList<std::pair<QString, QString>> all{
        {QStringLiteral("Donor Number"), QString::number(d.donorNumber)},
        {QStringLiteral("Category"), displayText(d.donorCategory)},
        {organisation ? QStringLiteral("Registration Number") : QStringLiteral("ID Number"), d.donorIDNumber},
        {QStringLiteral("ID Type"), text(d.donorIDType)},
        {QStringLiteral("Country Of Issue"), text(d.countryOfIssue)},
        {QStringLiteral("Tax Number"), d.donorIncomeTaxNumber},
        {QStringLiteral("Status"), displayText(d.donorStatus)},
        {QStringLiteral("Title"), text(d.donorTitle)},
        {QStringLiteral("Initials"), text(d.donorInitials)},
        {QStringLiteral("First Name"), text(d.donorFirstName)},
        {QStringLiteral("Last Name"), text(d.donorLastName)},
        {QStringLiteral("Trading Name"), text(d.donorTradingName)},
        {QStringLiteral("Physical Address"), d.donorPhysicalAddress},
        {QStringLiteral("Postal Address"), d.donorPostalAddress},
        {QStringLiteral("Language"), donorLanguageText(d.donorLanguage)},
        {QStringLiteral("Gender"), displayText(d.donorGender)},
        {QStringLiteral("Email Address"), d.donorEmailAddress},
        {QStringLiteral("Birth Date"), d.donorBirthDate ? DisplayFormats::dateLong(*d.donorBirthDate) : QString()},
        {QStringLiteral("Telephone"), text(d.donorTelephoneNumber)},
        {QStringLiteral("Mobile"), text(d.donorMobileNumber)},
    };
    if (organisation) {
        const QStringList personal{QStringLiteral("ID Type"),    QStringLiteral("Country Of Issue"),
                                   QStringLiteral("Title"),      QStringLiteral("Initials"),
                                   QStringLiteral("First Name"), QStringLiteral("Last Name"),
                                   QStringLiteral("Gender"),     QStringLiteral("Birth Date")};
        all.removeIf([&](const auto& line) { return personal.contains(line.first); });
    }
    return all;
}

DonorDetailsListTile* DonorDetails::tile(const QString& label) const
{
    for (DonorDetailsListTile* t : _tiles) {
        if (t->label() == label)
            return t;
    }
    return nullptr;
}

void DonorDetails::setDonor(KVDonor donor)
{
    _donor = std::move(donor);
    _show();
}

void DonorDetails::_show()
{
    const QList<std::pair<QString, QString>> values = lines(_donor);
    bool sameLines = values.size() == _tiles.size();
    for (int i = 0; sameLines && i < _tiles.size(); ++i)
        sameLines = _tiles[i]->label() == values[i].first;
    if (sameLines) {
        for (int i = 0; i < _tiles.size(); ++i)
            _tiles[i]->setValue(values[i].second);
        _markProblems();
        return;
    }
    // Another category changes which lines there are: they are made anew, in order.
    qDeleteAll(_tiles);
    _tiles.clear();
    int n = 0;
    for (const auto& [label, value] : values) {
        auto* t = new DonorDetailsListTile(label, value, _tileColumn->parentWidget());
        t->setObjectName(QStringLiteral("donor_detail_%1").arg(n++));
        _tiles.append(t);
        _tileColumn->addWidget(t);
        t->show();
    }
    _markProblems();
}

void DonorDetails::_markProblems()
{
    const bool organisation = isOrganisation(_donor.donorCategory);
    // The line each checked member is shown on; the nature of person has none of its own.
    const QHash<QString, QString> lineOf{{QStringLiteral("natureOfPerson"), QStringLiteral("Category")},
                                         {QStringLiteral("donorIDNumber"), organisation
                                                                               ? QStringLiteral("Registration Number")
                                                                               : QStringLiteral("ID Number")},
                                         {QStringLiteral("donorIDType"), QStringLiteral("ID Type")},
                                         {QStringLiteral("countryOfIssue"), QStringLiteral("Country Of Issue")},
                                         {QStringLiteral("donorIncomeTaxNumber"), QStringLiteral("Tax Number")},
                                         {QStringLiteral("donorPostalAddress"), QStringLiteral("Postal Address")}};
    QHash<QString, QStringList> messages;
    for (const DonorProblem& p : DonorChecks::problems(_donor, DonorChecks::sarsReturn))
        messages[lineOf.value(p.field)] << p.message;
    for (DonorDetailsListTile* t : _tiles)
        t->setProblem(messages.value(t->label()).join(QLatin1Char('\n')));
}

QCoro::Task<> DonorDetails::_editDonor()
{
    QPointer<DonorDetails> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(QStringLiteral("/DonorEditScreen"), QVariant::fromValue(_donor));
    if (self)
        co_await self->_refresh();
}

QCoro::Task<> DonorDetails::_refresh()
{
    DonorProvider* store = _donorStore;
    const qint64 donorId = _donorId;
    ScreenReply<KVDonor> fetched = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->getSpecificDonor(clientIdHash, donorId); });
    // On a failure the panel keeps the record it had.
    if (fetched) {
        _donor = std::move(*fetched);
        _show();
    }
    if (fetched || fetched.failed())
        Q_EMIT refreshed(bool(fetched));
}
