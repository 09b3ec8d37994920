#include "TextPreview.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace kivo::ui {

QString readTextPreview(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"Could not read file: "_s + file.errorString();
    const QByteArray head = file.read(textPreviewLimit);
    if (head.isEmpty() && file.error() != QFileDevice::NoError)
        return u"Could not read file: "_s + file.errorString();
    // Latin-1 maps every byte to one character, so a binary or mis-encoded file still shows something.
    return QString::fromLatin1(head);
}

} // namespace kivo::ui
