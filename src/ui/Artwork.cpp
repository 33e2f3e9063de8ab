#include "ui/Artwork.h"

#include <QString>

// The resources of a static library are only registered when something asks for them. Outside
// any namespace, as the registration function it names is.
static void RegisterResources() {
    Q_INIT_RESOURCE(nimbrel);
}

namespace nimbrel {

void InitResources() {
    [[maybe_unused]] static const bool once = (RegisterResources(), true);
}

QIcon ProgramIcon() {
    InitResources();
    QIcon icon;
    for (const char* path : kIconResources)
        icon.addFile(QString::fromLatin1(path));
    return icon;
}

QPixmap BannerPicture() {
    InitResources();
    return QPixmap(QString::fromLatin1(kBannerResource));
}

} // namespace nimbrel
