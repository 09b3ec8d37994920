#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// True when some character is a CJK ideograph (U+4E00..U+9FFF), CJK punctuation (U+3000..U+303F) or a
// full-width form (U+FF00..U+FFEF). All three ranges lie in the basic plane, so UTF-16 units suffice.
bool hasCjk(const QString &text);

// Latin section titles read as small capitals; upper-casing Chinese would change nothing but the spacing rules
// are different, so CJK text stays as written.
QString sectionLabelText(const QString &text);

// The text rules of the kit, for QML.
class KitText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE bool hasCjk(const QString &text) const { return kivo::ui::hasCjk(text); }
    Q_INVOKABLE QString sectionLabelText(const QString &text) const { return kivo::ui::sectionLabelText(text); }
};

} // namespace kivo::ui
