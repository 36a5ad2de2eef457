/*
 * Imports donors or receipts from a CSV or xlsx file in steps that run in order: openFile reads
 * the bytes and picks a reader, _readTable fills _table0, _buildMapping makes one field drop-down
 * per column, _loadRegister fetches the client's donors and receipts into _register, and _check
 * runs ImportCheck on a worker to produce the ImportPreview that the table model, counts and
 * buttons show. importGoodRows sends the good rows in batches through sendBatch, then reloads the
 * register and checks again, so the rows just added count as already in the register. _showCounts
 * and _setBusy derive the buttons' enabled state from _checking, _importing and _preview, so each
 * step that changes those calls one of them. Every coroutine holds a QPointer to the screen and
 * returns after an await once the screen is gone.
 */
#include "screens/import/import_screen.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "core/off_thread.h"
#include "core/request_log.h"
#include "decode_error.h"
#include "import/csv_reader.h"
#include "import/xlsx_reader.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/import/import_preview_model.h"
#include "theme/input_decorations.h"
#include "theme/raised_button.h"
#include "widgets/dialogs.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString errorTitle = QStringLiteral("Error");
const QString ignoredColumn = QStringLiteral("(ignored)");
const QString nothingRead = QStringLiteral("No file read yet");

// A read-only value: named by its own text, linked to its title label.
QLabel* valueLabel(const QString& identifier, QLabel* title, QWidget* parent)
{
    auto* value = new QLabel(parent);
    value->setObjectName(identifier);
    value->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Strong focus lets a keyboard user reach the value with Tab, and the buddy link lets the
    // title name it for screen readers.
    value->setFocusPolicy(Qt::StrongFocus);
    if (title) {
        title->setBuddy(value);
    }
    return value;
}

// Keeps the accessible name equal to the shown text; the labels made by valueLabel are changed
// only through here, so the two never differ.
void setValue(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

// Turns the CSV reader's separator name into words for the "Read as" label; any name other than
// semicolon or tab reads as commas.
QString separatorText(const QString& separator)
{
    if (separator == u"semicolon") {
        return QStringLiteral("separated by semicolons");
    }
    if (separator == u"tab") {
        return QStringLiteral("separated by tabs");
    }
    return QStringLiteral("separated by commas");
}

// Totals from one batch reply; importGoodRows adds them up over all batches.
struct BatchCounts {
    qint64 added = 0;
    qint64 skipped = 0;
};

// One batch to its bulk endpoint: {"added": N, "skipped": M}. A refused batch raises
// NVNetworkException 400 whose body names the row ({"index": I, "message": "..."}).
QCoro::Task<BatchCounts> sendBatch(NVNetwork& network, ImportKind kind, QString token, QByteArray rows, bool markIssued)
{
    // The client's hash goes with every batch. Donors and receipts go to different endpoints, and
    // only receipts carry markIssued, sent as the text true or false.
    NVFields fields{{QStringLiteral("clientIdHash"), token}};
    QString path;
    if (kind == ImportKind::donors) {
        path = QStringLiteral("donors/import_donors.php");
        fields.append({QStringLiteral("donors"), QString::fromUtf8(rows)});
    } else {
        path = QStringLiteral("receipts/import_receipts.php");
        fields.append({QStringLiteral("receipts"), QString::fromUtf8(rows)});
        fields.append({QStringLiteral("markIssued"), markIssued ? QStringLiteral("true") : QStringLiteral("false")});
    }
    const QString reply = co_await network.fetchData(path, fields);
    co_return RequestLog::decoded(path, [&] {
        // Both counts must be JSON numbers. A reply that is not a JSON object, or that lacks
        // either count, throws KVDecodeError instead of reading as zero.
        const QJsonObject o = QJsonDocument::fromJson(reply.toUtf8()).object();
        if (!o.value(QLatin1String("added")).isDouble() || !o.value(QLatin1String("skipped")).isDouble()) {
            throw KVDecodeError("an import reply without added and skipped counts");
        }
        return BatchCounts{o.value(QLatin1String("added")).toInteger(), o.value(QLatin1String("skipped")).toInteger()};
    });
}

} // namespace

