#pragma once

#include "import/import_check.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class ImportPreviewModel;

// "/ImportScreen": donors or receipts from a CSV or xlsx file. The file's headings are matched
// to the record's fields (a mapping the user can change), every row is checked before anything
// is written, the first 200 rows are shown with each faulty cell marked, faulty rows can be
// saved as CSV, and the good rows go to the service in batches, with progress and Cancel.
class ImportScreen : public QWidget {
    Q_OBJECT
public:
    explicit ImportScreen(QWidget* parent = nullptr);
    ~ImportScreen() override;

    // Reads the file and shows its preview: what "Choose file" does after its dialog.
    QCoro::Task<> openFile(QString path);
    // Writes the faulty rows with their messages: what "Save faulty rows" does after its dialog.
    bool saveFaultyRows(const QString& path);
    // Sends the good rows: "Import the N good rows". Completes when done, refused or cancelled.
    QCoro::Task<> importGoodRows();

    const ImportPreview* preview() const { return _preview.get(); }

private:
    QWidget* _buildControls(QWidget* parent);
    ImportKind _kind() const;
    QCoro::Task<> _chooseFile();
    void _chooseFaultyRowsFile();
    // Reads the chosen sheet (or the CSV) again and matches its headings; false when it failed.
    bool _readTable();
    void _buildMapping();
    QStringList _mapping() const;
    QCoro::Task<bool> _loadRegister();
    // Checks every row on a worker (the window keeps painting); only the newest check is shown.
    QCoro::Task<> _check();
    void _showCounts();
    void _cancel();
    void _setBusy(bool busy);

    QComboBox* _kindBox;
    QPushButton* _chooseButton;
    QLabel* _fileLabel;
    QLabel* _detectedLabel;
    QLabel* _sheetLabel;
    QComboBox* _sheetBox;
    QWidget* _mappingPanel;
    QFormLayout* _mappingForm;
    QList<QComboBox*> _mappingBoxes;
    QCheckBox* _markIssued;
    QLabel* _countsLabel;
    QTableView* _table;
    ImportPreviewModel* _model;
    QProgressBar* _progress;
    QPushButton* _saveFaultyButton;
    QPushButton* _cancelButton;
    QPushButton* _importButton;

    QString _path;
    QByteArray _bytes;
    ImportTable _table0;
    ImportRegister _register;
    qint64 _clientId = 0;
    std::unique_ptr<ImportPreview> _preview;
    quint64 _checks = 0; // checks started; a finished one that is not the newest is dropped
    bool _checking = false;
    bool _importing = false;
    bool _cancelRequested = false;
};
