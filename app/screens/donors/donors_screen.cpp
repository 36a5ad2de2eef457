/*
 * Lists the signed-in client's donors in a searchable, sortable and filterable table, and opens,
 * adds and exports them. A stacked body shows a spinner until the first load, then the content
 * page. Every path that can change the data (first show, a filter change, return from a donor
 * screen) goes through _refresh, which reloads donors and receipts and then rebuilds the rows in
 * _showLoaded. Rows come from the store's DonorListIndex, selected by the filter fields held on
 * the screen, the sort choice and the search text, and are kept in a DonorTableModel. Both exports
 * start from the rows shown, not from the store.
 */
#include "screens/donors/donors_screen.h"
#include "widgets/document_opener.h"

#include "classes/donor_helper.h"
#include "classes/donor_list_index.h"
#include "classes/helper/excel_export_functions.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "kv_donor.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "navigator.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/pdf_donor_export.h"
#include "screens/donors/helper/donor_dropdown_helper.h"
#include "screens/donors/widgets/donor_table_model.h"
#include "screens/donors/widgets/sort_by_segmented_button_widget.h"
#include "screens/donors/widgets/table_cell_widget.h"
#include "screens/donors/widgets/table_header_widget.h"
#include "screens/export_log.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/raised_button.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"
#include "widgets/floating_message.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace {

// Upper bound in pixels for an automatically fitted column; a longer value is cut off rather than
// widening the table.
constexpr int widestColumn = 420;

// Round, checkable icon button used for the sort and filter toggles. On focus the border grows to
// 2px while the padding drops from 7px to 5px, so the button keeps its size.
QToolButton* toggleButton(KVIcons::Kind icon, const QString& toolTip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(KVIcons::icon(icon, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 18px; padding: 7px; }"
                       "QToolButton:checked { background: %2; }"
                       "QToolButton:focus { border: 2px solid %3; padding: 5px; }")
            .arg(Theme::grey.name(), Theme::lightBlue.name(), Theme::darkBlue.name()));
    return button;
}

// Reads the enum stored as item data of the current entry. The "All" entries are added without
// data, so they give an invalid QVariant and map to no criterion (nullopt).
template <typename Enum> std::optional<Enum> chosen(const KVDropdownField* field)
{
    const QVariant value = field->comboBox()->currentData();
    if (!value.isValid())
        return std::nullopt;
    return value.value<Enum>();
}

// Shows `value` in the drop-down ("All" when absent) without reporting a change.
void showChoice(KVDropdownField* field, const QVariant& value)
{
    // The blocker keeps setCurrentIndex from emitting currentIndexChanged, so restoring a choice
    // never re-enters _onFilterChanged or starts a reload.
    QComboBox* combo = field->comboBox();
    const QSignalBlocker blocker(combo);
    // If several items carry the value, the last one wins. A valid value that matches no item
    // falls back to index 0, just as an invalid one does.
    int at = 0;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i) == value)
            at = i;
    }
    combo->setCurrentIndex(value.isValid() ? at : 0);
}

} // namespace

