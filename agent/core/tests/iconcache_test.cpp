/*
 * Checks that decodeEntryPicture turns only ICO, PNG and BMP bytes of icon size into an image and
 * gives a null image for anything else, and that entryIcon uses the given fallback when a record
 * holds no picture it can decode. encoded() saves a QImage in the named format to an in-memory
 * buffer, and filled() makes a solid red ARGB image of the given size.
 */
#include "agent/core/iconcache.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <string>

namespace zep::agent {
namespace {

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

QImage filled(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

TEST(EntryPicture, OnlyIconPngAndBitmapFilesOfIconSizeAreDecoded) {
    const QImage icon = filled(32, 32);
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    };
    // icoFileBytes wraps the 32×32 image in an ICO container, so every case that decodes must come
    // back 32×32.
    const QByteArray ico = icoFileBytes({icon});
    const Case cases[] = {
        {"ICO", ico.toStdString(), true},
        {"PNG", encoded(icon, "PNG"), true},
        {"BMP", encoded(icon, "BMP"), true},
        {"XPM, which Qt would read by itself", encoded(icon, "XPM"), false},
        {"PPM", encoded(icon, "PPM"), false},
        {"a PNG wider than any icon", encoded(filled(1100, 4), "PNG"), false},
        {"a BMP taller than any icon", encoded(filled(4, 1100), "BMP"), false},
        {"PNG magic and nothing else", std::string("\x89PNG\r\n\x1a\n", 8), false},
        {"nothing", std::string(), false},
    };
    for (const Case& c : cases) {
        const QImage decoded = decodeEntryPicture(c.bytes);
        EXPECT_EQ(!decoded.isNull(), c.decodes) << c.what;
        if (c.decodes) {
            EXPECT_EQ(decoded.size(), QSize(32, 32)) << c.what;
        }
    }

    // An XPM in Ico counts as no picture, so entryIcon returns the 16×16 fallback; once IcoIco
    // holds a BMP, that 32×32 picture is used instead.
    gateway::TApplicationRecord record;
    record.Ico = encoded(icon, "XPM");
    const QImage fallback = filled(16, 16);
    EXPECT_EQ(entryIcon(record, {}, fallback).size(), QSize(16, 16))
        << "a picture in another format counts as none";
    record.IcoIco = encoded(icon, "BMP");
    EXPECT_EQ(entryIcon(record, {}, fallback).size(), QSize(32, 32));
}

}  // namespace
}  // namespace zep::agent
