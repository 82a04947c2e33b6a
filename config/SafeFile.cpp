#include "config/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString failure(const QString& path, const QString& reason) {
    return QStringLiteral("%1: %2").arg(path, reason);
}

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool WriteFileSafely(const QString& path, QByteArrayView data, QString& error, TFileAccess access) {
    const QFileInfo target(path);
    if (target.isSymLink()) {
        error = failure(path, QStringLiteral("is a symbolic link; not written through it"));
        return false;
    }
    if (target.exists() && !target.isFile()) {
        error = failure(path, QStringLiteral("is not a regular file"));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = failure(path, file.errorString());
        return false;
    }
    if (access == TFileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = failure(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (file.write(data.data(), data.size()) != data.size() || file.error() != QFileDevice::NoError) {
        error = failure(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        error = failure(path, systemReason());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = failure(path, file.errorString());
        return false;
    }
    return true;
}

bool SyncDirectory(const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        error = failure(path, systemReason());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}
