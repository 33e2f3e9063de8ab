#include "ui/Support.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace nimbrel {

void OpenSupportMail() {
    QUrl mail(QStringLiteral("mailto:") + QString::fromLatin1(kSupportAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Nimbrel " NIMBREL_VERSION_TEXT));
    mail.setQuery(query);
    QDesktopServices::openUrl(mail);
}

void OpenPage(const std::string& path, bool maximised) {
    // The desktop's opener takes no window state, so a maximised page is up to the browser.
    (void)maximised;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace nimbrel