DonorsScreen::DonorsScreen(QWidget* parent)
    : QWidget(parent), _clientStore(&Providers::client()), _donorStore(&Providers::donor()),
      _receiptStore(&Providers::receipt())
{
    // The layout is the drawer on the left and the page on the right. The page holds a title bar
    // over _body, whose index 0 is the spinner and index 1 the content; _showLoaded switches to
    // index 1.
    setObjectName(QStringLiteral("donors_screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new KVDrawer(this));

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("donors_page"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KVTitleBar(QStringLiteral("Donors"), page));

    _body = new QStackedWidget(page);
    auto* loading = new QWidget(_body);
    loading->setObjectName(QStringLiteral("donors_loading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CircularProgress(Theme::green, loading), 0, Qt::AlignCenter);
    _body->addWidget(loading);

    auto* content = new QWidget(_body);
    content->setObjectName(QStringLiteral("donors_content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 12, 16, 12);
    contentLayout->setSpacing(10);
    contentLayout->addWidget(_buildTopBar(content));

    // Picking a sort only re-selects the rows from the cached index; no reload is needed.
    _sortRow = new SortBySegmentedButtonWidget(
        [this](SortBySelections selection) {
            _sortBySelection = selection;
            _buildDonorTableRows();
        },
        content);
    _sortRow->setVisible(false);
    contentLayout->addWidget(_sortRow);

    _filterRow = _buildFilterRow(content);
    _filterRow->setVisible(false);
    contentLayout->addWidget(_filterRow);

    auto* countLine = new QHBoxLayout;
    countLine->setSpacing(12);
    countLine->addStretch(1);
    _clearFiltersButton = new QPushButton(QStringLiteral("Clear filters"), content);
    _clearFiltersButton->setObjectName(QStringLiteral("clear_filters_button"));
    _clearFiltersButton->setProperty("role", "text");
    _clearFiltersButton->setVisible(false);
    countLine->addWidget(_clearFiltersButton);
    _count = new QLabel(content);
    _count->setObjectName(QStringLiteral("donor_count_text"));
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::grey.name()));
    countLine->addWidget(_count);
    countLine->addStretch(1);
    contentLayout->addLayout(countLine);

    // The model is parented to the screen rather than to the table, and the table only views it.
    _model = new DonorTableModel(this);
    _table = new QTableView(content);
    _table->setObjectName(QStringLiteral("donors_table"));
    _table->setAccessibleName(QStringLiteral("Donors"));
    _table->setHorizontalHeader(new TableHeaderWidget(_table));
    _table->setItemDelegate(new TableCellWidget(_table));
    _table->setModel(_model);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setShowGrid(true);
    _table->setGridStyle(Qt::SolidLine);
    _table->setWordWrap(false);
    _table->setTabKeyNavigation(false);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->verticalHeader()->hide();
    // One height for every row: the view then never asks the rows for their size.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height equals the font height plus the cell padding on both sides plus 1 for the
    // grid line. For example, a 16px font with a padding of 6 gives rows 29px high.
    _table->verticalHeader()->setDefaultSectionSize(_table->fontMetrics().height() + 2 * TableCellWidget::padding + 1);
    // Focus thickens the frame (its padding gives way, so the rows stay put).
    _table->setStyleSheet(
        QStringLiteral("QTableView { gridline-color: #bdbdbd; border: 1px solid #bdbdbd; padding: 1px;"
                       " selection-background-color: #e3eef5; selection-color: black; }"
                       "QTableView:focus { border: 2px solid %1; padding: 0px; }")
            .arg(Theme::darkBlue.name()));
    _table->setCursor(Qt::PointingHandCursor);
    contentLayout->addWidget(_table, 1);
    _body->addWidget(content);
    column->addWidget(_body, 1);
    row->addWidget(page, 1);

    // _fitColumns raises _settingWidths around its own resizeSection calls, so only a resize the
    // user drags counts here. Once set, later refreshes stop refitting the columns.
    connect(_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!_settingWidths)
            _userResizedColumns = true;
    });
    // A click on any cell opens the donor; Enter/Return on the current row does too. A second
    // tap while the first donor is still being fetched is ignored.
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The model maps a view row to a donor id, so the tap opens the donor shown in that row
        // under the current sort and filter.
        if (index.isValid())
            _onTap(_model->donorIdAt(index.row()));
    });
    connect(_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            _onTap(_model->donorIdAt(index.row()));
    });
    connect(_clearFiltersButton, &QPushButton::clicked, this, [this] { _clearFilters(); });
    // Store changes rebuild the rows only after the first load; before that, _showLoaded builds
    // them.
    connect(_donorStore, &DonorProvider::changed, this, [this] {
        if (_isLoaded)
            _buildDonorTableRows();
    });
    // Brings the toggles, the search icon and the count line in line with the initial state before
    // the first load.
    _updateToggles();
    _updateSearchAction();
    _updateCountLine();
    // Focus given to the screen goes to the search field.
    setFocusProxy(_search);
}