ImportScreen::ImportScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("import_screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new KVDrawer(this));

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KVTitleBar(QStringLiteral("Import"), page));
    column->addWidget(_buildControls(page), 1);
    row->addWidget(page, 1);

    // Escape acts only while Cancel is enabled, so it follows the button's rules: during an import
    // it stops further batches, otherwise it forgets the chosen file.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (_cancelButton->isEnabled()) {
            _cancel();
        }
    });
    // Sets the first counts text and button states before any file is read.
    _showCounts();
}

ImportScreen::~ImportScreen() = default;

QWidget* ImportScreen::_buildControls(QWidget* parent)
{
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("import_body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);

    auto* fileRow = new QHBoxLayout;
    auto* kindLabel = new QLabel(QStringLiteral("The file holds"), body);
    _kindBox = new QComboBox(body);
    _kindBox->setObjectName(QStringLiteral("import_kind_dropdown"));
    _kindBox->addItem(QStringLiteral("Donors"));
    _kindBox->addItem(QStringLiteral("Receipts"));
    _kindBox->setAccessibleName(kindLabel->text());
    applyDecoration(_kindBox, FieldDecoration::dropdownFormFieldDecoration);
    kindLabel->setBuddy(_kindBox);
    _chooseButton =
        Theme::raisedButton(QStringLiteral("Choose file"), QStringLiteral("import_choose_file_button"), body);
    auto* fileTitle = new QLabel(QStringLiteral("File"), body);
    _fileLabel = valueLabel(QStringLiteral("import_file_label"), fileTitle, body);
    setValue(_fileLabel, QStringLiteral("No file chosen"));
    fileRow->addWidget(kindLabel);
    fileRow->addWidget(_kindBox);
    fileRow->addSpacing(16);
    fileRow->addWidget(_chooseButton);
    fileRow->addWidget(fileTitle);
    fileRow->addWidget(_fileLabel, 1);
    layout->addLayout(fileRow);

    auto* detectedRow = new QHBoxLayout;
    auto* detectedTitle = new QLabel(QStringLiteral("Read as"), body);
    _detectedLabel = valueLabel(QStringLiteral("import_detected_label"), detectedTitle, body);
    setValue(_detectedLabel, nothingRead);
    _sheetLabel = new QLabel(QStringLiteral("Sheet"), body);
    _sheetBox = new QComboBox(body);
    _sheetBox->setObjectName(QStringLiteral("import_sheet_dropdown"));
    _sheetBox->setAccessibleName(_sheetLabel->text());
    applyDecoration(_sheetBox, FieldDecoration::dropdownFormFieldDecoration);
    _sheetLabel->setBuddy(_sheetBox);
    // The sheet chooser is hidden until openFile finds a workbook.
    _sheetLabel->hide();
    _sheetBox->hide();
    detectedRow->addWidget(detectedTitle);
    detectedRow->addWidget(_detectedLabel, 1);
    detectedRow->addWidget(_sheetLabel);
    detectedRow->addWidget(_sheetBox);
    layout->addLayout(detectedRow);

    // The mapping: one drop-down per column of the file, labelled with its heading.
    auto* mappingTitle = new QLabel(QStringLiteral("Columns (each heading and the field it fills)"), body);
    layout->addWidget(mappingTitle);
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("import_mapping_area"));
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setMaximumHeight(180);
    _mappingPanel = new QWidget;
    _mappingForm = new QFormLayout(_mappingPanel);
    scroll->setWidget(_mappingPanel);
    layout->addWidget(scroll);

    _markIssued = new QCheckBox(QStringLiteral("These receipts were issued to the donors already"), body);
    _markIssued->setObjectName(QStringLiteral("import_mark_issued_check_box"));
    // Shown only while Receipts is chosen (see the kind handler below); its state is sent with
    // each receipt batch.
    _markIssued->hide();
    layout->addWidget(_markIssued);

    auto* countsTitle = new QLabel(QStringLiteral("Rows"), body);
    _countsLabel = valueLabel(QStringLiteral("import_counts_label"), countsTitle, body);
    auto* countsRow = new QHBoxLayout;
    countsRow->addWidget(countsTitle);
    countsRow->addWidget(_countsLabel, 1);
    layout->addLayout(countsRow);

    _table = new QTableView(body);
    _table->setObjectName(QStringLiteral("import_preview_table"));
    _table->setAccessibleName(QStringLiteral("Preview of the first 200 rows"));
    _model = new ImportPreviewModel(_table);
    _table->setModel(_model);
    _table->setWordWrap(false);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(_table, 1);

    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("import_progress_bar"));
    _progress->setAccessibleName(QStringLiteral("Import progress"));
    _progress->hide();
    layout->addWidget(_progress);

    auto* buttons = new QHBoxLayout;
    _saveFaultyButton =
        Theme::raisedButton(QStringLiteral("Save faulty rows"), QStringLiteral("import_save_faulty_rows_button"), body);
    _cancelButton = Theme::raisedButton(QStringLiteral("Cancel"), QStringLiteral("import_cancel_button"), body);
    // The text, with the good-row count, is set by _showCounts.
    _importButton = Theme::raisedButton(QString(), QStringLiteral("import_button"), body);
    // Enter presses Import.
    _importButton->setDefault(true);
    buttons->addWidget(_saveFaultyButton);
    buttons->addStretch(1);
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_importButton);
    layout->addLayout(buttons);

    connect(_chooseButton, &QPushButton::clicked, this, [this] { _chooseFile(); });
    // The kind changes both the suggested fields and the checks. The mapping is rebuilt and the
    // rows checked again, but only once a table with headings has been read.
    connect(_kindBox, &QComboBox::currentIndexChanged, this, [this] {
        _markIssued->setVisible(_kind() == ImportKind::receipts);
        if (!_table0.headings.isEmpty()) {
            _buildMapping();
            _check();
        }
    });
    // A new sheet means a new table. It is read again, and only if that succeeds are the mapping
    // and check redone. openFile blocks this signal while it fills the list.
    connect(_sheetBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!_bytes.isEmpty() && _readTable()) {
            _buildMapping();
            _check();
        }
    });
    connect(_saveFaultyButton, &QPushButton::clicked, this, [this] { _chooseFaultyRowsFile(); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] { _cancel(); });
    connect(_importButton, &QPushButton::clicked, this, [this] { importGoodRows(); });
    return body;
}

