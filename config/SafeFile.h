#pragma once
// The one way this project writes a file, and the one way it reads a file a person named. A write
// either reaches the disk whole or reports why it did not, and the file that was there before stays
// as it was: the data goes unbuffered into a temporary file beside the target, is synced, and only
// then replaces the target. (A buffered QSaveFile can report a commit as done after the flush of a
// small write failed with a full disk.) A read takes only a regular file outside the system's own
// areas, and never more of it than the caller can use, so that a named pipe cannot hang the tool,
// a device cannot fill its memory and a kernel file cannot leak into a controller.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

enum class TFileAccess {
    Default,   // the permissions of the file replaced, else the usual ones for a new file
    OwnerOnly, // readable and writable by the owner only (backups: they hold the control password)
};

// Writes `data` as the whole content of `path`. A path that is a symbolic link or names something other
// than a regular file is refused. On failure `error` reads "PATH: reason" (Polish) and nothing changed
// at `path`.
bool WriteFileSafely(const QString& path, QByteArrayView data, QString& error,
                     TFileAccess access = TFileAccess::Default);

// Makes the entries of a directory (files just written into it, or renamed there) durable.
bool SyncDirectory(const QString& path, QString& error);

enum class TFileReadError {
    None,
    Missing,    // nothing of that name
    NotRegular, // a directory, named pipe, socket or device
    SystemArea, // under /proc, /sys or /dev (their "regular" files are the kernel's, not a person's)
    TooBig,     // more than the caller's limit
    Unreadable, // it could not be opened or read (permissions, input/output error)
};

// Opens `path` for reading into `file` when it is a regular file outside /proc, /sys and /dev;
// symbolic links are followed to what they name, and that is what must qualify. Nothing that is
// not a regular file is ever opened. On failure `error` reads "PATH: reason" (Polish).
TFileReadError OpenFileSafely(const QString& path, QFile& file, QString& error);

// Reads the whole of `path` when it is a regular file outside /proc, /sys and /dev holding at most
// `limit` bytes; symbolic links are followed to what they name, and that is what must qualify.
// On failure `error` reads "PATH: reason" (Polish); for TooBig `size` is the file's size.
TFileReadError ReadFileSafely(const QString& path, qint64 limit, QByteArray& data, QString& error,
                              qint64* size = nullptr);

// The Polish reason of an operating system error number, for "PATH: reason" messages.
QString SystemErrorText(int code);
