#pragma once
// The one way this project writes a file. A write either reaches the disk whole or reports why it did
// not, and the file that was there before stays as it was: the data goes unbuffered into a temporary
// file beside the target, is synced, and only then replaces the target. (A buffered QSaveFile can report
// a commit as done after the flush of a small write failed with a full disk.)
#include <QByteArrayView>
#include <QString>

enum class TFileAccess {
    Default,   // the permissions of the file replaced, else the usual ones for a new file
    OwnerOnly, // readable and writable by the owner only (backups: they hold the control password)
};

// Writes `data` as the whole content of `path`. A path that is a symbolic link or names something other
// than a regular file is refused. On failure `error` reads "PATH: reason" and nothing changed at `path`.
bool WriteFileSafely(const QString& path, QByteArrayView data, QString& error,
                     TFileAccess access = TFileAccess::Default);

// Makes the entries of a directory (files just written into it, or renamed there) durable.
bool SyncDirectory(const QString& path, QString& error);