ImportKind ImportScreen::_kind() const
{
    // Index 0 is Donors and 1 is Receipts, the order in which _buildControls adds them.
    return _kindBox->currentIndex() == 1 ? ImportKind::receipts : ImportKind::donors;
}

QCoro::Task<> ImportScreen::_chooseFile()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Choose a file to import"),
                                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                     QStringLiteral("CSV or Excel files (*.csv *.xlsx);;All files (*)"));
    // A cancelled dialog returns an empty path, and nothing changes.
    if (!path.isEmpty()) {
        co_await openFile(path);
    }
}

QCoro::Task<> ImportScreen::openFile(QString path)
{
    QPointer<ImportScreen> self(this);
    QFile file(path);
    // When the file can't be opened, the previous file, table and preview stay as they were.
    if (!file.open(QIODevice::ReadOnly)) {
        co_await Dialogs::alert(this, errorTitle,
                                QStringLiteral("The file \"%1\" could not be opened: %2. Choose another file.")
                                    .arg(QFileInfo(path).fileName(), file.errorString()));
        co_return;
    }
    // Everything from the previous file is dropped before reading, so a failed read leaves no
    // stale preview.
    _path = path;
    _bytes = file.readAll();
    _table0 = {};
    _preview.reset();
    _model->setPreview(nullptr);
    setValue(_fileLabel, QFileInfo(path).fileName());
    // An xlsx file is a zip archive, whose bytes begin with PK. Any other file is read as CSV.
    const bool workbook = _bytes.startsWith("PK");
    {
        // Blocking signals keeps clear() and addItems from firing the sheet handler, which would
        // read the table before this method does.
        const QSignalBlocker block(_sheetBox);
        _sheetBox->clear();
        if (workbook) {
            try {
                _sheetBox->addItems(XlsxReader::sheetNames(_bytes));
            } catch (const ImportFileError&) {
                // _readTable says what is wrong.
            }
        }
    }
    _sheetLabel->setVisible(workbook);
    _sheetBox->setVisible(workbook);
    // A failed read has already alerted and cleared the table; the counts go back to the no-file
    // text.
    if (!_readTable()) {
        _showCounts();
        co_return;
    }
    _buildMapping();
    // The inputs stay locked while the register loads, because the check needs it.
    _setBusy(true);
    const bool loaded = co_await _loadRegister();
    if (!self) {
        co_return;
    }
    _setBusy(false);
    // Without a register (no signed-in client, or a failed load), no check runs and the preview
    // stays empty.
    if (loaded) {
        co_await _check();
    }
}

