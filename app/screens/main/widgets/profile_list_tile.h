#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

// One detail of the organisation on the profile screen: a dark blue rounded tile with a green
// icon, a bold green title and the value in white below it.
class ProfileListTile : public QWidget {
    Q_OBJECT
public:
    ProfileListTile(const QString& identifier, const QIcon& icon, const QString& title, const QString& subtitle,
                    QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    void setSubtitle(const QString& subtitle);

private:
    QLabel* _title;
    QLabel* _subtitle;
};
