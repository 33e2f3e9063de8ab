#pragma once

// The program's pictures, compiled in from data/ (drawn by tools/DrawArtwork.cpp).

#include <QIcon>
#include <QPixmap>

namespace nimbrel {

// The icon at the sizes it was drawn at, smallest first.
inline constexpr const char* kIconResources[] = {":/nimbrel-16.png", ":/nimbrel-32.png",
                                                 ":/nimbrel-48.png", ":/nimbrel-256.png"};
// The loading window's banner, 581 by 60.
inline constexpr const char* kBannerResource = ":/banner.png";

// Makes the resources of this static library reachable; the functions here that read them call
// it themselves.
void InitResources();

QIcon ProgramIcon();
QPixmap BannerPicture();

} // namespace nimbrel
