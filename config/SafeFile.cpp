/*
 * Implements the write and the reads declared in SafeFile.h. WriteFileSafely refuses links and
 * non-regular targets, writes through an unbuffered QSaveFile, syncs the temporary file, then
 * commits it; every failure before the commit cancels the write. OpenFileSafely resolves the path
 * with realpath, rejects system folders by prefix and non-regular files by stat, opens without
 * blocking, repeats both checks on the opened descriptor, then hands the descriptor to QFile.
 * ReadFileSafely builds on OpenFileSafely and adds a byte limit. Errors are built by failure from
 * SystemErrorText or Qt's text, and errno is cleared before each Qt step so that lastReason can
 * tell whose error it is.
 */
#include "config/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

QString failure(const QString& path, const QString& reason) {
    return QStringLiteral("%1: %2").arg(path, reason);
}

// The reason of the call that just failed: the operating system's when it left one, else Qt's.
QString lastReason(const QFileDevice& file) {
    // Depends on the caller clearing errno just before the call; otherwise an errno left over from
    // an earlier call would be reported.
    return errno != 0 ? SystemErrorText(errno) : file.errorString();
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    // -1 means "owns nothing". Setting it to -1 hands the descriptor to someone else without
    // closing it.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The kernel's own files: under these folders, or on their file systems wherever they are mounted.
bool inSystemArea(const QString& resolved) {
    for (const QLatin1String area : {QLatin1String("/proc"), QLatin1String("/sys"), QLatin1String("/dev")}) {
        // The path must equal the folder or continue after a '/'. So "/dev" and "/dev/null" match,
        // but "/device" does not.
        if (resolved == area || resolved.startsWith(area + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool onSystemFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    // Covers procfs, sysfs and debugfs mounted anywhere. If fstatfs fails, the file is not treated
    // as a system file.
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC || fs.f_type == DEBUGFS_MAGIC;
}

} // namespace

// Frequent error codes get fixed Polish texts; any other code falls back to strerror, decoded from
// the local 8-bit encoding.
QString SystemErrorText(int code) {
    switch (code) {
    case ENOSPC:
        return QStringLiteral("brak miejsca na dysku");
    case EDQUOT:
        return QStringLiteral("przekroczony przydział miejsca na dysku");
    case EROFS:
        return QStringLiteral("system plików tylko do odczytu");
    case EACCES:
    case EPERM:
        return QStringLiteral("brak uprawnień");
    case ENOENT:
        return QStringLiteral("nie ma takiego pliku ani katalogu");
    case ENOTDIR:
        return QStringLiteral("część ścieżki nie jest katalogiem");
    case EISDIR:
        return QStringLiteral("to jest katalog");
    case EIO:
        return QStringLiteral("błąd wejścia-wyjścia");
    case EFBIG:
        return QStringLiteral("plik jest za duży");
    case ENAMETOOLONG:
        return QStringLiteral("za długa nazwa");
    case ELOOP:
        return QStringLiteral("za dużo dowiązań symbolicznych");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("za dużo otwartych plików");
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
}

bool WriteFileSafely(const QString& path, QByteArrayView data, QString& error, TFileAccess access) {
    const QFileInfo target(path);
    // Checks the path itself without following it, so a link whose target is missing is refused
    // too.
    if (target.isSymLink()) {
        error =
            failure(path, QStringLiteral("to dowiązanie symboliczne; plik nie jest zapisywany przez nie"));
        return false;
    }
    // A missing target is allowed; the commit creates it.
    if (target.exists() && !target.isFile()) {
        error = failure(path, QStringLiteral("to nie jest zwykły plik"));
        return false;
    }
    QSaveFile file(path);
    // Cleared before each step so that lastReason reports an errno set by this step only.
    errno = 0;
    // Unbuffered, so a failed write shows up in write() here and not later in commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = failure(path, lastReason(file));
        return false;
    }
    errno = 0;
    if (access == TFileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = failure(path, lastReason(file));
        // Discards the temporary file, so the target keeps its old content.
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (file.write(data.data(), data.size()) != data.size() || file.error() != QFileDevice::NoError) {
        error = failure(path, lastReason(file));
        file.cancelWriting();
        return false;
    }
    // Makes the temporary file's content durable before the commit gives it the target's name.
    if (::fsync(file.handle()) != 0) {
        error = failure(path, SystemErrorText(errno));
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        error = failure(path, lastReason(file));
        return false;
    }
    return true;
}

// Opens the directory itself and syncs it, which makes renames and new entries in it durable.
// errno is read before the descriptor is closed.
bool SyncDirectory(const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When the open fails, errno comes from open; otherwise it comes from fsync.
    if (fd < 0 || ::fsync(fd) != 0) {
        error = failure(path, SystemErrorText(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

TFileReadError OpenFileSafely(const QString& path, QFile& file, QString& error) {
    const auto refuse = [&](TFileReadError kind, const QString& reason) {
        error = failure(path, reason);
        return kind;
    };
    // What the path names once every link is followed: that is what is read.
    char resolvedBytes[PATH_MAX];
    // ENOENT and ENOTDIR, which also cover a link whose target is missing, count as Missing; any
    // other failure counts as Unreadable.
    if (::realpath(QFile::encodeName(path).constData(), resolvedBytes) == nullptr) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return refuse(TFileReadError::Missing, QStringLiteral("nie ma takiego pliku"));
        return refuse(TFileReadError::Unreadable, SystemErrorText(code));
    }
    const QString resolved = QFile::decodeName(resolvedBytes);
    // Messages name the resolved path only when it differs from the cleaned absolute form of the
    // given path, as happens through a link.
    const QString named = resolved == QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                              ? QString()
                              : QStringLiteral(" (%1)").arg(resolved);
    const QString systemArea =
        QStringLiteral("plik systemowy%1; pliki z /proc, /sys i /dev nie są czytane").arg(named);
    const QString notRegular = QStringLiteral("to nie jest zwykły plik%1").arg(named);
    if (inSystemArea(resolved))
        return refuse(TFileReadError::SystemArea, systemArea);
    // Checked before opening too: opening a named pipe or a device can wait or act.
    struct stat status {};
    // stat on the resolved path, so the file type is known before anything is opened.
    if (::stat(resolvedBytes, &status) != 0)
        return refuse(TFileReadError::Unreadable, SystemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        return refuse(TFileReadError::NotRegular, notRegular);

    Descriptor opened;
    // O_NONBLOCK keeps the open from waiting if the path was swapped for a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling terminal.
    opened.fd = ::open(resolvedBytes, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened.fd < 0)
        return refuse(errno == ENOENT ? TFileReadError::Missing : TFileReadError::Unreadable,
                      SystemErrorText(errno));
    // And again on what was opened, which may have been swapped since.
    if (::fstat(opened.fd, &status) != 0)
        return refuse(TFileReadError::Unreadable, SystemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        return refuse(TFileReadError::NotRegular, notRegular);
    if (onSystemFileSystem(opened.fd))
        return refuse(TFileReadError::SystemArea, systemArea);
    // With AutoCloseHandle, QFile closes the descriptor from now on; the next line stops
    // Descriptor from closing it a second time.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refuse(TFileReadError::Unreadable, file.errorString());
    opened.fd = -1; // the file owns it now
    return TFileReadError::None;
}

TFileReadError ReadFileSafely(const QString& path, qint64 limit, QByteArray& data, QString& error,
                              qint64* size) {
    data.clear();
    QFile file;
    if (const TFileReadError opened = OpenFileSafely(path, file, error); opened != TFileReadError::None)
        return opened;
    const auto tooBig = [&](qint64 bytes) {
        if (size)
            *size = bytes;
        error = failure(path, QStringLiteral("plik ma %1 bajtów, a dopuszczalne jest najwyżej %2 bajtów")
                                  .arg(bytes)
                                  .arg(limit));
        return TFileReadError::TooBig;
    };
    // Refuses early from the size fstat reported, before anything is read.
    if (file.size() > limit)
        return tooBig(file.size());
    // A file that grows while it is read is still cut off at the limit.
    data = file.read(std::min(file.size(), limit) + 1);
    while (data.size() <= limit && file.error() == QFileDevice::NoError) {
        // Example: with limit 100 and 60 bytes read so far, it asks for min(41, 1 MiB) = 41 bytes.
        const QByteArray more = file.read(std::min<qint64>(limit + 1 - data.size(), qint64{1} << 20));
        if (more.isEmpty())
            break;
        data += more;
    }
    if (file.error() != QFileDevice::NoError) {
        error = failure(path, file.errorString());
        data.clear();
        return TFileReadError::Unreadable;
    }
    if (data.size() > limit) {
        data.clear();
        // The file's final size is not known here, so the reported size is at least limit + 1.
        return tooBig(std::max(file.size(), limit + 1));
    }
    return TFileReadError::None;
}