bool ImportScreen::_readTable()
{
    try {
        if (_bytes.startsWith("PK")) {
            // With an empty sheet list the current index is -1; max turns that into the first
            // sheet.
            _table0 = XlsxReader::read(_bytes, std::max(0, _sheetBox->currentIndex()));
            setValue(_detectedLabel, QStringLiteral("Excel workbook, sheet \"%1\"").arg(_table0.sheet));
        } else {
            _table0 = CsvReader::read(_bytes);
            setValue(_detectedLabel,
                     QStringLiteral("CSV, %1, %2").arg(_table0.encoding, separatorText(_table0.separator)));
        }
        return true;
    } catch (const ImportFileError& e) {
        _table0 = {};
        _preview.reset();
        _model->setPreview(nullptr);
        setValue(_detectedLabel, nothingRead);
        Dialogs::alert(this, errorTitle, e.text);
        return false;
    }
}

void ImportScreen::_buildMapping()
{
    // Removing a form row deletes its label and drop-down. _mappingBoxes held those pointers, so
    // it is cleared right after.
    while (_mappingForm->rowCount() > 0) {
        _mappingForm->removeRow(0);
    }
    _mappingBoxes.clear();
    const ImportKind kind = _kind();
    // One suggested field key per heading, by position; value(i) gives a default string past its
    // end.
    const QStringList matched = ImportColumns::match(kind, _table0.headings);
    for (int i = 0; i < _table0.headings.size(); ++i) {
        // A blank heading is named by its position: the third column shows as "Column 3".
        const QString heading =
            _table0.headings[i].trimmed().isEmpty() ? QStringLiteral("Column %1").arg(i + 1) : _table0.headings[i];
        auto* label = new QLabel(heading, _mappingPanel);
        auto* box = new QComboBox(_mappingPanel);
        box->setObjectName(QStringLiteral("import_mapping_dropdown_%1").arg(i));
        box->setAccessibleName(heading);
        label->setBuddy(box);
        // Each item carries its field key as data, and the ignored item carries a null string, so
        // _mapping gives no key for an ignored column.
        box->addItem(ignoredColumn, QString());
        for (const ImportField& f : ImportColumns::fields(kind)) {
            box->addItem(f.required ? f.label + QStringLiteral(" (required)") : f.label, f.key);
        }
        // findData gives -1 when the suggested key is not one of this kind's fields; max turns
        // that into 0, the ignored item.
        box->setCurrentIndex(std::max(0, box->findData(matched.value(i))));
        // Any change to one column's field checks all rows again.
        connect(box, &QComboBox::currentIndexChanged, this, [this] { _check(); });
        _mappingForm->addRow(label, box);
        _mappingBoxes.append(box);
    }
}

QStringList ImportScreen::_mapping() const
{
    // One entry per file column in column order, as ImportCheck::run receives it.
    QStringList keys;
    for (const QComboBox* box : _mappingBoxes) {
        keys.append(box->currentData().toString());
    }
    return keys;
}

