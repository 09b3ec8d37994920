#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kivo::ui {

// The length of a voice clip for its bubble, known as soon as it can be: at once for a clip this program recorded
// (the recorder knows it when it stops and leaves it here), else from the clip's own index, read on a worker thread
// because the file may sit on a slow disk. No sound is decoded for it, so a thread full of voice messages costs no
// players. Lengths once learnt are kept for the life of the process: a clip's file never changes after it is written.
class VoiceClipLength : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    // In milliseconds; 0 until known.
    Q_PROPERTY(double ms READ ms NOTIFY learnt)
    // The file is missing, is not an MPEG-4 clip, or holds no sound.
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY learnt)

public:
    explicit VoiceClipLength(QObject *parent = nullptr);
    ~VoiceClipLength() override;

    // What the recorder knows of a clip it has just finished.
    static void remember(const QString &path, qint64 ms);
    static std::optional<qint64> remembered(const QString &path);

    QString path() const { return m_path; }
    void setPath(const QString &path);
    double ms() const { return double(m_ms); }
    bool unreadable() const { return m_unreadable; }

Q_SIGNALS:
    void pathChanged();
    void learnt();

private:
    void learn(std::optional<qint64> ms);

    QString m_path;
    qint64 m_ms = 0;
    bool m_unreadable = false;
    std::unique_ptr<QFutureWatcher<std::optional<qint64>>> m_reading;
};

} // namespace kivo::ui
