#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// A screen's title bar: dark blue, white centred title, optional leading and trailing buttons.
class KVTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit KVTitleBar(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    // Adds an icon button at the right end; `identifier` becomes its objectName.
    QToolButton* addAction(const QString& identifier, const QIcon& icon, const QString& toolTip);
    // A back button at the left end; Escape and Alt+Left press it.
    QToolButton* addBackButton();

private:
    QHBoxLayout* _leading;
    QHBoxLayout* _trailing;
    QLabel* _title;
};

// Simple line icons drawn in code (the application ships no icon theme).
namespace KVIcons {
enum class Kind {
    refresh,
    back,
    dashboard,
    people,
    folder,
    download,
    password,
    badge,
    info,
    eyeOpen,
    eyeCrossed,
    logout,
    envelope,
    telephone,
    locationPin,
    numberSign,
    photoLibrary,
    trash,
    search,
    clear,
    sort,
    filter,
    edit
};
QIcon icon(Kind kind, const QColor& colour, int size = 24);
} // namespace KVIcons
