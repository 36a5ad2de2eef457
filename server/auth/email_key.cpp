#include "email_key.h"

#include <QRegularExpression>
#include <QStringList>

namespace dms {

QString emailKey(const QString& email)
{
    return email.trimmed().normalized(QString::NormalizationForm_KC).toCaseFolded();
}

namespace {

bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Latin letters together with letters of another script, where either could pass for the other.
bool mixesScripts(QStringView part)
{
    bool latin = false;
    bool other = false;
    for (const char32_t c : part.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited) {
            continue;
        }
        (script == QChar::Script_Latin ? latin : other) = true;
    }
    return latin && other;
}

} // namespace

bool isDeceptiveEmail(const QString& email)
{
    const QString trimmed = email.trimmed();
    for (const char32_t c : trimmed.normalized(QString::NormalizationForm_KC).toUcs4()) {
        if (isInvisible(c)) {
            return true;
        }
    }
    // Each label of the domain and the local part are judged apart: "müller@example.рф" is fine.
    const QString normal = emailKey(trimmed);
    for (const QString& part : normal.split(QRegularExpression(QStringLiteral("[@.]")))) {
        if (mixesScripts(part)) {
            return true;
        }
    }
    return false;
}

} // namespace dms
