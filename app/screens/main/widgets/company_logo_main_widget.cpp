/*
 * Shows the client's logo with an upload or a remove button and runs these actions. Both buttons
 * go through _busyThenRefresh, which disables them, awaits the action, then awaits the owner's
 * onLogoChanged callback before enabling them again. Upload checks the chosen file's format and
 * size, then a full decode, before ClientProvider::uploadClientLogo; removal asks for confirmation
 * first. _rebuild follows ClientProvider::changed and shows exactly one of the two buttons while a
 * client is held, none otherwise.
 */
#include "screens/main/widgets/company_logo_main_widget.h"

#include "classes/providers/provider_client.h"
#include "main_providers.h"
#include "screens/main/widgets/logo_container_widget.h"
#include "screens/screen_request.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

const QString CompanyLogoMainWidget::fileDialogFilter = QStringLiteral("Images (*.jpg *.jpeg *.png)");
const QString CompanyLogoMainWidget::tooLargeText =
    QStringLiteral("Invalid image size, Image must be less than 1024(WD)x1024(HGT) pixels.");
const QString CompanyLogoMainWidget::notAnImageText = QStringLiteral("The file is not a PNG or JPEG image.");

namespace {

// A 40 by 40 green round button with a white icon; the name serves as both tooltip and accessible
// name.
QToolButton* roundButton(QWidget* parent, const QString& identifier, KVIcons::Kind icon, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setIcon(KVIcons::icon(icon, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }"
                                         "QToolButton:hover { background: #75ad43; }"
                                         "QToolButton:focus { border: 2px solid white; }"
                                         "QToolButton:disabled { background: #9e9e9e; }")
                              .arg(Theme::green.name()));
    return button;
}

// What the image file holds: its size when it is a PNG or JPEG image that decodes.
std::optional<QSize> pngOrJpegSize(const QString& path)
{
    QImageReader reader(path);
    // The bytes decide, not the name: a GIF called logo.png is no PNG.
    reader.setDecideFormatFromContent(true);
    // Format and size come from the file's header, without decoding the pixels.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return std::nullopt;
    const QSize size = reader.size();
    // An invalid or zero-area size counts as no image.
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

bool decodes(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // The full decode: a truncated or corrupt file gives a null image.
    return !reader.read().isNull();
}

} // namespace

