#pragma once
// Entry pictures and the icon cache files of the catalogue. For every entry, at every
// build, the farm's folder in the per-user data folder gets "<id>.ico" (the entry's
// icon with the overlay drawn over it; desktop entries and shortcuts point at it) and
// "<id>.qvt" (the entry's web-launch text; empty when it has none).

#include <QByteArray>
#include <QImage>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/gateway/gateway.h"

namespace zep::agent {

// A picture of the gateway's: an ICO, PNG or BMP file (by its first bytes) of at most
// 1024 x 1024; null for anything else (other formats are never handed to a decoder).
QImage decodeEntryPicture(const std::string& bytes);

// The entry's own icon: the gateway's icon file, else its bitmap, else `fallback`
// (the folder icon for folders). A picture that does not decode counts as none.
QImage entryIcon(const gateway::TApplicationRecord& record, const QImage& folder,
                 const QImage& fallback);

// The icon scaled to size x size device pixels with the overlay drawn over it.
QImage composeWithOverlay(const QImage& icon, const QImage& overlay, int size);

// An .ico file holding each picture as a PNG image (largest 256 x 256).
QByteArray icoFileBytes(const std::vector<QImage>& pictures);

// Writes "<stem>.ico" and "<stem>.qvt" into the folder (created when missing). False
// when a file could not be written.
bool writeCacheFiles(const std::filesystem::path& folder, std::string_view id,
                     const std::vector<QImage>& composedPictures, std::string_view url);

}  // namespace zep::agent
