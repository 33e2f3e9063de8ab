#include "ui/HelpPages.h"

#include "ui/Artwork.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace nimbrel {

void InstallHelpPages(const std::string& programFolder) {
    InitResources();
    const QDir folder(QString::fromStdString(programFolder));
    if (!folder.exists() && !QDir().mkpath(folder.path()))
        return;
    for (const char* name : kHelpPages) {
        QFile page(QStringLiteral(":/help/") + QString::fromLatin1(name));
        if (!page.open(QIODevice::ReadOnly))
            continue;
        // Created only where no file (nor link) of that name is, so nothing is ever overwritten;
        // and written rather than copied, which would keep the resource's read-only mode.
        QFile out(folder.filePath(QString::fromLatin1(name)));
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        if (out.write(page.readAll()) != page.size() || !out.flush()) {
            out.close();
            out.remove(); // a page cut short would stand in the way of the next try
        }
    }
}

std::string HelpContentsPath(const std::string& programFolder) {
    return programFolder + "/" + kHelpContents;
}

} // namespace nimbrel