QWidget* DonorsScreen::_buildTopBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QPushButton* add =
        Theme::raisedButton(QStringLiteral("Add New Donor"), QStringLiteral("add_new_donor_button"), bar);
    row->addWidget(add);
    // Adding is offered only when the client store allows changes to records.
    add->setVisible(Providers::client().mayChangeRecords());
    row->addStretch(1);
    _sortToggle = toggleButton(KVIcons::Kind::sort, QStringLiteral("Sort"), QStringLiteral("sort_toggle_button"), bar);
    _filterToggle =
        toggleButton(KVIcons::Kind::filter, QStringLiteral("Filter"), QStringLiteral("filter_toggle_button"), bar);
    row->addWidget(_sortToggle);
    row->addWidget(_filterToggle);
    row->addStretch(1);
    QPushButton* excel = Theme::raisedButton(QStringLiteral("Excel"), QStringLiteral("excel_button"), bar);
    QPushButton* pdf = Theme::raisedButton(QStringLiteral("PDF"), QStringLiteral("pdf_button"), bar);
    // Direct marketing only to those who agreed (POPIA section 69).
    _onlyConsenting = new QCheckBox(QStringLiteral("Only donors who agreed to be contacted"), bar);
    _onlyConsenting->setObjectName(QStringLiteral("only_consenting_check_box"));
    row->addWidget(excel);
    row->addWidget(pdf);
    row->addWidget(_onlyConsenting);

    _search = new QLineEdit(bar);
    _search->setObjectName(QStringLiteral("search_donor_field"));
    _search->setPlaceholderText(QStringLiteral("Search donor"));
    _search->setAccessibleName(QStringLiteral("Search donor"));
    _search->setMaximumWidth(350);
    _search->setMinimumWidth(220);
    applyDecoration(_search, FieldDecoration::secondaryTextFormFieldDecoration);
    _searchAction = new QAction(_search);
    _searchAction->setObjectName(QStringLiteral("search_action"));
    // The leading action shows either a search icon or a clear icon, depending on
    // _updateSearchAction.
    _search->addAction(_searchAction, QLineEdit::LeadingPosition);
    row->addWidget(_search, 1);

    connect(add, &QPushButton::clicked, this, [this] { _addDonor(); });
    connect(_sortToggle, &QToolButton::clicked, this, [this] {
        _showSortRow = !_showSortRow;
        _updateToggles();
    });
    connect(_filterToggle, &QToolButton::clicked, this, [this] {
        _showFilterRow = !_showFilterRow;
        _updateToggles();
    });
    connect(excel, &QPushButton::clicked, this, [this] { _exportExcel(); });
    connect(pdf, &QPushButton::clicked, this, [this] { _exportPdf(); });
    // Each keystroke re-selects the rows from the cached index; no reload is made.
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _updateSearchAction();
        _buildDonorTableRows();
    });
    connect(_searchAction, &QAction::triggered, this, [this] {
        // The search icon does nothing; the clear button empties the field.
        if (!_search->text().isEmpty())
            _search->clear();
    });
    return bar;
}

QWidget* DonorsScreen::_buildFilterRow(QWidget* parent)
{
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _category = new KVDropdownField(QStringLiteral("filter_category_dropdown"), QStringLiteral("Category"), rowWidget);
    _status = new KVDropdownField(QStringLiteral("filter_status_dropdown"), QStringLiteral("Status"), rowWidget);
    _gender = new KVDropdownField(QStringLiteral("filter_gender_dropdown"), QStringLiteral("Gender"), rowWidget);
    _language = new KVDropdownField(QStringLiteral("filter_language_dropdown"), QStringLiteral("Language"), rowWidget);
    // The language list starts empty and is filled with the languages actually in use by
    // _updateLanguageItems after the rows are built.
    DonorDropdownHelper::fill(_category->comboBox(), DonorDropdownHelper::getDonorCategoryDropdownMenuItems());
    DonorDropdownHelper::fill(_status->comboBox(), DonorDropdownHelper::getDonorStatusDropdownMenuItems());
    DonorDropdownHelper::fill(_gender->comboBox(), DonorDropdownHelper::getDonorGenderDropdownMenuItems());
    DonorDropdownHelper::fill(_language->comboBox(), DonorDropdownHelper::languageItems({}));
    // Donors whose SARS data would fail the return, to be cleaned before year end.
    _attention =
        new KVDropdownField(QStringLiteral("filter_attention_dropdown"), QStringLiteral("SARS Data"), rowWidget);
    // "All" has no item data, so currentData().toBool() is false, and only "Needs attention" turns
    // the criterion on.
    _attention->comboBox()->addItem(QStringLiteral("All"));
    _attention->comboBox()->addItem(QStringLiteral("Needs attention"), true);
    _consent =
        new KVDropdownField(QStringLiteral("filter_consent_dropdown"), QStringLiteral("Marketing Consent"), rowWidget);
    _consent->comboBox()->addItem(QStringLiteral("All"));
    for (const MarketingConsent consent : allMarketingConsents())
        _consent->comboBox()->addItem(displayText(consent), QVariant::fromValue(consent));
    const std::array<std::pair<KVDropdownField*, QString>, 6> fields{{{_category, QStringLiteral("Category")},
                                                                      {_status, QStringLiteral("Status")},
                                                                      {_gender, QStringLiteral("Gender")},
                                                                      {_language, QStringLiteral("Language")},
                                                                      {_attention, QStringLiteral("SARS Data")},
                                                                      {_consent, QStringLiteral("Marketing Consent")}}};
    for (const auto& [field, label] : fields) {
        field->comboBox()->setAccessibleName(label);
        row->addWidget(field, 1);
        // Any change of any of the six drop-downs re-reads all of them in _onFilterChanged.
        connect(field->comboBox(), &QComboBox::currentIndexChanged, this, [this] { _onFilterChanged(); });
    }
    return rowWidget;
}

void DonorsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts a load. Later shows, for example after returning from a pushed
    // screen, rely on the refresh done by the code that pushed it.
    if (_started)
        return;
    _started = true;
    _search->setFocus();
    // The zero-delay timer starts the load from the event loop after this event returns, so the
    // spinner can appear before the request begins.
    QTimer::singleShot(0, this, [this] { _refresh(); });
}

QString DonorsScreen::searchText() const
{
    return _search->text();
}

QCoro::Task<> DonorsScreen::_refresh()
{
    DonorProvider* donors = _donorStore;
    ReceiptProvider* receipts = _receiptStore;
    // The request captures the two stores and not the screen, so running it never touches the
    // screen itself. _loadLists is called without an object.
    const auto request = [donors, receipts](const QString& clientIdHash) {
        return _loadLists(donors, receipts, clientIdHash);
    };
    // A refresh that lands after the screen closed is dropped (the reply is not true then).
    const ScreenReply<void> loaded = co_await ScreenRequest::forClient(this, request);
    // A true reply shows the rows. A failed one is only reported. A reply that is neither is
    // ignored.
    if (loaded)
        _showLoaded();
    else if (loaded.failed())
        Q_EMIT refreshed(false); // the screen keeps what it showed (on the first load, the spinner)
}

QCoro::Task<> DonorsScreen::_loadLists(DonorProvider* donors, ReceiptProvider* receipts, QString clientIdHash)
{
    // Decoding and indexing run on worker threads; the window paints meanwhile.
    const QPointer<ReceiptProvider> guard(receipts); // closed meanwhile only when the application quits
    // Receipts are fetched only after the donors have finished loading. If the receipt store has
    // been destroyed in the meantime, the receipt step is skipped.
    co_await donors->refreshDonors(clientIdHash);
    if (guard)
        co_await receipts->getAllReceiptsForClient(clientIdHash);
}

void DonorsScreen::_showLoaded()
{
    // On the first load, and whenever the user has not resized any column, the widths are fitted
    // to the data. A column the user dragged keeps its width across refreshes.
    const bool first = !_isLoaded;
    _isLoaded = true;
    _buildDonorTableRows();
    if (first || !_userResizedColumns)
        _fitColumns();
    _body->setCurrentIndex(1);
    // Focus goes to the search field once, on the first load, and only if the screen is visible
    // and focus is not already there.
    if (first && !_search->hasFocus() && isVisible())
        _search->setFocus();
    Q_EMIT refreshed(true);
}

void DonorsScreen::_buildDonorTableRows()
{
    const std::shared_ptr<const DonorListIndex> index = _donorStore->donorIndex();
    // The filter comes from the screen's own _filter fields, not from the combo boxes. Those
    // fields change only in _onFilterChanged and _clearFilters.
    KVDonorFilter filter;
    filter.category = _filterCategory;
    filter.status = _filterStatus;
    filter.gender = _filterGender;
    filter.language = _filterLanguage;
    filter.needsAttention = _filterNeedsAttention;
    filter.consent = _filterConsent;
    // A keyboard user back from a donor finds the same donor's row current again.
    const QModelIndex current = _table->hasFocus() ? _table->currentIndex() : QModelIndex();
    const std::optional<qint64> currentDonor =
        current.isValid() ? std::optional<qint64>(_model->donorIdAt(current.row())) : std::nullopt;
    _model->setRows(index, index->select(filter, _sortBySelection, _search->text()));
    if (currentDonor) {
        for (int row = 0; row < _model->rowCount(); ++row) {
            if (_model->donorIdAt(row) == *currentDonor) {
                _table->setCurrentIndex(_table->model()->index(row, current.column()));
                break;
            }
        }
    }
    // Marks that the model now holds a real selection, which lets _exportList use the rows shown
    // instead of the whole list.
    _rowsBuilt = true;
    _updateLanguageItems();
    _updateCountLine();
}

