/*
 * Turns MIME data and theme icons into the strings the file manager sends. A path's type comes
 * from its file status and QMimeDatabase, and a type's description comes from the same database.
 * Icons come from the icon theme, with style icons as fallback, and icoOf turns each into a 32x32
 * PNG wrapped by icoFromPng as a one-image .ico. Rendered icons are cached in icons_ under the
 * type, or under "icon:" plus the name, so each is drawn at most once per DesktopFiles object.
 */
#include "platform/files/desktopfiles.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStyle>

#include "common/bytes/record.h"

namespace zep::platform::files {
namespace {

// Every icon is rendered at this side, and the .ico entry written for it uses the same value, so
// the header always matches the PNG.
constexpr int kIconSide = 32;

// The size is passed explicitly, so the whole string is converted even when it holds a NUL byte.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A plain QCoreApplication fails this cast, so only processes with a GUI application draw icons.
bool haveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::string icoOf(const QIcon& icon) {
    if (icon.isNull()) {
        return {};
    }
    // The final scale forces exactly 32x32 even when the theme returns a pixmap of another size.
    const QImage image = icon.pixmap(kIconSide, kIconSide)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32)
                             .scaled(kIconSide, kIconSide);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        return {};
    }
    return icoFromPng(std::string(png.constData(), static_cast<std::size_t>(png.size())), kIconSide,
                      kIconSide);
}

}  // namespace

// The directory entry has one byte per side, so only 1 to 256 can be written; anything else, or
// empty data, gives an empty result.
std::string icoFromPng(const std::string& png, int width, int height) {
    if (png.empty() || width <= 0 || width > 256 || height <= 0 || height > 256) {
        return {};
    }
    bytes::RecordWriter out;
    // ICONDIR: reserved, type 1 (icon), one image.
    out.u16(0);
    out.u16(1);
    out.u16(1);
    // ICONDIRENTRY: width, height (0 means 256), colours, reserved, planes, bits,
    // bytes of the image, its offset.
    out.u8(static_cast<std::uint8_t>(width & 0xFF));
    out.u8(static_cast<std::uint8_t>(height & 0xFF));
    out.u8(0);
    out.u8(0);
    out.u16(1);
    out.u16(32);
    out.u32(static_cast<std::uint32_t>(png.size()));
    // The image follows the 6-byte directory and the single 16-byte entry, so it starts at byte
    // 22.
    out.u32(6 + 16);
    out.bytes(png);
    return out.take();
}

std::string DesktopFiles::mimeType(const std::filesystem::path& path) const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a final link is reported as "inode/symlink"
    // rather than as its target; on a status error the database decides.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::is_directory(status)) {
        return "inode/directory";
    }
    if (!ec && std::filesystem::is_symlink(status)) {
        return "inode/symlink";
    }
    static const QMimeDatabase db;
    return db.mimeTypeForFile(QString::fromStdString(path.string())).name().toStdString();
}

std::string DesktopFiles::typeName(const std::string& mimeType) const {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(qs(mimeType));
    if (!type.isValid()) {
        // An unknown name comes back unchanged, so the caller still has text to show.
        return mimeType;
    }
    return type.comment().toStdString();
}

std::string DesktopFiles::iconForType(const std::string& mimeType) {
    if (!haveGui()) {
        return {};
    }
    // The cache also holds empty strings for types that found no icon, so such a type is not
    // searched again.
    const auto found = icons_.find(mimeType);
    if (found != icons_.end()) {
        return found->second;
    }
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(qs(mimeType));
    QIcon icon;
    if (type.isValid()) {
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(mimeType == "inode/directory" ? QStringLiteral("folder")
                                                              : QStringLiteral("text-x-generic"));
    }
    if (icon.isNull()) {
        // This fallback needs a full QApplication; with only a QGuiApplication the icon stays null
        // and an empty string is cached.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            icon = app->style()->standardIcon(mimeType == "inode/directory" ? QStyle::SP_DirIcon
                                                                            : QStyle::SP_FileIcon);
        }
    }
    return icons_[mimeType] = icoOf(icon);
}

std::string DesktopFiles::iconNamed(const std::string& iconName) {
    if (!haveGui()) {
        return {};
    }
    // The prefix keeps named icons apart from MIME types in the one cache map.
    const std::string key = "icon:" + iconName;
    const auto found = icons_.find(key);
    if (found != icons_.end()) {
        return found->second;
    }
    QIcon icon = QIcon::fromTheme(qs(iconName));
    if (icon.isNull()) {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            icon = app->style()->standardIcon(QStyle::SP_DriveHDIcon);
        }
    }
    return icons_[key] = icoOf(icon);
}

bool DesktopFiles::isProgramType(const std::string& mimeType) const {
    static const QMimeDatabase db;
    static const char* const kPrograms[] = {
        "application/x-executable",        "application/x-sharedlib",
        "application/x-shellscript",       "application/x-desktop",
        "application/x-ms-dos-executable", "application/vnd.debian.binary-package",
        "application/x-java-archive",
    };
    const QMimeType type = db.mimeTypeForName(qs(mimeType));
    for (const char* program : kPrograms) {
        const QString name = QString::fromLatin1(program);
        // A type matches when its name equals an entry or when the database says it inherits one;
        // a name the database does not know can only match exactly.
        if (qs(mimeType) == name || (type.isValid() && type.inherits(name))) {
            return true;
        }
    }
    return false;
}

}  // namespace zep::platform::files
