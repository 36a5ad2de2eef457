#pragma once

#include <QString>

// Files packaged beside the program: <dir of the executable>/../share/dms/assets/<relative>.
class Assets {
public:
    static QString path(const QString& relative);
    // Tests point the asset root at a folder of their own; an empty text restores the default.
    static void setRootForTests(const QString& root);
    static QString root();
};
