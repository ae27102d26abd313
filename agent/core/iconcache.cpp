#include "agent/core/iconcache.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <fstream>
#include <string>
#include <string_view>

#include "agent/core/catalogue.h"

namespace zep::agent {
namespace fs = std::filesystem;

namespace {

// Catalogue pictures come from the gateway: only the three formats an entry's icon
// or bitmap may be in are decoded (told by their first bytes, never by Qt's guess
// among every plugin it has), and none larger than an icon can sensibly be.
constexpr int kMaxPictureSide = 1024;

const char* pictureFormat(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\0\0\1\0", 4))) {
        return "ICO";
    }
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return "PNG";
    }
    if (bytes.starts_with("BM")) {
        return "BMP";
    }
    return nullptr;
}

}  // namespace

QImage decodeEntryPicture(const std::string& bytes) {
    const char* format = pictureFormat(bytes);
    if (!format) {
        return {};
    }
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // The size is known before decoding for most files; the decoded picture is
    // checked again for those that do not tell it (Qt's own allocation limit bounds
    // what such a decode may take).
    const auto tooLarge = [](QSize size) {
        return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide;
    };
    if (const QSize size = reader.size(); size.isValid() && tooLarge(size)) {
        return {};
    }
    QImage picture = reader.read();
    return tooLarge(picture.size()) ? QImage() : picture;
}

QImage entryIcon(const gateway::TApplicationRecord& record, const QImage& folder,
                 const QImage& fallback) {
    if (record.IsFolder) {
        return folder;
    }
    for (const std::string* bytes : {&record.IcoIco, &record.Ico}) {
        if (const QImage picture = decodeEntryPicture(*bytes); !picture.isNull()) {
            return picture;
        }
    }
    return fallback;
}

QImage composeWithOverlay(const QImage& icon, const QImage& overlay, int size) {
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon.isNull()) {
        p.drawImage(QRect(0, 0, size, size), icon);
    }
    if (!overlay.isNull()) {
        p.drawImage(QRect(0, 0, size, size), overlay);
    }
    return out;
}

QByteArray icoFileBytes(const std::vector<QImage>& pictures) {
    // ICONDIR, one ICONDIRENTRY per picture, then the PNG streams.
    std::vector<QByteArray> streams;
    for (const QImage& picture : pictures) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.scaled(std::min(picture.width(), 256), std::min(picture.height(), 256))
            .save(&buffer, "PNG");
        streams.push_back(png);
    }
    QByteArray out;
    const auto u16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    const auto u32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    u16(0);
    u16(1);
    u16(quint16(pictures.size()));
    quint32 offset = 6 + 16 * quint32(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int w = std::min(pictures[i].width(), 256);
        const int h = std::min(pictures[i].height(), 256);
        out.append(char(w == 256 ? 0 : w));
        out.append(char(h == 256 ? 0 : h));
        out.append(char(0));  // no palette
        out.append(char(0));
        u16(1);   // planes
        u16(32);  // bits per pixel
        u32(quint32(streams[i].size()));
        u32(offset);
        offset += quint32(streams[i].size());
    }
    for (const QByteArray& s : streams) {
        out.append(s);
    }
    return out;
}

bool writeCacheFiles(const fs::path& folder, std::string_view id,
                     const std::vector<QImage>& composedPictures, std::string_view url) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string stem = cacheFileStem(id);
    const QByteArray ico = icoFileBytes(composedPictures);
    std::ofstream icoFile(folder / (stem + ".ico"), std::ios::binary | std::ios::trunc);
    icoFile.write(ico.constData(), ico.size());
    std::ofstream qvtFile(folder / (stem + ".qvt"), std::ios::binary | std::ios::trunc);
    qvtFile.write(url.data(), std::streamsize(url.size()));
    icoFile.close();
    qvtFile.close();
    return icoFile.good() && qvtFile.good();
}

}  // namespace zep::agent
