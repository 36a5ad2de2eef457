#pragma once

#include "classes/kv_donor_sort.h"
#include "donor_enums.h"
#include "kv_donor_redacted.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class ClientProvider;
class DonorProvider;
class ReceiptProvider;
class DonorTableModel;
class KVDropdownField;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class SortBySegmentedButtonWidget;

// "/DonorsScreen": the register of the client's donors. The drawer at the left; at the right
// "Donors", a top bar ("Add New Donor", the "Sort" and "Filter" toggles, "Excel", "PDF" and
// "Search donor"), the sort row, the filter row, the count line and the table. The table shows
// the store's donors filtered, sorted and searched (DonorListIndex); every cell, and Enter on a
// row, opens that donor.
//
// Controls by object name: "add_new_donor_button", "sort_toggle_button", "filter_toggle_button",
// "excel_button", "pdf_button", "search_donor_field", "search_action", "sort_by_segmented_button",
// "filter_category_dropdown", "filter_status_dropdown", "filter_gender_dropdown",
// "filter_language_dropdown", "filter_attention_dropdown", "filter_consent_dropdown", "clear_filters_button",
// "donor_count_text", "donors_table", "donors_loading", "only_consenting_check_box" (the exports keep only donors
// who agreed to be contacted).
class DonorsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DonorsScreen(QWidget* parent = nullptr);

    bool isLoaded() const { return _isLoaded; }
    std::optional<DonorCategory> filterCategory() const { return _filterCategory; }
    std::optional<DonorStatus> filterStatus() const { return _filterStatus; }
    std::optional<DonorGender> filterGender() const { return _filterGender; }
    std::optional<QString> filterLanguage() const { return _filterLanguage; }
    SortBySelections sortBySelection() const { return _sortBySelection; }
    QString searchText() const;
    // The donors behind the rows, in table order (what the exports receive).
    QList<KVDonorRedacted> shownDonors() const;
    DonorTableModel* tableModel() const { return _model; }
    QTableView* table() const { return _table; }

Q_SIGNALS:
    // A refresh finished (rows rebuilt) or failed; for tests and benchmarks.
    void refreshed(bool ok);
    // An export finished writing its file.
    void exported(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Filter, sort and search over the store's index; one model reset.
    void _buildDonorTableRows();
    // Fetches the full donor and opens its detail screen; refreshes on the way back.
    QCoro::Task<> _onTap(qint64 donorId);
    // Reloads the donor list and all receipts of the client, then rebuilds the rows.
    QCoro::Task<> _refresh();
    // The requests of a refresh, in the service's order; touches no screen (it may close).
    static QCoro::Task<> _loadLists(DonorProvider* donors, ReceiptProvider* receipts, QString clientIdHash);
    void _showLoaded();
    QWidget* _buildTopBar(QWidget* parent);
    QWidget* _buildFilterRow(QWidget* parent);
    void _onFilterChanged();
    QCoro::Task<> _refreshAfterFilterChange();
    QCoro::Task<> _clearFilters();
    QCoro::Task<> _addDonor();
    QCoro::Task<> _exportPdf();
    QCoro::Task<> _exportExcel();
    QList<KVDonorRedacted> _exportList() const;
    void _updateToggles();
    void _updateSearchAction();
    void _updateLanguageItems();
    void _updateCountLine();
    void _fitColumns();

    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    ReceiptProvider* _receiptStore;

    bool _isLoaded = false;
    bool _rowsBuilt = false;
    bool _started = false;
    bool _opening = false;
    bool _settingWidths = false;
    bool _userResizedColumns = false;
    std::optional<DonorCategory> _filterCategory;
    std::optional<DonorStatus> _filterStatus;
    std::optional<DonorGender> _filterGender;
    std::optional<QString> _filterLanguage;
    bool _filterNeedsAttention = false;
    std::optional<MarketingConsent> _filterConsent;
    SortBySelections _sortBySelection = SortBySelections::donorNumberAscending;
    bool _showSortRow = false;
    bool _showFilterRow = false;

    QStackedWidget* _body;
    QToolButton* _sortToggle;
    QToolButton* _filterToggle;
    QLineEdit* _search;
    QAction* _searchAction;
    SortBySegmentedButtonWidget* _sortRow;
    QWidget* _filterRow;
    KVDropdownField* _category;
    KVDropdownField* _status;
    KVDropdownField* _gender;
    KVDropdownField* _language;
    KVDropdownField* _attention;
    KVDropdownField* _consent;
    QCheckBox* _onlyConsenting;
    QPushButton* _clearFiltersButton;
    QLabel* _count;
    QTableView* _table;
    DonorTableModel* _model;
};