QList<KVDonorRedacted> DonorsScreen::shownDonors() const
{
    return _model->shownDonors();
}

QList<KVDonorRedacted> DonorsScreen::_exportList() const
{
    // Before the first build the store's full list is exported unfiltered. For example, exporting
    // 40 shown rows with the check box on, where 25 have consent given, writes 25 rows; every
    // other consent value is dropped.
    QList<KVDonorRedacted> donors = _rowsBuilt ? _model->shownDonors() : _donorStore->donors();
    if (_onlyConsenting->isChecked())
        donors.removeIf([](const KVDonorRedacted& d) { return d.marketingConsent != MarketingConsent::given; });
    return donors;
}

void DonorsScreen::_updateCountLine()
{
    _count->setText(DonorHelper::buildresultCountString(qsizetype(_model->rowCount()), _search->text()));
    // The clear button shows whenever at least one criterion is set. "Needs attention" counts only
    // while it is true.
    _clearFiltersButton->setVisible(_filterCategory || _filterStatus || _filterGender || _filterLanguage ||
                                    _filterNeedsAttention || _filterConsent);
}

void DonorsScreen::_updateToggles()
{
    _sortToggle->setChecked(_showSortRow);
    _filterToggle->setChecked(_showFilterRow);
    _sortRow->setVisible(_showSortRow);
    _filterRow->setVisible(_showFilterRow);
}

void DonorsScreen::_updateSearchAction()
{
    const bool empty = _search->text().isEmpty();
    _searchAction->setIcon(KVIcons::icon(empty ? KVIcons::Kind::search : KVIcons::Kind::clear, Theme::grey800, 18));
    _searchAction->setToolTip(empty ? QStringLiteral("Search") : QStringLiteral("Clear search"));
    // The action's text follows its tool tip, "Search" or "Clear search".
    _searchAction->setText(_searchAction->toolTip());
}

void DonorsScreen::_updateLanguageItems()
{
    // The languages that the client's donors have, from the store's whole list.
    QList<DonorDropdownItem> items = DonorDropdownHelper::languageItems(_donorStore->donorIndex()->languages());
    // Suppose "Afrikaans" is the language filter and the last donor with it has changed language.
    // The item is then added at the end of the list, so the active filter can still be seen and
    // undone.
    if (_filterLanguage) {
        bool listed = false;
        for (const DonorDropdownItem& item : items)
            listed = listed || item.value == QVariant(*_filterLanguage);
        if (!listed) // the criterion in force stays visible even when no donor has it any more
            items.append({donorLanguageText(*_filterLanguage), *_filterLanguage});
    }
    QComboBox* combo = _language->comboBox();
    // The list is refilled only if the item values differ in count or order. When nothing changed,
    // the combo keeps its current index and popup state.
    bool same = combo->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = combo->itemData(i) == items[i].value;
    if (same)
        return;
    DonorDropdownHelper::fill(combo, items);
    // After a refill, the drop-down shows the active language again, or "All" if none is set,
    // without raising a change signal.
    showChoice(_language, _filterLanguage ? QVariant(*_filterLanguage) : QVariant());
}

void DonorsScreen::_onFilterChanged()
{
    // Every criterion is re-read from its drop-down, not just the one that changed. The count line
    // updates at once, but the rows change only when the reload finishes.
    _filterCategory = chosen<DonorCategory>(_category);
    _filterStatus = chosen<DonorStatus>(_status);
    _filterGender = chosen<DonorGender>(_gender);
    const QVariant language = _language->comboBox()->currentData();
    _filterLanguage = language.isValid() ? std::optional<QString>(language.toString()) : std::nullopt;
    _filterNeedsAttention = _attention->comboBox()->currentData().toBool();
    _filterConsent = chosen<MarketingConsent>(_consent);
    _updateCountLine();
    _refresh();
}

QCoro::Task<> DonorsScreen::_clearFilters()
{
    // Focus is cleared from whichever widget holds it before the drop-downs are reset.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    _filterCategory.reset();
    _filterStatus.reset();
    _filterGender.reset();
    _filterLanguage.reset();
    _filterNeedsAttention = false;
    _filterConsent.reset();
    // The blocked resets raise no change signals, so clearing six criteria leads to a single
    // reload below instead of six.
    for (KVDropdownField* field : {_category, _status, _gender, _language, _attention, _consent})
        showChoice(field, QVariant());
    _updateCountLine();
    co_await _refresh();
}

