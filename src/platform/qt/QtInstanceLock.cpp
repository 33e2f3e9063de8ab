#include "platform/qt/QtInstanceLock.h"

#include <cstdlib>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>
#include <unistd.h>

namespace nimbrel {

QtInstanceLock::QtInstanceLock() : QtInstanceLock(DefaultPath()) {}

QtInstanceLock::QtInstanceLock(std::string path)
    : m_path(std::move(path)), m_lock(std::make_unique<QLockFile>(QString::fromStdString(m_path))) {
}

QtInstanceLock::~QtInstanceLock() = default; // QLockFile unlocks on destruction

bool QtInstanceLock::TryLock() {
    if (m_lock->isLocked())
        return true;
    // No waiting: a second start ends at once. QLockFile removes a lock whose owner is no longer
    // running (and one older than the stale time that no live process holds) before it gives up.
    return m_lock->tryLock(0);
}

std::string QtInstanceLock::DefaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && QFileInfo(QString::fromUtf8(runtime)).isDir())
        return QDir(QString::fromUtf8(runtime)).filePath("nimbrel.lock").toStdString();
    const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!location.isEmpty())
        return QDir(location).filePath("nimbrel.lock").toStdString();
    return (QDir::tempPath() + "/nimbrel-" + QString::number(::getuid()) + ".lock").toStdString();
}

} // namespace nimbrel