QCoro::Task<bool> ImportScreen::_loadRegister()
{
    QPointer<ImportScreen> self(this);
    ClientProvider& clients = Providers::client();
    // Closed meanwhile only when the application quits.
    const QPointer<DonorProvider> donors = &Providers::donor();
    const QPointer<ReceiptProvider> receipts = &Providers::receipt();
    const auto& client = clients.client();
    // Without a signed-in client that has a hash there is nothing to check against. Returning
    // false keeps openFile and importGoodRows from checking.
    if (!client || !client->clientIdHash) {
        co_return false;
    }
    const QString token = *client->clientIdHash;
    // A client without an id is checked with id 0.
    const qint64 clientId = client->clientId.value_or(0);
    // The failure text is kept instead of shown at once, so the screen and providers can be tested
    // for survival first.
    QString failure;
    try {
        co_await donors->refreshDonors(token);
        if (receipts)
            co_await receipts->getAllReceiptsForClient(token);
    } catch (...) {
        failure = RequestFailure::message(std::current_exception());
    }
    if (!self || !donors || !receipts) {
        co_return false;
    }
    if (!failure.isEmpty()) {
        co_await Dialogs::alert(this, errorTitle,
                                QStringLiteral("The register could not be loaded to check the rows against it: %1 "
                                               "Choose the file again to retry.")
                                    .arg(failure));
        co_return false;
    }
    // The register is replaced only after both fetches succeed, so a failed reload keeps the
    // previous one.
    _clientId = clientId;
    _register = {};
    // Receipts name their donor by id, but the register keys them by donor number; this map links
    // the two. A receipt whose donor id is not in the list gets number 0.
    QHash<qint64, qint64> numberOf;
    for (const KVDonorRedacted& d : donors->donors()) {
        _register.donorNumbers.insert(d.donorNumber);
        numberOf.insert(d.donorId, d.donorNumber);
    }
    for (const KVReceipt& r : receipts->clientReceipts()) {
        _register.receipts.insert({numberOf.value(r.donorId), r.receiptNumber});
    }
    co_return true;
}

QCoro::Task<> ImportScreen::_check()
{
    if (_table0.headings.isEmpty()) {
        co_return;
    }
    QPointer<ImportScreen> self(this);
    // Each call takes a new generation number. If the user changes two drop-downs quickly, checks
    // 1 and 2 run at once; when 1 finishes, _checks is already 2, so its result is dropped and
    // _checking stays true until 2 arrives.
    const quint64 mine = ++_checks;
    _checking = true;
    _showCounts();
    // The worker owns copies of what it reads: the user may change the mapping meanwhile.
    auto work = [kind = _kind(), table = _table0, mapping = _mapping(), known = _register, clientId = _clientId] {
        return ImportCheck::run(kind, table, mapping, known, clientId);
    };
    ImportPreview checked = co_await offThread(std::move(work));
    if (!self || mine != self->_checks) {
        co_return;
    }
    _checking = false;
    // The model reads _preview through a raw pointer, so each time _preview is replaced or reset
    // in this file the model is pointed at the new value at once.
    _preview = std::make_unique<ImportPreview>(std::move(checked));
    _model->setPreview(_preview.get());
    _table->resizeColumnsToContents();
    _showCounts();
}