void DonorsScreen::_fitColumns()
{
    // From the whole list, not the rows shown: a search or a filter never narrows a column, and
    // clearing it finds every column as wide as its longest value.
    QHeaderView* header = _table->horizontalHeader();
    const QFontMetrics cellMetrics(_table->font());
    const QFontMetrics headerMetrics(header->font());
    const std::array<QStringList, DonorTableModel::columnTotal> candidates =
        DonorTableModel::widthCandidates(*_donorStore->donorIndex());
    // The raised flag tells the sectionResized handler that these resizes are not the user's.
    _settingWidths = true;
    for (int c = 0; c < DonorTableModel::columnTotal; ++c) {
        // Each column is at least as wide as its header text, then grows to fit the longest
        // candidate value, up to widestColumn. For example, a longest value of 500px is set to
        // 420.
        int width = TableCellWidget::widthFor(headerMetrics, DonorTableModel::headerText(c));
        for (const QString& text : candidates[size_t(c)])
            width = qMax(width, TableCellWidget::widthFor(cellMetrics, text));
        header->resizeSection(c, qMin(width, widestColumn));
    }
    _settingWidths = false;
}

QCoro::Task<> DonorsScreen::_onTap(qint64 donorId)
{
    // A tap does nothing while another donor is being fetched, or when no client is selected.
    if (_opening || !ScreenRequest::clientIdHash())
        co_return;
    _opening = true;
    DonorProvider* store = _donorStore;
    const ScreenReply<KVDonor> donor = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->getSpecificDonor(clientIdHash, donorId); });
    // A reply that is neither true nor failed returns here, before any member of the screen is
    // touched again.
    if (!donor && !donor.failed())
        co_return;
    // The guard is released on success and on failure. A failed fetch opens nothing.
    _opening = false;
    Navigator* navigator = Navigator::of(this);
    if (!donor || !navigator)
        co_return;
    // The screen can be destroyed while the detail screen is open, so the pointer is checked
    // before the refresh after it closes.
    QPointer<DonorsScreen> self(this);
    co_await navigator->push(QStringLiteral("/DonorDetailScreen"), QVariant::fromValue(*donor));
    if (self)
        co_await self->_refresh();
}

QCoro::Task<> DonorsScreen::_addDonor()
{
    QPointer<DonorsScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The push completes when the edit screen closes, whether it saved or was cancelled; the list
    // is reloaded in both cases.
    co_await navigator->push(QStringLiteral("/DonorEditScreen"));
    if (self)
        co_await self->_refresh();
}

QCoro::Task<> DonorsScreen::_exportPdf()
{
    const auto& client = _clientStore->client();
    if (!client)
        co_return;
    QPointer<DonorsScreen> self(this);
    // The client is copied before the first await, so the export and the logo check both use the
    // client as it was when the export started.
    const KVClient signedIn = *client;
    PDFDonorExport document;
    QString file;
    try {
        // The criteria describe the filters in force. The rows themselves come from _exportList,
        // so the "only consenting" option is applied there.
        KVDonorFilter criteria;
        criteria.category = _filterCategory;
        criteria.status = _filterStatus;
        criteria.gender = _filterGender;
        criteria.language = _filterLanguage;
        criteria.needsAttention = _filterNeedsAttention;
        file = co_await document.generatePDF(std::move(criteria), _search->text(), _exportList(), signedIn);
    } catch (...) {
        // Any exception thrown while generating the PDF ends the export without a signal, a log
        // entry or an opened file.
        co_return; // nothing is opened and nothing is said, as for the drawer's exports
    }
    if (!self)
        co_return;
    Q_EMIT exported(file);
    ExportLog::record(this, QStringLiteral("donor-list"));
    // The file is opened with a logo only if the client has a logo file name that is not empty.
    const bool hasLogo = signedIn.logoFileName && !signedIn.logoFileName->isEmpty();
    co_await DocumentOpener::openFileWithLogo(this, file, hasLogo);
}

QCoro::Task<> DonorsScreen::_exportExcel()
{
    // The screen is checked after the workbook is written, because the await can outlast it.
    // Unlike the PDF, the workbook is not opened afterwards.
    QPointer<DonorsScreen> self(this);
    QString file;
    try {
        file = co_await ExcelExportFunctions::exportDonorsToExcel(this, _exportList());
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    Q_EMIT exported(file);
    ExportLog::record(this, QStringLiteral("donors-workbook"));
}
