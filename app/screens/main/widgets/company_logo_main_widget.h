#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class ClientProvider;
class LogoContainerWidget;
class QToolButton;

// The logo panel of the profile screen: the heading "Company Logo" with one round green button
// (upload without a logo, remove with one) above the logo box. After every upload attempt or
// removal, also a cancelled or refused one, it runs `onLogoChanged` (the profile's refresh).
class CompanyLogoMainWidget : public QWidget {
    Q_OBJECT
public:
    using LogoChanged = std::function<QCoro::Task<>()>;

    static const QString fileDialogFilter; // "Images (*.jpg *.jpeg *.png)"
    static const QString tooLargeText;     // the 1024 x 1024 refusal
    static const QString notAnImageText;   // a file that is no PNG or JPEG image
    static const int maxSide = 1024;

    explicit CompanyLogoMainWidget(LogoChanged onLogoChanged, QWidget* parent = nullptr);

    // Picks an image, checks it and uploads it; then onLogoChanged. What the upload button does.
    QCoro::Task<> selectImageAndRefresh();
    // Asks "Remove Logo", removes on "Yes"; then onLogoChanged. What the remove button does.
    QCoro::Task<> removeLogoAndRefresh();

    QToolButton* uploadButton() const { return _upload; }
    QToolButton* removeButton() const { return _remove; }
    LogoContainerWidget* logoContainer() const { return _container; }
    const std::optional<QString>& imageFile() const { return _imageFile; }

private:
    QCoro::Task<> _selectImage();
    QCoro::Task<> _uploadClientLogo();
    QCoro::Task<> _removeLogo();
    void _rebuild();
    void setBusy(bool busy);
    // One action at a time; the buttons are disabled while it and the refresh after it run.
    QCoro::Task<> _busyThenRefresh(QCoro::Task<> (CompanyLogoMainWidget::*action)());

    LogoChanged _onLogoChanged;
    ClientProvider* _clientStore;
    QToolButton* _upload;
    QToolButton* _remove;
    LogoContainerWidget* _container;
    std::optional<QString> _imageFile;
    bool _busy = false;
};