void ImportScreen::_showCounts()
{
    // While a check runs the good count shows 0, so Import stays disabled until the newest check
    // ends.
    const qsizetype good = _preview && !_checking ? _preview->good : 0;
    if (_checking) {
        setValue(_countsLabel, QStringLiteral("Checking the rows…"));
    } else if (!_preview) {
        setValue(_countsLabel, QStringLiteral("Choose a CSV or Excel file to see its rows."));
    } else {
        QString text = QStringLiteral("%1 good, %2 faulty, %3 already in the register (skipped)")
                           .arg(good)
                           .arg(_preview->faulty)
                           .arg(_preview->existing);
        // Required fields that no column fills are named here, so the user knows which drop-down
        // to set.
        if (!_preview->missingColumns.isEmpty()) {
            text += QStringLiteral(". No column is mapped to %1: choose one above.")
                        .arg(_preview->missingColumns.join(QStringLiteral(", ")));
        }
        setValue(_countsLabel, text);
    }
    _importButton->setText(QStringLiteral("Import the %1 good rows").arg(good));
    _importButton->setEnabled(!_importing && good > 0);
    // Save needs a finished check with at least one faulty row, and no import in progress.
    _saveFaultyButton->setEnabled(!_importing && !_checking && _preview && _preview->faulty > 0);
    // Cancel has work to do whenever a file is loaded, a preview exists or an import runs.
    _cancelButton->setEnabled(_importing || _preview || !_bytes.isEmpty());
}

void ImportScreen::_setBusy(bool busy)
{
    // Locks every input that would change the rows or the mapping while the register loads or
    // batches are sent.
    for (QWidget* w :
         {static_cast<QWidget*>(_kindBox), static_cast<QWidget*>(_chooseButton), static_cast<QWidget*>(_sheetBox),
          static_cast<QWidget*>(_mappingPanel), static_cast<QWidget*>(_markIssued)}) {
        w->setEnabled(!busy);
    }
    // Import and Save are worked out again here because busy periods leave them as they were set.
    _importButton->setEnabled(!busy && !_checking && _preview && _preview->good > 0);
    _saveFaultyButton->setEnabled(!busy && _preview && _preview->faulty > 0);
}

void ImportScreen::_cancel()
{
    if (_importing) {
        // The batch on its way completes; no further one is sent.
        _cancelRequested = true;
        // Disabled so a second press does nothing more; importGoodRows reads the flag before each
        // batch.
        _cancelButton->setEnabled(false);
        return;
    }
    // Outside an import, Cancel forgets the file entirely. _buildMapping with no headings only
    // removes the drop-downs.
    _path.clear();
    _bytes.clear();
    _table0 = {};
    _preview.reset();
    _model->setPreview(nullptr);
    _buildMapping();
    setValue(_fileLabel, QStringLiteral("No file chosen"));
    setValue(_detectedLabel, nothingRead);
    _sheetLabel->hide();
    _sheetBox->hide();
    _showCounts();
}

void ImportScreen::_chooseFaultyRowsFile()
{
    if (!_preview) {
        return;
    }
    // The suggested file sits next to the source: for /data/gifts.xlsx it is /data/gifts - faulty
    // rows.csv.
    const QFileInfo source(_path);
    const QString suggested =
        source.absolutePath() + QLatin1Char('/') + source.completeBaseName() + QStringLiteral(" - faulty rows.csv");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the faulty rows"), suggested,
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) {
        saveFaultyRows(path);
    }
}

bool ImportScreen::saveFaultyRows(const QString& path)
{
    if (!_preview) {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at path unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ImportCheck::faultyRowsCsv(*_preview)) < 0 || !file.commit()) {
        Dialogs::alert(this, errorTitle,
                       QStringLiteral("The faulty rows could not be saved as \"%1\": %2. Choose another folder.")
                           .arg(QFileInfo(path).fileName(), file.errorString()));
        return false;
    }
    return true;
}

