#pragma once
// The tests' files: whole files read and written, and a temporary folder for the files a test hands
// to the programs it runs. Every test writes its files through these.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the whole file; false when it cannot be written.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Writes the file into the folder and returns its path.
inline QString put(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeBytes(path, bytes)) << path.toStdString();
    return path;
}

// A test with its own temporary folder, removed with it.
class TestFiles : public ::testing::Test {
protected:
    // Writes the file into the folder and returns its path.
    QString put(const QString& name, const QByteArray& bytes) const { return ::put(dir, name, bytes); }
    // The bytes of the folder's file `name`; empty when it cannot be read.
    QByteArray get(const QString& name) const { return readFile(dir.filePath(name)); }

    QTemporaryDir dir;
};
