/*
 * Shows a client's logo in a fixed square frame with one of four faces: upload instructions, a
 * spinner, the logo or a failure note. The three child widgets share one grid cell, and showState
 * sets which is visible from the single _state value. setClient decides whether a fetch is needed
 * and starts _load. _load finishes by itself and applies its result only while the address it
 * fetched is still current.
 */
#include "screens/main/widgets/logo_container_widget.h"

#include "constants_network.h"
#include "pdf/helper/pdf_helper.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

const QString LogoContainerWidget::instructionText =
    QStringLiteral("Please upload a logo with a maximum resolution of 1024 x 1024 pixels. Ensure that the image does "
                   "not exceed these dimensions for optimal display.");
const QString LogoContainerWidget::failedText = QStringLiteral("The logo could not be loaded.");

namespace {
// The box's width and height in logical pixels; showLogo derives the image room from it too.
constexpr int side = 200;
}

LogoContainerWidget::LogoContainerWidget(const KVClient& client, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("logo_container"));
    setFixedSize(side, side);
    setStyleSheet(QStringLiteral("#logo_container { border: 2px solid %1; border-radius: 10px; background: white; }")
                      .arg(Theme::green.name()));

    // The three faces share one cell; the state decides which one shows.
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);

    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("logo_container_text"));
    _text->setWordWrap(true);
    _text->setAlignment(Qt::AlignCenter);
    _text->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(Theme::grey.name()));
    stack->addWidget(_text, 0, 0);

    _image = new QLabel(this);
    _image->setObjectName(QStringLiteral("logo_container_image"));
    _image->setAlignment(Qt::AlignCenter);
    _image->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    _image->setAccessibleName(QStringLiteral("Company Logo"));
    stack->addWidget(_image, 0, 0);

    _progress = new CircularProgress(Theme::green, this);
    _progress->setObjectName(QStringLiteral("logo_container_progress"));
    auto* progressHolder = new QWidget(this);
    progressHolder->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* centre = new QVBoxLayout(progressHolder);
    centre->addWidget(_progress, 0, Qt::AlignCenter);
    stack->addWidget(progressHolder, 0, 0);

    setClient(client);
}

void LogoContainerWidget::setClient(const KVClient& client)
{
    // With no file name, or an empty one, the remembered address and image are dropped along with
    // the face.
    if (!client.logoFileName || client.logoFileName->isEmpty()) {
        _address.clear();
        _logo = QImage();
        showState(State::noLogo);
        return;
    }
    const QString address = ConstantsNetwork::instance().logoUrl(client);
    // A logo that could not be loaded is tried again on the next refresh.
    if (address == _address && (_state == State::loading || _state == State::loaded))
        return;
    // The address is recorded before the fetch starts, so _load can check afterwards whether its
    // result is still wanted.
    _address = address;
    _logo = QImage();
    showState(State::loading);
    // Not awaited: the task runs until its first suspension and then finishes on its own while
    // setClient returns.
    _load(client);
}

QCoro::Task<> LogoContainerWidget::_load(KVClient client)
{
    // The widget may be destroyed while the fetch is pending; the guard is null then and nothing
    // is touched.
    QPointer<LogoContainerWidget> self(this);
    // Copied before the await because a later setClient may change _address in the meantime.
    const QString address = _address;
    const std::optional<QImage> logo = co_await PDFHelper::buildLogoDetails(client);
    // A later client state may have asked for another logo meanwhile: the newest one wins.
    if (!self || self->_address != address)
        co_return;
    // An empty result and a null image both count as a failure.
    if (logo && !logo->isNull()) {
        self->_logo = *logo;
        self->showState(State::loaded);
    } else {
        self->showState(State::failed);
    }
}

void LogoContainerWidget::showState(State state)
{
    _state = state;
    _text->setVisible(state == State::noLogo || state == State::failed);
    _text->setText(state == State::failed ? failedText : instructionText);
    _image->setVisible(state == State::loaded);
    // The spinner's centring holder is hidden rather than the spinner alone, since the holder is
    // what occupies the shared cell.
    _progress->parentWidget()->setVisible(state == State::loading);
    if (state == State::loaded)
        showLogo();
    else
        _image->clear();
}

void LogoContainerWidget::showLogo()
{
    if (_logo.isNull())
        return;
    // Scaled down to fit the box, never up.
    const qreal ratio = devicePixelRatioF();
    // 24 matches the 10-pixel layout margins plus the 2-pixel border on each side; at a pixel
    // ratio of 2 the room is 176 × 2 = 352 device pixels square.
    const QSize room = (QSize(side, side) - QSize(24, 24)) * ratio;
    QImage shown = _logo;
    // Example at ratio 1: a 1024 × 512 logo becomes 176 × 88, while a 100 × 100 logo is shown
    // unchanged.
    if (shown.width() > room.width() || shown.height() > room.height())
        shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    pixmap.setDevicePixelRatio(ratio);
    _image->setPixmap(pixmap);
}