CompanyLogoMainWidget::CompanyLogoMainWidget(LogoChanged onLogoChanged, QWidget* parent)
    : QWidget(parent), _onLogoChanged(std::move(onLogoChanged)), _clientStore(&Providers::client())
{
    setObjectName(QStringLiteral("company_logo_main_widget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Company Logo"), this);
    heading->setObjectName(QStringLiteral("company_logo_heading"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 16px;").arg(Theme::green.name()));
    headingRow->addWidget(heading);
    _upload = roundButton(this, QStringLiteral("upload_logo_button"), KVIcons::Kind::photoLibrary,
                          QStringLiteral("Upload logo"));
    _remove =
        roundButton(this, QStringLiteral("remove_logo_button"), KVIcons::Kind::trash, QStringLiteral("Remove logo"));
    headingRow->addWidget(_upload);
    headingRow->addWidget(_remove);
    headingRow->addStretch(1);
    column->addLayout(headingRow);

    // An empty KVClient stands in when none is held, as in _rebuild.
    _container = new LogoContainerWidget(_clientStore->client().value_or(KVClient{}), this);
    column->addWidget(_container);

    connect(_upload, &QToolButton::clicked, this, [this] { selectImageAndRefresh(); });
    connect(_remove, &QToolButton::clicked, this, [this] { removeLogoAndRefresh(); });
    connect(_clientStore, &ClientProvider::changed, this, &CompanyLogoMainWidget::_rebuild);
    _rebuild();
}

void CompanyLogoMainWidget::_rebuild()
{
    const std::optional<KVClient>& client = _clientStore->client();
    // A present but empty file name counts as no logo.
    const bool hasLogo = client && client->logoFileName && !client->logoFileName->isEmpty();
    const bool focusWasOnButton = _upload->hasFocus() || _remove->hasFocus();
    // With no client both buttons are hidden.
    _upload->setVisible(client && !hasLogo);
    _remove->setVisible(client && hasLogo);
    // The button under the keyboard's focus may have just been swapped for the other one.
    if (focusWasOnButton)
        (hasLogo ? _remove : _upload)->setFocus();
    _container->setClient(client.value_or(KVClient{}));
}

void CompanyLogoMainWidget::setBusy(bool busy)
{
    _busy = busy;
    // Disabling the buttons and the _busy check together block a second action while one runs.
    _upload->setEnabled(!busy);
    _remove->setEnabled(!busy);
}

QCoro::Task<> CompanyLogoMainWidget::selectImageAndRefresh()
{
    co_await _busyThenRefresh(&CompanyLogoMainWidget::_selectImage);
}

QCoro::Task<> CompanyLogoMainWidget::removeLogoAndRefresh()
{
    co_await _busyThenRefresh(&CompanyLogoMainWidget::_removeLogo);
}

QCoro::Task<> CompanyLogoMainWidget::_busyThenRefresh(QCoro::Task<> (CompanyLogoMainWidget::*action)())
{
    // A second click while an action runs is dropped.
    if (_busy)
        co_return;
    QPointer<CompanyLogoMainWidget> self(this);
    setBusy(true);
    co_await (this->*action)();
    // When the widget is gone after the action, the callback is not run.
    if (!self)
        co_return;
    // The callback is copied into a local, so it stays alive even if the widget is destroyed
    // during its await; an empty one is skipped.
    if (LogoChanged changed = _onLogoChanged)
        co_await changed();
    // The widget may have gone during the callback, so it is checked again.
    if (self)
        self->setBusy(false);
}

QCoro::Task<> CompanyLogoMainWidget::_selectImage()
{
    QPointer<CompanyLogoMainWidget> self(this);
    const QString path = FilePicker::getOpenFileName(this, QStringLiteral("Upload logo"), fileDialogFilter);
    // Members are used only after the widget is known to still exist once the picker returns.
    if (!self)
        co_return;
    // A cancelled picker gives an empty path: the chosen file is cleared and nothing is sent.
    if (path.isEmpty()) {
        _imageFile.reset();
        co_return;
    }
    const std::optional<QSize> size = pngOrJpegSize(path);
    // Only a recognised size can be too large, and either side alone decides: a width of maxSide +
    // 1 with a height of 10 is refused.
    if (size && (size->width() > maxSide || size->height() > maxSide)) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), tooLargeText, QStringLiteral("OK"));
        co_return;
    }
    // Decoded in full only once the size is known to be small.
    if (!size || !decodes(path)) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), notAnImageText, QStringLiteral("OK"));
        co_return;
    }
    // The path kept in _imageFile is what _uploadClientLogo sends.
    _imageFile = path;
    co_await _uploadClientLogo();
}

QCoro::Task<> CompanyLogoMainWidget::_uploadClientLogo()
{
    if (!_imageFile)
        co_return;
    ClientProvider* store = _clientStore;
    // Copied so the request does not read the widget when it runs.
    const QString file = *_imageFile;
    const auto request = [store, file] { return store->uploadClientLogo(file); };
    const ScreenReply<bool> uploaded = co_await ScreenRequest::run(this, request);
    // An empty reply ends here with no dialog from this method.
    if (!uploaded)
        co_return;
    if (*uploaded)
        co_await Dialogs::alert(this, QStringLiteral("Success"), QStringLiteral("Logo uploaded successfully."),
                                QStringLiteral("OK"));
    else
        co_await Dialogs::alert(this, QStringLiteral("Error"),
                                QStringLiteral("An error occurred while uploading the logo."), QStringLiteral("OK"));
}

QCoro::Task<> CompanyLogoMainWidget::_removeLogo()
{
    QPointer<CompanyLogoMainWidget> self(this);
    const bool yes = co_await Dialogs::confirm(this, QStringLiteral("Remove Logo"),
                                               QStringLiteral("Are you sure you want to remove the logo?"));
    // Stops when the user declines or the widget was destroyed while the question was open.
    if (!yes || !self)
        co_return;
    // Its result is not shown: the refresh that follows shows whether the logo is gone.
    ClientProvider* store = _clientStore;
    co_await ScreenRequest::run(this, [store] { return store->removeClientLogo(); });
}
