#pragma once

#include <QString>

// Files packaged beside the program: <dir of the executable>/../share/dms/assets/<relative>.
class Assets {
public:
    static QString path(const QString& relative);
    // The administrator's copy of a settings file, <sysconfdir>/dms/<name>, of the installation
    // the program runs from: /etc/dms for a program in <root>/usr/bin, <prefix>/etc/dms for one
    // in <prefix>/bin. Empty while tests point the asset root elsewhere.
    static QString administratorPath(const QString& name);
    // Tests point the asset root at a folder of their own; an empty text restores the default.
    static void setRootForTests(const QString& root);
    static QString root();
};