QCoro::Task<> ImportScreen::importGoodRows()
{
    // Does nothing without good rows, while another import runs, or while a check may still change
    // which rows are good.
    if (!_preview || _preview->good == 0 || _importing || _checking) {
        co_return;
    }
    QPointer<ImportScreen> self(this);
    const auto& client = Providers::client().client();
    if (!client || !client->clientIdHash) {
        co_return;
    }
    const QString token = *client->clientIdHash;
    const ImportKind kind = _preview->kind;
    const int perBatch = kind == ImportKind::donors ? 1000 : 5000;
    const QList<QByteArray> batches = ImportCheck::batches(*_preview, perBatch);
    // The file row of each good row, to name a refused one.
    QList<int> goodRows;
    for (int i = 0; i < _preview->rows.size(); ++i) {
        if (_preview->rows[i].state == ImportRow::State::good) {
            goodRows.append(i);
        }
    }
    // Read once before the loop; _setBusy disables the box, so every batch uses the same setting.
    const bool markIssued = _markIssued->isChecked();
    // The donor provider's network sends both kinds.
    NVNetwork& network = Providers::donor().network();

    _importing = true;
    _cancelRequested = false;
    _setBusy(true);
    // _setBusy does not touch Cancel; it is enabled here so the user can stop between batches.
    _cancelButton->setEnabled(true);
    // Progress counts good rows, not batches.
    _progress->setRange(0, int(goodRows.size()));
    _progress->setValue(0);
    _progress->show();
    qint64 added = 0;
    qint64 skipped = 0;
    int sent = 0;
    QString failure;
    for (int b = 0; b < batches.size(); ++b) {
        // Checked only between batches, so a batch that has started is always awaited to its end.
        if (_cancelRequested) {
            break;
        }
        try {
            const BatchCounts counts = co_await sendBatch(network, kind, token, batches[b], markIssued);
            if (!self) {
                co_return;
            }
            added += counts.added;
            skipped += counts.skipped;
        } catch (const NVNetworkException& e) {
            // A 400 with an index names the refused row within its batch. For donors in the third
            // batch (b = 2), an index of 5 gives at = 2005, and goodRows maps that to its preview
            // row.
            const QJsonObject refusal = QJsonDocument::fromJson(e.body().toUtf8()).object();
            if (e.statusCode() == 400 && refusal.contains(QLatin1String("index"))) {
                const int at = b * perBatch + refusal.value(QLatin1String("index")).toInt();
                failure = QStringLiteral("The service refused row %1: %2")
                              .arg(goodRows.value(at) + 2)
                              .arg(refusal.value(QLatin1String("message")).toString());
            } else {
                failure = RequestFailure::message(std::current_exception());
            }
        } catch (...) {
            failure = RequestFailure::message(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        // Any failure ends the loop. The failed batch is not added to sent, so notSent includes
        // it.
        if (!failure.isEmpty()) {
            break;
        }
        // Counts batch b as perBatch rows, or whatever is left for the last one: with 2500 good
        // donor rows, sent goes 1000, 2000, 2500.
        sent += int(std::min<qsizetype>(perBatch, goodRows.size() - qsizetype(b) * perBatch));
        _progress->setValue(sent);
    }
    _importing = false;
    const bool cancelled = _cancelRequested;
    // Example: 2500 good donor rows and a refusal in the second batch leave sent at 1000, so 1500
    // rows are reported as not imported.
    const qsizetype notSent = goodRows.size() - sent;
    QString summary =
        QStringLiteral("%1 rows added, %2 skipped because they were in the register already.").arg(added).arg(skipped);
    if (!failure.isEmpty()) {
        summary = failure + QStringLiteral(" Nothing of its batch was written; ") + summary +
                  QStringLiteral(" %1 rows were not imported: fix the row and import the file again (rows added "
                                 "now are skipped then).")
                      .arg(notSent);
    } else if (cancelled) {
        summary = QStringLiteral("Import cancelled. ") + summary +
                  QStringLiteral(" %1 rows were not sent; import the file again to add them.").arg(notSent);
    }
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString title = failure.isEmpty() ? QStringLiteral("Success") : errorTitle;
    co_await Dialogs::alert(this, title, summary);
    if (!self) {
        co_return;
    }
    _progress->hide();
    _setBusy(true);
    // Reloading and checking again makes the rows just added count as already in the register, and
    // Import then offers only what remains.
    const bool loaded = co_await _loadRegister();
    if (!self) {
        co_return;
    }
    _setBusy(false);
    if (loaded) {
        co_await _check();
    }
    // Refreshes the counts and buttons even when the reload failed and no check ran, since
    // _importing was cleared above.
    if (self)
        _showCounts();
}
