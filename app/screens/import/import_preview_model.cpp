/*
 * Shows an ImportPreview to a table view without copying it. Column 0 is the spreadsheet row
 * number, the middle columns are the file's cells and the last column is the row's message. Only a
 * pointer is kept, so the preview must outlive the model's use of it; setPreview resets the model
 * around the swap.
 */
#include "screens/import/import_preview_model.h"

#include <QColor>

#include <algorithm>

void ImportPreviewModel::setPreview(const ImportPreview* preview)
{
    beginResetModel();
    _preview = preview;
    endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const
{
    // At most shownRows rows are shown, even when the preview holds more.
    return parent.isValid() || !_preview ? 0 : int(std::min<qsizetype>(_preview->rows.size(), shownRows));
}

int ImportPreviewModel::columnCount(const QModelIndex& parent) const
{
    // The file's row number, its columns, the messages.
    return parent.isValid() || !_preview ? 0 : int(_preview->table.headings.size()) + 2;
}

QString ImportPreviewModel::message(const ImportRow& row)
{
    switch (row.state) {
    case ImportRow::State::good:
        return QString();
    case ImportRow::State::existing:
        return QStringLiteral("Already in the register: skipped");
    case ImportRow::State::faulty:
        break;
    }
    // A faulty row lists all its problems, joined by spaces.
    return row.problems.join(QLatin1Char(' '));
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!_preview || !index.isValid()) {
        return {};
    }
    const ImportRow& row = _preview->rows[index.row()];
    const int last = columnCount() - 1;
    const int column = index.column() - 1; // the file's column
    // A cell without an entry in cellProblems has an empty problem.
    const QString problem = column >= 0 ? row.cellProblems.value(column) : QString();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0) {
            return index.row() + 2; // as a spreadsheet numbers it: the headings are row 1
        }
        if (index.column() == last) {
            return message(row);
        }
        // A row shorter than the headings shows empty cells.
        return _preview->table.rows[index.row()].value(column);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (index.column() == last) {
            return message(row);
        }
        return problem.isEmpty() ? QVariant() : QVariant(problem);
    case Qt::BackgroundRole:
        if (!problem.isEmpty()) {
            return QColor(0xfd, 0xe0, 0xe0);
        }
        // The message cell of a faulty row is tinted even when none of its cells has a problem.
        if (row.state == ImportRow::State::faulty && index.column() == last) {
            return QColor(0xfd, 0xe0, 0xe0);
        }
        return {};
    default:
        return {};
    }
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !_preview) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section == 0) {
        return QStringLiteral("Row");
    }
    if (section == columnCount() - 1) {
        return QStringLiteral("Message");
    }
    // A heading beyond the list reads empty.
    return _preview->table.headings.value(section - 1);
}
