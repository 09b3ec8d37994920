#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace kivo::test {

// A temporary folder removed at the end of the test, with small file helpers.
class TestFolder {
public:
    TestFolder() { EXPECT_TRUE(m_dir.isValid()); }

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    QString write(const QString &name, const QByteArray &content) const
    {
        const QString target = file(name);
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << target.toStdString();
        out.write(content);
        return target;
    }

    QByteArray read(const QString &name) const
    {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kivo::test
